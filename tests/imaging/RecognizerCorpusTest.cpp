// The real recogniser on every page of the reading corpus: line precision and recall at IoU 0.5,
// the mean IoU and the character error rate of the matched lines, each page held to its baseline
// row. The figures are the same on every run (OMP_THREAD_LIMIT=1, and the recogniser's result does
// not depend on its workers' timing), so the tolerances are for the table's rounding and for changes
// too small to be a fault, never for noise.

#include "Corpus.h"

#include "imaging/Recognizer.h"

using namespace zanfo;

namespace {

// Precision and recall: one line lost or split on the largest page (51 lines) moves them by 0.02,
// which 0.01 must not hide. Mean IoU: one matched box of a 25-line page falling from 0.95 to 0.6
// moves it by 0.014; a pixel gained or lost at an edge here and there moves it by less. CER: 0.005
// is five letters in the thousand of a full page; on a small piece any letter read differently
// counts.
const std::vector<corpus::Tolerance> ReadingColumns = {
    {"precision", 0.01, true}, {"recall", 0.01, true}, {"mean_iou", 0.01, true}, {"cer", 0.005, false}};

std::vector<corpus::Line> readLines(const corpus::Page& page)
{
    const auto lines = recognizeLines(page.picture);
    std::vector<corpus::Line> found;
    if (lines.ok())
        for (const TextLine& line : *lines)
            found.push_back({line.rect, line.text});
    else
        std::fprintf(stderr, "%s: %s\n", page.name.c_str(), lines.error().c_str());
    return found;
}

}  // namespace

// One page at a time: the recogniser serves one call at a time and spreads each page's lines over
// a worker per core itself.
int main(int argc, char** argv)
{
    return corpus::runCorpusTest(argc, argv, ReadingColumns, readLines, corpus::readingFigures, 1);
}
