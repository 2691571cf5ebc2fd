#pragma once
// The text rules applied to a reading, in order: what the models misread in a way only the picture
// or the kind of text tells (a middle dot read as a hyphen, the CJK models' spaces and half-width
// punctuation, a label's ellipsis, the Control key of a shortcut).

#include "imaging/reading/Engine.h"

#include <QImage>

#include <string>
#include <vector>

namespace zanfo::reading {

// A rule: its name, and the text it gives.
struct Fixup {
    const char* name;
    std::string (*apply)(const std::string& text);
};

// The rules a reading by the CJK models goes through, in order, as soon as it is read.
const std::vector<Fixup>& cjkReadingFixups();
// The rules a line's final text goes through when it was read by a Latin model, in order.
const std::vector<Fixup>& latinLineFixups();

// `text` through `fixups`, in order.
std::string applyFixups(std::string text, const std::vector<Fixup>& fixups);

// `reading` with its words that may be middle dots ("128 Fotos · 3 Alben", which the models read as a
// hyphen or a colon) made so, judged from their ink in `line`, the grey image read.
void placeMiddleDots(Reading& reading, const QImage& line);

// `text` without the punctuation and spaces at its start (`front`) and end (`back`): what the Dutch
// model reads of the CJK punctuation beside a Latin word.
std::string withoutEdgePunctuation(std::string text, bool front, bool back);

}  // namespace zanfo::reading
