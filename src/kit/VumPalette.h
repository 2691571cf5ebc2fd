#pragma once
// The kit's colours (sRGB) and the dark widget palette of its windows.

#include <QColor>
#include <QPalette>

namespace zanfo::vum {

// The shell's and the settings page's background.
inline QColor background()
{
    return QColor::fromRgbF(0.059f, 0.067f, 0.09f);
}
// VumQuiet's fill and the selected tab's fill.
inline QColor card()
{
    return QColor::fromRgbF(0.13f, 0.145f, 0.192f);
}
// The rule under the tab bar and VumQuiet's outline.
inline QColor hairline()
{
    return QColor::fromRgbF(1, 1, 1, 0.07f);
}
// The selected tab's title and enabled VumQuiet titles.
inline QColor primaryText()
{
    return QColor::fromRgbF(1, 1, 1, 0.93f);
}
// Unselected tab titles, the version and maker lines of the About page.
inline QColor secondaryText()
{
    return QColor::fromRgbF(1, 1, 1, 0.6f);
}
// Disabled VumQuiet titles.
inline QColor tertiaryText()
{
    return QColor::fromRgbF(1, 1, 1, 0.36f);
}
// VumPrimary's fill, the shell's tint, the web-site link.
inline QColor accent()
{
    return QColor::fromRgbF(0.58f, 0.52f, 1.0f);
}

// `colour` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor colour, double opacity);

// A dark palette in the kit's colours: the settings page inside the shell takes it over, so its
// labels, fields and pop-ups read light on the dark background.
QPalette darkPalette();

}  // namespace zanfo::vum
