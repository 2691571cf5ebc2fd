#pragma once
// Reading the lines of one page, shared by the workers; each line is read by one worker at a time.
// Each line is read by the rows of a table of candidates (Candidates.h): the Latin model (or the page
// language's), the English one for code, the CJK models for a line that looks like CJK misread; on a
// CJK page the CJK models come first. Which reading stands is the chooser's to say.

#include "imaging/reading/Candidates.h"
#include "imaging/reading/LineFinder.h"
#include "imaging/reading/PageContext.h"
#include "imaging/reading/Workers.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace zanfo::reading {

class LineReader {
public:
    // Before the workers are handed any line. `lender` lends its CJK models to the workers that have
    // none until the page shows itself CJK: a few lines of a Latin page that look like CJK misread
    // then cost one loading of those models (about 90 MB), not one for every worker.
    void setLines(const LineFinder& finder, Worker& lender);

    const std::vector<Reading>& readings() const { return readings_; }
    // The readings tried for each line, in the order tried.
    const std::vector<std::vector<Attempt>>& attempts() const { return attempts_; }

    // What the sample told of the page, before the lines read until then are handed out again.
    void setKind(const PageKind& kind);
    // Whether the sample showed the page to be Latin text of a known language.
    bool latinPage() const { return latinPage_; }

    // Reads line i with `latin` (the Dutch model or the page language's) and, when it looks like a
    // CJK line misread, with the CJK models; false, with `error`, when those cannot be loaded. The
    // reading's box holds the ink of the words it found.
    bool read(Worker& w, Engine& latin, size_t i, std::string& error);

private:
    bool readLine(Worker& w, Engine& latin, size_t i, double scale, std::string& error);
    std::optional<Reading> readRow(Worker& w, Engine& latin, const Candidate& row, const InkLine& line,
                                   const QImage& image, std::string& error);
    std::optional<Reading> readCjk(Worker& w, const QImage& image, std::string& error);
    void readLatinWords(Worker& w, size_t i, Reading& r);
    bool cjkShaped(const InkLine& line) const;

    const LineFinder* finder_ = nullptr;
    Worker* lender_ = nullptr;
    std::vector<Reading> readings_;
    std::vector<std::vector<Attempt>> attempts_;
    double cjkHeight_ = 0;
    std::optional<int> typicalHeight_;
    std::atomic<bool> cjkPage_{false};
    // Lines read better as CJK so far, by any worker: it only tells when the workers load the CJK
    // models of their own, never how a line is read.
    std::atomic<int> cjkLines_{0};
    std::atomic<bool> latinPage_{false};
};

}  // namespace zanfo::reading
