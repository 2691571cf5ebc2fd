#include "imaging/SampleDrawing.h"

#include "imaging/FontFamilies.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zanfo::FontMatch {

namespace {

// Blank pixels around the text, so that anti-aliasing and overhanging glyphs stay inside.
constexpr int SampleMargin = 8;
// A sample at least this wide and high (margins included) holds some text.
constexpr int MinSampleWidth = 20, MinSampleHeight = 10;
// Samples this wide or wider are long paragraphs on one line: slow to draw, and no screen line.
constexpr int MaxSampleWidth = 6000;

std::atomic<long> renderingCount{0};

int imageDpi()
{
    static const int dpi = QImage(1, 1, QImage::Format_Grayscale8).logicalDpiY();
    return dpi;
}

}  // namespace

std::optional<GreySample> drawSample(const QString& text, const QFont& font)
{
    // Laid out once: the same shaping gives the width and the glyphs to draw.
    const QFont sized = fontForDpi(font, imageDpi());
    QTextLayout layout(text, sized);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return std::nullopt;
    }
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const int w = static_cast<int>(std::ceil(line.naturalTextWidth())) + 2 * SampleMargin;
    const int h = static_cast<int>(std::ceil(QFontMetricsF(sized).lineSpacing())) + 2 * SampleMargin;
    if (!(w > MinSampleWidth && h > MinSampleHeight && w < MaxSampleWidth))
        return std::nullopt;
    // One scratch bitmap per thread, grown as needed: a fresh image per candidate costs more in page
    // faults than the drawing itself. 32-bit pixels because Qt draws text into them about four times
    // faster than into 8-bit grey; white on black, every colour channel holds the grey level.
    thread_local std::vector<uint32_t> scratch;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (scratch.size() < pixels)
        scratch.resize(pixels);
    QImage image(reinterpret_cast<uchar*>(scratch.data()), w, h, w * 4, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.fill(0xff000000u);
    QPainter painter;
    if (!painter.begin(&image))
        return std::nullopt;
    painter.setPen(Qt::white);
    layout.draw(&painter, QPointF(SampleMargin, SampleMargin));
    painter.end();
    renderingCount.fetch_add(1, std::memory_order_relaxed);
    return GreySample{w, h, std::move(image)};
}

std::optional<Signature> sampleSignature(const QString& text, const QFont& font)
{
    const auto sample = drawSample(text, font);
    if (!sample)
        return std::nullopt;
    return greySignature(reinterpret_cast<const uint32_t*>(sample->image.constBits()), sample->width, sample->height);
}

std::optional<InkMap> renderSample(const std::string& text, const QFont& font)
{
    const auto sample = drawSample(QString::fromStdString(text), font);
    if (!sample)
        return std::nullopt;
    return greyInkMap(reinterpret_cast<const uint32_t*>(sample->image.constBits()), sample->width, sample->height);
}

long samplesDrawn()
{
    return renderingCount.load();
}

}  // namespace zanfo::FontMatch
