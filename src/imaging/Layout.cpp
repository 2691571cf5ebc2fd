#include "imaging/Layout.h"

#include "imaging/FontFamilies.h"
#include "imaging/Grouping.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zanfo {

namespace {

// Layout of the source that the translation copies.
constexpr double BoxWidening = 1.03;
// A whole line's height per point of font size, ascender to descender: the size of a line whose text
// tells nothing of its size (no letters, or none the face draws).
constexpr double LineHeightPerSize = 1.17;
// The size a line's text is measured at in the drawing face, in points.
constexpr double ReferenceSize = 100;
// Fitting: a text may stand this much taller than its box; when it does not fit in any room, it
// shrinks by 4 % steps down to the smallest factor. Small text keeps more of its size: it is the
// first to become hard to read.
constexpr double FitSlack = 1.08;
constexpr double ShrinkStep = 0.96;
constexpr double SlightlySmaller = 0.92;
constexpr double SmallTextPoints = 16;
constexpr double SmallTextFactor = 0.8;
constexpr double LargeTextFactor = 0.7;
const QString Ellipsis = QStringLiteral("…");

// The text as laid out: its line breaks kept, and the space French puts before ":", ";", "!", "?" and
// "»" and after "«" made unbreakable, so that a colon never starts a line of its own.
QString layoutText(const std::string& text)
{
    static const QRegularExpression spaceBeforeMark(QStringLiteral(" ([:;!?»])"));
    static const QRegularExpression spaceAfterQuote(QStringLiteral("« "));
    QString s = QString::fromStdString(text);
    s.replace(u'\n', QChar::LineSeparator);
    s.replace(spaceBeforeMark, QStringLiteral("\u00a0\\1"));
    s.replace(spaceAfterQuote, QStringLiteral("«\u00a0"));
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

}  // namespace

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

double smallestFactor(double baseSize)
{
    return baseSize <= SmallTextPoints ? SmallTextFactor : LargeTextFactor;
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
    // The rectangle takes in the anti-aliased rows above and below the letters: on small text at
    // scale 1 a pixel or two, a tenth of the height. Its width, many times longer, tells the size
    // closer where the face is right; where the face is wider than the source's, the smaller size
    // keeps the text as wide as its source.
    double size = ReferenceSize * line.rect.h / scale / ink.height();
    if (ink.width() > 0 && line.rect.w > 0)
        size = std::min(size, ReferenceSize * line.rect.w / scale / ink.width());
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

// A box the text may take: `left` and `width` across, and up to `limit` points high from the top of
// the source's first line box.
struct Space {
    double left = 0, width = 0, limit = 0;
};

// The spaces a translation may take: the source's box, that box widened over the free background beside
// it (by the side its alignment grows on: centred text on both sides alike), and each of those two
// with the free rows below it.
struct Spaces {
    std::vector<Space> onItsLines;     // the box, then widened
    std::vector<Space> withRowsBelow;  // widened, then the box, with the rows below
};

Spaces spacesToTry(const QRectF& source, double boxW, Alignment alignment, const Room& room, double scale)
{
    double boxX = source.left();
    if (alignment == Alignment::Centre)
        boxX = source.center().x() - boxW / 2;
    else if (alignment == Alignment::Right)
        boxX = source.right() - boxW;
    const double limit = FitSlack * source.height();
    const Space own{boxX, boxW, limit};

    Space wide = own;
    switch (alignment) {
    case Alignment::Left:
        wide.width += room.right / scale;
        break;
    case Alignment::Right:
        wide.left -= room.left / scale;
        wide.width += room.left / scale;
        break;
    case Alignment::Centre: {
        const double side = std::min(room.left, room.right) / scale;
        wide.left -= side;
        wide.width += 2 * side;
        break;
    }
    }
    Space wideBelow = wide, ownBelow = own;
    wideBelow.limit += room.below / scale;
    ownBelow.limit += room.belowOwn / scale;
    return {{own, wide}, {wideBelow, ownBelow}};
}

struct Fit {
    Space space;
    double factor = 1;
    double needed = 0;
};

class Fitter {
public:
    Fitter(Alignment alignment, std::optional<double> pitch, const Style& style, double baseSize,
           const QPaintDevice& device)
        : alignment_(alignment), pitch_(pitch), style_(style), baseSize_(baseSize), device_(device)
    {
    }

    double height(const QString& text, double factor, double width) const
    {
        return wrappedHeight(text, textAttributes(alignment_, pitch_, style_, factor, baseSize_), width, device_);
    }

    // The first space that holds the text at `factor`.
    std::optional<Fit> firstHolding(const QString& text, const std::vector<Space>& spaces, double factor) const
    {
        for (const Space& space : spaces) {
            const double needed = height(text, factor, space.width);
            if (needed <= space.limit)
                return Fit{space, factor, needed};
        }
        return std::nullopt;
    }

private:
    Alignment alignment_;
    std::optional<double> pitch_;
    const Style& style_;
    double baseSize_;
    const QPaintDevice& device_;
};

// Where the text may be cut before "…": before every space, or between any two characters of a text
// written without spaces.
std::vector<qsizetype> cutPoints(const QString& text)
{
    std::vector<qsizetype> cuts;
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i].isSpace() && !text[i - 1].isSpace())
            cuts.push_back(i);
    if (!cuts.empty())
        return cuts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = graphemes.toNextBoundary(); i > 0 && i < text.size(); i = graphemes.toNextBoundary())
        cuts.push_back(i);
    return cuts;
}

// The longest start of `text` that, followed by "…", holds in `space` at `factor`; the shortest cut
// when none does.
QString elided(const QString& text, const Space& space, double factor, const Fitter& fitter)
{
    const std::vector<qsizetype> cuts = cutPoints(text);
    if (cuts.empty())
        return text;
    auto withEllipsis = [&](size_t k) { return text.left(cuts[k]) + Ellipsis; };
    size_t lo = 0, hi = cuts.size();  // the answer lies in [lo, hi); cut 0 is taken when none holds
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (fitter.height(withEllipsis(mid), factor, space.width) <= space.limit)
            lo = mid;
        else
            hi = mid;
    }
    return withEllipsis(lo);
}

// The text at the source's size in the first space that holds it, on its lines or with the rows below;
// else up to two steps smaller on its lines, so that a text missing its room by a few letters is not
// broken further; else smaller, down to the smallest factor, with the rows below; else elided in the
// roomier of those spaces.
Fit fitText(QString& text, const Spaces& spaces, double minFactor, const Fitter& fitter)
{
    for (const auto* tried : {&spaces.onItsLines, &spaces.withRowsBelow})
        if (auto fit = fitter.firstHolding(text, *tried, 1))
            return *fit;
    for (double factor = ShrinkStep; factor >= SlightlySmaller; factor *= ShrinkStep)
        if (auto fit = fitter.firstHolding(text, spaces.onItsLines, factor))
            return *fit;
    const std::vector<Space>& tallest = spaces.withRowsBelow;
    double factor = 1;
    while (factor > minFactor) {
        factor = std::max(factor * ShrinkStep, minFactor);
        if (auto fit = fitter.firstHolding(text, tallest, factor))
            return *fit;
    }
    const Space& roomier = std::max_element(tallest.begin(), tallest.end(), [](const Space& a, const Space& b) {
        return a.width * a.limit < b.width * b.limit;
    })[0];
    text = elided(text, roomier, factor, fitter);
    return Fit{roomier, factor, fitter.height(text, factor, roomier.width)};
}

}  // namespace

BlockLayout layoutBlock(const TextBlock& block, const std::string& text, const Style& style, double scale,
                        const Placement& placement, const QPaintDevice& device)
{
    BlockLayout out;
    out.text = text;
    if (block.lines.empty())
        return out;
    const Rect U = blockBounds(block);
    const size_t n = block.lines.size();
    if (n > 1)
        out.pitch =
            (block.lines.back().rect.midY() - block.lines.front().rect.midY()) / static_cast<double>(n - 1) / scale;
    out.alignment = placement.alignment;

    QRectF source(U.x / scale, U.y / scale, U.w / scale, U.h / scale);
    const double boxW = BoxWidening * source.width();
    // The translation is drawn at the source's size, its first baseline on the source's first.
    double baseSize = meanLineHeight(block) / scale / LineHeightPerSize;
    if (const auto measured = sourceBlock(block, style, out.pitch, scale, device)) {
        baseSize = measured->size;
        source.setTop(measured->top);
        source.setHeight(measured->height);
    }
    out.baseSize = baseSize;
    if (!(baseSize > 0) || !std::isfinite(baseSize) || !(boxW > 0) || !std::isfinite(boxW))
        return out;  // nothing to fit into: no box

    QString s = layoutText(text);
    const Fitter fitter(out.alignment, out.pitch, style, baseSize, device);
    const Fit fit =
        fitText(s, spacesToTry(source, boxW, out.alignment, placement.room, scale), smallestFactor(baseSize), fitter);
    out.elided = s != layoutText(text);
    if (out.elided) {
        s.replace(QChar::LineSeparator, u'\n');
        out.text = s.toStdString();
    }
    out.factor = fit.factor;
    out.needed = fit.needed;
    const double y = source.top() + std::max((source.height() - fit.needed) * 0.5, 0.0);
    out.box = QRectF(fit.space.left, y, fit.space.width, std::ceil(fit.needed) + 2);
    return out;
}

namespace {

// Where the pen starts so that the ink, not the letters' advance boxes, meets the box's edges as the
// source's ink did: the box was taken from the source's ink-tight edges, where the line whose first
// (or last) letter stands nearest its advance box's edge set the block's edge.
QPointF penStart(const QTextLayout& text, const BlockLayout& layout, const QFont& font, const QPaintDevice& device)
{
    const QFontMetricsF metrics(font, &device);
    std::optional<double> left, right;  // the least bearings over the lines
    double centreShift = 0;             // the mean of the lines' ink centres off their advance centres
    int lines = 0;
    for (int i = 0; i < text.lineCount(); ++i) {
        const QTextLine line = text.lineAt(i);
        const QString letters = text.text().mid(line.textStart(), line.textLength()).trimmed();
        if (letters.isEmpty())
            continue;
        const double l = metrics.leftBearing(letters.front()), r = metrics.rightBearing(letters.back());
        left = std::min(left.value_or(l), l);
        right = std::min(right.value_or(r), r);
        centreShift += (l - r) / 2;
        ++lines;
    }
    if (lines == 0)
        return layout.box.topLeft();
    double shift = 0;
    switch (layout.alignment) {
    case Alignment::Left:
        shift = -*left;
        break;
    case Alignment::Right:
        shift = *right;
        break;
    case Alignment::Centre:
        shift = -centreShift / lines;
        break;
    }
    return layout.box.topLeft() + QPointF(shift, 0);
}

}  // namespace

void drawLayout(QPainter& painter, const BlockLayout& layout, const Style& style)
{
    if (layout.box.isEmpty() || layout.text.empty() || !painter.device())
        return;
    const QPaintDevice& device = *painter.device();
    TextAttributes attrs = textAttributes(layout.alignment, layout.pitch, style, layout.factor, layout.baseSize);
    attrs.font = fontForDevice(attrs.font, device);
    QTextLayout text(layoutText(layout.text), attrs.font, const_cast<QPaintDevice*>(&device));
    layOut(text, attrs, layout.box.width());
    painter.save();
    painter.setPen(attrs.colour);
    text.draw(&painter, penStart(text, layout, attrs.font, device));
    painter.restore();
}

}  // namespace zanfo
