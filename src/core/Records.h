#pragma once
// The records that carry recognised text from recognition through grouping to the engines and the
// renderer. Rectangles are in pixels of the captured picture, origin top-left, y growing downwards.

#include <string>
#include <vector>

namespace zanfo {

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + w; }
    double maxY() const { return y + h; }
    double midX() const { return x + w / 2; }
    double midY() const { return y + h / 2; }

    Rect united(const Rect& o) const;
    bool operator==(const Rect&) const = default;
};

struct TextLine {
    std::string text;  // UTF-8, as the recogniser returned it (never blank)
    Rect rect;
    bool fixedPitch = false;  // its glyphs stand on one grid of cells: code, terminal output
    bool operator==(const TextLine&) const = default;
};

struct TextBlock {
    std::vector<TextLine> lines;  // top to bottom; never empty
    // Each line stands on its own, not one text wrapped: the entries of a list (a card's features, a
    // column of names) or lines of code. Each is translated and drawn on a row of its own.
    bool lineByLine = false;
};

// What the engines translate: the line texts joined by one space, or by a line break when the block
// goes line by line.
std::string blockText(const TextBlock& block);

}  // namespace zanfo
