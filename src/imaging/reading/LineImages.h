#pragma once
// Each line alone, as the recogniser reads it: its own ink, dark on white, with a margin, at the
// scale asked for; and the ink of the words a reading found in it.

#include "imaging/reading/Components.h"
#include "imaging/reading/Lines.h"
#include "imaging/reading/Params.h"

#include <QImage>

#include <vector>

namespace zanfo::reading {

class LineImages {
public:
    LineImages() = default;
    LineImages(const Glyphs& glyphs, const FoundLines& found, const LineImageParams& params = {});

    // Line i alone, dark ink on white with a margin, scaled by `scale` (8-bit grey).
    QImage lineImage(size_t i, double scale) const;

    // The ink-tight box of line i's glyphs that lie within `regions` (rectangles of lineImage(i,
    // scale), widened by a small margin); the line's whole box when none does. The words a reading
    // found, without the specks of texture or the rim of a plate beside them.
    Box inkWithin(size_t i, const std::vector<Box>& regions, double scale) const;

private:
    int marginOf(size_t i) const;
    // Line i's image at the picture's size; `lineOf` tells each glyph's line, `members` line i's glyphs.
    QImage cutLine(const Glyphs& glyphs, const std::vector<int>& lineOf, const std::vector<int>& members,
                   size_t i) const;

    LineImageParams params_;
    std::vector<Box> boxes_;                    // each line's box
    std::vector<std::vector<Box>> glyphBoxes_;  // each line's glyphs' boxes
    std::vector<QImage> crops_;                 // each line at the picture's size
};

}  // namespace zanfo::reading
