/*
 * Lets a blocked translation call wait while the user installs missing packages. The calling
 * thread posts the dialog's creation to the main thread and sleeps on a future. The dialog
 * installs through two PackageKit transactions, or leaves that to the user, then translates on a
 * pool thread and brings the result back to the main thread. Translation, closing and destruction
 * all end in one shared completion object, where the first result wins.
 */
#include "engines/LanguageDownloadWindow.h"

#include "core/UiText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

namespace zanfo {

namespace {

const char* PkService = "org.freedesktop.PackageKit";
const char* PkPath = "/org/freedesktop/PackageKit";
const char* PkInterface = "org.freedesktop.PackageKit";
const char* PkTransaction = "org.freedesktop.PackageKit.Transaction";
// PackageKit's bit fields are 1 << enum value.
constexpr quint64 FilterNotInstalled = 1ull << 3;
constexpr quint64 FlagOnlyTrusted = 1ull << 1;
// A plain enum value, compared whole, unlike the shifted filter and flag above.
constexpr uint ExitSuccess = 1;

// Touched on the main thread only, hence no lock. The QPointer turns null by itself when the
// dialog is destroyed.
QPointer<LanguageDownloadDialog> currentDialog;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

}  // namespace

std::string languageDownloadTitle()
{
    return uiText("Zanfo — téléchargement de la langue", "Zanfo — language download");
}

// ---- DownloadCompletion ----

DownloadCompletion::DownloadCompletion() = default;

// Call once per completion: a promise hands out a single future and throws on a second request.
std::future<Translations> DownloadCompletion::future()
{
    return promise_.get_future();
}

// The flag and the promise change under one lock, so two racing results cannot both reach
// set_value(), which would throw the second time. The callback is moved out and called after the
// lock is released, so it may use this object without deadlock.
bool DownloadCompletion::complete(Translations result)
{
    std::function<void()> notify;
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return false;
        finished_ = true;
        promise_.set_value(std::move(result));
        notify = std::move(notify_);
    }
    if (notify)
        notify();
    return true;
}

bool DownloadCompletion::finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

// Only stores the callback: one set after completion is not called, so a waiter must also check
// finished(), as run() does. An empty function clears it.
void DownloadCompletion::onFinished(std::function<void()> notify)
{
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

// ---- PackageKitInstaller ----

PackageKitInstaller::PackageKitInstaller(QObject* parent) : QObject(parent) {}

// A service that is not running yet still counts when the bus can activate it, because the first
// method call then starts it.
bool PackageKitInstaller::available()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(PkService))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call("ListActivatableNames");
    return activatable.isValid() && activatable.value().contains(PkService);
}

// Each PackageKit job has its own object path, created first and then given its method. True means
// only that the call was accepted; the outcome arrives later in onFinished().
bool PackageKitInstaller::startTransaction(const QString& method, const QList<QVariant>& arguments)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    const QDBusReply<QDBusObjectPath> created =
        bus.call(QDBusMessage::createMethodCall(PkService, PkPath, PkInterface, "CreateTransaction"));
    if (!created.isValid()) {
        error_ = created.error().message();
        return false;
    }
    transaction_ = created.value().path();
    // Connected before the method is called, so signals sent as soon as the job starts are not
    // lost.
    bus.connect(PkService, transaction_, PkTransaction, "Package", this, SLOT(onPackage(uint, QString, QString)));
    bus.connect(PkService, transaction_, PkTransaction, "ErrorCode", this, SLOT(onErrorCode(uint, QString)));
    bus.connect(PkService, transaction_, PkTransaction, "Finished", this, SLOT(onFinished(uint, uint)));
    QDBusMessage call = QDBusMessage::createMethodCall(PkService, transaction_, PkTransaction, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error_ = reply.errorMessage();
        return false;
    }
    return true;
}

void PackageKitInstaller::install(const QStringList& packages)
{
    packageIds_.clear();
    error_.clear();
    requested_ = packages;
    stage_ = Stage::Resolving;
    // Resolve turns package names into the full ids that InstallPackages needs, delivered one by
    // one to onPackage(). The filter leaves out what is already installed, so a partly installed
    // pair goes on with the remainder.
    if (!startTransaction("Resolve", {QVariant::fromValue(FilterNotInstalled), QVariant(packages)})) {
        stage_ = Stage::Idle;
        emit finished(false, error_);
    }
}

// Installing also reports packages through this signal, so ids are collected only while resolving;
// otherwise the list would grow with progress reports.
void PackageKitInstaller::onPackage(uint, const QString& packageId, const QString&)
{
    if (stage_ == Stage::Resolving && !packageIds_.contains(packageId))
        packageIds_.push_back(packageId);
}

void PackageKitInstaller::onErrorCode(uint, const QString& details)
{
    error_ = details;
}

// Runs once per transaction, so twice in a full install: the first end starts InstallPackages, the
// second reports success. The stage is copied before being reset, since the branch below still
// depends on it.
void PackageKitInstaller::onFinished(uint exit, uint)
{
    QDBusConnection::systemBus().disconnect(PkService, transaction_, PkTransaction, QString(), this, nullptr);
    const Stage stage = stage_;
    stage_ = Stage::Idle;
    if (exit != ExitSuccess) {
        emit finished(false, error_);
        return;
    }
    if (stage == Stage::Resolving) {
        if (packageIds_.isEmpty()) {
            // Not installed and not found: the package sources do not offer them.
            emit finished(false, requested_.join(' '));
            return;
        }
        stage_ = Stage::Installing;
        if (!startTransaction("InstallPackages", {QVariant::fromValue(FlagOnlyTrusted), QVariant(packageIds_)})) {
            stage_ = Stage::Idle;
            emit finished(false, error_);
        }
        return;
    }
    emit finished(true, {});
}

// ---- LanguageDownloadDialog ----

LanguageDownloadDialog::LanguageDownloadDialog(const DownloadOffer& offer, std::function<bool()> installed,
                                               std::function<Translations()> translate,
                                               std::shared_ptr<DownloadCompletion> completion, bool usePackageKit)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), offer_(offer), installed_(std::move(installed)),
      translate_(std::move(translate)), completion_(std::move(completion)), usePackageKit_(usePackageKit)
{
    setWindowTitle(qs(languageDownloadTitle()));
    auto* layout = new QVBoxLayout(this);
    auto* translating = new QLabel(qs(uiText("Traduction…", "Translating…")), this);
    translating->setAlignment(Qt::AlignCenter);
    layout->addWidget(translating);
    auto* packages = new QLabel(qs(packagesText(offer_)), this);
    packages->setWordWrap(true);
    layout->addWidget(packages);
    if (!usePackageKit_) {
        auto* how = new QLabel(qs(uiText("Installe-les dans un terminal, puis clique sur Traduire :",
                                         "Install them in a terminal, then click Translate:")),
                               this);
        how->setWordWrap(true);
        layout->addWidget(how);
        auto* command = new QLabel(qs(installCommand(offer_)), this);
        command->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(command);
    }
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    action_ =
        new QPushButton(qs(usePackageKit_ ? uiText("Installer", "Install") : uiText("Traduire", "Translate")), this);
    layout->addWidget(action_);
    connect(action_, &QPushButton::clicked, this, [this] { onAction(); });
    setMinimumSize(260, 80);

    if (usePackageKit_) {
        installer_ = new PackageKitInstaller(this);
        // A successful transaction is not enough: installed_() must confirm the pair is usable
        // before translation starts.
        connect(installer_, &PackageKitInstaller::finished, this, [this](bool ok, const QString& detail) {
            if (ok && installed_()) {
                startTranslation();
                return;
            }
            action_->setEnabled(true);
            status_->setText(qs(uiText("Installation impossible : ", "Installation failed: ")) + detail);
        });
    }
}

// A window destroyed without an answer (the application quitting) still ends the waiting call.
LanguageDownloadDialog::~LanguageDownloadDialog()
{
    completion_->complete(std::nullopt);
}

void LanguageDownloadDialog::onAction()
{
    if (translating_)
        return;
    // Checked first in both modes, so packages installed by other means since the window opened
    // are picked up without a new install.
    if (installed_()) {
        startTranslation();
        return;
    }
    if (usePackageKit_) {
        // Set before install(), which can emit finished before returning when the transaction does
        // not start; the failure handler's text and re-enabled button would otherwise be
        // overwritten.
        action_->setEnabled(false);
        status_->setText(qs(uiText("Installation…", "Installing…")));
        QStringList names;
        for (const std::string& p : offer_.packages)
            names.push_back(qs(p));
        installer_->install(names);
        return;
    }
    status_->setText(qs(uiText("Les paquets ne sont pas encore installés.", "The packages are not installed yet.")));
}

void LanguageDownloadDialog::startTranslation()
{
    if (translating_)
        return;
    translating_ = true;
    action_->setEnabled(false);
    status_->clear();
    // Apertium runs off the main thread; its result comes back here, or is dropped with the window. The
    // global pool is drained before the application goes, so a late result never outlives it.
    QPointer<LanguageDownloadDialog> self(this);
    // The task holds its own copies of the function and the completion, so it never reads the
    // window from the pool thread. `self` is tested only in the queued call, on the main thread
    // where the window is destroyed, so it cannot vanish between test and use.
    QThreadPool::globalInstance()->start([translate = translate_, completion = completion_, self] {
        Translations result = translate();
        QMetaObject::invokeMethod(
            qApp,
            [self, completion, result = std::move(result)]() mutable {
                if (self)
                    self->done(std::move(result));
                else
                    completion->complete(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// Can run twice, when a result arrives after closing but before deletion; complete() then ignores
// the second. deleteLater() is needed because closeEvent() is still running on this object.
// Completing last means the waiting caller wakes once current() has let go of this window.
void LanguageDownloadDialog::done(Translations result)
{
    hide();
    if (currentDialog == this)
        currentDialog = nullptr;
    deleteLater();
    completion_->complete(std::move(result));
}

void LanguageDownloadDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    done(std::nullopt);
}

// ---- LanguageDownloadWindow ----

LanguageDownloadWindow::LanguageDownloadWindow(bool allowPackageKit) : allowPackageKit_(allowPackageKit) {}

QPointer<LanguageDownloadDialog> LanguageDownloadWindow::current()
{
    return currentDialog;
}

Translations LanguageDownloadWindow::run(const DownloadOffer& offer, std::function<bool()> installed,
                                         std::function<Translations()> translate)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    auto completion = std::make_shared<DownloadCompletion>();
    std::future<Translations> result = completion->future();
    // Copied to a local so that the lambda below captures the value and not `this`.
    const bool allowPackageKit = allowPackageKit_;
    auto show = [=] {
        auto* dialog = new LanguageDownloadDialog(offer, installed, translate, completion,
                                                  allowPackageKit && PackageKitInstaller::available());
        currentDialog = dialog;
        dialog->adjustSize();
        // Centres the window: on a 1920x1040 area at the origin, a 260x80 dialog goes to (959,519)
        // - (129,39) = (830,480).
        if (QScreen* screen = QGuiApplication::primaryScreen())
            dialog->move(screen->availableGeometry().center() - dialog->rect().center());
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    };
    if (QThread::currentThread() == qApp->thread()) {
        // Called on the main thread (tests, a caller without a worker): wait in a local event loop.
        QEventLoop loop;
        // Quitting is queued, so a completion arriving just before exec() still ends the loop once
        // it runs.
        completion->onFinished([&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
        show();
        if (!completion->finished())
            loop.exec();
        // The dialog still shares the completion until its deferred deletion, so the reference to
        // the local loop is dropped here.
        completion->onFinished({});
    } else {
        QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
    }
    // Blocks a worker until the dialog completes; on the main thread the loop has already waited
    // for the result.
    return result.get();
}

std::unique_ptr<Engines> desktopEngines()
{
    auto engines = std::make_unique<Engines>(std::make_shared<LanguageDownloadWindow>());
    // Only the desktop pair gets kept pipelines; headlessEngines() sets none.
    engines->device().keepPipelinesRunning(std::make_shared<ApertiumPipelines>());
    return engines;
}

}  // namespace zanfo
