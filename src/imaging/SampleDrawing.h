#pragma once
// Drawing a candidate font's sample of the captured line's text, white on black, the way font
// matching compares it with the capture.

#include "imaging/InkSignature.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <optional>
#include <string>

namespace zanfo::FontMatch {

// A drawn sample: 32-bit pixels, white on black, every colour channel holding the grey level. The
// image uses a scratch buffer of the drawing thread, valid until that thread draws again.
struct GreySample {
    int width = 0, height = 0;
    QImage image;
};

// The text laid out on one line at the font's size, with an 8-pixel margin; none when it measures
// too small or too wide (6000 pixels or more).
std::optional<GreySample> drawSample(const QString& text, const QFont& font);

// The signature of the drawn sample; none when it cannot be drawn or holds too little ink.
std::optional<Signature> sampleSignature(const QString& text, const QFont& font);

// The sample text drawn white on black at the font's size with an 8-pixel margin; none when the
// text measures too small or too wide (6000 pixels or more).
std::optional<InkMap> renderSample(const std::string& text, const QFont& font);

// Samples drawn in this process so far.
long samplesDrawn();

}  // namespace zanfo::FontMatch
