#pragma once
// The overlay where programs can neither read the screen nor place windows (Wayland). The screens are
// pictured through the Screenshot portal; the selection is made on one full-screen window per screen,
// showing its frozen picture dimmed with the selection clear, as on X11. After the mouse-up the window
// of the area's screen stays, undimmed: the request draws its toasts in it over the area, then the
// translated picture into the area, so to the user the area changes in place. Esc or a click closes
// it; Ctrl+C and the context menu copy or save the translated area only.

#include "capture/CapturePermission.h"
#include "capture/PortalScreenshot.h"
#include "capture/ScreenOverlay.h"
#include "display/RequestView.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zanfo {

class StageWindow;

class InPlaceOverlay final : public SelectionOverlay {
public:
    using Shoot = std::function<void(QObject* context, std::function<void(PortalShot)> done)>;
    using Alert = std::function<void(PermissionProblem)>;

    explicit InPlaceOverlay(Shoot shoot = &takePortalScreenshot, Alert alert = &showPermissionAlert);
    ~InPlaceOverlay() override;

    // Takes the screenshot, then opens the windows. A refusal or a missing portal ends the selection
    // and shows the permission alert; the user's own "no" only ends it.
    void begin(std::function<void(std::optional<Area>)> done) override;

    // The screens as the last screenshot pictured them, while a selection or its request needs them.
    std::shared_ptr<const FrozenScreens> frozen() const { return frozen_; }
    // The view of the request over the window kept after the selection.
    std::shared_ptr<RequestView> stageView() const;
    // Closes a kept window that still shows the end of a request that has no result (its last
    // toast); true when one was on screen.
    bool closeLingeringStage();
    std::vector<StageWindow*> windows() const;

private:
    void openWindows(const QImage& desktop, std::function<void(std::optional<Area>)> done);
    void selected(const std::string& screen, std::optional<QRectF> rect, std::function<void(std::optional<Area>)> done);
    void closeAllBut(const StageWindow* kept);

    Shoot shoot_;
    Alert alert_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();  // ends the portal's answers with us
    std::shared_ptr<const FrozenScreens> frozen_;
    std::vector<QPointer<StageWindow>> windows_;
    QPointer<StageWindow> stage_;
    bool shooting_ = false;
};

// One screen's full-screen window: the selection first, then the request in place.
class StageWindow final : public SelWindow, public ShownResult {
    Q_OBJECT
public:
    StageWindow(const FrozenScreen& screen, std::function<void(std::optional<QRectF>)> onDone);

    // The selection was made on this window: it stays, undimmed, with `area` (its logical pixels) held
    // for the request.
    void hold(const QRectF& area);
    bool holding() const { return area_.has_value(); }
    // The request's status over the area; replaces the one shown; goes after `seconds`.
    void showToast(const QString& text, double seconds);
    void hideToast();
    // The translated picture (device pixel ratio: the screen's), drawn into the area. From then on the
    // program owns the window as its last result.
    void showResult(QImage picture);
    // The request ended. Without a result the window goes once its last toast has gone.
    void requestEnded();
    // Hides the window for good; it is deleted unless the program holds it as its result.
    void closeStage();
    bool closed() const { return closed_; }
    bool handedOver() const { return handedOver_; }
    const std::string& screenName() const { return screenName_; }
    QPoint origin() const { return origin_; }
    const QImage& result() const { return result_; }

    // The result's side: the program hides it when the next request starts.
    void present() override;
    void orderOut() override;
    bool isShown() const override { return isVisible(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The area snapped to whole device pixels, as the capture cut it.
    QRectF resultRect() const;

    std::string screenName_;
    QPoint origin_;  // the screen's top-left corner in the virtual desktop
    double ratio_;
    std::optional<QRectF> area_;
    QImage result_;
    QPointer<QWidget> toast_;
    unsigned toastGeneration_ = 0;
    bool closeAfterToast_ = false;
    bool closed_ = false;
    bool handedOver_ = false;
};

}  // namespace zanfo
