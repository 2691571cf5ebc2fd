/*
 * Turns a captured picture and its text blocks into a picture carrying the translations. The work
 * runs in two halves: prepareRender copies the capture into a buffer, measures styles there and
 * then erases the text, and finishRender lays the translations out on what is left. A
 * PreparedRender carries buffer, blocks, styles, timings and scale from one half to the other.
 * Styles and layouts are matched to blocks by index throughout, so a block without lines still
 * holds its place. The finished picture keeps the erased image with its layouts and draws them
 * through composeResult on demand, at whatever scale is asked for.
 */
#include "imaging/Render.h"

#include "imaging/Erase.h"
#include "imaging/FaceClasses.h"
#include "imaging/FreeSpace.h"
#include "imaging/Grouping.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

namespace zanfo {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Owns its image, layouts and styles, so it can be drawn long after the render that made it has
// ended. Nothing is composed until draw or toImage is called.
class ComposedPicture final : public ResultPicture {
public:
    ComposedPicture(QImage erased, std::vector<BlockLayout> layouts, std::vector<Style> styles, double scale)
        : erased_(std::move(erased)), layouts_(std::move(layouts)), styles_(std::move(styles)), scale_(scale)
    {
    }

    QSizeF size() const override { return {erased_.width() / scale_, erased_.height() / scale_}; }

    void draw(QPainter& painter, const QRectF& dest) const override
    {
        composeResult(painter, erased_, layouts_, styles_, dest, scale_);
    }

    // A scale that is zero, negative, NaN or infinite gives a null image, as does an image that
    // cannot be allocated.
    QImage toImage(double scale) const override
    {
        if (!(scale > 0) || !std::isfinite(scale))
            return {};
        // Rounding brings back whole pixels after the division in size(): 1001 pixels at scale 1.5
        // are 667.33 points, and toImage(1.5) gives 1001 again, while toImage(2) gives 1335.
        const QSizeF points = size();
        QImage image =
            makePixelImage(static_cast<int>(std::lround(points.width() * scale)),
                           static_cast<int>(std::lround(points.height() * scale)), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return image;
        // Set before the painter opens, so that the painter works in points and the destination
        // below can be the size in points.
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(painter, QRectF(QPointF(0, 0), points));
        // The painter has to let go of the image before the image is returned.
        painter.end();
        return image;
    }

private:
    QImage erased_;
    std::vector<BlockLayout> layouts_;
    std::vector<Style> styles_;
    // Pixels of erased_ per point; toImage's own scale may differ from it.
    double scale_;
};

}  // namespace

namespace {

// Each block takes the face of its class of blocks that look alike.
void drawAlikeBlocksAlike(const std::vector<TextBlock>& blocks, std::vector<Style>& styles)
{
    // Blocks without lines vote too, which keeps votes and faces in step with the blocks; their
    // own font is then left as it was.
    std::vector<FaceVote> votes;
    votes.reserve(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        votes.push_back(faceVote(blocks[i], styles[i]));
    const std::vector<FontMatch::Choice> faces = classFaces(votes);
    for (size_t i = 0; i < blocks.size(); ++i)
        if (!blocks[i].lines.empty())
            styles[i].font = faces[i];
}

}  // namespace

// Works in passes: colours block by block, fonts for all blocks in one batch, the weight of each
// font found, and last one face per class of similar blocks. Each pass reads what the one before
// it wrote into the styles.
std::vector<Style> measureStyles(const Buf& buf, const std::vector<TextBlock>& blocks, double* fontMs)
{
    std::vector<Style> styles;
    styles.reserve(blocks.size());
    std::vector<FontMatch::Request> requests;
    // Maps a request back to its block, since blocks without lines send none: with lines in blocks
    // 0 and 2 only, requester is {0, 2} and choices[1] belongs to styles[2].
    std::vector<size_t> requester;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Pushed before the check for lines, so that styles[i] stays the style of block i.
        styles.push_back(measureColours(buf, blocks[i]));
        if (blocks[i].lines.empty())
            continue;
        const TextLine& sample = sampleLine(blocks[i]);
        // The request carries the colours just measured, so measureColours has to run first.
        requests.push_back({sample.text, sample.rect, styles[i].bg, styles[i].fg});
        requester.push_back(i);
    }
    // Font matching is most of the work: all blocks at once, the candidates shared between the cores.
    const auto start = Clock::now();
    const auto choices = FontMatch::matchFonts(buf, requests, true);
    // Added to the caller's figure, not written over it, so the caller starts it at zero.
    if (fontMs)
        *fontMs += msSince(start);
    for (size_t k = 0; k < requester.size(); ++k) {
        Style& style = styles[requester[k]];
        style.font = weighFont(choices[k], style, blocks[requester[k]]);
    }
    // Comes after the loop because a vote is taken from the block's finished style, font included.
    drawAlikeBlocksAlike(blocks, styles);
    return styles;
}

namespace {
// Declared here because the public functions below wrap them in a catch for failed allocations,
// while their bodies follow further down.
std::optional<PreparedRender> prepareOrFail(const QImage& picture, double scale, const std::vector<TextBlock>& blocks);
std::optional<Rendered> finishOrFail(PreparedRender prepared, const std::vector<std::string>& translations);
}  // namespace

void prepareRendering()
{
    FontMatch::prepareFonts();
}

namespace {

// The rehearsal's page: a settings window's text, of the usual sizes and weights, on a light ground.
// The italic line matters most: italic faces are not among the samples prepareRendering draws, and
// loading them took half of a first render's time.
struct RehearsalLine {
    const char* text;
    const char* translation;
    int pixelSize;
    bool bold;
    bool italic = false;
};
constexpr RehearsalLine RehearsalLines[] = {
    {"General settings", "Réglages généraux", 20, true},
    {"Check spelling as you type and mark the words it does not know", "Vérifier l’orthographe pendant la saisie", 13,
     false},
    {"Open every new document in a window of its own", "Ouvrir chaque document dans une nouvelle fenêtre", 13, false},
    {"Appearance", "Apparence", 16, true},
    {"Show the sidebar, the status bar and the ruler above the page", "Afficher la barre latérale et la règle", 12,
     false},
    {"Theme: light, dark or as the system chooses (12 themes)", "Thème : clair, sombre ou selon le système", 12, false},
    {"Save changes", "Enregistrer les modifications", 14, true},
    {"Cancel", "Annuler", 14, false},
    {"Changes are kept until you save them", "Les changements sont gardés jusqu’à l’enregistrement", 12, false, true},
};
constexpr int RehearsalWidth = 560;
constexpr int RehearsalLineHeight = 34;
constexpr int RehearsalMargin = 12;

struct RehearsalPage {
    QImage picture;
    std::vector<TextBlock> blocks;  // one line each
    std::vector<std::string> translations;
};

// Stands in for a capture and its recognition: the same loop draws the text and builds the blocks
// from where it was drawn. Nine lines of 34 pixels and two margins of 12 make a page of 560 by 330
// pixels.
RehearsalPage drawRehearsalPage()
{
    RehearsalPage page;
    page.picture = QImage(RehearsalWidth, RehearsalLineHeight * int(std::size(RehearsalLines)) + 2 * RehearsalMargin,
                          QImage::Format_RGB32);
    page.picture.fill(QColor(246, 246, 247));
    QPainter painter(&page.picture);
    painter.setPen(QColor(30, 30, 30));
    // The first baseline is at 12 + 17 = 29 and the ninth at 301, inside the page's 330 pixels.
    int baseline = RehearsalMargin + RehearsalLineHeight / 2;
    for (const RehearsalLine& line : RehearsalLines) {
        QFont font;
        font.setPixelSize(line.pixelSize);
        font.setBold(line.bold);
        font.setItalic(line.italic);
        painter.setFont(font);
        const QString text = QString::fromUtf8(line.text);
        painter.drawText(QPoint(RehearsalMargin, baseline), text);
        // The metrics give the ink relative to the text's origin on the baseline, with negative y
        // above it; the shift turns that into picture pixels, as the block's rect needs.
        const QRect ink = QFontMetrics(font).tightBoundingRect(text).translated(RehearsalMargin, baseline);
        page.blocks.push_back(
            {{{line.text, Rect{double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())}}}});
        page.translations.emplace_back(line.translation);
        baseline += RehearsalLineHeight;
    }
    return page;
}

}  // namespace

QImage rehearsalPicture()
{
    return drawRehearsalPage().picture;
}

void rehearseRendering()
{
    const RehearsalPage page = drawRehearsalPage();
    // The picture draws itself on demand, so without toImage the rehearsal would stop short of
    // painting the translations.
    if (auto rendered = renderTranslation(page.picture, 1.0, page.blocks, page.translations))
        rendered->picture->toImage(1.0);
}

std::optional<Rendered> renderTranslation(const QImage& picture, double scale, const std::vector<TextBlock>& blocks,
                                          const std::vector<std::string>& translations)
{
    auto prepared = prepareRender(picture, scale, blocks);
    if (!prepared)
        return std::nullopt;
    return finishRender(std::move(*prepared), translations);
}

std::optional<PreparedRender> prepareRender(const QImage& picture, double scale, const std::vector<TextBlock>& blocks)
{
    // Written as a negated comparison so that NaN is refused too. The later steps divide by this
    // scale without checking it again.
    if (!(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    // A picture too large for memory fails the render like an unreadable one.
    try {
        return prepareOrFail(picture, scale, blocks);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Takes the prepared render by value and uses it up: its buffer and styles are moved into the
// result, so a second attempt needs a copy.
std::optional<Rendered> finishRender(PreparedRender prepared, const std::vector<std::string>& translations)
{
    try {
        return finishOrFail(std::move(prepared), translations);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

// A pixel of the erased picture within this distance of a block's background is free for its text. On
// a textured background (a photo, marble) text floats over the texture: only other text ends its room.
constexpr float FreeTolerance = 30;
constexpr float AnyColour = std::numeric_limits<float>::infinity();
// Text keeps this share of its line height away from whatever ends its room, at least 2 pixels.
constexpr double GapShare = 0.4;
// The floor takes over for lines under 5 pixels high: a height of 20 gives a gap of 8, a height of
// 4 gives 2 rather than 1.6.
constexpr double MinGap = 2;

// Every translation laid out on the erased picture, in block order: each takes the free background
// around its block that no earlier one took.
std::vector<BlockLayout> layOutTranslations(const Buf& erased, double scale, const std::vector<TextBlock>& blocks,
                                            const std::vector<std::string>& translations,
                                            const std::vector<Style>& styles)
{
    // A block without lines gets an empty rect instead of being left out, because roomAround is
    // asked by block index.
    std::vector<Rect> bounds;
    for (const TextBlock& block : blocks)
        bounds.push_back(block.lines.empty() ? Rect{} : blockBounds(block));
    FreeSpace space(erased, bounds);
    // Text is measured at the picture's own resolution, as toImage draws it.
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(scale);
    const double widthPts = static_cast<double>(erased.w) / scale;

    // Sized up front, so a block skipped below, for want of lines or of a translation, keeps a
    // default layout at its own index.
    std::vector<BlockLayout> layouts(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].lines.empty() || i >= translations.size() || translations[i].empty())
            continue;
        const Style& style = styles[i];
        const double gap = std::max(GapShare * meanLineHeight(blocks[i]), MinGap);
        Placement placement;
        const float tolerance = style.spread > TexturedSpread ? AnyColour : FreeTolerance;
        placement.room = space.roomAround(i, style.bg, tolerance, gap);
        placement.alignment = alignmentOnPage(i, blocks, placement.room, scale, widthPts);
        layouts[i] = layoutBlock(blocks[i], translations[i], style, scale, placement, device);
        const QRectF& box = layouts[i].box;
        // The layout's box is in points and the free space in picture pixels: at scale 2 a box at
        // (10, 20) of 100 by 15 claims (20, 40) of 200 by 30. The claim has to be made before the
        // next block asks for its room.
        space.claim({box.x() * scale, box.y() * scale, box.width() * scale, box.height() * scale});
    }
    return layouts;
}

std::optional<PreparedRender> prepareOrFail(const QImage& picture, double scale, const std::vector<TextBlock>& blocks)
{
    // Erasing happens in this buffer; the caller's picture stays as it was.
    auto buf = Buf::fromImage(picture);
    if (!buf)
        return std::nullopt;

    PreparedRender result;
    // Every style is measured on the capture as taken, before any block is erased.
    auto start = Clock::now();
    result.styles = measureStyles(*buf, blocks, &result.timings.fontMs);
    result.timings.measureMs = msSince(start);

    // In block order: a later block's profiles may read an earlier block's repaint.
    start = Clock::now();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].lines.empty())
            continue;
        const Style& style = result.styles[i];
        // The colours and the texture test come from the styles measured above, so erasing one
        // block does not change what is known of the next. The list of lines starts empty and is
        // filled below.
        TextToErase text{{}, eraseMargin(meanLineHeight(blocks[i])), style.bg, style.fg, style.spread > TexturedSpread};
        for (const TextLine& line : blocks[i].lines)
            text.lines.push_back(line.rect);
        eraseBlock(*buf, text);
    }
    result.timings.eraseMs = msSince(start);
    result.erased = std::move(*buf);
    result.blocks = blocks;
    result.scale = scale;
    return result;
}

std::optional<Rendered> finishOrFail(PreparedRender prepared, const std::vector<std::string>& translations)
{
    Rendered result;
    // Moved out first; from here on the layout step and the picture read result.styles.
    result.styles = std::move(prepared.styles);
    result.timings = prepared.timings;
    const auto start = Clock::now();
    result.layouts = layOutTranslations(prepared.erased, prepared.scale, prepared.blocks, translations, result.styles);
    result.timings.layoutMs = msSince(start);

    // Gives up the buffer's contents, so it has to follow the layout step, which still searches
    // the buffer for free space.
    auto erased = std::move(prepared.erased).toImage();
    if (!erased)
        return std::nullopt;
    // Layouts and styles are copied, since the result hands them to the caller as well.
    result.picture =
        std::make_shared<ComposedPicture>(std::move(*erased), result.layouts, result.styles, prepared.scale);
    return result;
}

}  // namespace

bool composeResult(QPainter& painter, const QImage& erased, const std::vector<BlockLayout>& layouts,
                   const std::vector<Style>& styles, const QRectF& dest, double scale)
{
    if (!painter.isActive() || !(scale > 0))
        return false;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Replaces what dest held, alpha included, instead of blending with it; the text that follows
    // needs normal blending again.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dest, erased);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Blocks are laid out in the picture's own points; dest may place or scale it anywhere.
    const double widthPts = erased.width() / scale, heightPts = erased.height() / scale;
    // The shift comes before the scaling so that it is not scaled itself. A 400 by 300 image at
    // scale 2 is 200 by 150 points; drawn into 100 by 75 at (10, 20), a layout point (40, 60)
    // lands at (30, 50).
    painter.translate(dest.topLeft());
    // An empty picture has no size to divide by, so the scaling is left out.
    if (widthPts > 0 && heightPts > 0)
        painter.scale(dest.width() / widthPts, dest.height() / heightPts);
    // Lists of unequal length are drawn as far as both reach. Later blocks are painted over
    // earlier ones.
    const size_t count = std::min(layouts.size(), styles.size());
    for (size_t i = 0; i < count; ++i)
        drawLayout(painter, layouts[i], styles[i]);
    painter.restore();
    return true;
}

}  // namespace zanfo
