/*
 * Runs the stages in order within the constructor, each working on the result of the one before,
 * and keeps the lines and their images.
 */
#include "imaging/reading/LineFinder.h"

#include "imaging/reading/Components.h"
#include "imaging/reading/InkMap.h"
#include "imaging/reading/Plates.h"

#include <utility>

namespace zanfo::reading {

LineFinder::LineFinder(const QImage& picture, Trace* trace, const LineFinderParams& params)
{
    InkMap ink = measureInk(picture, params.ink);
    ComponentMap pieces = findComponents(ink, params.components);
    // Traced here because both are moved from in the next step.
    if (trace) {
        trace->ink(ink);
        trace->pieces(ink, pieces);
    }
    const Glyphs glyphs = liftTextOffPlates(std::move(ink), std::move(pieces), params.components);
    FoundLines found = findLines(glyphs, params);
    images_ = LineImages(glyphs, found, params.images);
    if (trace) {
        trace->glyphs(glyphs);
        trace->lines(picture, found, images_);
    }
    // Moved out last: the images and the trace read found.lines before this.
    lines_ = std::move(found.lines);
}

}  // namespace zanfo::reading
