#include "display/Toast.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace zanfo {

namespace {

constexpr int LabelFontPixels = 13;  // the design's 13 points are 13 logical pixels in Qt
constexpr QSize LabelMargin{14, 8};  // left and right, above and below the label
constexpr qreal CornerRadius = 10;
constexpr int BackgroundAlpha = 209;  // black at 0.82: dark, yet the desktop shows faintly through
// Without a compositor nothing shows through: the translucent black as it looks over a light desktop.
constexpr QColor OpaqueBackground{46, 46, 46};
// An unanchored toast's bottom edge lies this far below the top of the primary screen.
constexpr int UnanchoredBottomBelowTop = 120;
constexpr char ToastTitle[] = "Zanfo toast";

// Shown above everything, left alone by the window manager (so it lands exactly where it is put and
// is never focused), and transparent for input: Qt gives it an empty X input shape, so clicks reach
// the window below.
constexpr Qt::WindowFlags ToastFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                       Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint |
                                       Qt::WindowTransparentForInput;

// The screen number that DISPLAY names ("host:0.1" → 1); Qt's windows live on that screen.
int displayScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.indexOf('.', std::max<qsizetype>(display.lastIndexOf(':'), 0));
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

// A compositor owns the _NET_WM_CM_S<screen> selection while it runs; only then can a window be
// see-through. Asked at every toast, since a compositor can come and go.
bool compositorRuns()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreenNumber());
    const auto atomCookie = xcb_intern_atom(connection, /*only_if_exists=*/1, name.size(), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

QFont labelFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(LabelFontPixels);
    font.setWeight(QFont::Medium);
    return font;
}

QRegion roundedRegion(const QRect& rect)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), CornerRadius, CornerRadius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// A toast window of its own, or, with a parent, the same plate drawn inside the parent's window.
class ToastWindow final : public QWidget {
public:
    ToastWindow(const QString& text, bool translucent, QWidget* parent = nullptr)
        : QWidget(parent), translucent_(translucent)
    {
        if (!parent) {
            setWindowFlags(ToastFlags);
            setWindowTitle(ToastTitle);
            setAttribute(Qt::WA_ShowWithoutActivating);
            // Chosen before the native window exists: it decides the window's visual.
            setAttribute(Qt::WA_TranslucentBackground, translucent_);
        }
        setAttribute(Qt::WA_TransparentForMouseEvents);

        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);  // the toast grows with its text instead
        label->setFont(labelFont());
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        label->adjustSize();
        label->move(LabelMargin.width(), LabelMargin.height());

        resize(label->size() + 2 * LabelMargin);
        // Without a compositor the corners are cut out of the window itself.
        if (!translucent_)
            setMask(roundedRegion(rect()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (!translucent_) {
            painter.fillRect(rect(), OpaqueBackground);
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, BackgroundAlpha));
        painter.drawRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
    }

private:
    bool translucent_;
};

// A toast is shared by the slot and by its own pending deadline; it is freed when both have let go.
using ToastRef = std::shared_ptr<ToastWindow>;

// The one toast on screen. Never destroyed: at exit it would outlive the QApplication.
ToastRef& slot()
{
    static auto* toast = new ToastRef;
    return *toast;
}

ToastRef makeToast(const QString& text)
{
    return ToastRef(new ToastWindow(text, compositorRuns()), [](ToastWindow* toast) { toast->deleteLater(); });
}

// Anchored: centred on the anchor. Unanchored: centred horizontally on the primary screen, its bottom
// edge a fixed distance below the screen's top. Nothing keeps it on a screen.
QPoint toastOrigin(const QSize& size, const std::optional<QRectF>& anchor)
{
    const QPointF half(size.width() / 2.0, size.height() / 2.0);
    if (anchor)
        return (anchor->center() - half).toPoint();
    // With no screen at all there is no top to hang it from: the desktop's origin stands in.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRectF frame = screen ? QRectF(screen->geometry()) : QRectF();
    return QPointF(frame.center().x() - half.x(), frame.top() + UnanchoredBottomBelowTop - size.height()).toPoint();
}

std::chrono::milliseconds lifetime(double seconds)
{
    // QTimer counts in int milliseconds; a negative or absurd duration is bounded, not wrapped.
    const double ms = std::clamp(seconds * 1000.0, 0.0, double(INT_MAX));
    return std::chrono::milliseconds(std::llround(std::isnan(ms) ? 0.0 : ms));
}

void orderOutCurrent()
{
    if (slot())
        slot()->hide();
}

void showNow(const QString& text, double seconds, const std::optional<QRectF>& anchor)
{
    // Toasts are widgets: a process without a QApplication (the command line) has nowhere to show them.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    orderOutCurrent();
    const ToastRef toast = makeToast(text);
    toast->move(toastOrigin(toast->size(), anchor));
    toast->show();
    slot() = toast;
    // The deadline takes down its own toast only: a newer one, or none after a hide, stays as it is.
    QTimer::singleShot(lifetime(seconds), Qt::PreciseTimer, QCoreApplication::instance(), [toast] {
        if (slot() != toast)
            return;
        toast->hide();
        slot().reset();
    });
}

void hideNow()
{
    orderOutCurrent();
    slot().reset();
}

template <class Work> void postToMainThread(Work work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace

QWidget* addToastPlate(QWidget* parent, const QString& text, const QRectF& anchor)
{
    // Inside a window, whatever is below shows through the plate's translucent black.
    auto* plate = new ToastWindow(text, /*translucent=*/true, parent);
    plate->move(toastOrigin(plate->size(), anchor));
    plate->show();
    return plate;
}

void showToast(const std::string& text, double seconds, std::optional<QRectF> anchor)
{
    postToMainThread([text = QString::fromStdString(text), seconds, anchor] { showNow(text, seconds, anchor); });
}

void hideToast()
{
    postToMainThread([] { hideNow(); });
}

QWidget* currentToast()
{
    return slot().get();
}

}  // namespace zanfo
