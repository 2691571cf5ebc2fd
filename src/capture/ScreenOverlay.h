#pragma once
// The selection overlay on X11: one window per screen, above every other window, showing that screen
// as it was frozen when the selection began, dimmed, with the dragged rectangle undimmed and framed.

#include "capture/ScreenCapture.h"
#include "capture/SelectionOverlay.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zanfo {

class SelWindow;

class ScreenOverlay final : public SelectionOverlay {
public:
    // `freeze` takes the pictures of the screens when the overlay opens; `prepareFreeze` readies it.
    explicit ScreenOverlay(std::function<FrozenScreens()> freeze = &FrozenScreens::grab,
                           std::function<void()> prepareFreeze = &FrozenScreens::prepareGrab);
    ~ScreenOverlay() override;

    void begin(std::function<void(std::optional<Area>)> done) override;
    // Readies the grab, and paints a spare window over each screen once off the screen: its backing
    // store is then in memory already when the first selection opens.
    void prepare() override;
    // Hides every overlay window; they are gone before a completion runs.
    void close();

    // The screens as begin() froze them, while the overlay is open and during its completion: what a
    // selection is cut from.
    std::shared_ptr<const FrozenScreens> frozen() const { return frozen_; }
    // The open overlay windows.
    std::vector<SelWindow*> windows() const;

private:
    // A hidden window over this screen, left from an earlier selection, or a new one.
    SelWindow* windowFor(const FrozenScreen& screen, std::function<void(std::optional<QRectF>)> onDone);

    std::function<FrozenScreens()> freeze_;
    std::function<void()> prepareFreeze_;
    std::shared_ptr<const FrozenScreens> frozen_;
    std::vector<QPointer<SelWindow>> windows_;
    // Closed windows are kept for the next selection: a new window over a 4K screen takes a new
    // 33 MB backing store, whose first paint costs a tenth of a second on its page faults alone.
    std::vector<QPointer<SelWindow>> spare_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One screen's overlay window. On X11 it is placed over its screen and takes the keyboard itself; where
// programs cannot place windows (Wayland) it is made full-screen on its screen instead.
class SelWindow : public QWidget {
    Q_OBJECT
public:
    enum class Placement { OverItsScreen, FullScreen };

    SelWindow(const FrozenScreen& screen, std::function<void(std::optional<QRectF>)> onDone,
              Placement placement = Placement::OverItsScreen);

    // Opens the window over its screen and takes the keyboard, so Esc works at once.
    void open();
    // Hides the window and lets go of its picture and completion, for reuse().
    void retire();
    // Shows this screen's new picture with no selection; the window must be over the same screen.
    void reuse(const FrozenScreen& screen, std::function<void(std::optional<QRectF>)> onDone);
    bool isOver(const FrozenScreen& screen) const;

    // The dragged rectangle, in the window's logical pixels.
    std::optional<QRectF> selection() const;
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    void finish(std::optional<QRectF> rect);

private:
    void grabKeyboardWhenMapped(int triesLeft);
    // The part of the window that shows the selection's frame and what it undims.
    QRect selectionArea() const;

    QImage picture_;
    QString screenName_;
    Placement placement_;
    std::function<void(std::optional<QRectF>)> onDone_;
    std::optional<QPointF> start_;
    std::optional<QPointF> current_;
};

}  // namespace zanfo
