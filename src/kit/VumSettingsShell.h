#pragma once
// The settings shell: the window that frames the program's settings page with the kit's tab bar
// (icon, display name, one tab per page) and adds the kit's About page after the program's pages.

#include "kit/VumAboutView.h"

#include <QAbstractButton>
#include <QSize>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QStackedLayout;

namespace zanfo {

// A program view shown as it is: the shell reparents it, frames it to `size` at the top of the page
// area, centred across, and never touches it again.
class VumEmbedded final : public QWidget {
    Q_OBJECT
public:
    VumEmbedded(QWidget* view, QSize size, QWidget* parent = nullptr);
    QWidget* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* view_;
    QSize size_;
};

// A tab of the tab bar: the page's title in the system font of 12 medium, margins 10 / 5; the
// selected tab sits on the card colour in a rounded rectangle of radius 7 with the primary text
// colour, the others on nothing with the secondary text colour.
class VumTabButton final : public QAbstractButton {
    Q_OBJECT
public:
    VumTabButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool selected() const { return isChecked(); }
    QColor titleColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct VumPage {
    QString title;
    QWidget* view;  // the shell takes it over
};

class VumSettingsShell final : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinWidth = 460;
    static constexpr int MinHeight = 340;

    // `pages` are the program's; the About page follows them. `size` is the program views' size;
    // `programFolder` gives the icon, the display name and the About page's bundle values.
    VumSettingsShell(std::vector<VumPage> pages, QSize size, const std::string& programFolder,
                     VumAboutView::Actions aboutActions = {}, QWidget* parent = nullptr);

    int tab() const { return tab_; }
    // Any index: a tab beyond the last page shows the last page.
    void setTab(int tab);
    // min(tab, page count - 1).
    int selectedIndex() const;
    int pageCount() const { return static_cast<int>(titles_.size()); }
    QString pageTitle(int index) const { return titles_.at(static_cast<size_t>(index)); }
    VumTabButton* tabButton(int index) const { return tabs_.at(static_cast<size_t>(index)); }
    // The frame of the selected page: max(size, 460 × 340).
    QWidget* pageArea() const { return pageArea_; }
    QWidget* pageView(int index) const;
    // The program's own views, as handed over.
    const std::vector<QWidget*>& programViews() const { return programViews_; }

private:
    std::vector<QString> titles_;
    std::vector<VumTabButton*> tabs_;
    std::vector<QWidget*> programViews_;
    QWidget* pageArea_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    int tab_ = 0;
};

// The title of the shell's window: "Réglages " + displayName / displayName + " Settings".
QString vumShellTitle(const std::string& programFolder);

// Puts the program's settings view into a new shell window (its one page, "Réglages" / "Settings",
// framed to `size`) and returns that window, centred on the screen and not yet shown. The window owns
// the view from then on; closing the window passes the close to the view first, so it can save.
QWidget* installSettingsShell(QWidget* view, QSize size);
QWidget* installSettingsShell(QWidget* view, QSize size, const std::string& programFolder,
                              VumAboutView::Actions aboutActions);

}  // namespace zanfo
