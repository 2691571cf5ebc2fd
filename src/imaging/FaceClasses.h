#pragma once
// Blocks that look alike are drawn alike. Blocks whose measured style agrees (text size within 5 % or
// a pixel, text colour within a few levels, the same weight and slant) form a class on the page, and the class
// takes the face that most of its ink matched best: the items of one list or the cells of one column
// keep one face, although matching each alone may pick different ones for their different words.

#include "core/Records.h"
#include "imaging/StrokeWeight.h"
#include "imaging/Style.h"

#include <optional>
#include <string>
#include <vector>

namespace zanfo {

// The size, in pixels, at which the desktop's regular face draws `text` with ink `inkHeight` pixels
// high: one yardstick for every block, whatever face it matched. None for a text without ink.
std::optional<double> yardstickSize(const std::string& text, double inkHeight);

// The same size, and how far below the baseline that face draws the ink: where a line's baseline
// lies, whichever letters it holds.
std::optional<SizedInk> yardstickInk(const std::string& text, double inkHeight);

// What a block brings to its class.
struct FaceVote {
    double size = 0;   // yardstickSize of its lines (median); 0 when unknown, which never joins a class
    double pixel = 0;  // how much of that size one pixel of ink height makes
    RGB fg;
    FontMatch::Choice font;
    double ink = 0;  // how much text it holds: its vote's weight
};

// The class of each vote, numbered from 0 in order of first member.
std::vector<size_t> styleClasses(const std::vector<FaceVote>& votes);

// The face each vote is drawn in: its class's, the family that holds the most ink of the class.
std::vector<FontMatch::Choice> classFaces(const std::vector<FaceVote>& votes);

// The vote of a block measured as `style`.
FaceVote faceVote(const TextBlock& block, const Style& style);

}  // namespace zanfo
