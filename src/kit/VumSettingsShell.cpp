/*
 * Builds the settings window: a bar with icon, name and tabs above a stack that holds the
 * program's pages and, last, the About page. installSettingsShell wraps a view in a
 * VumSettingsShell and that in a ShellWindow, which it sizes and centres but does not show. A
 * click on a tab goes to setTab, which changes the stacked page and the checked tab together. One
 * index stands for the same page in the titles, the stack and the tabs, so all three have to be
 * filled in the same order. Closing the window is passed on to the program's views.
 */
#include "kit/VumSettingsShell.h"

#include "core/AppInfo.h"
#include "core/UiText.h"
#include "kit/VumButton.h"
#include "kit/VumPalette.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zanfo {

namespace {

constexpr int TabBarSpacing = 12;
constexpr int TabSpacing = 4;
constexpr QMargins TabBarMargins{20, 14, 20, 14};
constexpr QMargins TabMargins{10, 5, 10, 5};
constexpr int TabRadius = 7;
constexpr int IconSize = 36;

// The 1-point rule under the tab bar.
class Rule final : public QWidget {
public:
    explicit Rule(QWidget* parent) : QWidget(parent)
    {
        setObjectName("rule");
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), vum::hairline()); }
};

// The shell's window: dark, titled and closable only. Its close goes to the program's views first
// (they save what is on screen, as they would on closing their own window); closing only hides it.
class ShellWindow final : public QWidget {
public:
    // CustomizeWindowHint turns off the default decorations, so only the title and the close
    // button listed here are asked for. The window becomes the shell's parent and deletes it along
    // with itself.
    ShellWindow(VumSettingsShell* shell, const QString& title)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          shell_(shell)
    {
        setObjectName("vumSettingsWindow");
        setWindowTitle(title);
        setPalette(vum::darkPalette());
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        shell->setParent(this);
        layout->addWidget(shell);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        for (QWidget* view : shell_->programViews()) {
            QCloseEvent passed;
            // sendEvent runs the view's handler before it returns, so saving is finished before
            // the window hides. The view's answer is not read: a view that ignores its event does
            // not keep the window open.
            QCoreApplication::sendEvent(view, &passed);
        }
        event->accept();
    }

private:
    VumSettingsShell* shell_;
};

}  // namespace

// Holds a program view at the size it was made for, whatever room the page has. The view becomes a
// child of this widget and is deleted with it.
VumEmbedded::VumEmbedded(QWidget* view, QSize size, QWidget* parent) : QWidget(parent), view_(view), size_(size)
{
    setObjectName("vumEmbedded");
    view_->setParent(this);
    view_->setGeometry(QRect(QPoint(0, 0), size_));
    // A reparented widget is hidden; it shows again with the shell.
    view_->show();
}

void VumEmbedded::resizeEvent(QResizeEvent*)
{
    // Centres the view across the page and keeps it at the top: a view 500 wide in a page of 600
    // moves to x = 50. Its size is left alone.
    view_->move((width() - size_.width()) / 2, 0);
}

VumTabButton::VumTabButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    // Exclusivity works among buttons with the same parent, so all tabs have to be children of the
    // one bar. It also keeps a click on the selected tab from unchecking it.
    setAutoExclusive(true);
    setFont(vum::systemFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // The Tab key can reach the button, but a click does not take the focus away from a field.
    setFocusPolicy(Qt::TabFocus);
}

QSize VumTabButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The same margins are taken off again when the title is drawn: a text 40 wide and 15 high
    // asks for 60 by 25.
    return {metrics.horizontalAdvance(text()) + TabMargins.left() + TabMargins.right(),
            metrics.height() + TabMargins.top() + TabMargins.bottom()};
}

QColor VumTabButton::titleColour() const
{
    return selected() ? vum::primaryText() : vum::secondaryText();
}

void VumTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), TabRadius, TabRadius);
        painter.fillPath(path, vum::card());
    }
    // The focus ring shows once the keyboard has moved the focus, as the desktop's own styles do.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(vum::withOpacity(vum::accent(), 0.8), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), TabRadius, TabRadius);
    }
    painter.setPen(titleColour());
    painter.setFont(font());
    painter.drawText(rect().marginsRemoved(TabMargins), Qt::AlignCenter | Qt::TextSingleLine, text());
}

VumSettingsShell::VumSettingsShell(std::vector<VumPage> pages, QSize size, const std::string& programFolder,
                                   VumAboutView::Actions aboutActions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName("vumSettingsShell");
    // The page area never falls below the minimum size, while each view keeps the size asked for.
    // That is why VumEmbedded below gets `size` and not `area`.
    const QSize area(std::max(size.width(), MinWidth), std::max(size.height(), MinHeight));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The shell cannot be resized; it takes the size that the fixed widths and the fixed page area
    // add up to.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* bar = new QWidget(this);
    bar->setObjectName("tabBar");
    bar->setFixedWidth(area.width());
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(TabBarMargins);
    barRow->setSpacing(TabBarSpacing);
    auto* icon = new QLabel(bar);
    icon->setObjectName("icon");
    icon->setFixedSize(IconSize, IconSize);
    icon->setScaledContents(true);
    // Rendered for the screen's pixel ratio: at a ratio of 2, a 36-point icon is asked for with 72
    // pixels and stays sharp.
    icon->setPixmap(vumAppIcon(programFolder).pixmap(QSize(IconSize, IconSize), devicePixelRatioF()));
    barRow->addWidget(icon, 0, Qt::AlignVCenter);
    auto* name = new QLabel(QString::fromStdString(displayNameFrom(bundleJsonIn(programFolder))), bar);
    name->setObjectName("name");
    name->setFont(vum::systemFont(17, QFont::Bold));
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, vum::primaryText());
    name->setPalette(namePalette);
    barRow->addWidget(name, 0, Qt::AlignVCenter);
    barRow->addStretch(1);
    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(TabSpacing);
    barRow->addLayout(tabRow);
    column->addWidget(bar);

    auto* rule = new Rule(this);
    rule->setFixedWidth(area.width());
    column->addWidget(rule);

    pageArea_ = new QWidget(this);
    pageArea_->setObjectName("pageArea");
    pageArea_->setFixedSize(area);
    stack_ = new QStackedLayout(pageArea_);
    stack_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pageArea_);

    for (const VumPage& page : pages) {
        // Only the program's own views are listed here. The About page is added to the titles and
        // the stack alone, so it gets no close event from the window.
        programViews_.push_back(page.view);
        titles_.push_back(page.title);
        stack_->addWidget(new VumEmbedded(page.view, size, pageArea_));
    }
    titles_.push_back(uiText("À propos", "About"));
    stack_->addWidget(new VumAboutView(programFolder, std::move(aboutActions), pageArea_));

    for (int i = 0; i < pageCount(); ++i) {
        auto* tab = new VumTabButton(titles_[static_cast<size_t>(i)], bar);
        tab->setObjectName(QString("tab%1").arg(i));
        connect(tab, &QAbstractButton::clicked, this, [this, i] { setTab(i); });
        tabRow->addWidget(tab, 0, Qt::AlignVCenter);
        tabs_.push_back(tab);
    }
    // Has to come after the loop, because setTab reaches into tabs_ for every page.
    setTab(0);
}

int VumSettingsShell::selectedIndex() const
{
    return std::min(tab_, pageCount() - 1);
}

// Out-of-range values are accepted: with three pages, -1 selects page 0, and 7 is stored as it is
// but selects page 2 through selectedIndex. setChecked does not emit clicked, so updating the tabs
// here cannot call setTab again.
void VumSettingsShell::setTab(int tab)
{
    tab_ = std::max(tab, 0);
    const int selected = selectedIndex();
    stack_->setCurrentIndex(selected);
    for (int i = 0; i < pageCount(); ++i)
        tabs_[static_cast<size_t>(i)]->setChecked(i == selected);
}

QWidget* VumSettingsShell::pageView(int index) const
{
    return stack_->widget(index);
}

// The word order depends on the language: a program named Demo gives "Réglages Demo" or "Demo
// Settings".
QString vumShellTitle(const std::string& programFolder)
{
    const std::string name = displayNameFrom(bundleJsonIn(programFolder));
    return QString::fromStdString(isFrench() ? "Réglages " + name : name + " Settings");
}

QWidget* installSettingsShell(QWidget* view, QSize size)
{
    return installSettingsShell(view, size, programFolder(), {});
}

// The returned window has no parent and is still hidden, so showing and deleting it are left to
// the caller.
QWidget* installSettingsShell(QWidget* view, QSize size, const std::string& programFolder,
                              VumAboutView::Actions aboutActions)
{
    view->setGeometry(QRect(QPoint(0, 0), size));
    std::vector<VumPage> pages{{uiText("Réglages", "Settings"), view}};
    auto* shell = new VumSettingsShell(std::move(pages), size, programFolder, std::move(aboutActions));
    auto* window = new ShellWindow(shell, vumShellTitle(programFolder));
    // The size is fixed before the position is worked out, as centring needs the final width and
    // height.
    window->setFixedSize(window->sizeHint());
    // The window opens on the screen with the mouse pointer, or on the primary one when the
    // pointer is on none. Without any screen it is not moved.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(0, 0), window->size());
        // The available area leaves out panels and docks. In one of 1920 by 1040 that starts at 0,
        // 0, a window of 600 by 500 gets its top left corner at 660, 270.
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    return window;
}

}  // namespace zanfo
