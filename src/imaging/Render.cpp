#include "imaging/Render.h"

#include "imaging/Erase.h"
#include "imaging/Grouping.h"

#include <QPainter>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace zanfo {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Layout of the source that the translation copies.
constexpr double AlignTolerance = 0.6;  // of the first line's height
constexpr double CentredWithin = 0.04;  // of the capture's width, from its middle
constexpr double CentredIndent = 0.08;  // of the capture's width, from its left edge
constexpr double BoxWidening = 1.03;
// A whole line's height per point of font size, ascender to descender: the size of a line whose text
// tells nothing of its size (no letters, or none the face draws).
constexpr double LineHeightPerSize = 1.17;
// The size a line's text is measured at in the drawing face, in points.
constexpr double ReferenceSize = 100;
// Fitting: shrink by 4 % steps while the text is taller than the block allows, down to about half.
constexpr double FitSlack = 1.08;
constexpr double ShrinkStep = 0.96;
constexpr double SmallestFactor = 0.5;

QString layoutText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(u'\n', QChar::LineSeparator);
    return s;
}

// Lays out `text` in lines of `width` points; returns the total height. Lines of a block with a
// pitch sit on a fixed grid with the glyphs on the bottom of each line box.
double layOut(QTextLayout& layout, const TextAttributes& attrs, double width)
{
    QTextOption option(attrs.alignment | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        if (attrs.lineHeight) {
            const double natural = line.ascent() + line.descent();
            line.setPosition(QPointF(0, y + *attrs.lineHeight - natural));
            y += *attrs.lineHeight;
        } else {
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
    }
    layout.endLayout();
    return y;
}

Qt::Alignment qtAlignment(Alignment a)
{
    switch (a) {
    case Alignment::Centre:
        return Qt::AlignHCenter;
    case Alignment::Right:
        return Qt::AlignRight;
    case Alignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

class ComposedPicture final : public ResultPicture {
public:
    ComposedPicture(QImage erased, std::vector<TextBlock> blocks, std::vector<std::string> translations,
                    std::vector<Style> styles, double scale)
        : erased_(std::move(erased)), blocks_(std::move(blocks)), translations_(std::move(translations)),
          styles_(std::move(styles)), scale_(scale)
    {
    }

    QSizeF size() const override { return {erased_.width() / scale_, erased_.height() / scale_}; }

    void draw(QPainter& painter, const QRectF& dest) const override
    {
        composeResult(painter, erased_, blocks_, translations_, styles_, dest, scale_, size().width());
    }

    QImage toImage(double scale) const override
    {
        if (!(scale > 0) || !std::isfinite(scale))
            return {};
        const QSizeF points = size();
        QImage image =
            makePixelImage(static_cast<int>(std::lround(points.width() * scale)),
                           static_cast<int>(std::lround(points.height() * scale)), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return image;
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(painter, QRectF(QPointF(0, 0), points));
        painter.end();
        return image;
    }

private:
    QImage erased_;
    std::vector<TextBlock> blocks_;
    std::vector<std::string> translations_;
    std::vector<Style> styles_;
    double scale_;
};

}  // namespace

std::vector<Style> measureStyles(const Buf& buf, const std::vector<TextBlock>& blocks, double* fontMs)
{
    std::vector<Style> styles;
    styles.reserve(blocks.size());
    std::vector<FontMatch::Request> requests;
    std::vector<size_t> requester;
    for (size_t i = 0; i < blocks.size(); ++i) {
        styles.push_back(measureColours(buf, blocks[i]));
        if (blocks[i].lines.empty())
            continue;
        const TextLine& sample = sampleLine(blocks[i]);
        requests.push_back({sample.text, sample.rect, styles[i].bg, styles[i].fg});
        requester.push_back(i);
    }
    // Font matching is most of the work: all blocks at once, the candidates shared between the cores.
    const auto start = Clock::now();
    const auto choices = FontMatch::matchFonts(buf, requests, true);
    if (fontMs)
        *fontMs += msSince(start);
    for (size_t k = 0; k < requester.size(); ++k) {
        Style& style = styles[requester[k]];
        style.font = weighFont(choices[k], style, blocks[requester[k]]);
    }
    return styles;
}

namespace {
std::optional<Rendered> renderOrFail(const QImage& picture, double scale, const std::vector<TextBlock>& blocks,
                                     const std::vector<std::string>& translations);
}  // namespace

void prepareRendering()
{
    FontMatch::prepareFonts();
}

std::optional<Rendered> renderTranslation(const QImage& picture, double scale, const std::vector<TextBlock>& blocks,
                                          const std::vector<std::string>& translations)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    // A picture too large for memory fails the render like an unreadable one.
    try {
        return renderOrFail(picture, scale, blocks, translations);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

std::optional<Rendered> renderOrFail(const QImage& picture, double scale, const std::vector<TextBlock>& blocks,
                                     const std::vector<std::string>& translations)
{
    auto buf = Buf::fromImage(picture);
    if (!buf)
        return std::nullopt;

    Rendered result;
    // Every style is measured on the capture as taken, before any block is erased.
    auto start = Clock::now();
    result.styles = measureStyles(*buf, blocks, &result.timings.fontMs);
    result.timings.measureMs = msSince(start);

    // In block order: a later block's profiles may read an earlier block's repaint.
    start = Clock::now();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].lines.empty())
            continue;
        eraseBlock(*buf, result.styles[i].spread > TexturedSpread, blockBounds(blocks[i]),
                   eraseMargin(meanLineHeight(blocks[i])), result.styles[i].bg);
    }
    result.timings.eraseMs = msSince(start);

    auto erased = std::move(*buf).toImage();
    if (!erased)
        return std::nullopt;
    result.picture = std::make_shared<ComposedPicture>(std::move(*erased), blocks, translations, result.styles, scale);
    return result;
}

}  // namespace

Alignment blockAlignment(const TextBlock& block, double scale, double widthPts)
{
    const auto& lines = block.lines;
    if (lines.empty())
        return Alignment::Left;
    if (lines.size() == 1) {
        const Rect& r = lines.front().rect;
        if (std::abs(r.midX() / scale - widthPts / 2) < CentredWithin * widthPts &&
            r.minX() / scale > CentredIndent * widthPts)
            return Alignment::Centre;
        return Alignment::Left;
    }
    const double tol = AlignTolerance * lines.front().rect.h;
    auto spread = [&](double (Rect::*edge)() const) {
        double lo = (lines.front().rect.*edge)(), hi = lo;
        for (const auto& l : lines) {
            lo = std::min(lo, (l.rect.*edge)());
            hi = std::max(hi, (l.rect.*edge)());
        }
        return hi - lo;
    };
    if (spread(&Rect::minX) < tol)
        return Alignment::Left;
    if (spread(&Rect::midX) < tol)
        return Alignment::Centre;
    return Alignment::Right;
}

TextAttributes textAttributes(Alignment alignment, std::optional<double> pitch, const Style& style, double factor,
                              double baseSize)
{
    TextAttributes attrs;
    attrs.alignment = qtAlignment(alignment);
    if (pitch)
        attrs.lineHeight = factor * *pitch;
    attrs.font = candidateFont(style.font.family, style.font.bold, style.font.italic, factor * baseSize);
    auto unit = [](float v) { return std::clamp(static_cast<double>(v) / 255.0, 0.0, 1.0); };
    attrs.colour = QColor::fromRgbF(static_cast<float>(unit(style.fg.r)), static_cast<float>(unit(style.fg.g)),
                                    static_cast<float>(unit(style.fg.b)), 1.0f);
    return attrs;
}

namespace {

// textHeight of text already in layout form (layoutText): the fitting loop measures one text at many
// sizes.
double wrappedHeight(const QString& text, TextAttributes attrs, double width, const QPaintDevice& device)
{
    attrs.font = fontForDevice(attrs.font, device);
    QTextLayout layout(text, attrs.font, const_cast<QPaintDevice*>(&device));
    return layOut(layout, attrs, width);
}

}  // namespace

double textHeight(const std::string& text, const TextAttributes& attrs, double width, const QPaintDevice& device)
{
    return wrappedHeight(layoutText(text), attrs, width, device);
}

namespace {

// A source line as the face that draws the translation would have drawn it, in picture points.
struct SourceLine {
    double size;      // the font size whose ink for this text is as high as the line's rectangle
    double baseline;  // where that ink's baseline lies
    QString text;
};

// The rectangles are ink-tight, and how high a text's ink stands depends on its letters: "once" is
// half as high as "Hg" at the same size. Measuring the line's own text in the face that draws the
// translation tells the size it was drawn at and where its baseline is. None for a text without ink.
std::optional<SourceLine> sourceLine(const TextLine& line, const QFont& face, double scale, const QPaintDevice& device)
{
    const QString text = QString::fromStdString(line.text).simplified();
    const QRectF ink = textInk(text, face, ReferenceSize, device);
    if (!(ink.height() > 0) || !(line.rect.h > 0))
        return std::nullopt;
    const double size = ReferenceSize * line.rect.h / scale / ink.height();
    return SourceLine{size, line.rect.maxY() / scale - ink.bottom() * size / ReferenceSize, text};
}

// How high a line of `text` stands when laid out in `font`: the face's own ascent, descent and
// leading, or a fallback face's where that one draws some of the characters (CJK text in a Latin
// face stands higher).
struct LineExtent {
    double ascent = 0, descent = 0, leading = 0;
};

LineExtent laidOutExtent(const QString& text, const QFont& font, const QPaintDevice& device)
{
    QTextLayout layout(text, font, const_cast<QPaintDevice*>(&device));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    LineExtent extent;
    if (line.isValid()) {
        // One line, however long: a line given no width holds no text, and no height.
        constexpr double Unbounded = 1e6;
        line.setLeadingIncluded(true);
        line.setLineWidth(Unbounded);
        extent = {line.ascent(), line.descent(), line.leading()};
    }
    layout.endLayout();
    return extent;
}

// The block's lines as drawn: the size of most of them, and how high the block stands from the top of
// its first line box to the bottom of its last, baselines where the source's were.
struct SourceBlock {
    double size = 0;
    double top = 0, height = 0;
};

std::optional<SourceBlock> sourceBlock(const TextBlock& block, const Style& style, std::optional<double> pitch,
                                       double scale, const QPaintDevice& device)
{
    const QFont face = candidateFont(style.font.family, style.font.bold, style.font.italic, ReferenceSize);
    std::vector<double> sizes;
    std::optional<SourceLine> first, last;
    for (const TextLine& line : block.lines) {
        auto measured = sourceLine(line, face, scale, device);
        if (!measured)
            continue;
        sizes.push_back(measured->size);
        if (!first)
            first = measured;
        last = std::move(measured);
    }
    if (sizes.empty())
        return std::nullopt;
    std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(sizes.size() / 2), sizes.end());
    SourceBlock out;
    out.size = sizes[sizes.size() / 2];
    QFont drawn = face;
    drawn.setPointSizeF(out.size);
    drawn = fontForDevice(drawn, device);
    const LineExtent top = laidOutExtent(first->text, drawn, device);
    const LineExtent bottom = laidOutExtent(last->text, drawn, device);
    // As layOut places lines: one of a pitch sits on the bottom of its pitch-high box.
    const double above = pitch ? *pitch - top.descent : top.ascent;
    out.top = first->baseline - above;
    out.height = last->baseline + bottom.descent + (pitch ? 0 : bottom.leading) - out.top;
    if (!(out.size > 0) || !std::isfinite(out.size) || !(out.height > 0) || !std::isfinite(out.height))
        return std::nullopt;
    return out;
}

}  // namespace

BlockLayout layoutBlock(const TextBlock& block, const std::string& text, const Style& style, double scale,
                        double widthPts, const QPaintDevice& device)
{
    BlockLayout out;
    if (block.lines.empty())
        return out;
    const Rect U = blockBounds(block);
    const size_t n = block.lines.size();
    if (n > 1)
        out.pitch =
            (block.lines.back().rect.midY() - block.lines.front().rect.midY()) / static_cast<double>(n - 1) / scale;
    const auto& pitch = out.pitch;
    out.alignment = blockAlignment(block, scale, widthPts);

    QRectF up(U.x / scale, U.y / scale, U.w / scale, U.h / scale);
    const double boxW = BoxWidening * up.width();
    double boxX = up.left();
    if (out.alignment == Alignment::Centre)
        boxX = up.center().x() - boxW / 2;
    else if (out.alignment == Alignment::Right)
        boxX = up.right() - boxW;
    // The translation is drawn at the source's size, its first baseline on the source's first.
    double baseSize = meanLineHeight(block) / scale / LineHeightPerSize;
    if (const auto source = sourceBlock(block, style, pitch, scale, device)) {
        baseSize = source->size;
        up.setTop(source->top);
        up.setHeight(source->height);
    }
    out.baseSize = baseSize;
    if (!(baseSize > 0) || !std::isfinite(baseSize) || !(boxW > 0) || !std::isfinite(boxW))
        return out;  // nothing to fit into: no box

    const QString s = layoutText(text);
    const double limit = FitSlack * up.height();
    double factor = 1;
    double needed = wrappedHeight(s, textAttributes(out.alignment, pitch, style, factor, baseSize), boxW, device);
    if (needed > limit) {
        // The factor is tested after it was used: at most 17 steps, the last at 0.96^17 ≈ 0.4996.
        do {
            factor *= ShrinkStep;
            needed = wrappedHeight(s, textAttributes(out.alignment, pitch, style, factor, baseSize), boxW, device);
        } while (!(needed <= limit || factor <= SmallestFactor));
    }
    out.factor = factor;
    out.needed = needed;
    const double y = up.top() + std::max((up.height() - needed) * 0.5, 0.0);
    out.box = QRectF(boxX, y, boxW, std::ceil(needed) + 2);
    return out;
}

void drawBlock(QPainter& painter, const TextBlock& block, const std::string& text, const Style& style, double scale,
               double widthPts)
{
    if (block.lines.empty() || text.empty() || !painter.device())
        return;
    const QPaintDevice& device = *painter.device();
    const BlockLayout fit = layoutBlock(block, text, style, scale, widthPts, device);
    if (fit.box.isEmpty())
        return;
    TextAttributes attrs = textAttributes(fit.alignment, fit.pitch, style, fit.factor, fit.baseSize);
    attrs.font = fontForDevice(attrs.font, device);
    QTextLayout layout(layoutText(text), attrs.font, const_cast<QPaintDevice*>(&device));
    layOut(layout, attrs, fit.box.width());
    painter.save();
    painter.setPen(attrs.colour);
    layout.draw(&painter, fit.box.topLeft());
    painter.restore();
}

bool composeResult(QPainter& painter, const QImage& erased, const std::vector<TextBlock>& blocks,
                   const std::vector<std::string>& translations, const std::vector<Style>& styles, const QRectF& dest,
                   double scale, double widthPts)
{
    if (!painter.isActive() || !(scale > 0))
        return false;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dest, erased);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Blocks are laid out in the picture's own points; dest may place or scale it anywhere.
    const double heightPts = erased.height() / scale;
    painter.translate(dest.topLeft());
    if (widthPts > 0 && heightPts > 0)
        painter.scale(dest.width() / widthPts, dest.height() / heightPts);
    const size_t count = std::min(blocks.size(), styles.size());
    for (size_t i = 0; i < count; ++i) {
        if (i < translations.size())
            drawBlock(painter, blocks[i], translations[i], styles[i], scale, widthPts);
    }
    painter.restore();
    return true;
}

}  // namespace zanfo
