#pragma once
// Gathering recognised lines into blocks: a paragraph, a caption or a wrapped button label is
// translated as one text and repainted into one frame. The rectangles decide, and the lines' looks
// where they were measured: rows of a list item in different sizes, weights or colours (a bold
// sender, a subject, a grey preview), lines on clearly different flat backgrounds (a table's header
// cell and the cells under it), and items that each start with a mark (rows of check boxes) stay apart
// however close they stand. Where the looks tell the lines' baselines, the entries of a list, set
// further apart than a paragraph's lines, join too; a menu's entries, with shortcuts beside them,
// do not.

#include "core/Records.h"

#include <array>
#include <optional>
#include <vector>

namespace zanfo {

// How a line's text looks (LineStyles.h measures it on the picture). The default look tells nothing,
// and then only the rectangles count.
struct LineLook {
    double size = 0;  // the text's font size in pixels; 0 when unknown
    std::array<float, 3> colour{};
    double weight = 0;  // the strokes' width per pixel of size; 0 when unknown
    bool bold = false;  // strokes as wide as a bold face's
    // The background around the line, when it is flat (one colour, not a photo or a texture).
    std::optional<std::array<float, 3>> flatGround = std::nullopt;
    // A mark stands alone just before the line: a check box, a radio button, a bullet or an icon. Each
    // item of such a list has one; a wrapped paragraph's lines have none, or one before the first.
    bool marked = false;
    // Where the line's letters stand: the y of its baseline, told from the bottom of its ink and how far
    // its letters reach below the baseline; unknown with the size.
    std::optional<double> baseline = std::nullopt;
};

// The blocks, as lists of indices into `lines`: blocks in the order they were opened (top to
// bottom), each block's lines top to bottom. `looks` is empty or has one look per line.
std::vector<std::vector<size_t>> groupLineIndices(const std::vector<TextLine>& lines,
                                                  const std::vector<LineLook>& looks = {});

// Whether the block's lines are the entries of a list rather than one text wrapped. The entries of a
// list are short, each begins with a capital or a figure, and each ends where it ends: one at least,
// before the last, stops well short of the widest, or the entries stand further apart than they are
// high. The lines of a wrapped text go on in lower case ("mit Ihrem ganzen Team."), break after a
// hyphen or a comma, hold more words (a German paragraph's lines may all begin with nouns, and a long
// word carried over leaves one short), or stand close with each but the last near the block's width
// (a wrapped title). Scripts without case (Chinese, Japanese) tell nothing: their lines stay one text.
bool readsAsList(const TextBlock& block);

// Whether the block's lines are code or terminal output: the reader found each set in a fixed pitch.
// Such lines end where their author ended them.
bool setInFixedPitch(const TextBlock& block);

// The blocks, each going line by line when its lines read as a list or are set in a fixed pitch.
std::vector<TextBlock> groupLines(const std::vector<TextLine>& lines, const std::vector<LineLook>& looks = {});

// Mean of the block's line heights.
double meanLineHeight(const TextBlock& block);

// Union of the block's line rectangles.
Rect blockBounds(const TextBlock& block);

}  // namespace zanfo
