/*
 * Turns the kit's translucent colours into a complete QPalette for standard widgets. darkPalette
 * first flattens the text colours onto the window background, then fills the roles of the active,
 * inactive and disabled groups; withOpacity serves painting code that needs a fainter shade of a
 * colour.
 */
#include "kit/VumPalette.h"

namespace zanfo::vum {

// Scales the alpha the colour already has instead of replacing it: 0.8 on an opaque colour gives
// 0.8, while 0.5 on an alpha of 0.07 gives 0.035.
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

namespace {

// A translucent text colour drawn on the background, as an opaque colour: fields and pop-ups paint
// their text over their own fills, where a translucent colour would look different on each.
QColor over(const QColor& text, const QColor& base)
{
    // Each channel is weighted by the text's alpha. White at 0.6 over a red channel of 0.059 gives
    // 1 * 0.6 + 0.059 * 0.4 = 0.624. The base's own alpha is ignored, so the base has to be
    // opaque.
    const double a = text.alphaF();
    return QColor::fromRgbF(static_cast<float>(text.redF() * a + base.redF() * (1 - a)),
                            static_cast<float>(text.greenF() * a + base.greenF() * (1 - a)),
                            static_cast<float>(text.blueF() * a + base.blueF() * (1 - a)));
}

}  // namespace

QPalette darkPalette()
{
    const QColor bg = background();
    const QColor field = card();
    const QColor text = over(primaryText(), bg);
    const QColor dim = over(secondaryText(), bg);
    const QColor faint = over(tertiaryText(), bg);

    QPalette p;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Only the three text roles below differ when disabled; the other roles get the same
        // colour in every group.
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, bg);
        p.setColor(group, QPalette::WindowText, off ? faint : text);
        p.setColor(group, QPalette::Base, field);
        p.setColor(group, QPalette::AlternateBase, bg);
        p.setColor(group, QPalette::Text, off ? faint : text);
        p.setColor(group, QPalette::PlaceholderText, dim);
        p.setColor(group, QPalette::Button, field);
        p.setColor(group, QPalette::ButtonText, off ? faint : text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Highlight, accent());
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, accent());
        p.setColor(group, QPalette::LinkVisited, accent());
        p.setColor(group, QPalette::ToolTipBase, field);
        p.setColor(group, QPalette::ToolTipText, text);
        // The bevel shades scale the HSV value: for a field whose value is 0.192, lighter(150)
        // gives 0.288, lighter(125) 0.24 and darker(120) 0.16.
        p.setColor(group, QPalette::Light, field.lighter(150));
        p.setColor(group, QPalette::Midlight, field.lighter(125));
        p.setColor(group, QPalette::Mid, field.darker(120));
        p.setColor(group, QPalette::Dark, bg.darker(150));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    return p;
}

}  // namespace zanfo::vum
