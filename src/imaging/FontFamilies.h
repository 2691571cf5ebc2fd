#pragma once
// The font families translations can be drawn in: the twelve candidate names, the free fonts
// installed for each, and the platform font that draws a candidate at a size.

#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QPaintDevice;

namespace zanfo {

namespace FontMatch {

// The twelve names, in the order they are tried.
const std::vector<std::string>& candidateFamilies();

}  // namespace FontMatch

// The platform font for a candidate: "System" is the desktop face (see systemFont); other names go through
// fontconfig and Zanfo's substitution table. `size` is in points of a 72-dpi surface (one point per
// unscaled pixel); use fontForDevice before drawing on a real device.
QFont candidateFont(const std::string& family, bool bold, bool italic, double size);

// The same font sized for a paint device whose logical resolution is not 72 dpi, so that a size of
// N points still spans N device-independent pixels.
QFont fontForDevice(const QFont& font, const QPaintDevice& device);

// The same, for a surface of `dpi` logical dots per inch (left as it is when not above 0).
QFont fontForDpi(const QFont& font, int dpi);

// Where the ink of `text` lies, its baseline's start at the origin, when `face` draws it at `size`
// points on `device`.
QRectF textInk(const QString& text, const QFont& face, double size, const QPaintDevice& device);

// The desktop face, upright, at `size` points: the first installed of the faces Linux desktops draw
// their interfaces in (Inter, Adwaita Sans, Cantarell, Ubuntu, Roboto, Noto Sans, Liberation Sans,
// DejaVu Sans), else the desktop's general font.
QFont systemFont(bool bold, double size);

// The installed family a candidate name draws with: the name itself when installed, else its first
// installed substitute ("System": the desktop face); none when nothing is installed for it (or the
// name is no candidate).
std::optional<QString> installedFamily(const std::string& name);

}  // namespace zanfo
