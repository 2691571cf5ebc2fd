/*
 * Cuts each found line out of the picture once, at the picture's size, when the object is built;
 * later calls scale that crop or map boxes back from it. The crop's origin is the line's box less
 * its margin, so cutting and mapping back must take the margin from the same marginOf. Lines are
 * known by their index in the found lines throughout, and an index is not checked.
 */
#include "imaging/reading/LineImages.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zanfo::reading {

LineImages::LineImages(const Glyphs& glyphs, const FoundLines& found, const LineImageParams& params) : params_(params)
{
    // A glyph in no line keeps -1, which matches no line index, so its ink is left out of the
    // crops.
    std::vector<int> lineOf(glyphs.glyphs.size(), -1);
    for (size_t l = 0; l < found.lines.size(); ++l) {
        boxes_.push_back(found.lines[l].box);
        glyphBoxes_.emplace_back();
        for (int c : found.members[l]) {
            lineOf[size_t(c)] = int(l);
            glyphBoxes_.back().push_back(glyphs.glyphs[size_t(c)].box);
        }
    }
    crops_.reserve(found.lines.size());
    // A second pass, since cutLine reads boxes_ and lineOf.
    for (size_t l = 0; l < found.lines.size(); ++l)
        crops_.push_back(cutLine(glyphs, lineOf, found.members[l], l));
}

int LineImages::marginOf(size_t i) const
{
    return std::max(params_.minMarginPx, boxes_[i].h() / params_.marginFraction);
}

QImage LineImages::cutLine(const Glyphs& glyphs, const std::vector<int>& lineOf, const std::vector<int>& members,
                           size_t i) const
{
    const Box& box = boxes_[i];
    const int w = glyphs.width, h = glyphs.height, pad = marginOf(i);
    const int x0 = std::max(0, box.x0 - pad), y0 = std::max(0, box.y0 - pad);
    const int x1 = std::min(w, box.x1 + pad), y1 = std::min(h, box.y1 + pad);
    // The margin beyond the picture's edge stays white.
    const int ox = x0 - (box.x0 - pad), oy = y0 - (box.y0 - pad);
    QImage crop(box.w() + 2 * pad, box.h() + 2 * pad, QImage::Format_Grayscale8);
    crop.fill(255);
    // Starts at 1 so that the division below is never by zero.
    int strongest = 1;
    for (int c : members)
        strongest = std::max<int>(strongest, glyphs.glyphs[size_t(c)].contrast);
    const int self = int(i);
    auto ours = [&](int x, int y) {
        // The line's own ink and a pixel around it, where the anti-aliased edge fades out.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                const int32_t l = glyphs.label[size_t(ny) * w + nx];
                if (l >= 0 && lineOf[size_t(l)] == self)
                    return true;
            }
        return false;
    };
    for (int y = y0; y < y1; ++y) {
        uchar* out = crop.scanLine(y - y0 + oy) + ox;
        for (int x = x0; x < x1; ++x) {
            if (!ours(x, y))
                continue;
            // The line's strongest glyph sets black, so faint text comes out dark too: strength 60
            // of 120 gives 127, written as grey 128. Stronger pixels are capped at black.
            const int v = glyphs.strength[size_t(y) * w + x] * 255 / strongest;
            out[x - x0] = uint8_t(255 - std::min(255, v));
        }
    }
    return crop;
}

QImage LineImages::lineImage(size_t i, double scale) const
{
    const QImage& crop = crops_[i];
    // Close to full size the crop is returned as it is, without the blur of resampling.
    if (std::abs(scale - 1.0) < params_.unscaledWithin)
        return crop;
    return crop.scaled(std::max(1, int(std::lround(crop.width() * scale))),
                       std::max(1, int(std::lround(crop.height() * scale))), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
}

Box LineImages::inkWithin(size_t i, const std::vector<Box>& regions, double scale) const
{
    const Box& line = boxes_[i];
    // Written as a negation so that a NaN scale is turned away too.
    if (regions.empty() || !(scale > 0))
        return line;
    const int pad = marginOf(i);
    const double margin = std::max(1.0, params_.wordMarginHeights * line.h());
    // The regions in picture pixels, widened by the margin.
    std::vector<Box> near;
    // Undoes the scale, then the crop's origin: with line.x0 = 100, pad 5, scale 2 and margin 3, a
    // region starting at 30 starts at 100 - 5 + 15 - 3 = 107. Rounding goes outward so that no ink
    // is lost.
    for (const Box& r : regions)
        near.push_back({int(std::floor(line.x0 - pad + r.x0 / scale - margin)),
                        int(std::floor(line.y0 - pad + r.y0 / scale - margin)),
                        int(std::ceil(line.x0 - pad + r.x1 / scale + margin)),
                        int(std::ceil(line.y0 - pad + r.y1 / scale + margin))});
    // Specks of texture the reading took into a word (it reads them as nothing) are left out too.
    const double speck = params_.speckHeights * line.h();
    std::optional<Box> ink;
    for (const Box& g : glyphBoxes_[i]) {
        // Touching edges do not count as overlap, as x1 and y1 lie just past the box.
        const bool within = std::any_of(near.begin(), near.end(), [&](const Box& n) {
            return g.x0 < n.x1 && n.x0 < g.x1 && g.y0 < n.y1 && n.y0 < g.y1;
        });
        if (within && std::max(g.w(), g.h()) > speck)
            ink = ink ? unite(*ink, g) : g;
    }
    return ink.value_or(line);
}

}  // namespace zanfo::reading
