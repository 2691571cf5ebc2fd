#pragma once
// VumRemote: the maker's status feed, the update check and prompt, and the update installer.
//
// The feed is a JSON object at https://<site>/status/<app>.json. It is fetched at start (where a newer
// build is offered at once), every 30 minutes, and when the user checks for updates; the last good
// copy is kept whole under vum.remote.status, so it is at hand before the first fetch of a run ends.
// Accepting an update downloads the archive the feed names, checks its Ed25519 signature against the
// build's public key, unpacks it, and leaves the swap to a script that runs once the program has
// ended and then starts the new program.

#include "core/HttpClient.h"
#include "core/Settings.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QMessageBox;
class QTimer;

namespace zanfo {

struct VumRemoteOptions {
    // Host (with an optional :port) of the maker's web site.
    std::string siteHost;
    // Base64 of the Ed25519 public key that archives must be signed for.
    std::string updatePublicKey;
    // The installed program folder: its bundle.json gives the build, version, name and identifier,
    // and an update replaces it.
    std::string programFolder;
    // The process the installer script waits for.
    int64_t processId = 0;
    // Ends the program once the installer script runs.
    std::function<void()> terminate;
    // Opens an address with the desktop's default handler.
    std::function<bool(const QUrl&)> openUrl;
    std::shared_ptr<HttpClient> http;

    // This build's site and key, the running program's folder and process, QCoreApplication::quit,
    // QDesktopServices::openUrl and the program's HTTPS client.
    static VumRemoteOptions forThisProgram();
};

class VumRemote final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds RefreshInterval{1800};
    static constexpr std::chrono::seconds FeedTimeout{10};
    static constexpr std::chrono::seconds DownloadIdleTimeout{60};

    // The process's one instance, made on first use with VumRemoteOptions::forThisProgram().
    static VumRemote& shared();

    explicit VumRemote(VumRemoteOptions options, QObject* parent = nullptr);

    // Once per instance: takes the cached status, fetches the feed (offering a newer build when there
    // is one) and refreshes it every 30 minutes without offering. Later calls do nothing.
    void start(const std::string& app);

    // Fetches the feed; `done` gets true once a good status has replaced the old one (and, with
    // `prompt`, after the automatic offer was answered). A failure changes nothing. Main thread only.
    void fetchStatus(bool prompt, std::function<void(bool)> done = {});

    // The manual check: fetches, then offers a newer build (skipped or not), or says that the program
    // is up to date, or that the check failed. Returns at once; from another thread it first hops to
    // the main thread.
    void checkForUpdates();

    // The update prompt: Update, Later and, for an automatic offer, Skip this version.
    void offerUpdate(bool manual);

    // Downloads, checks, unpacks and hands over to the installer script, then ends the program; a
    // failure is told in one dialog. A program folder the user cannot write, or one that the system's
    // package manager owns (under /usr), opens the archive's address in the browser instead. Does
    // nothing while an update runs or without a download address.
    void installUpdate();

    const std::string& app() const { return app_; }
    const SettingsDict& status() const { return status_; }
    bool started() const { return started_; }
    bool updating() const { return updating_; }
    const QTimer* timer() const { return timer_; }
    int64_t latestBuild() const;
    // From the program folder's bundle.json at each call.
    int64_t appBuild() const;
    std::string appVersion() const;
    std::string appName() const;
    // https://<site>/status/<app>.json
    std::string statusAddress() const;

private:
    void automaticOffer();
    void installFailed(const std::string& error);
    void handOver(const std::string& folder, const std::string& temporary, const std::string& newApp);
    // Brings the program to the front and runs the alert; returns the button pressed.
    QAbstractButton* runAlert(QMessageBox& box) const;
    void showAlert(const std::string& message, const std::string& informative) const;

    VumRemoteOptions options_;
    std::string app_;
    SettingsDict status_;
    QTimer* timer_ = nullptr;
    bool started_ = false;
    bool updating_ = false;
};

}  // namespace zanfo
