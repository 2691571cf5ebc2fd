// The line finder alone on every page of the reading corpus: its line boxes against the truth's at
// IoU 0.5, held to the baseline's finder columns. No Tesseract, so a line-finding fault shows here
// in seconds, apart from what the reading makes of it.

#include "Corpus.h"

#include "imaging/reading/LineFinder.h"

#include <thread>

using namespace zanfo;
using reading::InkLine;
using reading::LineFinder;

namespace {

// Box figures are counts of lines over a page's 1 to 51: one line lost or split on the largest page
// moves them by 0.02, which the tolerance must not hide; 0.01 only absorbs the table's rounding.
const std::vector<corpus::Tolerance> FinderColumns = {{"finder_precision", 0.01, true}, {"finder_recall", 0.01, true}};

std::vector<corpus::Line> findLines(const corpus::Page& page)
{
    const LineFinder finder(page.picture);
    std::vector<corpus::Line> found;
    for (const InkLine& line : finder.lines())
        found.push_back(
            {Rect{double(line.box.x0), double(line.box.y0), double(line.box.w()), double(line.box.h())}, {}});
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto boxes = [](const std::vector<corpus::Line>& truth, const std::vector<corpus::Line>& found) {
        return corpus::boxFigures(truth, found, "finder_");
    };
    return corpus::runCorpusTest(argc, argv, FinderColumns, findLines, boxes, std::thread::hardware_concurrency());
}
