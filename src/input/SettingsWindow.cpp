#include "input/SettingsWindow.h"

#include "core/Autostart.h"
#include "core/Languages.h"
#include "core/Settings.h"
#include "core/UiText.h"
#include "engines/Engine.h"
#include "engines/OwnSettings.h"
#include "input/ShortcutRecorder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace zanfo {

namespace {

// A control's frame as the window's design gives it: origin at the bottom-left corner, y upwards.
struct Frame {
    int x;
    int y;
    int width;
    int height;
};

constexpr Frame ShortcutLabelFrame{24, 356, 200, 20};
constexpr Frame RecorderFrame{230, 350, 200, 28};
// In the gap between the recorder and the language row.
constexpr Frame ShortcutHintFrame{230, 330, 200, 20};
constexpr Frame TargetLabelFrame{24, 308, 200, 20};
constexpr Frame PopupFrame{230, 302, 200, 28};
constexpr Frame EngineLabelFrame{24, 260, 200, 20};
constexpr Frame EnginePopupFrame{230, 254, 200, 28};
constexpr Frame ResetButtonFrame{230, 214, 200, 28};
// Left of the reset button, in the labels' column.
constexpr Frame StartAtLoginFrame{24, 218, 200, 20};
constexpr Frame ServiceLabelFrame{24, 176, 200, 20};
constexpr Frame ProviderFrame{230, 170, 200, 28};
constexpr Frame KeyLabelFrame{24, 138, 200, 20};
constexpr Frame KeyFieldFrame{230, 136, 200, 24};
constexpr Frame ModelLabelFrame{24, 106, 200, 20};
constexpr Frame ModelFieldFrame{230, 104, 200, 24};
constexpr Frame UrlLabelFrame{24, 74, 200, 20};
constexpr Frame UrlFieldFrame{230, 72, 200, 24};
constexpr Frame NoticeFrame{24, 12, 412, 50};

constexpr int EngineItemOwn = 1;  // the engine pop-up's items: 0 offline, 1 the user's own key
// Text sizes are in the design's points, which are Qt's logical pixels like the frames above: a
// notice of 11 points fits its three lines in its 50-point frame.
constexpr int NoticeSize = 11;
// The hint takes the largest size up to HintSize at which it fits the recorder's width.
constexpr int HintSize = 11;
constexpr int HintMinSize = 8;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Qt's origin is the top-left corner, y downwards.
QRect qtRect(const Frame& frame)
{
    return {frame.x, SettingsWindow::Height - frame.y - frame.height, frame.width, frame.height};
}

template <class Control> Control* place(Control* control, const char* name, const Frame& frame)
{
    control->setObjectName(name);
    control->setGeometry(qtRect(frame));
    return control;
}

QLabel* addLabel(QWidget* window, const char* name, const char* text, const Frame& frame)
{
    return place(new QLabel(text, window), name, frame);
}

// Secondary text: smaller, in the palette's grey for text that is not content.
void makeSecondary(QLabel* label, int size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(size);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
}

// Shrinks the label's font until its text fits on one line; a text that still does not fit is elided,
// and the tool tip always gives it whole.
void fitOnOneLine(QLabel* label)
{
    const QString text = label->text();
    QFont font = label->font();
    while (font.pixelSize() > HintMinSize && QFontMetrics(font).horizontalAdvance(text) > label->contentsRect().width())
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
    label->setToolTip(text);
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, label->contentsRect().width()));
}

}  // namespace

SettingsWindow::SettingsWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(uiText("Zanfo — Réglages", "Zanfo — Settings"));
    setFixedSize(Width, Height);
    buildShortcutControls();
    buildLanguageAndEngineControls();
    buildServiceControls();
    buildNotice();
    reload();
}

void SettingsWindow::buildShortcutControls()
{
    addLabel(this, "shortcutLabel", uiText("Raccourci (sélection de la zone)", "Shortcut (area selection)"),
             ShortcutLabelFrame);
    recorder_ = place(new ShortcutRecorder(this), "recorder", RecorderFrame);
    // The window does not save the shortcut: its owner saves and registers it.
    recorder_->onChange = [this](const Shortcut& shortcut) {
        if (onShortcut)
            onShortcut(shortcut);
    };

    shortcutHint_ = addLabel(
        this, "shortcutHint",
        uiText("Ce raccourci est utilisé par une autre application", "This shortcut is used by another program"),
        ShortcutHintFrame);
    makeSecondary(shortcutHint_, HintSize);
    fitOnOneLine(shortcutHint_);
    shortcutHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    shortcutHint_->hide();

    resetButton_ =
        place(new QPushButton(uiText("Raccourci par défaut (Ctrl+Alt+T)", "Default shortcut (Ctrl+Alt+T)"), this),
              "resetButton", ResetButtonFrame);
    connect(resetButton_, &QPushButton::clicked, this, &SettingsWindow::resetShortcut);

    startAtLogin_ = place(new QCheckBox(uiText("Lancer à la connexion", "Start at login"), this), "startAtLogin",
                          StartAtLoginFrame);
    // clicked, not toggled: only the user's choice writes, never reload()'s.
    connect(startAtLogin_, &QCheckBox::clicked, this, &SettingsWindow::startAtLoginChanged);

    // Where the desktop owns the shortcut, these stand in for the recorder and its button.
    desktopShortcut_ = addLabel(this, "desktopShortcut", "", RecorderFrame);
    desktopShortcut_->setFrameShape(QFrame::StyledPanel);
    desktopShortcut_->setAlignment(Qt::AlignCenter);
    desktopShortcut_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    desktopShortcut_->hide();
    shortcutHelp_ = addLabel(this, "shortcutHelp", "", ResetButtonFrame);
    makeSecondary(shortcutHelp_, HintSize);
    shortcutHelp_->setWordWrap(true);
    shortcutHelp_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    shortcutHelp_->hide();
    configureButton_ = place(new QPushButton(uiText("Modifier le raccourci…", "Change shortcut…"), this),
                             "configureButton", ResetButtonFrame);
    connect(configureButton_, &QPushButton::clicked, this, [this] {
        if (configure_)
            configure_();
    });
    configureButton_->hide();
}

void SettingsWindow::showDesktopShortcut(const QString& trigger, std::function<void()> configure)
{
    configure_ = std::move(configure);
    recorder_->hide();
    resetButton_->hide();
    shortcutHint_->hide();
    desktopShortcut_->setText(trigger.isEmpty() ? QString(uiText("Non attribué", "Not assigned")) : trigger);
    desktopShortcut_->show();
    configureButton_->setVisible(bool(configure_));
    shortcutHelp_->setText(uiText("Modifie-le dans les réglages de raccourcis du bureau.",
                                  "Change it in the desktop’s shortcut settings."));
    shortcutHelp_->setVisible(!configure_);
}

void SettingsWindow::showShortcutCommand()
{
    configure_ = nullptr;
    recorder_->hide();
    resetButton_->hide();
    configureButton_->hide();
    desktopShortcut_->setText("zanfo --select");
    desktopShortcut_->show();
    shortcutHint_->setText(
        uiText("Ce bureau n’offre pas de raccourci global", "This desktop offers no global shortcut"));
    fitOnOneLine(shortcutHint_);
    shortcutHint_->show();
    shortcutHelp_->setText(uiText("Associe cette commande à une touche dans les réglages clavier du bureau.",
                                  "Bind this command to a key in the desktop’s keyboard settings."));
    shortcutHelp_->show();
}

void SettingsWindow::buildLanguageAndEngineControls()
{
    addLabel(this, "targetLabel", uiText("Traduire vers", "Translate to"), TargetLabelFrame);
    popup_ = place(new QComboBox(this), "popup", PopupFrame);
    for (const TargetLanguage& language : targetLanguages)
        popup_->addItem(QString::fromUtf8(language.nativeName));
    // activated, not currentIndexChanged: only the user's choice acts, never reload()'s selection.
    connect(popup_, &QComboBox::activated, this, &SettingsWindow::langChanged);

    addLabel(this, "engineLabel", uiText("Moteur de traduction", "Translation engine"), EngineLabelFrame);
    enginePopup_ = place(new QComboBox(this), "enginePopup", EnginePopupFrame);
    enginePopup_->addItem(uiText("Apertium (hors ligne)", "Apertium (offline)"));
    enginePopup_->addItem(uiText("Ma propre clé (en ligne)", "My own key (online)"));
    connect(enginePopup_, &QComboBox::activated, this, &SettingsWindow::engineChanged);
}

void SettingsWindow::buildServiceControls()
{
    addLabel(this, "serviceLabel", uiText("Service (ma propre clé)", "Service (my own key)"), ServiceLabelFrame);
    addLabel(this, "keyLabel", uiText("Clé API", "API key"), KeyLabelFrame);
    addLabel(this, "modelLabel", uiText("Modèle", "Model"), ModelLabelFrame);
    addLabel(this, "urlLabel", "URL", UrlLabelFrame);

    provider_ = place(new QComboBox(this), "provider", ProviderFrame);
    for (const Provider& p : OwnSettings::providers)
        provider_->addItem(qs(OwnSettings::nameOf(p)));
    connect(provider_, &QComboBox::activated, this, &SettingsWindow::providerChanged);

    keyField_ = place(new QLineEdit(this), "keyField", KeyFieldFrame);
    keyField_->setEchoMode(QLineEdit::Password);
    modelField_ = place(new QLineEdit(this), "modelField", ModelFieldFrame);
    urlField_ = place(new QLineEdit(this), "urlField", UrlFieldFrame);
    // Return confirms a field.
    for (QLineEdit* field : {keyField_, modelField_, urlField_})
        connect(field, &QLineEdit::returnPressed, this, &SettingsWindow::saveOwn);
}

void SettingsWindow::buildNotice()
{
    notice_ = place(new QLabel(this), "notice", NoticeFrame);
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    makeSecondary(notice_, NoticeSize);
}

void SettingsWindow::reload()
{
    selectProvider();
    keyField_->setText(qs(OwnSettings::key()));
    modelField_->setText(qs(OwnSettings::model()));
    urlField_->setText(qs(OwnSettings::url()));
    notice_->setText(qs(OwnSettings::noticeText()));

    const bool own = currentEngine() == EngineOwn;
    for (QWidget* control : std::initializer_list<QWidget*>{provider_, keyField_, modelField_, urlField_})
        control->setEnabled(own);

    recorder_->shortcut = Shortcut::load();
    recorder_->updateTitle();
    startAtLogin_->setChecked(Autostart::isEnabled());
    enginePopup_->setCurrentIndex(own ? EngineItemOwn : 0);
    selectTarget();
}

// A stored provider that names no row leaves the selection as it was.
void SettingsWindow::selectProvider()
{
    const std::string id = OwnSettings::providerId();
    for (size_t i = 0; i < OwnSettings::providers.size(); ++i) {
        if (id == OwnSettings::providers[i].id) {
            provider_->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
}

// A stored target that names no row leaves the selection as it was.
void SettingsWindow::selectTarget()
{
    const std::string code = targetCode();
    for (size_t i = 0; i < targetLanguages.size(); ++i) {
        if (code == targetLanguages[i].code) {
            popup_->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
}

// The window may be a frame that the program put around this page: that window is the one shown.
void SettingsWindow::showWindow()
{
    reload();
    show();
    QWidget* frameWindow = window();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(0, 0), frameWindow->frameGeometry().size());
        frame.moveCenter(screen->availableGeometry().center());
        frameWindow->move(frame.topLeft());
    }
    frameWindow->show();
    frameWindow->raise();
    frameWindow->activateWindow();
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    saveOwn();
    // Accepting hides the window; it is never deleted during the run.
    event->accept();
}

void SettingsWindow::saveOwn()
{
    const QString typed = keyField_->text();
    // Compared before trimming: an unchanged field never rewrites the stored key.
    if (typed.toStdString() != OwnSettings::key())
        OwnSettings::setKey(typed.trimmed().toStdString());
    OwnSettings::setModel(modelField_->text().toStdString());
    OwnSettings::setURL(urlField_->text().toStdString());
    // A local server's notice depends on the address.
    notice_->setText(qs(OwnSettings::noticeText()));
}

void SettingsWindow::setShortcutRefused(bool refused)
{
    shortcutHint_->setVisible(refused);
}

void SettingsWindow::langChanged(int index)
{
    if (index < 0 || index >= static_cast<int>(targetLanguages.size()))
        return;
    settings().setString(keys::Target, targetLanguages[static_cast<size_t>(index)].code);
    if (onLanguage)
        onLanguage();
}

void SettingsWindow::engineChanged(int index)
{
    settings().setString(keys::Engine, index == EngineItemOwn ? EngineOwn : EngineDevice);
    reload();
    if (onEngine)
        onEngine();
}

void SettingsWindow::providerChanged(int index)
{
    if (index < 0 || index >= static_cast<int>(OwnSettings::providers.size()))
        return;
    // What is on screen belongs to the provider selected until now.
    saveOwn();
    settings().setString(keys::OwnProvider, OwnSettings::providers[static_cast<size_t>(index)].id);
    reload();
    if (onEngine)
        onEngine();
}

// The box shows what the session will do at the next login: the entry's presence after the change,
// which a failed write leaves as it was.
void SettingsWindow::startAtLoginChanged(bool checked)
{
    if (checked)
        Autostart::enable();
    else
        Autostart::disable();
    startAtLogin_->setChecked(Autostart::isEnabled());
}

void SettingsWindow::resetShortcut()
{
    const Shortcut standard = Shortcut::defaultShortcut();
    Shortcut::save(standard);
    recorder_->shortcut = standard;
    recorder_->updateTitle();
    if (onShortcut)
        onShortcut(standard);
}

}  // namespace zanfo
