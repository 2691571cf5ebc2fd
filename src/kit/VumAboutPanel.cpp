/*
 * Builds the About dialog and keeps one shared slot for it. showAboutPanel() creates the dialog
 * when the slot is null, then shows it and brings it forward; currentAboutPanel() reads the same
 * slot. Closing that dialog deletes it, which clears the guarded pointer, so a later call builds a
 * new one from bundle data read again.
 */
#include "kit/VumAboutPanel.h"

#include "core/AppInfo.h"
#include "core/UiText.h"
#include "kit/VumAboutView.h"
#include "kit/VumBuild.h"
#include "kit/VumButton.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace zanfo {

namespace {

QPointer<VumAboutPanel>& panelSlot()
{
    static QPointer<VumAboutPanel> panel;
    return panel;
}

QLabel* centred(QWidget* parent, const char* name, const QString& text, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

}  // namespace

VumAboutPanel::VumAboutPanel(const std::string& programFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("vumAboutPanel");
    const std::string name = displayNameFrom(bundleJsonIn(programFolder));
    setWindowTitle(QString::fromStdString(uiText("À propos de ", "About ") + name));
    setWindowIcon(vumAppIcon(programFolder));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);
    icon->setPixmap(vumAppIcon(programFolder).pixmap(QSize(64, 64), devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(centred(this, "name", QString::fromStdString(name), vum::systemFont(14, QFont::Bold)));
    column->addWidget(centred(this, "version", vumVersionLine(programFolder), vum::systemFont(11)));

    // The credits: the maker's host, linking to its web site, in the system font of 11.
    const QString host = QString::fromStdString(vumSiteHost()).toHtmlEscaped();
    // Both strings go into markup, where a bare quote would end the href early and an ampersand
    // could start an entity.
    const QString address = QString::fromStdString(vumSiteAddress()).toHtmlEscaped();
    auto* credits = centred(this, "credits", QString("<a href=\"%1\">%2</a>").arg(address, host), vum::systemFont(11));
    credits->setTextFormat(Qt::RichText);
    credits->setTextInteractionFlags(Qt::TextBrowserInteraction);
    credits->setOpenExternalLinks(true);
    column->addWidget(credits);
    // Must come last: the hint is computed from the layout, so a row added afterwards would get no
    // room.
    setFixedSize(sizeHint());
}

void showAboutPanel()
{
    QPointer<VumAboutPanel>& panel = panelSlot();
    if (!panel) {
        panel = new VumAboutPanel(programFolder());
        // Without this, closing would just hide the dialog, and the next call would show the old
        // one with the texts it was built with.
        panel->setAttribute(Qt::WA_DeleteOnClose);
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

VumAboutPanel* currentAboutPanel()
{
    // Null before the first show, and again once a closed panel has been deleted.
    return panelSlot().data();
}

}  // namespace zanfo
