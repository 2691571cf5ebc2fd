#pragma once
// The settings window: the global shortcut, the target language, the engine, starting at login and,
// for the user's own service, its provider, key, model and address. It reads and writes the stores itself and tells its
// owner about changes through three callbacks. Created once and kept for the whole run: closing it
// only hides it, and every showWindow() fills the controls afresh from the stores.

#include "input/Shortcut.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zanfo {

class ShortcutRecorder;

class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 460;
    static constexpr int Height = 430;

    SettingsWindow();

    // The engine or the provider changed.
    std::function<void()> onEngine;
    // The target language changed.
    std::function<void()> onLanguage;
    // A new shortcut was chosen (recorded or reset). The window does not save it: the owner does.
    std::function<void(const Shortcut&)> onShortcut;

    // Fills every control from the stores.
    void reload();
    // Reloads, centres the window on the screen under the pointer, and brings it to the front. When the
    // program has put this page into a frame window of its own, that window is the one shown.
    void showWindow();
    // Stores the key (trimmed, only when its text changed), the model and the address on screen for
    // the selected provider.
    void saveOwn();
    // Shows or hides the hint that another program holds the shortcut.
    void setShortcutRefused(bool refused);
    // Where the desktop owns the shortcut (Wayland): the keys it reports stand in for the recorder, and
    // under them a button opens the desktop's own dialog (`configure`, when it offers one) or a line
    // says where to change them.
    void showDesktopShortcut(const QString& trigger, std::function<void()> configure);
    // Where the desktop offers programs no global shortcut: the command to bind to a key in the
    // desktop's keyboard settings stands in for the recorder.
    void showShortcutCommand();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildShortcutControls();
    void buildLanguageAndEngineControls();
    void buildServiceControls();
    void buildNotice();

    void langChanged(int index);
    void engineChanged(int index);
    void providerChanged(int index);
    void resetShortcut();
    void startAtLoginChanged(bool checked);
    void selectProvider();
    void selectTarget();

    ShortcutRecorder* recorder_ = nullptr;
    QLabel* shortcutHint_ = nullptr;
    QComboBox* popup_ = nullptr;
    QComboBox* enginePopup_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QLabel* desktopShortcut_ = nullptr;  // the desktop's keys, or the command to bind
    QLabel* shortcutHelp_ = nullptr;     // where to change them
    QPushButton* configureButton_ = nullptr;
    std::function<void()> configure_;
    QCheckBox* startAtLogin_ = nullptr;
    QComboBox* provider_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QLineEdit* modelField_ = nullptr;
    QLineEdit* urlField_ = nullptr;
    QLabel* notice_ = nullptr;
};

}  // namespace zanfo
