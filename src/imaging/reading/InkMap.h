#pragma once
// The first stage of reading: each pixel's grey level, whether ink there would be darker or lighter
// than its background, and how strongly it stands out in that polarity and in the other. Screen
// text is thin ink on a flat, graded or textured background, dark on light or light on dark.

#include "imaging/reading/Params.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace zanfo::reading {

struct InkMap {
    int width = 0, height = 0;
    std::vector<uint8_t> grey;      // Rec. 601 luma
    std::vector<uint8_t> strength;  // how far the pixel stands from the background, in its own polarity
    std::vector<uint8_t> other;     // and in the other polarity
    std::vector<uint8_t> light;     // 1 where ink would be lighter than its background
};

InkMap measureInk(const QImage& picture, const InkParams& params = {});

}  // namespace zanfo::reading
