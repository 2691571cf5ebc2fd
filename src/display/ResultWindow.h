#pragma once
// The result window: the translated picture shown exactly over the area the user selected. It is
// frameless, kept above other windows on every workspace, and takes the focus at once so that Esc
// and Ctrl+C reach it. Esc, a left click or "Close (Esc)" hide it; Ctrl+C or the context menu copy
// the picture; the context menu also saves it as a PNG file.

#include <QImage>
#include <QWidget>

#include <functional>

namespace zanfo {

// The last result window as the application delegate sees it: hidden when the next request starts.
class ShownResult {
public:
    virtual ~ShownResult() = default;
    // Brings the window to the front with the focus.
    virtual void present() = 0;
    virtual void orderOut() = 0;
    // Still on screen: Esc, a click or its menu's Close may have hidden it already.
    virtual bool isShown() const = 0;
    // Runs after a close gesture (Esc, left click, "Close (Esc)") has hidden the window.
    std::function<void()> onClose;
};

class ResultWindow final : public QWidget, public ShownResult {
    Q_OBJECT
public:
    // `picture` carries the screen's device pixel ratio (its pixel size is the frame's size times the
    // ratio); `frame` is the selected area in Qt's virtual-desktop coordinates (logical pixels).
    // The window is shown over the frame with the focus.
    ResultWindow(QImage picture, const QRect& frame);

    // Shows the window over its frame, above others, and gives it the focus.
    void present() override;
    // Hides the window; it stays alive and can be presented again.
    void orderOut() override;
    bool isShown() const override { return isVisible(); }
    // Puts the picture on the clipboard (as PNG among other image types), at its full pixel size.
    void copyImage();
    // Offers to save the picture as a PNG file at its full pixel size; a failed write is silent. The
    // file dialog is application-modal but does not block the caller.
    void saveImage();
    // Hides the window, then runs onClose.
    void closeResult();

    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showContextMenu(const QPoint& globalPosition);
    void joinEveryWorkspace();

    QImage picture_;
    QRect frame_;
};

}  // namespace zanfo
