#pragma once
// The About panel that the tray menu's About item opens: the program's icon, display name, version
// and build, and the maker's web site as a link.

#include <QDialog>

#include <string>

namespace zanfo {

class VumAboutPanel final : public QDialog {
    Q_OBJECT
public:
    explicit VumAboutPanel(const std::string& programFolder, QWidget* parent = nullptr);
};

// Shows the one About panel of the process (made on first use), brought to the front.
void showAboutPanel();
// The panel showAboutPanel() made, if any.
VumAboutPanel* currentAboutPanel();

}  // namespace zanfo
