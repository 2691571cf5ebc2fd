#include "display/ResultWindow.h"

#include "core/UiText.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace zanfo {

namespace {

constexpr char ResultTitle[] = "Zanfo result";
constexpr char ProposedFileName[] = "traduction.png";  // in both interface languages
// Managed by the window manager, so it can take the focus; no frame, so the picture covers the area
// exactly; above normal windows.
constexpr Qt::WindowFlags ResultFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
constexpr uint32_t EveryDesktop = 0xFFFFFFFF;  // _NET_WM_DESKTOP's value for "on all desktops"

QString text(const char* french, const char* english)
{
    return QString::fromUtf8(uiText(french, english));
}

// Control and C with no other modifier; Ctrl+Shift+C is passed on like any other key.
bool isCopyKey(const QKeyEvent& event)
{
    constexpr Qt::KeyboardModifiers Considered =
        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    return event.key() == Qt::Key_C && (event.modifiers() & Considered) == Qt::ControlModifier;
}

QByteArray pngData(const QImage& picture)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return {};
    return data;
}

// Nothing is reported: a file that cannot be written leaves everything as it was.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

QString startFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath();
}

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
    if (!picture_.isNull())
        QGuiApplication::clipboard()->setImage(picture_);
}

void ResultWindow::saveImage()
{
    if (picture_.isNull())
        return;
    // Encoded before the dialog opens; a picture that cannot be encoded offers nothing.
    const QByteArray png = pngData(picture_);
    if (png.isEmpty())
        return;

    // Qt's own dialog, so that it looks and behaves the same on every desktop. It is modal but not run
    // in a nested event loop: the window's event handlers return at once.
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter("PNG (*.png)");
    dialog->setDefaultSuffix("png");
    dialog->setDirectory(startFolder());
    dialog->selectFile(ProposedFileName);
    dialog->setWindowModality(Qt::ApplicationModal);
    connect(dialog, &QFileDialog::fileSelected, this, [png](const QString& path) { writeFile(path, png); });
    dialog->show();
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

// Built afresh at each right click; the titles name the keys, but the items have no shortcuts of
// their own (the window handles the keys).
void ResultWindow::showContextMenu(const QPoint& globalPosition)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(text("Copier l’image (Ctrl+C)", "Copy Image (Ctrl+C)"), this, &ResultWindow::copyImage);
    menu->addAction(text("Enregistrer en PNG…", "Save as PNG…"), this, &ResultWindow::saveImage);
    menu->addSeparator();
    menu->addAction(text("Fermer (Échap)", "Close (Esc)"), this, &ResultWindow::closeResult);
    menu->popup(globalPosition);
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
