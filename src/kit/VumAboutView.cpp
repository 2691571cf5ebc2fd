/*
 * Builds the About page from the program folder's bundle data and the build's settings, and
 * provides the icon and version helpers that the About dialog shares. The constructor first
 * completes the set of actions, then lays out the rows in one centred column and connects the
 * clicks. The update button, the legal button and the site link all end in those stored actions,
 * so a caller can replace what they do. Texts are read once, at construction.
 */
#include "kit/VumAboutView.h"

#include "core/AppInfo.h"
#include "core/UiText.h"
#include "kit/VumBuild.h"
#include "kit/VumButton.h"
#include "kit/VumKit.h"
#include "kit/VumPalette.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zanfo {

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, const QFont& font, const QColor& colour)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    l->setAlignment(Qt::AlignHCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

}  // namespace

QIcon vumAppIcon(const std::string& programFolder)
{
    const QString own = QString::fromStdString(programFolder) + "/share/icons/hicolor/scalable/apps/zanfo.svg";
    // The theme's icon wins over the file. The existence check makes the fallback a null icon when
    // the drawing is missing, instead of an icon naming a file that cannot be loaded.
    return QIcon::fromTheme("zanfo", QFileInfo::exists(own) ? QIcon(own) : QIcon());
}

QString vumVersionLine(const std::string& programFolder)
{
    // A missing field leaves its place empty but keeps the punctuation: a shortVersion of 1.2
    // without a version gives "Version 1.2 ()".
    const BundleInfo info = bundleInfoFrom(bundleJsonIn(programFolder));
    return QString::fromStdString("Version " + info.shortVersion.value_or("") + " (" + info.version.value_or("") + ")");
}

VumAboutView::VumAboutView(const std::string& programFolder, Actions actions, QWidget* parent)
    : QWidget(parent), folder_(programFolder), actions_(std::move(actions))
{
    // The click handlers call both actions without testing them, and calling an empty
    // std::function throws, so each one left unset gets its default here. Test the member, since
    // the parameter has been moved from.
    if (!actions_.checkForUpdates)
        actions_.checkForUpdates = [] { checkForUpdates(); };
    if (!actions_.openUrl)
        actions_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 28, 0, 0);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    icon->setFixedSize(84, 84);
    // The size is in logical pixels: at a ratio of 2 the icon is asked for 168 by 168 device
    // pixels, which keeps it sharp in the 84 by 84 label.
    icon->setPixmap(vumAppIcon(folder_).pixmap(QSize(84, 84), devicePixelRatioF()));
    icon->setScaledContents(true);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    const QString name = QString::fromStdString(displayNameFrom(bundleJsonIn(folder_)));
    column->addWidget(label(this, "name", name, vum::systemFont(22, QFont::Bold), vum::primaryText()), 0,
                      Qt::AlignHCenter);
    column->addWidget(label(this, "version", vumVersionLine(folder_), vum::systemFont(12), vum::secondaryText()), 0,
                      Qt::AlignHCenter);
    column->addWidget(
        label(this, "maker", QString::fromStdString(vumMakerLine()), vum::systemFont(12), vum::secondaryText()), 0,
        Qt::AlignHCenter);

    // The two buttons sit in a widget of their own so that the column centres them as a pair. The
    // row's top margin of 6 adds to the column's spacing of 12, leaving 18 above them.
    auto* buttons = new QWidget(this);
    buttons->setObjectName("buttons");
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignVCenter);
    auto* updates = new VumQuiet(uiText("Rechercher les mises à jour…", "Check for Updates…"), buttons);
    updates->setObjectName("updates");
    connect(updates, &QPushButton::clicked, this, [this] { actions_.checkForUpdates(); });
    auto* legal = new VumQuiet(uiText("Conditions et composants", "Terms and components"), buttons);
    legal->setObjectName("legal");
    connect(legal, &QPushButton::clicked, this, &VumAboutView::openLegal);
    row->addWidget(updates);
    row->addWidget(legal);
    column->addWidget(buttons, 0, Qt::AlignHCenter);

    const QString host = QString::fromStdString(vumSiteHost()).toHtmlEscaped();
    const QString address = QString::fromStdString(vumSiteAddress()).toHtmlEscaped();
    // The colour is repeated in the markup because a link does not take the label's WindowText
    // colour.
    auto* site = label(this, "site",
                       QString("<a href=\"%1\" style=\"color: %2; text-decoration: none\">%3</a>")
                           .arg(address, vum::accent().name(), host),
                       vum::systemFont(12), vum::accent());
    site->setTextFormat(Qt::RichText);
    site->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With true, QLabel would open the link itself and not emit linkActivated, so actions_.openUrl
    // would be bypassed.
    site->setOpenExternalLinks(false);
    connect(site, &QLabel::linkActivated, this, [this](const QString& link) { actions_.openUrl(QUrl(link)); });
    column->addWidget(site, 0, Qt::AlignHCenter);
}

void VumAboutView::openLegal()
{
    const QString path = QString::fromStdString(legalFileIn(folder_));
    // Checked at each click; when the path is missing or is a folder, the click does nothing.
    if (QFileInfo(path).isFile())
        actions_.openUrl(QUrl::fromLocalFile(path));
}

}  // namespace zanfo
