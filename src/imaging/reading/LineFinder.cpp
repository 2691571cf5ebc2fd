#include "imaging/reading/LineFinder.h"

#include "imaging/reading/Components.h"
#include "imaging/reading/InkMap.h"
#include "imaging/reading/Plates.h"

#include <utility>

namespace zanfo::reading {

LineFinder::LineFinder(const QImage& picture, Trace* trace)
{
    InkMap ink = measureInk(picture);
    ComponentMap pieces = findComponents(ink);
    if (trace) {
        trace->ink(ink);
        trace->pieces(ink, pieces);
    }
    const Glyphs glyphs = liftTextOffPlates(std::move(ink), std::move(pieces));
    FoundLines found = findLines(glyphs);
    images_ = LineImages(glyphs, found);
    if (trace) {
        trace->glyphs(glyphs);
        trace->lines(picture, found, images_);
    }
    lines_ = std::move(found.lines);
}

}  // namespace zanfo::reading
