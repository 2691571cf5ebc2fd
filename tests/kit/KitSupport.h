#pragma once
// Helpers of the kit's tests: the stand-in web site of with-update-site.sh (its address, files and
// request log), test folders, archives made and signed at test time, fake program folders, and an
// answerer for the program's alerts.

#include "support/Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zanfo::test {

namespace fs = std::filesystem;

inline std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline bool besideTheSite()
{
    return !env("ZANFO_TEST_SITE_HOST").empty();
}

inline std::string siteHost()
{
    return env("ZANFO_TEST_SITE_HOST");
}
inline std::string siteDir()
{
    return env("ZANFO_TEST_SITE_DIR");
}
inline std::string siteUrl(const std::string& path)
{
    return "https://" + siteHost() + "/" + path;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether a program started by the code under test has written its whole line to `path` (a shell's
// `echo >>` creates the file before it writes).
inline bool lineWritten(const std::string& path)
{
    const std::string text = readText(path);
    return !text.empty() && text.back() == '\n';
}

inline void writeText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A site file; "" removes it.
inline void publish(const std::string& path, const std::string& text)
{
    const std::string local = siteDir() + "/" + path;
    if (text.empty())
        fs::remove(local);
    else
        writeText(local, text);
}

// A scripted answer for a site path: a status and body, or none at all ("hang").
inline void script(const std::string& path, const std::string& answer)
{
    publish(path + ".answer", answer);
}

// The requests the site received for `path`, oldest first, as JSON objects.
inline std::vector<QJsonObject> requestsFor(const std::string& path)
{
    std::vector<QJsonObject> found;
    std::stringstream lines(readText(siteDir() + "/requests.log"));
    std::string line;
    while (std::getline(lines, line)) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (request.value("path").toString().toStdString() == "/" + path)
            found.push_back(request);
    }
    return found;
}

// A fresh folder under $TMPDIR, removed with its contents (read-only parts included) at the end.
class TempDir {
public:
    TempDir()
    {
        // The temporary folder of the test's start: tests point TMPDIR elsewhere for the program.
        static const std::string base = env("TMPDIR").empty() ? "/tmp" : env("TMPDIR");
        const std::string pattern = base + "/kit-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            throw std::runtime_error("cannot make a folder in " + base);
        path_ = buffer.data();
    }
    ~TempDir()
    {
        makeWritable(path_);
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    static void makeWritable(const std::string& path)
    {
        std::error_code ec;
        if (!fs::is_symlink(path, ec) && fs::is_directory(path, ec)) {
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
            for (const auto& entry : fs::directory_iterator(path, ec))
                makeWritable(entry.path().string());
        }
    }

private:
    std::string path_;
};

// Runs a program to its end with the given input; true when it exited 0.
inline bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok =
        process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    if (!ok)
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return ok;
}

// Writes a zip archive with make_archive.py (see there for the items).
inline bool makeArchive(const std::string& out, const QStringList& items)
{
    return run("python3", QStringList{ZANFO_MAKE_ARCHIVE, QString::fromStdString(out)} + items);
}

// The base64 Ed25519 signature of the file's bytes with the private key (default: the update key).
inline std::string signFile(const std::string& file, const std::string& key = env("ZANFO_TEST_UPDATE_KEY"))
{
    const std::string signature = file + ".sig";
    if (!run("openssl", {"pkeyutl", "-sign", "-inkey", QString::fromStdString(key), "-rawin", "-in",
                         QString::fromStdString(file), "-out", QString::fromStdString(signature)}))
        return {};
    return QByteArray::fromStdString(readText(signature)).toBase64().toStdString();
}

// A program folder as the installer sees one: bundle.json, and a bin/zanfo that, when started,
// appends "<its folder> <tag>" to `launches`.
inline void makeFakeProgram(const std::string& folder, const std::string& version, const std::string& tag,
                            const std::string& launches, const std::string& identifier = "com.tandrel.zanfo")
{
    fs::create_directories(folder + "/bin");
    fs::create_directories(folder + "/share");
    writeText(folder + "/bundle.json", "{\"identifier\": \"" + identifier +
                                           "\", \"name\": \"Zanfo\", \"displayName\": \"Zanfo\", "
                                           "\"shortVersion\": \"" +
                                           version + ".0\", \"version\": \"" + version + "\"}\n");
    writeText(folder + "/bin/zanfo",
              "#!/bin/sh\necho \"$(cd \"$(dirname \"$0\")/..\" && pwd) " + tag + "\" >> '" + launches + "'\n");
    fs::permissions(folder + "/bin/zanfo", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
    writeText(folder + "/share/tag", tag + "\n");
}

// Every path under `root` with its type, mode and content: two equal digests are two equal trees.
inline std::map<std::string, std::string> treeDigest(const std::string& root)
{
    std::map<std::string, std::string> digest;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().lexically_relative(root).string();
        struct stat st {};
        lstat(it->path().c_str(), &st);
        std::string value = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode))
            value += " " + std::to_string(std::hash<std::string>{}(readText(it->path().string())));
        else if (S_ISLNK(st.st_mode))
            value += " -> " + fs::read_symlink(it->path(), ec).string();
        digest[name] = value;
    }
    return digest;
}

inline std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What an alert showed.
struct SeenAlert {
    QString title;
    QString text;
    QString informative;
    QStringList buttons;  // left to right
    QString defaultButton;
    bool active = false;  // it had come to the front
};

// Answers every alert the program opens, in turn, with the button that `choose` names (the default
// button for ""), and records what each one showed. It checks while the alert runs its own loop.
class AlertAnswerer {
public:
    explicit AlertAnswerer(std::function<QString(const SeenAlert&)> choose = {}) : choose_(std::move(choose))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start(20);
    }

    std::vector<SeenAlert> seen;

    bool waitFor(size_t count, int limitMs = 15000)
    {
        return waitUntil([&] { return seen.size() >= count; }, limitMs);
    }

private:
    void look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == answered_)
            return;
        if (box != waiting_) {
            waiting_ = box;
            since_.start();
        }
        // It is answered once it has come to the front, or after a while (then recorded as not so).
        if (!box->isActiveWindow() && since_.elapsed() < 3000)
            return;
        SeenAlert alert;
        alert.title = box->windowTitle();
        alert.text = box->text();
        alert.informative = box->informativeText();
        alert.active = box->isActiveWindow();
        QList<QAbstractButton*> buttons = box->buttons();
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        for (QAbstractButton* button : buttons)
            alert.buttons << button->text().remove('&');
        if (box->defaultButton())
            alert.defaultButton = box->defaultButton()->text().remove('&');
        seen.push_back(alert);
        answered_ = box;
        const QString wanted = choose_ ? choose_(alert) : QString();
        for (QAbstractButton* button : buttons) {
            if (wanted.isEmpty() ? button == static_cast<QAbstractButton*>(box->defaultButton())
                                 : button->text().remove('&') == wanted) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << wanted.toStdString() << " in the alert " << alert.text.toStdString();
        box->reject();
    }

    std::function<QString(const SeenAlert&)> choose_;
    QTimer timer_;
    QPointer<QMessageBox> answered_;
    QPointer<QMessageBox> waiting_;
    QElapsedTimer since_;
};

}  // namespace zanfo::test
