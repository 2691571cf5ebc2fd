/*
 * Draws the kit's buttons and defines their two looks. Size and painting both start from
 * currentLook(), which asks the subclass for the font, margins and colours of the present state,
 * so nothing is cached between states. The base class measures and paints; a new style needs just
 * its own look. The platform style's button drawing is not used.
 */
#include "kit/VumButton.h"

#include "kit/VumPalette.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace zanfo {

QFont vum::systemFont(int points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Pixels, not points, so that the text keeps its proportion to the margins and radii, which
    // are in logical pixels too.
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

QSize VumButton::sizeHint() const
{
    const VumButtonLook l = currentLook();
    const QFontMetrics metrics(l.font);
    // A title 60 wide and 15 high with margins of 10 and 6 gives 80 by 27. paintEvent() removes
    // the same margins, so the title fits exactly.
    return {metrics.horizontalAdvance(text()) + l.margins.left() + l.margins.right(),
            metrics.height() + l.margins.top() + l.margins.bottom()};
}

void VumButton::paintEvent(QPaintEvent*)
{
    const VumButtonLook l = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is drawn on the half-pixel inside the edge, so that it stays one pixel wide.
    const QRectF shape = l.outline ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    QPainterPath path;
    path.addRoundedRect(shape, l.radius, l.radius);
    painter.fillPath(path, vum::withOpacity(l.fill, l.fillOpacity));
    if (l.outline) {
        painter.setPen(QPen(vum::hairline(), 1));
        // No brush is set, so this strokes the outline without covering the fill.
        painter.drawPath(path);
    }
    // The focus ring shows once the keyboard has moved the focus, as the desktop's own styles do.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(vum::withOpacity(vum::accent(), 0.8), 1));
        painter.drawPath(path);
    }
    painter.setFont(l.font);
    painter.setPen(l.title);
    painter.drawText(rect().marginsRemoved(l.margins), Qt::AlignCenter | Qt::TextSingleLine, text());
}

VumPrimary::VumPrimary(const QString& title, QWidget* parent) : VumButton(title, parent)
{
    setCursor(Qt::PointingHandCursor);
}

VumButtonLook VumPrimary::lookFor(bool enabled, bool pressed)
{
    VumButtonLook l;
    l.font = vum::systemFont(14, QFont::DemiBold);
    l.margins = {22, 11, 22, 11};
    l.fill = vum::accent();
    // Disabled is tested first, so a button both disabled and pressed gets 0.35, not 0.75.
    l.fillOpacity = !enabled ? 0.35 : pressed ? 0.75 : 1.0;
    l.radius = 10;
    l.title = vum::withOpacity(Qt::white, enabled ? 1.0 : 0.6);
    return l;
}

VumQuiet::VumQuiet(const QString& title, QWidget* parent) : VumButton(title, parent)
{
    setCursor(Qt::PointingHandCursor);
}

VumButtonLook VumQuiet::lookFor(bool enabled, bool pressed)
{
    VumButtonLook l;
    l.font = vum::systemFont(12, QFont::Medium);
    l.margins = {10, 6, 10, 6};
    l.fill = vum::card();
    // Being disabled leaves the fill alone here; the title's colour shows it instead.
    l.fillOpacity = pressed ? 0.6 : 1.0;
    l.radius = 7;
    l.outline = true;
    l.title = enabled ? vum::primaryText() : vum::tertiaryText();
    return l;
}

}  // namespace zanfo
