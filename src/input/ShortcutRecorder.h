#pragma once
// The button of the settings window that shows the global shortcut and, once clicked, records a new
// one from the next key press held with at least one of Ctrl, Alt, Shift and Super. It hands the new
// shortcut to its owner through onChange; saving and registering it are the owner's business.

#include "input/Shortcut.h"

#include <QPushButton>

#include <functional>
#include <string>

class QKeyEvent;

namespace zanfo {

class ShortcutRecorder final : public QPushButton {
    Q_OBJECT
public:
    explicit ShortcutRecorder(QWidget* parent = nullptr);

    // Called after a new shortcut has been recorded (not on a cancel).
    std::function<void(const Shortcut&)> onChange;
    // The shortcut shown while idle: Shortcut::load() at construction. Owners may set it and then
    // call updateTitle().
    Shortcut shortcut;

    // The shortcut's text while idle, the recording prompt while recording.
    void updateTitle();
    // Ends recording (releasing the keyboard) if it was on, then updates the title.
    void stopRecording();
    bool isRecording() const { return recording_; }

    // "Type the shortcut… (Esc = cancel)" in the interface language.
    static std::string recordingTitle();

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void toggle();
    void startRecording();
    void record(QKeyEvent* event);
    void fitTitle();

    bool recording_ = false;
};

}  // namespace zanfo
