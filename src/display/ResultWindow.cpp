#include "display/ResultWindow.h"

#include "display/ResultActions.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace zanfo {

namespace {

constexpr char ResultTitle[] = "Zanfo result";
// Managed by the window manager, so it can take the focus; no frame, so the picture covers the area
// exactly; above normal windows.
constexpr Qt::WindowFlags ResultFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
constexpr uint32_t EveryDesktop = 0xFFFFFFFF;  // _NET_WM_DESKTOP's value for "on all desktops"

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Whether the window's list property (of atoms) holds `value`.
bool hasAtom(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t value)
{
    constexpr uint32_t MostAtoms = 64;  // far more states than a window ever has
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, MostAtoms);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32)
        return false;
    const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const auto* last = first + reply->value_len;
    return std::find(first, last, value) != last;
}

}  // namespace

ResultWindow::ResultWindow(QImage picture, const QRect& frame) : picture_(std::move(picture)), frame_(frame)
{
    setWindowFlags(ResultFlags);
    setWindowTitle(ResultTitle);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the picture covers every pixel
    setFocusPolicy(Qt::StrongFocus);
    present();
}

void ResultWindow::present()
{
    if (!isVisible()) {
        // Placed before it is mapped: Qt then asks the window manager for exactly this position.
        setGeometry(frame_);
        joinEveryWorkspace();
        show();
    }
    raise();
    activateWindow();
}

void ResultWindow::orderOut()
{
    hide();
}

void ResultWindow::closeResult()
{
    hide();
    // A copy: the callback may drop the last reference to this window.
    if (const auto callback = onClose)
        callback();
}

void ResultWindow::copyImage()
{
    copyPicture(picture_);
}

void ResultWindow::saveImage()
{
    offerToSave(picture_, this);
}

void ResultWindow::paintEvent(QPaintEvent*)
{
    // Drawn into logical pixels from a picture at the screen's ratio: pixel for pixel on that screen.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), picture_);
}

void ResultWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        closeResult();
        return;
    }
    if (isCopyKey(*event)) {
        copyImage();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ResultWindow::mousePressEvent(QMouseEvent* event)
{
    switch (event->button()) {
    case Qt::LeftButton:
        closeResult();
        return;
    case Qt::RightButton:
        showContextMenu(event->globalPosition().toPoint());
        return;
    default:
        QWidget::mousePressEvent(event);
    }
}

void ResultWindow::showContextMenu(const QPoint& globalPosition)
{
    showResultMenu(this, globalPosition, {[this] { copyImage(); }, [this] { saveImage(); }, [this] { closeResult(); }});
}

// Asked for before each mapping: the window manager reads both hints when it takes the window, and
// drops them when the window is withdrawn. Qt keeps states it finds already set when it adds its own.
void ResultWindow::joinEveryWorkspace()
{
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return;
    const auto window = static_cast<xcb_window_t>(winId());
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &EveryDesktop);
    if (!hasAtom(connection, window, state, sticky))
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    xcb_flush(connection);
}

}  // namespace zanfo
