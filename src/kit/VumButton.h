#pragma once
// The kit's two button styles: VumPrimary (the accent fill) and VumQuiet (the card fill with a
// hairline outline). Each draws its label with the look below; pressed is the button's down state.

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPushButton>

namespace zanfo {

// How a kit button draws in one state.
struct VumButtonLook {
    QFont font;
    QMargins margins;  // around the title
    QColor fill;       // opaque colour, drawn at fillOpacity
    double fillOpacity = 1;
    double radius = 0;
    bool outline = false;  // a 1-point hairline around the shape
    QColor title;          // with its opacity
};

class VumButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // The look for the button's state of now.
    VumButtonLook currentLook() const { return look(isEnabled(), isDown()); }
    virtual VumButtonLook look(bool enabled, bool pressed) const = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// System font 14 semibold, margins 22 / 11; accent fill at 1 (0.75 pressed), 0.35 when disabled;
// radius 10; white title, at 0.6 when disabled.
class VumPrimary final : public VumButton {
    Q_OBJECT
public:
    explicit VumPrimary(const QString& title, QWidget* parent = nullptr);
    static VumButtonLook lookFor(bool enabled, bool pressed);
    VumButtonLook look(bool enabled, bool pressed) const override { return lookFor(enabled, pressed); }
};

// System font 12 medium, margins 10 / 6; card fill at 1 (0.6 pressed); radius 7 with a hairline
// outline; primary text title, tertiary text when disabled.
class VumQuiet final : public VumButton {
    Q_OBJECT
public:
    explicit VumQuiet(const QString& title, QWidget* parent = nullptr);
    static VumButtonLook lookFor(bool enabled, bool pressed);
    VumButtonLook look(bool enabled, bool pressed) const override { return lookFor(enabled, pressed); }
};

namespace vum {
// The desktop's general font at `points` (Qt's logical pixels) and `weight`.
QFont systemFont(int points, QFont::Weight weight = QFont::Normal);
}  // namespace vum

}  // namespace zanfo
