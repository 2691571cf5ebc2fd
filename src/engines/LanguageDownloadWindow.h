#pragma once
// The desktop's language download step: a small window over the others that names the Apertium
// packages a pair needs, installs them through PackageKit when the system offers it (or shows the
// apt-get command), then translates. Closing the window ends the call with no result.

#include "engines/Engines.h"
#include "engines/Translator.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <future>
#include <memory>
#include <mutex>

class QLabel;
class QPushButton;

namespace zanfo {

// One window path's completion: the first result completes the waiting call, later ones do nothing.
class DownloadCompletion {
public:
    DownloadCompletion();
    std::future<Translations> future();
    // True when this result completed the call; false when it had already been completed.
    bool complete(Translations result);
    bool finished() const;
    void onFinished(std::function<void()> notify);

private:
    mutable std::mutex mutex_;
    bool finished_ = false;
    std::promise<Translations> promise_;
    std::function<void()> notify_;
};

// Installs Debian packages through PackageKit on the system bus.
class PackageKitInstaller final : public QObject {
    Q_OBJECT
public:
    explicit PackageKitInstaller(QObject* parent = nullptr);
    // PackageKit is running on the system bus or can be started there.
    static bool available();
    void install(const QStringList& packages);

signals:
    void finished(bool ok, const QString& detail);

private slots:
    void onPackage(uint info, const QString& packageId, const QString& summary);
    void onErrorCode(uint code, const QString& details);
    void onFinished(uint exit, uint runtime);

private:
    bool startTransaction(const QString& method, const QList<QVariant>& arguments);
    enum class Stage { Idle, Resolving, Installing } stage_ = Stage::Idle;
    QStringList requested_;
    QStringList packageIds_;
    QString error_;
    QString transaction_;
};

class LanguageDownloadDialog final : public QWidget {
    Q_OBJECT
public:
    LanguageDownloadDialog(const DownloadOffer& offer, std::function<bool()> installed,
                           std::function<Translations()> translate, std::shared_ptr<DownloadCompletion> completion,
                           bool usePackageKit);
    ~LanguageDownloadDialog() override;

    // Hides the window and completes the call once; later calls only hide.
    void done(Translations result);
    void startTranslation();

    QPushButton* actionButton() const { return action_; }
    QLabel* statusLabel() const { return status_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onAction();
    DownloadOffer offer_;
    std::function<bool()> installed_;
    std::function<Translations()> translate_;
    std::shared_ptr<DownloadCompletion> completion_;
    bool usePackageKit_ = false;
    bool translating_ = false;
    QLabel* status_ = nullptr;
    QPushButton* action_ = nullptr;
    PackageKitInstaller* installer_ = nullptr;
};

class LanguageDownloadWindow final : public LanguageDownload {
public:
    // `allowPackageKit` false always shows the apt-get command instead of an Install button.
    explicit LanguageDownloadWindow(bool allowPackageKit = true);

    // Opens its window on the application's main thread; callable from any thread. Without a
    // QApplication there is no window and no result.
    Translations run(const DownloadOffer& offer, std::function<bool()> installed,
                     std::function<Translations()> translate) override;

    // The window of the running call, if any (main thread only).
    static QPointer<LanguageDownloadDialog> current();

private:
    bool allowPackageKit_ = true;
};

// The window title, in the interface language.
std::string languageDownloadTitle();

// For the desktop program: the offline engine opens the language download window when a pair's
// packages are missing, and installed pairs go through Apertium kept running. Needs a QApplication.
std::unique_ptr<Engines> desktopEngines();

}  // namespace zanfo
