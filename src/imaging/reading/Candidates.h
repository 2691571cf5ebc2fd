#pragma once
// The readings tried for one line, in order, as a table. Each row says which model reads the line,
// from which image (its scale, and its margin), when the row is tried at all, and which rule of the
// chooser says whether its reading stands over the one kept so far. The reader walks a table row
// by row; every reading tried is recorded with the row that made it, so the trace shows which rule
// decided a line's text.

#include "imaging/reading/Engine.h"
#include "imaging/reading/Lines.h"

#include <optional>
#include <span>
#include <string>

namespace zanfo::reading {

// What the rows may look at besides the readings: the line and what the page tells of it.
struct LineFacts {
    const InkLine& line;
    bool cjkShaped = false;            // shaped like CJK text (see LineReader::cjkShaped)
    std::optional<int> typicalHeight;  // the page's typical line height
};

struct Candidate {
    enum class Model {
        Latin,            // the line's Latin model: the page language's or the Dutch one
        Code,             // the English model, which reads identifiers and underscores best
        Cjk,              // the CJK models
        LatinWideMargin,  // the line's Latin model, on the image with a wider white margin
    };
    const char* name;
    Model model;
    double scale;  // of the image, as a multiple of the line's own scale
    // Whether the row is tried, given the reading kept so far (none kept yet: confidence -1).
    bool (*tried)(const LineFacts& facts, const Reading& kept);
    // Whether its reading stands over the one kept; null: it always does (the first row).
    bool (*stands)(const LineFacts& facts, const Reading& reading, const Reading& kept);
};

// A line read first as Latin text, then as code, then, when it looks like CJK misread, as CJK.
std::span<const Candidate> latinFirst();
// A CJK-shaped line of a page shown to be CJK: the CJK models first, a larger look when unsure, then
// the Latin model.
std::span<const Candidate> cjkFirst();

// One reading tried for a line, and whether it stood over the one kept before it.
struct Attempt {
    const Candidate* row = nullptr;
    std::string text;
    int confidence = -1;
    bool stood = false;
};

}  // namespace zanfo::reading
