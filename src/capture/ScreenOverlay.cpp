#include "capture/ScreenOverlay.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace zanfo {

namespace {

constexpr double DimAlpha = 0.28;      // how dark the screen gets outside the selection
const QColor FrameBlue(10, 132, 255);  // the outer line of the selection's frame
constexpr int KeyboardGrabTries = 50;  // the window must be mapped before X lets it grab
constexpr int KeyboardGrabRetryMs = 20;
constexpr uint32_t EscapeKeyCode = 9;

}  // namespace

QRectF selectionRect(QPointF start, QPointF current)
{
    return QRectF(std::min(start.x(), current.x()), std::min(start.y(), current.y()), std::abs(start.x() - current.x()),
                  std::abs(start.y() - current.y()));
}

bool isSelection(const QRectF& rect)
{
    return rect.width() > SmallestSelection && rect.height() > SmallestSelection;
}

ScreenOverlay::ScreenOverlay(std::function<FrozenScreens()> freeze, std::function<void()> prepareFreeze)
    : freeze_(std::move(freeze)), prepareFreeze_(std::move(prepareFreeze))
{
}

ScreenOverlay::~ScreenOverlay()
{
    *alive_ = false;
    close();
    for (const auto& window : windows_)
        delete window.data();
    for (const auto& window : spare_)
        delete window.data();
}

void ScreenOverlay::begin(std::function<void(std::optional<Area>)> done)
{
    // A second begin while the overlay is open adds windows over the same frozen screens: grabbing
    // again would picture the overlay itself.
    if (windows().empty())
        frozen_ = std::make_shared<const FrozenScreens>(freeze_());
    const auto frozen = frozen_;
    for (const FrozenScreen& screen : frozen->screens()) {
        auto onDone = [this, alive = std::weak_ptr<bool>(alive_), done, name = screen.name,
                       origin = screen.geometry.topLeft()](std::optional<QRectF> rect) {
            if (alive.lock())
                close();
            if (!rect) {
                done(std::nullopt);
            } else {
                const QRectF global = rect->translated(origin);
                done(Area{{global.x(), global.y(), global.width(), global.height()}, name});
            }
            // A request took what it needs of the frozen screens; the overlay lets go of them.
            if (alive.lock() && windows().empty())
                frozen_.reset();
        };
        SelWindow* window = windowFor(screen, std::move(onDone));
        windows_.push_back(window);
        window->open();
    }
    // Spare windows of screens that are gone.
    for (const auto& window : spare_)
        delete window.data();
    spare_.clear();
}

void ScreenOverlay::prepare()
{
    // A first paint over a 4K screen took 120 ms, most of it the page faults of the window's new 33 MB
    // backing store; the later ones take 5 ms. Unseen, the window gets its store and is painted all
    // the same, and the store stays with it.
    if (!windows_.empty() || !spare_.empty())
        return;
    if (prepareFreeze_)
        prepareFreeze_();
    for (const FrozenScreen& screen : FrozenScreens::layout()) {
        auto* window = new SelWindow(screen, nullptr);
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        window->show();
        window->repaint();
        window->hide();
        window->setAttribute(Qt::WA_DontShowOnScreen, false);
        spare_.push_back(window);
    }
}

SelWindow* ScreenOverlay::windowFor(const FrozenScreen& screen, std::function<void(std::optional<QRectF>)> onDone)
{
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
        if (*it && (*it)->isOver(screen)) {
            SelWindow* window = it->data();
            spare_.erase(it);
            window->reuse(screen, std::move(onDone));
            return window;
        }
    }
    return new SelWindow(screen, std::move(onDone));
}

void ScreenOverlay::close()
{
    for (const auto& window : windows_) {
        if (window) {
            window->retire();
            spare_.push_back(window);
        }
    }
    windows_.clear();
}

std::vector<SelWindow*> ScreenOverlay::windows() const
{
    std::vector<SelWindow*> open;
    for (const auto& window : windows_) {
        if (window)
            open.push_back(window);
    }
    return open;
}

SelWindow::SelWindow(const FrozenScreen& screen, std::function<void(std::optional<QRectF>)> onDone, Placement placement)
    : QWidget(nullptr,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      picture_(screen.picture), screenName_(QString::fromStdString(screen.name)), placement_(placement),
      onDone_(std::move(onDone))
{
    setWindowTitle("Zanfo selection");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setGeometry(screen.geometry);
}

void SelWindow::open()
{
    if (placement_ == Placement::FullScreen) {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->name() == screenName_)
                setScreen(screen);
        }
        showFullScreen();
        activateWindow();
        setFocus();
        return;
    }
    show();
    raise();
    activateWindow();
    setFocus();
    grabKeyboardWhenMapped(KeyboardGrabTries);
}

// The window manager never gives focus to a window it does not manage: the overlay takes the keyboard.
void SelWindow::grabKeyboardWhenMapped(int triesLeft)
{
    if (!isVisible())
        return;
    if (windowHandle() && windowHandle()->setKeyboardGrabEnabled(true))
        return;
    if (triesLeft > 0)
        QTimer::singleShot(KeyboardGrabRetryMs, this, [this, triesLeft] { grabKeyboardWhenMapped(triesLeft - 1); });
}

void SelWindow::retire()
{
    releaseKeyboard();
    hide();
    picture_ = QImage();
    onDone_ = nullptr;
    start_.reset();
    current_.reset();
}

void SelWindow::reuse(const FrozenScreen& screen, std::function<void(std::optional<QRectF>)> onDone)
{
    picture_ = screen.picture;
    onDone_ = std::move(onDone);
    start_.reset();
    current_.reset();
    update();
}

bool SelWindow::isOver(const FrozenScreen& screen) const
{
    return screenName_ == QString::fromStdString(screen.name) && geometry() == screen.geometry;
}

std::optional<QRectF> SelWindow::selection() const
{
    if (!start_ || !current_)
        return std::nullopt;
    return selectionRect(*start_, *current_);
}

void SelWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(rect(), picture_);
    QRegion dimmed(rect());
    const auto chosen = selection();
    if (chosen)
        dimmed -= QRegion(chosen->toAlignedRect());
    painter.setClipRegion(dimmed);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, DimAlpha));
    painter.setClipping(false);
    if (!chosen)
        return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(*chosen);
    painter.setPen(QPen(FrameBlue, 1));
    painter.drawRect(chosen->adjusted(-1, -1, 1, 1));
}

QRect SelWindow::selectionArea() const
{
    const auto chosen = selection();
    // The frame's two lines lie outside the rectangle, and a fractional rectangle rounds outward.
    constexpr int FrameReach = 3;
    return chosen ? chosen->toAlignedRect().adjusted(-FrameReach, -FrameReach, FrameReach, FrameReach) : QRect();
}

// Only what the selection covered before and covers now is painted again.
void SelWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QRect before = selectionArea();
    start_ = current_ = event->position();
    update(before | selectionArea());
}

void SelWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!start_)
        return;
    const QRect before = selectionArea();
    current_ = event->position();
    update(before | selectionArea());
}

void SelWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    current_ = event->position();
    const auto chosen = selection();
    finish(chosen && isSelection(*chosen) ? chosen : std::nullopt);
}

void SelWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->nativeScanCode() == EscapeKeyCode || event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SelWindow::finish(std::optional<QRectF> rect)
{
    if (!onDone_)
        return;
    // The completion may close this window: it runs from a copy.
    const auto onDone = std::move(onDone_);
    onDone_ = nullptr;
    onDone(rect);
}

}  // namespace zanfo
