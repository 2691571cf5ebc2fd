/*
 * Keeps the last good status in memory and in the settings, compares its build with the one in the
 * program folder, and carries an accepted update as far as the installer script. Fetching and
 * preparing run on detached threads, which work on copies, touch none of the object's state and
 * post their results through backOnMainThread. An automatic check goes from fetchStatus through
 * automaticOffer to offerUpdate, a manual one from checkForUpdates to offerUpdate, and pressing
 * Update in either leads to installUpdate. start has to come first: it sets the app name without
 * which fetchStatus fails at once.
 */
#include "kit/VumRemote.h"

#include "core/AppInfo.h"
#include "core/UiText.h"
#include "kit/VumAboutView.h"
#include "kit/VumBuild.h"
#include "kit/VumInstaller.h"
#include "kit/VumStatus.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace zanfo {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Runs `work` on the main thread, later, unless the remote is gone by then.
template <class Work> void backOnMainThread(QPointer<VumRemote> remote, Work work)
{
    // Without an application object there is no event loop to run the work, so it is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [remote, work = std::move(work)]() mutable {
            // The pointer is tested here, on the main thread at the moment of use, because the
            // remote may be deleted while the call waits in the queue.
            if (remote)
                work(*remote);
        },
        Qt::QueuedConnection);
}

// Whether the user can replace the program folder: write to it and to the folder that holds it.
// The user can write the folder and where it stands, and no package manager owns it: root may write
// /usr, but a package's files are replaced by its next package, never by the program.
bool replaceable(const std::string& folder)
{
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    // Swapping a folder changes entries in its parent, so write access to the folder alone is not
    // enough.
    return !isSystemInstall(folder) && access(folder.c_str(), W_OK) == 0 && access(parent.c_str(), W_OK) == 0;
}

}  // namespace

VumRemoteOptions VumRemoteOptions::forThisProgram()
{
    VumRemoteOptions options;
    options.siteHost = vumSiteHost();
    options.updatePublicKey = vumUpdatePublicKey();
    options.programFolder = zanfo::programFolder();
    options.processId = getpid();
    options.terminate = [] { QCoreApplication::quit(); };
    options.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    options.http = std::make_shared<CurlHttpClient>();
    return options;
}

VumRemote& VumRemote::shared()
{
    // Lives as long as the process: the refresh timer and a running update belong to the whole run.
    static VumRemote* remote = new VumRemote(VumRemoteOptions::forThisProgram());
    return *remote;
}

VumRemote::VumRemote(VumRemoteOptions options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    // Empty options get working defaults here, so the other methods can call http, terminate and
    // openUrl without testing them. The default openUrl reports failure and the default terminate
    // leaves the program running.
    if (!options_.http)
        options_.http = std::make_shared<CurlHttpClient>();
    if (!options_.terminate)
        options_.terminate = [] {};
    if (!options_.openUrl)
        options_.openUrl = [](const QUrl&) { return false; };
}

int64_t VumRemote::latestBuild() const
{
    return latestBuildOf(status_);
}

int64_t VumRemote::appBuild() const
{
    return appBuildOf(bundleInfoFrom(bundleJsonIn(options_.programFolder)));
}

std::string VumRemote::appVersion() const
{
    return appVersionOf(bundleInfoFrom(bundleJsonIn(options_.programFolder)));
}

std::string VumRemote::appName() const
{
    return appNameOf(bundleInfoFrom(bundleJsonIn(options_.programFolder)));
}

std::string VumRemote::statusAddress() const
{
    return "https://" + options_.siteHost + "/status/" + app_ + ".json";
}

void VumRemote::start(const std::string& app)
{
    if (started_)
        return;
    started_ = true;
    app_ = app;
    // The cached copy is taken before the first fetch is queued, so latestBuild has a value to
    // work with even when that fetch fails.
    if (auto cached = settings().dictionary(keys::RemoteStatus))
        status_ = std::move(*cached);
    // A zero delay runs the fetch from the event loop, after start has returned. This is the only
    // fetch that asks for the automatic offer; the timer's fetches just refresh the status.
    QTimer::singleShot(0, this, [this] { fetchStatus(true); });
    timer_ = new QTimer(this);
    timer_->setInterval(RefreshInterval);
    connect(timer_, &QTimer::timeout, this, [this] { fetchStatus(false); });
    timer_->start();
}

void VumRemote::fetchStatus(bool prompt, std::function<void(bool)> done)
{
    // The address needs the app name. Before start the callback is told false directly, inside
    // this call, and no thread is started.
    if (app_.empty()) {
        if (done)
            done(false);
        return;
    }
    HttpRequest request;
    request.url = statusAddress();
    request.headers = {{"Cache-Control", "no-cache"}, {"X-Vum-App", app_ + "/" + std::to_string(appBuild())}};
    request.timeout = FeedTimeout;
    // The thread shares ownership of the HTTP client and owns its request, so both outlive the
    // remote if it is deleted during the download. bundle.json was read for the header above,
    // before the thread began.
    std::thread([http = options_.http, request = std::move(request), self = QPointer(this), prompt,
                 done = std::move(done)]() mutable {
        std::optional<SettingsDict> fetched;
        // Anything but a 200 whose body parses leaves `fetched` empty. The status in memory and
        // the saved copy then stay as they were, and `done` gets false.
        if (const auto response = http->get(request); response && response->status == 200)
            fetched = parseStatus(response->body);
        backOnMainThread(self, [fetched = std::move(fetched), prompt, done = std::move(done)](VumRemote& remote) {
            if (fetched) {
                // Memory and settings are updated together and before the prompt, because
                // automaticOffer reads its build number from status_.
                remote.status_ = *fetched;
                settings().setDictionary(keys::RemoteStatus, remote.status_);
                if (prompt)
                    remote.automaticOffer();
            }
            if (done)
                done(fetched.has_value());
        });
    }).detach();
}

void VumRemote::automaticOffer()
{
    const int64_t latest = latestBuild();
    // Only a strictly newer build is offered: with 42 installed, a latest of 42 or 41 ends here
    // and 43 goes on.
    if (appBuild() >= latest)
        return;
    // Skipping covers exactly one build. After 43 is skipped, 43 stays quiet on later starts, but
    // 44 no longer equals the stored number and is offered.
    if (settings().integer(keys::RemoteSkipped).value_or(0) == latest)
        return;
    offerUpdate(false);
}

void VumRemote::checkForUpdates()
{
    // A blocking queued call made to the caller's own thread would deadlock, so the hop is made
    // only from another thread. That thread waits until the fetch has been started, not until it
    // ends.
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            this, [this] { checkForUpdates(); }, Qt::BlockingQueuedConnection);
        return;
    }
    // A manual check passes false for the prompt and makes its own offer in the callback.
    // Otherwise the automatic path would hide a skipped build and could ask a second time.
    fetchStatus(false, [self = QPointer(this)](bool ok) {
        if (!self)
            return;
        if (ok && self->appBuild() < self->latestBuild()) {
            self->offerUpdate(true);
        } else if (ok) {
            self->showAlert(self->appName() + uiText(" est à jour", " is up to date"),
                            "Version " + self->appVersion() +
                                uiText(" — aucune nouvelle version pour l'instant.", " — no newer version for now."));
        } else {
            self->showAlert(uiText("Impossible de vérifier les mises à jour", "Updates could not be checked"),
                            uiText("Vérifiez la connexion Internet puis réessayez.",
                                   "Check the internet connection and try again."));
        }
    });
}

void VumRemote::offerUpdate(bool manual)
{
    // Read before the alert opens: its event loop keeps the refresh timer alive, which may replace
    // status_ meanwhile, and Skip has to record the build that was offered.
    const int64_t latest = latestBuild();
    // A feed without a version text still gets a usable title: build 42 is then shown as "42".
    const std::string version = statusString(status_, "latest_version").value_or(std::to_string(latest));
    const std::string name = appName();
    const std::string sentence =
        isFrench() ? "Vous avez la version " + appVersion() + ". L'application se relancera toute seule."
                   : "You have version " + appVersion() + ". The app will relaunch by itself.";
    const std::string notes = statusString(status_, "notes").value_or("");

    QMessageBox box;
    box.setText(
        qs(isFrench() ? "Nouvelle version de " + name + " : " + version : "New version of " + name + ": " + version));
    box.setInformativeText(qs(notes.empty() ? sentence : notes + "\n\n" + sentence));
    // One role for all, so that they stand in the order given.
    QPushButton* update = box.addButton(uiText("Mettre à jour", "Update"), QMessageBox::ActionRole);
    QPushButton* later = box.addButton(uiText("Plus tard", "Later"), QMessageBox::ActionRole);
    QPushButton* skip = nullptr;
    if (!manual)
        skip = box.addButton(uiText("Ignorer cette version", "Skip this version"), QMessageBox::ActionRole);
    box.setDefaultButton(update);
    // None of the buttons has a reject role, so the escape button is named explicitly. Esc or
    // closing the window then counts as Later, which stores nothing, and the next start may offer
    // the build again.
    box.setEscapeButton(later);

    QAbstractButton* pressed = runAlert(box);
    // `skip` is null for a manual check and so could equal a null `pressed`; the test for null in
    // the last branch keeps that from being stored as a skipped build.
    if (pressed == update)
        installUpdate();
    else if (skip && pressed == skip)
        settings().setInteger(keys::RemoteSkipped, latest);
}

void VumRemote::installUpdate()
{
    if (updating_)
        return;
    const auto address = statusString(status_, "download_url");
    if (!address)
        return;
    // The address comes from the feed. Strict parsing and the test for a scheme stop a malformed
    // or relative one before it reaches the browser or the download.
    const QUrl url(qs(*address), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return;

    std::error_code ec;
    // Links are resolved first, so that the write checks, and later the swap, apply to the real
    // folder and its real parent rather than to the place where a link stands.
    const std::string folder = std::filesystem::weakly_canonical(options_.programFolder, ec).string();
    if (ec || !replaceable(folder)) {
        options_.openUrl(url);
        return;
    }

    // Set before the thread starts, so a second request returns early. Only installFailed clears
    // it; after a successful hand-over it stays set until the program ends.
    updating_ = true;
    VumUpdateOrder order;
    order.url = *address;
    order.signature = statusString(status_, "signature").value_or("");
    order.publicKey = options_.updatePublicKey;
    order.identifier = bundleInfoFrom(bundleJsonIn(folder)).identifier.value_or("");
    order.temporaryRoot = vumTemporaryRoot();
    std::thread([http = options_.http, order = std::move(order), folder, self = QPointer(this)] {
        auto prepared = vumPrepareUpdate(*http, order);
        backOnMainThread(self, [prepared = std::move(prepared), folder](VumRemote& remote) {
            if (!prepared)
                remote.installFailed(prepared.error());
            else
                remote.handOver(folder, prepared->temporary, prepared->newApp);
        });
    }).detach();
}

void VumRemote::handOver(const std::string& folder, const std::string& temporary, const std::string& newApp)
{
    QProcess script;
    script.setProgram("/bin/sh");
    // With `sh -c`, the argument after the script becomes $0, so "sh" fills that place and the
    // folder, the new program and the temporary folder arrive as $1, $2 and $3. Passed this way,
    // spaces or quotes in a path are not parsed as shell code.
    script.setArguments(
        {"-c", qs(vumInstallerScript(options_.processId)), "sh", qs(folder), qs(newApp), qs(temporary)});
    // A detached process outlives both this QProcess and the program, which it must, as the script
    // waits for the program to end. That is also why terminate comes only after a successful
    // start.
    if (!script.startDetached()) {
        std::error_code ignored;
        // No script runs to make use of the unpacked files, so they are removed here; an error in
        // doing so must not hide the real one.
        std::filesystem::remove_all(temporary, ignored);
        installFailed(script.errorString().toStdString());
        return;
    }
    syslog(LOG_INFO, "update: installing %s, the program ends now", newApp.c_str());
    options_.terminate();
}

void VumRemote::installFailed(const std::string& error)
{
    syslog(LOG_ERR, "update: %s", error.c_str());
    showAlert(uiText("La mise à jour n'a pas pu s'installer", "The update could not be installed"),
              error + (isFrench() ? "\n\nVous pouvez la télécharger à la main sur " : "\n\nYou can download it from ") +
                  options_.siteHost + ".");
    // Cleared after the alert is closed, so that no new update can start while the failure is
    // still on screen.
    updating_ = false;
}

void VumRemote::showAlert(const std::string& message, const std::string& informative) const
{
    QMessageBox box;
    box.setText(qs(message));
    box.setInformativeText(qs(informative));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    runAlert(box);
}

// Blocks until the alert is answered, while a nested event loop goes on handling timers and queued
// work. Callers have to set their texts first, since the informative label looked up below exists
// only once its text has been set.
QAbstractButton* VumRemote::runAlert(QMessageBox& box) const
{
    const std::string folder = options_.programFolder;
    box.setWindowTitle(qs(displayNameFrom(bundleJsonIn(folder))));
    box.setIconPixmap(vumAppIcon(folder).pixmap(64, 64));
    // Texts from the feed are shown as they are written, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel"))
        informative->setTextFormat(Qt::PlainText);
    // Modality has to be set before show(), because Qt does not apply a change to a window that is
    // already visible.
    box.setWindowModality(Qt::ApplicationModal);
    // The tray program has no window in front: the alert comes to the front by itself.
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    return box.clickedButton();
}

}  // namespace zanfo
