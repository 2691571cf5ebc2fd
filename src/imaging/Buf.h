#pragma once
// The captured picture as a plain RGBA array, the colour triple and distance, and the small list
// statistics shared by style analysis, font matching and erasing. Everything here works in picture
// pixels (origin top-left, y downwards), the same coordinates as the recognised line rectangles.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace zanfo {

// A colour on the byte scale 0 to 255 per channel; averages may be fractional.
struct RGB {
    float r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
};

// Sum of the absolute channel differences, 0 to 765.
inline float colourDistance(const RGB& a, const RGB& b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// 0 for an empty list; otherwise the element at count / 2 of the sorted list (the upper middle).
float median(std::vector<float> values);
// The per-channel median, so the result need not occur in the list.
RGB medianRGB(const std::vector<RGB>& colours);
// The per-channel mean; black for an empty list.
RGB meanRGB(const std::vector<RGB>& colours);

// A rectangle edge in whole pixels (rounded down or up). Coordinates far outside any picture are
// clamped and a value that is not a number counts as 0, so that integer arithmetic stays defined.
inline int64_t pixelFloor(double v)
{
    constexpr double Far = 1e15;
    return std::isnan(v) ? 0 : static_cast<int64_t>(std::floor(std::clamp(v, -Far, Far)));
}
inline int64_t pixelCeil(double v)
{
    constexpr double Far = 1e15;
    return std::isnan(v) ? 0 : static_cast<int64_t>(std::ceil(std::clamp(v, -Far, Far)));
}

// A rectangle in whole pixels: columns x0 … x1 - 1 and rows y0 … y1 - 1.
struct PixelBox {
    int64_t x0, y0, x1, y1;
};

// Memory for full-screen pixel arrays. Large blocks come from transparent huge pages where Linux
// offers them: on a virtual machine, faulting in a fresh full-screen buffer 4 KiB at a time costs
// more than the work done on it. Elements are left uninitialised: every byte is written before use.
void* allocatePixels(size_t bytes);
void freePixels(void* p, size_t bytes) noexcept;

template <class T> struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U> PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(allocatePixels(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { freePixels(p, n * sizeof(T)); }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

using PixelBytes = std::vector<uint8_t, PixelAllocator<uint8_t>>;

// A w × h image of `format` over memory from allocatePixels; null when it cannot be made.
QImage makePixelImage(int w, int h, QImage::Format format);

// One request's pixels: sRGB, 8 bits per channel, alpha last and premultiplied, rows from the top.
class Buf {
public:
    int64_t w = 0;
    int64_t h = 0;
    PixelBytes d;  // w × h × 4 bytes: red, green, blue, alpha

    // None for a null or empty picture, or one that cannot be converted to sRGB.
    static std::optional<Buf> fromImage(const QImage& picture);

    // Coordinates outside the picture read the nearest edge pixel. Alpha is ignored.
    RGB pixel(int64_t x, int64_t y) const
    {
        x = x < 0 ? 0 : (x >= w ? w - 1 : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        const uint8_t* p = &d[static_cast<size_t>((y * w + x) * 4)];
        return {float(p[0]), float(p[1]), float(p[2])};
    }

    // (x, y) must lie inside the picture. Channels are clamped into 0 … 255 (not a number counts as
    // 0) and truncated toward zero; alpha becomes 255.
    void setPixel(int64_t x, int64_t y, float r, float g, float b);

    // As setPixel, but rounded to the nearest byte: a computed fill that lands a few millionths
    // below a whole value must not drop a level.
    void setPixelRounded(int64_t x, int64_t y, float r, float g, float b);

    // A picture of the same size over a copy of the pixels, in Qt's native premultiplied 32-bit format;
    // none when the buffer is empty.
    std::optional<QImage> toImage() const&;
    // The same over the buffer's own memory, which the picture takes (the buffer is left empty): a
    // full-screen request keeps one copy of its pixels instead of two.
    std::optional<QImage> toImage() &&;

private:
    // Whether the buffer holds a whole picture of a size QImage can have.
    bool fitsImage() const;
};

}  // namespace zanfo
