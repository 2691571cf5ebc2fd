#include "imaging/reading/LineFinder.h"

#include "imaging/reading/Components.h"
#include "imaging/reading/InkMap.h"
#include "imaging/reading/Plates.h"

#include <utility>

namespace zanfo::reading {

LineFinder::LineFinder(const QImage& picture)
{
    InkMap ink = measureInk(picture);
    ComponentMap pieces = findComponents(ink);
    const Glyphs glyphs = liftTextOffPlates(std::move(ink), std::move(pieces));
    FoundLines found = findLines(glyphs);
    images_ = LineImages(glyphs, found);
    lines_ = std::move(found.lines);
}

}  // namespace zanfo::reading
