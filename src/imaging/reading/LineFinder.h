#pragma once
// Finding the text lines of a screenshot before reading them: the ink map, its pieces, the text
// lifted off plates, the lines built from the glyphs, and each line's image. Each line is found from
// its own glyphs, so a label and its value far apart on one row are two lines, and each line can be
// handed to the recogniser alone, dark on white, at a size it reads well.

#include "imaging/reading/LineImages.h"
#include "imaging/reading/Lines.h"
#include "imaging/reading/Trace.h"

#include <QImage>

#include <vector>

namespace zanfo::reading {

class LineFinder {
public:
    // With a trace, each stage's result is written to it.
    explicit LineFinder(const QImage& picture, Trace* trace = nullptr, const LineFinderParams& params = {});

    // Top to bottom, left to right within a row.
    const std::vector<InkLine>& lines() const { return lines_; }
    const LineImages& images() const { return images_; }

private:
    std::vector<InkLine> lines_;
    LineImages images_;
};

}  // namespace zanfo::reading
