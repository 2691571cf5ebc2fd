/*
 * Scores a reader of text lines against a folder of pictures with known truth and holds the
 * figures to a stored baseline. Pages are loaded first, then read and scored in parallel; found
 * lines are paired with true ones by overlap, and the pairs give precision, recall and character
 * error rate. The figures are then printed and either compared with the baseline table, within a
 * slack per column, or written into it. Several tests can share that table, each minding its own
 * columns.
 */
#include "Corpus.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

namespace zanfo::corpus {

namespace {

constexpr double MatchIou = 0.5;  // the line matching of the shared scoring tool, so figures compare

// Unlike plain getline, it keeps an empty last field: "a," gives "a" and "". A truth row whose
// text is empty therefore still has its six fields. An empty string gives no parts at all.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string field;
    std::istringstream in(s);
    while (std::getline(in, field, sep))
        parts.push_back(field);
    if (!s.empty() && s.back() == sep)
        parts.emplace_back();
    return parts;
}

// Truth files: "x y w h tags text", tab-separated, after a "#" header; tags comma-separated, "-" for none.
std::optional<std::vector<Line>> readTruth(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::vector<Line> lines;
    std::string row;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#')
            continue;
        const auto f = split(row, '\t');
        // One row with the wrong number of fields rejects the whole file, so a damaged truth is
        // not scored as a shorter one. A tab inside the text counts as a separator too.
        if (f.size() != 6)
            return std::nullopt;
        lines.push_back({Rect{std::stod(f[0]), std::stod(f[1]), std::stod(f[2]), std::stod(f[3])}, f[5],
                         f[4] == "-" ? std::vector<std::string>{} : split(f[4], ',')});
    }
    return lines;
}

}  // namespace

// Pictures without a truth file beside them are passed over. Sorting by name keeps the printed
// order the same on every run.
std::vector<std::string> pageNames(const std::string& folder)
{
    std::vector<std::string> names;
    const QDir dir(QString::fromStdString(folder));
    for (const QString& file : dir.entryList({"*.png"}, QDir::Files, QDir::Name)) {
        // Cuts off the four characters of ".png".
        const QString name = file.chopped(4);
        if (dir.exists(name + ".tsv"))
            names.push_back(name.toStdString());
    }
    return names;
}

// The error text is set only when nothing is returned.
std::optional<Page> loadPage(const std::string& folder, const std::string& name, std::string& error)
{
    Page page{name, QImage(QString::fromStdString(folder + "/" + name + ".png")), {}};
    if (page.picture.isNull()) {
        error = name + ".png cannot be read";
        return std::nullopt;
    }
    auto truth = readTruth(folder + "/" + name + ".tsv");
    if (!truth) {
        error = name + ".tsv cannot be read";
        return std::nullopt;
    }
    page.truth = std::move(*truth);
    return page;
}

// Overlap divided by the joint area, from 0 for separate rectangles to 1 for equal ones. Two 10 ×
// 10 squares shifted by 5 share 50 of 150, which gives 0.33.
double iou(const Rect& a, const Rect& b)
{
    // Without the clamp, rectangles apart in both directions would have two negative sides whose
    // product looks like an overlap.
    const double ix = std::max(0.0, std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()));
    const double iy = std::max(0.0, std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()));
    const double both = a.w * a.h + b.w * b.h - ix * iy;
    // Two rectangles without area give 0 and not a division by zero.
    return both > 0 ? ix * iy / both : 0.0;
}

// Pairs greedily, best overlap first, and uses each line at most once. If true line A overlaps
// found line F by 0.9 and B overlaps F by 0.8, A gets F and B stays unmatched unless another found
// line reaches the limit. The results hold indices into the two lists.
std::vector<Match> matchLines(const std::vector<Line>& truth, const std::vector<Line>& found)
{
    std::vector<Match> candidates;
    for (size_t t = 0; t < truth.size(); ++t)
        for (size_t f = 0; f < found.size(); ++f)
            if (const double v = iou(truth[t].rect, found[f].rect); v >= MatchIou)
                candidates.push_back({t, f, v});
    // Ties keep the order of truth, then found: the same pairs on every run.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Match& a, const Match& b) { return a.iou > b.iou; });
    std::vector<bool> truthTaken(truth.size()), foundTaken(found.size());
    std::vector<Match> matches;
    for (const Match& m : candidates) {
        if (truthTaken[m.truth] || foundTaken[m.found])
            continue;
        truthTaken[m.truth] = foundTaken[m.found] = true;
        matches.push_back(m);
    }
    return matches;
}

// Composed and decomposed accents become the same code points, and runs of white space become one
// blank, so neither counts as a reading error. Working in code points makes a wrong "é" one error,
// not two bytes' worth.
std::u32string comparable(const std::string& text)
{
    const QList<uint> points = QString::fromUtf8(text).normalized(QString::NormalizationForm_C).simplified().toUcs4();
    return std::u32string(points.begin(), points.end());
}

// Counts the fewest insertions, deletions and replacements, keeping a single row of the usual
// table. For "ab" against "b" the row goes from 0 1 to 1 1 to 2 1, and its last entry, 1, is the
// answer.
size_t editDistance(const std::u32string& a, const std::u32string& b)
{
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the loop is about to
        // overwrite.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before the overwrite, because the next column needs it as its diagonal.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The prefix lets two stages share a table, as in "finder_recall". With 4 true lines, 5 found and
// 3 matched, precision is 0.6 and recall 0.75. An empty list gives 1, as there was nothing to get
// wrong on that side.
Figures boxFigures(const std::vector<Line>& truth, const std::vector<Line>& found, const std::string& prefix)
{
    const double matched = double(matchLines(truth, found).size());
    return {{prefix + "precision", found.empty() ? 1.0 : matched / double(found.size())},
            {prefix + "recall", truth.empty() ? 1.0 : matched / double(truth.size())}};
}

// Text is compared on matched lines only, so a line that was not found lowers recall and leaves
// the error rate alone.
Figures readingFigures(const std::vector<Line>& truth, const std::vector<Line>& found)
{
    Figures figures = boxFigures(truth, found, "");
    const auto matches = matchLines(truth, found);
    double iouSum = 0;
    size_t errors = 0, length = 0;
    for (const Match& m : matches) {
        iouSum += m.iou;
        const std::u32string expected = comparable(truth[m.truth].text);
        errors += editDistance(expected, comparable(found[m.found].text));
        // Errors and lengths are summed before dividing, so long lines weigh more: 1 error in 10
        // characters and 1 in 30 give 2 / 40 = 0.05.
        length += expected.size();
    }
    figures["mean_iou"] = matches.empty() ? 0.0 : iouSum / double(matches.size());
    // With no matched characters the rate is set to 1, so a page on which nothing was matched does
    // not look perfectly read.
    figures["cer"] = length == 0 ? 1.0 : double(errors) / double(length);
    return figures;
}

namespace {

// The table's columns in the order they are written; others follow by name.
const std::vector<std::string> ColumnOrder = {
    "lines", "finder_precision", "finder_recall", "precision", "recall", "mean_iou", "cer"};

// Gathers the columns of all rows, as rows filled by different tests may hold different ones.
std::vector<std::string> columnsOf(const Table& table)
{
    std::set<std::string> present;
    for (const auto& [page, figures] : table)
        for (const auto& [column, value] : figures)
            present.insert(column);
    std::vector<std::string> columns;
    for (const std::string& c : ColumnOrder)
        if (present.erase(c))
            columns.push_back(c);
    columns.insert(columns.end(), present.begin(), present.end());
    return columns;
}

}  // namespace

// Gives nothing when the file is absent, the header is not the expected one or a row has a
// different number of fields than the header.
std::optional<Table> readTable(const std::string& path)
{
    std::ifstream in(path);
    std::string row;
    if (!in || !std::getline(in, row) || row.rfind("# page\t", 0) != 0)
        return std::nullopt;
    // Dropping "# " leaves "page" as column 0, so the header and the rows share the same indices.
    const auto columns = split(row.substr(2), '\t');
    Table table;
    while (std::getline(in, row)) {
        const auto f = split(row, '\t');
        if (f.size() != columns.size())
            return std::nullopt;
        Figures& figures = table[f[0]];
        for (size_t i = 1; i < f.size(); ++i)
            if (f[i] != "-")
                figures[columns[i]] = std::stod(f[i]);
    }
    return table;
}

// Overwrites the file. Pages come out sorted by name because the table is a map, which keeps
// differences between two baselines small.
bool writeTable(const std::string& path, const Table& table)
{
    std::ofstream out(path);
    const auto columns = columnsOf(table);
    out << "# page";
    for (const std::string& c : columns)
        out << '\t' << c;
    out << '\n';
    for (const auto& [page, figures] : table) {
        out << page;
        for (const std::string& c : columns) {
            const auto it = figures.find(c);
            // Stays "-" for a figure the page does not have, the mark that readTable skips.
            // Figures are stored with four decimals, so a value read back may differ slightly from
            // the one computed.
            char value[32] = "-";
            if (it != figures.end())
                std::snprintf(value, sizeof value, c == "lines" ? "%.0f" : "%.4f", it->second);
            out << '\t' << value;
        }
        out << '\n';
    }
    return bool(out);
}

// Returns one message for each held column that got worse by more than its slack, or that the
// baseline lacks.
std::vector<std::string> regressions(const Figures& now, const Figures& baseline, const std::vector<Tolerance>& held)
{
    std::vector<std::string> worse;
    for (const Tolerance& t : held) {
        const auto was = baseline.find(t.column);
        if (was == baseline.end()) {
            worse.push_back(t.column + " has no baseline");
            continue;
        }
        // The scorer has to deliver every held column, since at() throws for one that is missing.
        const double value = now.at(t.column);
        // Positive means worse in either direction: precision falling from 0.92 to 0.90 and an
        // error rate rising from 0.05 to 0.07 both give 0.02. A slack of 0.01 reports them, a
        // slack of 0.03 does not.
        const double change = t.higherIsBetter ? was->second - value : value - was->second;
        if (change > t.slack) {
            char text[160];
            std::snprintf(text, sizeof text, "%s %.4f %s baseline %.4f by more than %.3f", t.column.c_str(), value,
                          t.higherIsBetter ? "below" : "above", was->second, t.slack);
            worse.push_back(text);
        }
    }
    return worse;
}

namespace {

// The outcome for one page, stored at the same index as the page itself.
struct Scored {
    Figures figures;
    std::vector<Match> matches;
    // The time spent in the reader alone, without the scoring.
    double ms = 0;
};

// Reads and scores the pages on `threads` threads, each taking the next page not yet taken.
std::vector<Scored> scoreAll(const std::vector<Page>& pages, const Reader& read, const Scorer& figuresOf,
                             unsigned threads)
{
    // Sized before the threads start, so each can write its own element without a lock and without
    // the vector moving.
    std::vector<Scored> scored(pages.size());
    std::atomic<size_t> next{0};
    // The atomic counter hands each index to one thread only, and a slow page does not hold up the
    // others. With more than one thread, the reader and the scorer are called concurrently and
    // must allow for that.
    auto work = [&] {
        for (size_t i = next++; i < pages.size(); i = next++) {
            const auto start = std::chrono::steady_clock::now();
            const std::vector<Line> found = read(pages[i]);
            scored[i].ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            scored[i].figures = figuresOf(pages[i].truth, found);
            // Set after the scorer's figures, so this count is the one that stays under "lines".
            scored[i].figures["lines"] = double(pages[i].truth.size());
            scored[i].matches = matchLines(pages[i].truth, found);
        }
    };
    std::vector<std::thread> pool;
    // A thread count of 0 still starts one, otherwise every page would be left unscored.
    for (unsigned t = 0; t < std::max(1u, threads); ++t)
        pool.emplace_back(work);
    // The threads refer to local variables, so they have to end before the function returns.
    for (auto& th : pool)
        th.join();
    return scored;
}

// The share of each tag's truth lines that were matched, pooled over the pages: which hard cases
// a change touched. Printed, not held.
void printRecallByTag(const std::vector<Page>& pages, const std::vector<Scored>& scored)
{
    std::map<std::string, std::pair<int, int>> tally;  // tag → matched, lines
    for (size_t i = 0; i < pages.size(); ++i) {
        std::vector<bool> matched(pages[i].truth.size());
        for (const Match& m : scored[i].matches)
            matched[m.truth] = true;
        for (size_t t = 0; t < pages[i].truth.size(); ++t)
            for (const std::string& tag : pages[i].truth[t].tags) {
                // A line with several tags counts under each of them, so the totals can add up to
                // more than the number of lines.
                tally[tag].first += matched[t];
                tally[tag].second += 1;
            }
    }
    std::printf("recall by tag:");
    for (const auto& [tag, counts] : tally)
        std::printf("  %s %d/%d", tag.c_str(), counts.first, counts.second);
    std::printf("\n");
}

void printFigures(const std::vector<Page>& pages, const std::vector<Scored>& scored, const std::vector<Tolerance>& held)
{
    std::printf("%-40s %5s", "page", "lines");
    for (const Tolerance& t : held)
        std::printf(" %16s", t.column.c_str());
    std::printf(" %8s\n", "ms");
    std::vector<double> sums(held.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        std::printf("%-40s %5zu", pages[i].name.c_str(), pages[i].truth.size());
        for (size_t c = 0; c < held.size(); ++c) {
            sums[c] += scored[i].figures.at(held[c].column);
            std::printf(" %16.4f", scored[i].figures.at(held[c].column));
        }
        std::printf(" %8.0f\n", scored[i].ms);
    }
    // Each page weighs the same here, however many lines it has.
    std::printf("%-40s %5s", "mean over pages", "");
    for (double s : sums)
        std::printf(" %16.4f", pages.empty() ? 0.0 : s / double(pages.size()));
    std::printf("\n");
}

// Every page's held figures against its baseline row, and every baseline row against a page.
std::vector<std::string> compare(const std::vector<Page>& pages, const std::vector<Scored>& scored,
                                 const Table& baseline, const std::vector<Tolerance>& held)
{
    std::vector<std::string> failures;
    std::set<std::string> seen;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string& name = pages[i].name;
        seen.insert(name);
        const auto row = baseline.find(name);
        if (row == baseline.end()) {
            failures.push_back(name + ": no baseline row");
            continue;
        }
        // Line counts are whole numbers written without decimals, so they come back from the file
        // exactly and can be compared with !=.
        if (row->second.count("lines") && row->second.at("lines") != scored[i].figures.at("lines"))
            failures.push_back(name + ": the truth has changed since the baseline was taken");
        for (const std::string& worse : regressions(scored[i].figures, row->second, held))
            failures.push_back(name + ": " + worse);
    }
    for (const auto& [name, figures] : baseline) {
        // A row with none of this test's columns may belong to another test that shares the table,
        // so it is no failure here.
        bool holdsOurs = false;
        for (const Tolerance& t : held)
            holdsOurs = holdsOurs || figures.count(t.column);
        if (holdsOurs && !seen.count(name))
            failures.push_back(name + ": in the baseline but not in the corpus");
    }
    return failures;
}

// The held figures that got better beyond their slack: worth taking into the baseline, so that
// a later change cannot give the gain back unnoticed.
void printGains(const std::vector<Page>& pages, const std::vector<Scored>& scored, const Table& baseline,
                const std::vector<Tolerance>& held)
{
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto row = baseline.find(pages[i].name);
        for (const Tolerance& t : held) {
            if (row == baseline.end() || !row->second.count(t.column))
                continue;
            const double was = row->second.at(t.column), now = scored[i].figures.at(t.column);
            // The same measure as in regressions with the sign turned round, so a positive value
            // is a gain.
            if ((t.higherIsBetter ? now - was : was - now) > t.slack)
                std::printf("BETTER %s: %s %.4f, baseline %.4f\n", pages[i].name.c_str(), t.column.c_str(), now, was);
        }
    }
}

}  // namespace

// Returns the exit status: 0 when all held figures stand or the baseline was rewritten, 1 when
// something got worse or a file failed, 2 for an unknown argument.
int runCorpusTest(int argc, char** argv, const std::vector<Tolerance>& held, const Reader& read,
                  const Scorer& figuresOf, unsigned threads)
{
    const std::string folder = ZANFO_CORPUS_DIR;
    const std::string baselinePath = folder + "/baseline.tsv";
    bool update = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--update-baseline") {
            update = true;
        } else {
            std::fprintf(stderr, "usage: %s [--update-baseline]\n", argv[0]);
            return 2;
        }
    }

    std::vector<Page> pages;
    for (const std::string& name : pageNames(folder)) {
        std::string error;
        auto page = loadPage(folder, name, error);
        // A single unreadable page ends the run, as leaving it out would change the means
        // unnoticed.
        if (!page) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        pages.push_back(std::move(*page));
    }
    // Without this check an empty folder with no baseline rows would pass.
    if (pages.empty()) {
        std::fprintf(stderr, "no pages in %s\n", folder.c_str());
        return 1;
    }

    const auto scored = scoreAll(pages, read, figuresOf, threads);
    printFigures(pages, scored, held);
    printRecallByTag(pages, scored);

    // Without a readable baseline the table is empty: a normal run then reports every page as
    // having no row, and an update starts from nothing.
    Table baseline = readTable(baselinePath).value_or(Table{});
    if (update) {
        // Our columns are rewritten for every page; another test's columns stay as they were.
        Table table;
        // The new table is built from the pages at hand, so rows of pages that have left the
        // corpus are dropped.
        for (size_t i = 0; i < pages.size(); ++i) {
            Figures& row = table[pages[i].name];
            // For a new page the lookup yields an empty row, which the lines below fill.
            row = baseline[pages[i].name];
            row["lines"] = scored[i].figures.at("lines");
            for (const Tolerance& t : held)
                row[t.column] = scored[i].figures.at(t.column);
        }
        if (!writeTable(baselinePath, table)) {
            std::fprintf(stderr, "cannot write %s\n", baselinePath.c_str());
            return 1;
        }
        std::printf("baseline rewritten: %s\n", baselinePath.c_str());
        return 0;
    }

    // Gains are only printed and do not affect the exit status.
    printGains(pages, scored, baseline, held);
    const auto failures = compare(pages, scored, baseline, held);
    for (const std::string& f : failures)
        std::printf("WORSE %s\n", f.c_str());
    if (!failures.empty())
        std::printf("%zu figure(s) got worse; after a deliberate change, run with --update-baseline and put the "
                    "table's diff in the commit message\n",
                    failures.size());
    return failures.empty() ? 0 : 1;
}

}  // namespace zanfo::corpus
