/*
 * Moves pictures between Qt's images and a flat RGBA byte array, and provides the colour averages
 * and pixel memory used with it. A picture enters through fromImage, is changed with the setPixel
 * methods and leaves through toImage, which either copies the pixels or gives the buffer's memory
 * away. Large and small blocks come from different allocators chosen by byte count, so the size
 * has to accompany a block until it is freed.
 */
#include "imaging/Buf.h"

#include <QColorSpace>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/mman.h>

namespace zanfo {

// Takes a copy because nth_element reorders it. An even count is not averaged: 1, 2, 3, 4 gives 3.
float median(std::vector<float> values)
{
    if (values.empty())
        return 0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// Pure red, green and blue together give black, since each channel sorts to 0, 0, 255. An empty
// list gives black too, through median's 0.
RGB medianRGB(const std::vector<RGB>& colours)
{
    std::vector<float> channel(colours.size());
    RGB out;
    for (float RGB::*c : {&RGB::r, &RGB::g, &RGB::b}) {
        std::transform(colours.begin(), colours.end(), channel.begin(), [c](const RGB& v) { return v.*c; });
        out.*c = median(channel);
    }
    return out;
}

RGB meanRGB(const std::vector<RGB>& colours)
{
    RGB sum;
    for (const RGB& c : colours) {
        sum.r += c.r;
        sum.g += c.g;
        sum.b += c.b;
    }
    // Dividing by 1 keeps an empty list at black instead of 0 / 0.
    const float n = colours.empty() ? 1.0f : static_cast<float>(colours.size());
    return {sum.r / n, sum.g / n, sum.b / n};
}

namespace {

constexpr size_t HugePage = size_t{2} << 20;

}  // namespace

// Blocks from 4 MiB up are aligned to, and rounded up to, whole huge pages. A 1920 × 1080 picture
// takes 8,294,400 bytes, which becomes four pages or 8,388,608 bytes.
void* allocatePixels(size_t bytes)
{
    if (bytes >= 2 * HugePage) {
        const size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
        if (void* p = std::aligned_alloc(HugePage, rounded)) {
#ifdef MADV_HUGEPAGE
            // Only a hint: if the kernel declines it, the memory works with ordinary pages, so the
            // result is not checked.
            madvise(p, rounded, MADV_HUGEPAGE);
#endif
            return p;
        }
        throw std::bad_alloc();
    }
    return ::operator new(bytes);
}

// `bytes` must be the size asked of allocatePixels, not the rounded one: it decides which
// allocator the block goes back to.
void freePixels(void* p, size_t bytes) noexcept
{
    if (!p)
        return;
    if (bytes >= 2 * HugePage)
        std::free(p);
    else
        ::operator delete(p);
}

QImage makePixelImage(int w, int h, QImage::Format format)
{
    if (w <= 0 || h <= 0)
        return {};
    // Widened before multiplying, so a large picture does not overflow int.
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    void* memory = nullptr;
    try {
        memory = allocatePixels(bytes);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // Qt's cleanup function receives a single pointer, but freePixels needs the size as well. The
    // record is deleted with the pixels once the last image sharing them is gone.
    struct Owned {
        void* p;
        size_t bytes;
    };
    auto* owned = new Owned{memory, bytes};
    return QImage(
        static_cast<uchar*>(memory), w, h, w * 4, format,
        [](void* info) {
            auto* o = static_cast<Owned*>(info);
            freePixels(o->p, o->bytes);
            delete o;
        },
        owned);
}

namespace {

// Qt's native 32-bit pixel 0xAARRGGBB sits in memory as B, G, R, A on little-endian machines; the
// buffer wants R, G, B, A. Swapping red and blue converts either way, far faster than Qt's generic
// conversion (which costs tens of milliseconds on a full-screen capture).
inline uint32_t swapRedBlue(uint32_t p)
{
    // Green and alpha stay in place: 0xff112233 becomes 0xff332211, and a second swap restores it.
    return (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
}

constexpr bool NativeIsBgra = std::endian::native == std::endian::little;

}  // namespace

std::optional<Buf> Buf::fromImage(const QImage& picture)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return std::nullopt;
    QImage converted = picture;
    // Pictures that carry another colour space are converted, so the bytes are sRGB as measured.
    const QColorSpace space = converted.colorSpace();
    // A picture without a colour space is taken as sRGB already, its bytes unchanged.
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        converted.convertToColorSpace(QColorSpace::SRgb);
        if (converted.isNull())
            return std::nullopt;
    }
    Buf buf;
    buf.w = converted.width();
    buf.h = converted.height();
    const size_t pixels = static_cast<size_t>(buf.w * buf.h);
    if (NativeIsBgra) {
        // Captures are opaque RGB32 (alpha bytes 0xff); anything else becomes premultiplied first.
        if (converted.format() != QImage::Format_RGB32 && converted.format() != QImage::Format_ARGB32_Premultiplied)
            converted = converted.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (converted.isNull())
            return std::nullopt;
        buf.d.resize(pixels * 4);
        auto* out = reinterpret_cast<uint32_t*>(buf.d.data());
        // Read row by row, since a QImage's rows may be further apart than their pixels need,
        // while the buffer's rows are contiguous.
        for (int64_t y = 0; y < buf.h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(converted.constScanLine(static_cast<int>(y)));
            for (int64_t x = 0; x < buf.w; ++x)
                *out++ = swapRedBlue(row[x]);
        }
        return buf;
    }
    converted = converted.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (converted.isNull())
        return std::nullopt;
    const uchar* bits = converted.constBits();
    buf.d.assign(bits, bits + pixels * 4);
    return buf;
}

namespace {

inline float clampChannel(float v)
{
    // Tested first, because clamp would let a NaN through and converting that to a byte is
    // undefined.
    if (std::isnan(v))
        return 0;
    return std::clamp(v, 0.0f, 255.0f);
}

}  // namespace

void Buf::setPixel(int64_t x, int64_t y, float r, float g, float b)
{
    uint8_t* p = &d[static_cast<size_t>((y * w + x) * 4)];
    p[0] = static_cast<uint8_t>(clampChannel(r));
    p[1] = static_cast<uint8_t>(clampChannel(g));
    p[2] = static_cast<uint8_t>(clampChannel(b));
    p[3] = 255;
}

void Buf::setPixelRounded(int64_t x, int64_t y, float r, float g, float b)
{
    uint8_t* p = &d[static_cast<size_t>((y * w + x) * 4)];
    // Half is added after clamping, so 255 becomes 255.5 and still truncates to 255. A value of
    // 127.99999 gives 128 here but 127 in setPixel.
    p[0] = static_cast<uint8_t>(clampChannel(r) + 0.5f);
    p[1] = static_cast<uint8_t>(clampChannel(g) + 0.5f);
    p[2] = static_cast<uint8_t>(clampChannel(b) + 0.5f);
    p[3] = 255;
}

bool Buf::fitsImage() const
{
    // The limit on w keeps the row length of w × 4 bytes within int. Both limits are tested before
    // the product, which then fits in 64 bits.
    return w > 0 && h > 0 && w <= std::numeric_limits<int>::max() / 4 && h <= std::numeric_limits<int>::max() &&
           d.size() >= static_cast<size_t>(w * h * 4);
}

std::optional<QImage> Buf::toImage() const&
{
    if (!fitsImage())
        return std::nullopt;
    // The same pixels in Qt's native premultiplied format, which draws without conversion.
    QImage image =
        makePixelImage(static_cast<int>(w), static_cast<int>(h),
                       NativeIsBgra ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    const auto* in = reinterpret_cast<const uint32_t*>(d.data());
    for (int64_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(static_cast<int>(y)));
        if (NativeIsBgra) {
            for (int64_t x = 0; x < w; ++x)
                row[x] = swapRedBlue(*in++);
        } else {
            std::memcpy(row, in, static_cast<size_t>(w * 4));
            in += w;
        }
    }
    return image;
}

// Swaps the channels in place, so from there on the bytes no longer have the buffer's own order
// and the buffer has to give them up. When the size check fails, it is left untouched.
std::optional<QImage> Buf::toImage() &&
{
    if (!fitsImage())
        return std::nullopt;
    if (NativeIsBgra) {
        auto* p = reinterpret_cast<uint32_t*>(d.data());
        for (size_t i = 0, n = static_cast<size_t>(w * h); i < n; ++i)
            p[i] = swapRedBlue(p[i]);
    }
    // Moving the vector keeps its pixel memory at the same address. The heap object then lives
    // until Qt's cleanup deletes it with the last copy of the image.
    auto* owned = new PixelBytes(std::move(d));
    QImage image(
        owned->data(), static_cast<int>(w), static_cast<int>(h), static_cast<qsizetype>(w * 4),
        NativeIsBgra ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied,
        [](void* info) { delete static_cast<PixelBytes*>(info); }, owned);
    // Size and bytes are emptied together, so a later toImage on this buffer returns none.
    w = h = 0;
    PixelBytes().swap(d);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

}  // namespace zanfo
