#pragma once
// What the page as a whole tells each line's reading: the order lines are read in (a sample of the
// longest lines first, which tells the page's language and so its model), whether the page is CJK,
// and its typical line height, below which a line is too low to hold CJK characters.

#include "imaging/reading/Engine.h"
#include "imaging/reading/Lines.h"

#include <optional>
#include <string>
#include <vector>

namespace zanfo::reading {

// The model every page is first read with, the CJK models, and the model code is read with too.
extern const char* const LatinModel;
extern const char* const CjkModel;
extern const char* const CodeModel;

// The model of a page's language; none keeps the Latin model.
const char* modelFor(const std::optional<std::string>& language);

// The order the lines are read in: the language sample first, longest line first, then the other
// lines in page order.
struct LineOrder {
    std::vector<size_t> lines;
    size_t sampleSize = 0;  // the first sampleSize of `lines`
};
LineOrder sampleFirst(const std::vector<InkLine>& lines);

// What the sample tells of the page: the model of its language (none for the Latin model), and
// whether it is a CJK page (half of its lines at least read better as CJK).
struct PageKind {
    const char* model = nullptr;
    bool cjk = false;
};
PageKind samplePage(const std::vector<Reading>& readings, const LineOrder& order);

// A line read better as CJK shows the page to be CJK when it has this many CJK characters at least.
inline constexpr int MinCjkLineCharacters = 2;

// Lines of this many pieces at least make the page's typical line.
inline constexpr int MinTypicalLineGlyphs = 3;

// The height of the page's typical line: the median of the lines of a few pieces at least; none
// when there is no such line.
std::optional<int> typicalLineHeight(const std::vector<InkLine>& lines);

// The height below which a line of this page is too low to hold CJK characters.
double minCjkHeight(const std::vector<InkLine>& lines);

}  // namespace zanfo::reading
