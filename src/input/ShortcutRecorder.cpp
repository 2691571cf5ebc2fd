#include "input/ShortcutRecorder.h"

#include "core/UiText.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <array>

namespace zanfo {

namespace {

// X11 reports each modifier key as a key press of its own while the user is still composing the
// combination; those presses neither end the recording nor earn a beep.
constexpr std::array ModifierKeys{
    Qt::Key_Control, Qt::Key_Shift,   Qt::Key_Alt,     Qt::Key_AltGr,    Qt::Key_Meta,    Qt::Key_Super_L,
    Qt::Key_Super_R, Qt::Key_Hyper_L, Qt::Key_Hyper_R, Qt::Key_CapsLock, Qt::Key_NumLock, Qt::Key_ScrollLock,
};

// The smallest text size, in logical pixels, that a title is shrunk to.
constexpr int MinTitleSize = 8;

bool isModifierKey(int key)
{
    return std::find(ModifierKeys.begin(), ModifierKeys.end(), key) != ModifierKeys.end();
}

}  // namespace

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QPushButton(parent), shortcut(Shortcut::load())
{
    connect(this, &QPushButton::clicked, this, &ShortcutRecorder::toggle);
    updateTitle();
}

std::string ShortcutRecorder::recordingTitle()
{
    return uiText("Tape le raccourci… (Échap = annuler)", "Type the shortcut… (Esc = cancel)");
}

void ShortcutRecorder::updateTitle()
{
    setText(QString::fromStdString(recording_ ? recordingTitle() : shortcut.displayText()));
    fitTitle();
}

// The French prompt is wider than the settings window's button at the usual size: the title gets the
// inherited font, shrunk until it fits.
void ShortcutRecorder::fitTitle()
{
    QFont fitted = parentWidget() ? parentWidget()->font() : QApplication::font(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    for (int size = QFontInfo(fitted).pixelSize();
         size > MinTitleSize && QFontMetrics(fitted).horizontalAdvance(text()) > room; --size)
        fitted.setPixelSize(size - 1);
    setFont(fitted);
}

void ShortcutRecorder::toggle()
{
    if (recording_)
        stopRecording();
    else
        startRecording();
}

void ShortcutRecorder::startRecording()
{
    recording_ = true;
    updateTitle();
    // The global shortcut is a passive grab on the root window: while this window holds the keyboard
    // it cannot fire, and no other program receives the keys being tried.
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
}

void ShortcutRecorder::stopRecording()
{
    if (recording_) {
        recording_ = false;
        releaseKeyboard();
    }
    updateTitle();
}

bool ShortcutRecorder::event(QEvent* event)
{
    if (recording_) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Accepting it keeps application shortcuts (Ctrl+Q, say) from firing: the press is ours.
            event->accept();
            return true;
        case QEvent::KeyPress:
            // Handled here rather than in keyPressEvent so that Tab is not taken by focus navigation.
            record(static_cast<QKeyEvent*>(event));
            return true;
        case QEvent::WindowDeactivate:
            // Another window took the focus: the keyboard goes back to the user.
            stopRecording();
            break;
        default:
            break;
        }
    }
    return QPushButton::event(event);
}

void ShortcutRecorder::record(QKeyEvent* event)
{
    const uint32_t keyCode = event->nativeScanCode();
    if (keyCode == keycodes::Escape) {
        stopRecording();
        return;
    }
    if (isModifierKey(event->key()))
        return;
    const uint32_t mask = modifierMask(event->modifiers());
    if (mask == 0) {
        QApplication::beep();
        return;
    }
    const std::string label = keyLabel(keyCode, event->text().toStdString());
    stopRecording();
    shortcut = {keyCode, mask, label};
    updateTitle();
    if (onChange)
        onChange(shortcut);
}

void ShortcutRecorder::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    fitTitle();
}

void ShortcutRecorder::hideEvent(QHideEvent* event)
{
    stopRecording();
    QPushButton::hideEvent(event);
}

}  // namespace zanfo
