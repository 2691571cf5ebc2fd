#pragma once
// The About page, the kit's last page of the settings shell: the program's icon and display name,
// its version and build, the maker's line, "Check for Updates…" and "Terms and components", and the
// link to the maker's web site.

#include <QIcon>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

namespace zanfo {

// The program's icon: the icon theme's "zanfo", else the drawing in the program folder.
QIcon vumAppIcon(const std::string& programFolder);

// "Version " + shortVersion + " (" + version + ")" from the program folder's bundle.json; a field that
// is not a string shows as empty. The same text in both interface languages.
QString vumVersionLine(const std::string& programFolder);

class VumAboutView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> checkForUpdates;     // the kit's checkForUpdates() unless set
        std::function<bool(const QUrl&)> openUrl;  // the desktop's default handler unless set
    };

    explicit VumAboutView(const std::string& programFolder, Actions actions = {}, QWidget* parent = nullptr);

    // "Terms and components": opens the program folder's Legal file when it exists.
    void openLegal();

private:
    std::string folder_;
    Actions actions_;
};

}  // namespace zanfo
