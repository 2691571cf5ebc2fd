/*
 * Pins down the pixel buffer's edge behaviour: reads outside the picture, channel values out of
 * range, statistics of few or no samples, and the way to and from QImage. Most checks compare
 * exact bytes, as rounding and clamping differ by a single step.
 */
#include "imaging/Buf.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zanfo {
namespace {

// Writes the bytes directly and not through setPixel, so the tests of setPixel do not rest on the
// method they check.
Buf filled(int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b)
{
    Buf buf;
    buf.w = w;
    buf.h = h;
    buf.d.resize(static_cast<size_t>(w * h * 4));
    for (size_t i = 0; i < buf.d.size(); i += 4) {
        buf.d[i] = r;
        buf.d[i + 1] = g;
        buf.d[i + 2] = b;
        buf.d[i + 3] = 255;
    }
    return buf;
}

std::vector<uint8_t> bytes(const Buf& buf)
{
    return {buf.d.begin(), buf.d.end()};
}

TEST(Buf, PixelClampsToTheNearestEdge)
{
    // Each pixel stores its own column in red and its row in green, so a wrong result tells which
    // pixel was read instead. Reading (14, 3) must give (3, 2).
    Buf buf = filled(4, 3, 0, 0, 0);
    for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 4; ++x)
            buf.setPixel(x, y, float(x), float(y), 7);
    struct Case {
        const char* name;
        int64_t x, y;
        RGB expected;
    } cases[] = {
        {"inside", 2, 1, {2, 1, 7}},
        {"left of the picture", -5, 2, {0, 2, 7}},
        {"past the bottom-right corner", 4 + 10, 3, {3, 2, 7}},
        {"above", 1, -100, {1, 0, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buf.pixel(c.x, c.y), c.expected) << c.name;
}

TEST(Buf, SetPixelClampsThenTruncates)
{
    Buf buf = filled(1, 1, 9, 9, 9);
    // Alpha is cleared first, so the 255 expected below proves that setPixel writes it.
    buf.d[3] = 0;
    buf.setPixel(0, 0, -4.2f, 300, 12.9f);
    EXPECT_EQ(bytes(buf), (std::vector<uint8_t>{0, 255, 12, 255}));
    // Not-a-number becomes 0, and 254.99999 drops to 254 because setPixel cuts off the fraction;
    // setPixelRounded is the one that goes to the nearest byte.
    buf.setPixel(0, 0, std::numeric_limits<float>::quiet_NaN(), 254.99999f, 0.999f);
    EXPECT_EQ(bytes(buf), (std::vector<uint8_t>{0, 254, 0, 255}));
}

TEST(Buf, SetPixelRoundedGoesToTheNearestByte)
{
    struct Case {
        const char* name;
        float in;
        uint8_t out;
    } cases[] = {
        {"a few millionths below white", 254.99998f, 255},
        {"just below a half", 12.49f, 12},
        {"a half rounds up", 12.5f, 13},
        {"above white", 255.7f, 255},
        {"below black", -3, 0},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        Buf buf = filled(1, 1, 1, 1, 1);
        buf.d[3] = 0;
        buf.setPixelRounded(0, 0, c.in, c.in, c.in);
        EXPECT_EQ(bytes(buf), (std::vector<uint8_t>{c.out, c.out, c.out, 255})) << c.name;
    }
}

TEST(Buf, Statistics)
{
    // Sorted, the samples are 1, 2, 3, 4, and the element at index 4 / 2 = 2 is 3; the two middle
    // values are not averaged.
    EXPECT_EQ(median({3, 1, 2, 4}), 3) << "the upper middle of an even count";
    EXPECT_EQ(median({}), 0);
    EXPECT_EQ(median({5, -1, 2}), 2);
    EXPECT_EQ(medianRGB({{0, 10, 20}, {10, 0, 30}, {20, 20, 0}}), (RGB{10, 10, 20}))
        << "per channel, a colour found in none of the samples";
    EXPECT_EQ(medianRGB({}), (RGB{0, 0, 0}));
    EXPECT_EQ(meanRGB({}), (RGB{0, 0, 0}));
    // Means keep their fractions: (0 + 1) / 2 stays 0.5 and is not cut to a byte.
    EXPECT_EQ(meanRGB({{0, 10, 255}, {1, 20, 0}}), (RGB{0.5f, 15, 127.5f}));
    // The distance is the sum of the absolute differences per channel.
    EXPECT_EQ(colourDistance({0, 10, 255}, {255, 0, 250}), 255 + 10 + 5);
}

TEST(Buf, FromImageKeepsRgbaBytesAndRoundTrips)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    image.setPixel(2, 1, qRgb(200, 100, 50));
    const auto buf = Buf::fromImage(image);
    ASSERT_TRUE(buf);
    EXPECT_EQ(buf->w, 3);
    EXPECT_EQ(buf->h, 2);
    // The raw bytes are checked as well as the pixels, because Format_RGB32 lays out its channels
    // differently from the buffer's red, green, blue, alpha.
    EXPECT_EQ(std::vector<uint8_t>(buf->d.begin(), buf->d.begin() + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ(buf->pixel(2, 1), (RGB{200, 100, 50}));

    // Copied, and then taken over: both give the picture back, and taking leaves the buffer empty.
    auto copy = *buf;
    for (const auto& back : {buf->toImage(), std::move(copy).toImage()}) {
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size(), image.size());
        EXPECT_EQ(back->pixel(2, 1), qRgb(200, 100, 50));
        EXPECT_EQ(back->pixel(0, 0), qRgb(10, 20, 30));
    }
    // Reading the moved-from buffer is intended: taking it over must leave no pixels behind, and a
    // second conversion must then give no image.
    EXPECT_TRUE(copy.d.empty());
    EXPECT_FALSE(std::move(copy).toImage());
}

TEST(Buf, FromImageConvertsOtherColourSpacesToSrgb)
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(QColor(0, 200, 0));
    // This only labels the pixels as Display P3 without changing them, so the conversion is left
    // to fromImage.
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const auto buf = Buf::fromImage(image);
    ASSERT_TRUE(buf);
    // Display P3 green lies outside sRGB: red goes negative and clamps, green grows.
    EXPECT_GT(buf->pixel(0, 0).g, 200);
}

TEST(Buf, UnreadablePicturesGiveNoBuffer)
{
    EXPECT_FALSE(Buf::fromImage(QImage()));
    // A picture with no width is a null image to Qt, just like the default one above.
    EXPECT_FALSE(Buf::fromImage(QImage(0, 5, QImage::Format_RGB32)));
    EXPECT_FALSE(Buf().toImage());
}

}  // namespace
}  // namespace zanfo
