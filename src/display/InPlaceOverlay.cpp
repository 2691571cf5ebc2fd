/*
 * Runs a selection on frozen screen pictures and then shows the request inside the window where
 * the selection was made. A portal shot is cut per screen, one window opens on each, and the first
 * answer closes the others. The kept window is reached through a StageView, whose toast calls are
 * posted to the main thread. Until a result arrives the windows belong to this code, which deletes
 * them; showResult passes ownership to the caller, and from then on closing only hides the window
 * and runs onClose.
 */
#include "display/InPlaceOverlay.h"

#include "core/UiText.h"
#include "display/ResultActions.h"
#include "display/Toast.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace zanfo {

namespace {

constexpr double FailureToastSeconds = 3;

template <class Work> void onMainThread(Work work)
{
    // Queued even when called from the main thread, so work runs in posting order. Without an
    // application object the work is dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// The request drawn in the kept window. Toasts may come from the request's thread; everything else
// runs on the main thread.
class StageView final : public RequestView {
public:
    explicit StageView(StageWindow* stage) : stage_(stage) {}

    void showToast(const std::string& text, double seconds, const QRectF&) override
    {
        // The window is checked when the work runs, not when it is posted, because the user may
        // close it in between.
        onMainThread([stage = stage_, text = QString::fromStdString(text), seconds] {
            if (stage && !stage->closed())
                stage->showToast(text, seconds);
        });
    }
    void hideToast() override
    {
        onMainThread([stage = stage_] {
            if (stage)
                stage->hideToast();
        });
    }
    std::unique_ptr<ShownResult> showResult(QImage picture, const QRect&) override
    {
        // The user closed the stage while the request ran, so there is nothing to hand over.
        if (!stage_ || stage_->closed())
            return nullptr;
        stage_->showResult(std::move(picture));
        // StageWindow::showResult has just set handedOver_, so neither the overlay's destructor
        // nor closeStage deletes what this pointer now owns.
        return std::unique_ptr<ShownResult>(stage_.data());
    }
    void ended() override
    {
        if (stage_)
            stage_->requestEnded();
    }

private:
    QPointer<StageWindow> stage_;
};

}  // namespace

InPlaceOverlay::InPlaceOverlay(Shoot shoot, Alert alert) : shoot_(std::move(shoot)), alert_(std::move(alert)) {}

InPlaceOverlay::~InPlaceOverlay()
{
    // The entries are QPointers, so windows already deleted read as null; handed-over ones belong
    // to whoever holds the result.
    for (const auto& window : windows_) {
        if (window && !window->handedOver())
            delete window.data();
    }
}

void InPlaceOverlay::begin(std::function<void(std::optional<Area>)> done)
{
    // One selection at a time: shooting_ covers the wait for the portal, windows() the time the
    // selection windows are open. A kept window does not count, so it does not block a new
    // selection.
    if (shooting_ || !windows().empty())
        return;
    shooting_ = true;
    shoot_(context_.get(), [this, done = std::move(done)](PortalShot shot) {
        shooting_ = false;
        switch (shot.outcome) {
        case PortalShot::Outcome::Taken:
            openWindows(shot.picture, done);
            return;
        case PortalShot::Outcome::Cancelled:
            done(std::nullopt);
            return;
        case PortalShot::Outcome::Refused:
        case PortalShot::Outcome::Unavailable: {
            done(std::nullopt);
            const PermissionProblem problem = shot.outcome == PortalShot::Outcome::Refused
                                                  ? PermissionProblem::Refused
                                                  : PermissionProblem::NoScreenshotPortal;
            // Out of the portal's answer: the alert runs an event loop of its own.
            QTimer::singleShot(0, context_.get(), [alert = alert_, problem] {
                if (alert)
                    alert(problem);
            });
            return;
        }
        case PortalShot::Outcome::Failed:
            std::cerr << "zanfo: screenshot failed: " << shot.error << "\n";
            done(std::nullopt);
            // No stage window exists for this shot, so the message goes to the free toast
            // function, without an area.
            showToast(std::string(uiText("Erreur : ", "Error: ")) + uiText("capture impossible", "the capture failed"),
                      FailureToastSeconds, std::nullopt);
            return;
        }
    });
}

void InPlaceOverlay::openWindows(const QImage& desktop, std::function<void(std::optional<Area>)> done)
{
    frozen_ = std::make_shared<const FrozenScreens>(FrozenScreens::cut(desktop, FrozenScreens::layout()));
    windows_.clear();
    for (const FrozenScreen& screen : frozen_->screens()) {
        // The name is copied because the frozen screens are released in selected().
        auto onDone = [this, name = screen.name, done](std::optional<QRectF> rect) { selected(name, rect, done); };
        windows_.emplace_back(new StageWindow(screen, std::move(onDone)));
    }
    // Opened only after all are built, so that windows_ is complete when a selection ends.
    for (const auto& window : windows_)
        window->open();
}

void InPlaceOverlay::selected(const std::string& screen, std::optional<QRectF> rect,
                              std::function<void(std::optional<Area>)> done)
{
    StageWindow* chosen = nullptr;
    for (const auto& window : windows_) {
        if (window && window->screenName() == screen)
            chosen = window;
    }
    // A cancelled selection, or a chosen window that is gone, ends everything the same way: all
    // windows close and the caller gets no area.
    if (!chosen || !rect) {
        closeAllBut(nullptr);
        frozen_.reset();
        done(std::nullopt);
        return;
    }
    closeAllBut(chosen);
    // hold() and stage_ come before done(): the request started there may ask for stageView(), and
    // a stage without an area drops its toasts.
    chosen->hold(*rect);
    stage_ = chosen;
    // From window to virtual-desktop coordinates: x = 100 on a screen whose origin is at 1920
    // becomes 2020.
    const QRectF global = rect->translated(chosen->origin());
    done(Area{{global.x(), global.y(), global.width(), global.height()}, screen});
    // The request took what it needs of the frozen screens.
    frozen_.reset();
}

void InPlaceOverlay::closeAllBut(const StageWindow* kept)
{
    for (const auto& window : windows_) {
        if (window && window != kept)
            window->closeStage();
    }
}

std::shared_ptr<RequestView> InPlaceOverlay::stageView() const
{
    return std::make_shared<StageView>(stage_);
}

bool InPlaceOverlay::closeLingeringStage()
{
    if (!stage_ || stage_->handedOver() || stage_->closed())
        return false;
    // Read before closeStage(), which hides the window.
    const bool shown = stage_->isVisible();
    stage_->closeStage();
    return shown;
}

std::vector<StageWindow*> InPlaceOverlay::windows() const
{
    std::vector<StageWindow*> open;
    for (const auto& window : windows_) {
        if (window && !window->closed() && !window->holding())
            open.push_back(window);
    }
    return open;
}

StageWindow::StageWindow(const FrozenScreen& screen, std::function<void(std::optional<QRectF>)> onDone)
    : SelWindow(screen, std::move(onDone), Placement::FullScreen), screenName_(screen.name),
      origin_(screen.geometry.topLeft()), ratio_(screen.ratio)
{
}

void StageWindow::hold(const QRectF& area)
{
    area_ = area;
    setCursor(Qt::ArrowCursor);
    update();
}

void StageWindow::showToast(const QString& text, double seconds)
{
    hideToast();
    if (!area_)
        return;
    toast_ = addToastPlate(this, text, *area_);
    // Each toast gets its own number, so the deadline of a replaced toast does nothing: if toast 2
    // replaces toast 1, the first timer finds 1 != 2 and returns. hideToast() leaves the number
    // alone, so a toast hidden early still has a live deadline.
    const unsigned generation = ++toastGeneration_;
    // 3 seconds give 3000 ms; negative values become 0, and the one-hour cap keeps the value
    // within int. NaN passes through clamp unchanged, hence the test before the conversion.
    const double ms = std::clamp(seconds * 1000.0, 0.0, 3600e3);
    QTimer::singleShot(int(std::isnan(ms) ? 0 : ms), this, [this, generation] {
        if (generation != toastGeneration_)
            return;
        hideToast();
        if (closeAfterToast_)
            closeStage();
    });
}

void StageWindow::hideToast()
{
    // Deleted later but forgotten at once, so requestEnded() no longer counts it as showing.
    if (toast_)
        toast_->deleteLater();
    toast_ = nullptr;
}

void StageWindow::showResult(QImage picture)
{
    ++toastGeneration_;  // a pending toast deadline no longer closes anything
    hideToast();
    result_ = std::move(picture);
    handedOver_ = true;
    // Named like the result window on X11, for the window lists of the desktop and of tests.
    setWindowTitle("Zanfo result");
    update();
    present();
}

void StageWindow::requestEnded()
{
    // After a result the window stays until the user or the program closes it.
    if (handedOver_ || closed_)
        return;
    if (toast_)
        closeAfterToast_ = true;
    else
        closeStage();
}

void StageWindow::closeStage()
{
    if (closed_)
        return;
    // Set before the callback runs, so a nested or repeated close returns early and onClose runs
    // at most once.
    closed_ = true;
    hideToast();
    hide();
    if (handedOver_) {
        // A copy: the callback may drop the program's hold on this window.
        if (const auto callback = onClose)
            callback();
        return;
    }
    // Deferred because closeStage() is also called from this window's own event handlers, which
    // must return before the object goes.
    deleteLater();
}

void StageWindow::present()
{
    if (closed_)
        return;
    raise();
    activateWindow();
}

void StageWindow::orderOut()
{
    // Final for this window, since present() ignores closed ones. Neither deletes nor runs
    // onClose: the program that holds the result is the one calling.
    closed_ = true;
    hide();
}

QRectF StageWindow::resultRect() const
{
    // At ratio 1.25, x = 101 is device pixel 126.25, rounded to 126, which is 100.8 logical. A
    // result 250 pixels wide then covers 200 logical pixels, so it is drawn without rescaling.
    const QPointF corner(std::lround(area_->x() * ratio_) / ratio_, std::lround(area_->y() * ratio_) / ratio_);
    return QRectF(corner, QSizeF(result_.size()) / ratio_);
}

void StageWindow::paintEvent(QPaintEvent* event)
{
    // Without an area the selection is still running, and SelWindow does the painting; the input
    // handlers below branch the same way.
    if (!area_) {
        SelWindow::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The whole frozen screen is repainted, so the area looks unchanged until the result is drawn
    // over it.
    painter.drawImage(rect(), picture());
    if (!result_.isNull())
        painter.drawImage(resultRect(), result_);
}

void StageWindow::mousePressEvent(QMouseEvent* event)
{
    if (!area_) {
        SelWindow::mousePressEvent(event);
        return;
    }
    // Before there is a result a right click does nothing, while a left click closes the stage
    // even during the request.
    if (event->button() == Qt::RightButton && !result_.isNull()) {
        showResultMenu(
            this, event->globalPosition().toPoint(),
            {[this] { copyPicture(result_); }, [this] { offerToSave(result_, this); }, [this] { closeStage(); }});
        return;
    }
    if (event->button() == Qt::LeftButton)
        closeStage();
}

void StageWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!area_)
        SelWindow::mouseMoveEvent(event);
}

void StageWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!area_)
        SelWindow::mouseReleaseEvent(event);
}

void StageWindow::keyPressEvent(QKeyEvent* event)
{
    if (!area_) {
        SelWindow::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        closeStage();
        return;
    }
    // Without a result the key is passed on, so the clipboard keeps its content.
    if (isCopyKey(*event) && !result_.isNull()) {
        copyPicture(result_);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zanfo
