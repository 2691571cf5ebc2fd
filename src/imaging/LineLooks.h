#pragma once
// How each recognised line looks, measured on the picture as captured: its font size (the yardstick
// of FaceClasses.h), its text colour, whether its strokes are bold, and the colour around it where
// that is flat. Grouping keeps lines that look different apart.

#include "core/Records.h"
#include "imaging/Buf.h"
#include "imaging/Grouping.h"

#include <QImage>

#include <vector>

namespace zanfo {

// One look per line; a line whose size cannot be told gets the default look but for its background.
std::vector<LineLook> measureLineLooks(const Buf& buf, const std::vector<TextLine>& lines);

// The same on a picture; no looks (grouping by the rectangles alone) when it cannot be read or no GUI
// application gives the fonts sizes are told with.
std::vector<LineLook> measureLineLooks(const QImage& picture, const std::vector<TextLine>& lines);

}  // namespace zanfo
