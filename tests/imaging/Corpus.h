#pragma once
// The reading corpus (tests/imaging/corpus): small pictures with their truth lines, the figures a
// reading scores on them, and the baseline table each page's figures are held to. Shared by the
// line finder's corpus test and the recogniser's.

#include "core/Records.h"

#include <QImage>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zanfo::corpus {

struct Line {
    Rect rect;
    std::string text;                    // UTF-8; empty where only the box is scored
    std::vector<std::string> tags = {};  // what is hard about a truth line (fixed-pitch, plate…)
};

struct Page {
    std::string name;  // the picture's file name without ".png"
    QImage picture;
    std::vector<Line> truth;
};

// The pages of `folder`: every NAME.png beside a NAME.tsv, by name.
std::vector<std::string> pageNames(const std::string& folder);
// The picture and its truth lines; nullopt (with the reason in `error`) when either cannot be read.
std::optional<Page> loadPage(const std::string& folder, const std::string& name, std::string& error);

// Intersection over union of two boxes; 0 when either is empty.
double iou(const Rect& a, const Rect& b);

struct Match {
    size_t truth = 0, found = 0;
    double iou = 0;
};
// Lines paired one to one, greedily by decreasing IoU, each pair at IoU ≥ 0.5.
std::vector<Match> matchLines(const std::vector<Line>& truth, const std::vector<Line>& found);

// A text as readings are compared: Unicode NFC, runs of white space as one space, no space at the ends.
std::u32string comparable(const std::string& text);
// Levenshtein distance in code points.
size_t editDistance(const std::u32string& a, const std::u32string& b);

// A page's figures, by the baseline table's column names.
using Figures = std::map<std::string, double>;
// Precision and recall of `found` against `truth` at IoU 0.5, under `prefix` (finder_precision…).
// An empty `found` has precision 1: what was not said is not wrong, and recall shows the loss.
Figures boxFigures(const std::vector<Line>& truth, const std::vector<Line>& found, const std::string& prefix);
// boxFigures, plus mean_iou of the matched lines and cer = Σ edit distance / Σ truth length over
// them (0 and 1 when nothing matched).
Figures readingFigures(const std::vector<Line>& truth, const std::vector<Line>& found);

// The baseline: a row of figures per page. Tab-separated, a "# page …" header naming the columns.
using Table = std::map<std::string, Figures>;
std::optional<Table> readTable(const std::string& path);
bool writeTable(const std::string& path, const Table& table);

// How far a figure may move the wrong way before a page counts as worse.
struct Tolerance {
    std::string column;
    double slack = 0;
    bool higherIsBetter = true;
};
// What got worse on one page, one text per figure ("precision 0.9200 below baseline 0.9600 by more
// than 0.010"); a held figure missing from the baseline counts as worse.
std::vector<std::string> regressions(const Figures& now, const Figures& baseline, const std::vector<Tolerance>& held);

// A corpus test's main: reads every page with `read` (on `threads` threads), scores what it found
// with `figuresOf`, prints each page's figures and the recall of the lines of each tag, and checks
// the figures against the baseline's columns in `held`, naming each page and figure that got worse;
// with --update-baseline it rewrites those columns instead (keeping the others). Returns the
// process's exit status.
using Reader = std::function<std::vector<Line>(const Page&)>;
using Scorer = std::function<Figures(const std::vector<Line>& truth, const std::vector<Line>& found)>;
int runCorpusTest(int argc, char** argv, const std::vector<Tolerance>& held, const Reader& read,
                  const Scorer& figuresOf, unsigned threads);

}  // namespace zanfo::corpus
