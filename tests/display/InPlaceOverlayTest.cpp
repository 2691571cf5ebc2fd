// The in-place overlay's answers to the Screenshot portal, with a stand-in portal: a picture opens a
// window per screen showing it; the user's "no" only ends the selection; the desktop's refusal and a
// missing portal end it with the alert that says which.
#include "display/InPlaceOverlay.h"

#include "support/Desktop.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zanfo {
namespace {

InPlaceOverlay::Shoot answering(PortalShot shot)
{
    return [shot](QObject*, std::function<void(PortalShot)> done) { done(shot); };
}

TEST(InPlaceOverlay, EachAnswerOfThePortalEndsAsItShould)
{
    struct Case {
        const char* name;
        PortalShot::Outcome outcome;
        std::optional<PermissionProblem> alert;
    } cases[] = {
        {"the user's no", PortalShot::Outcome::Cancelled, std::nullopt},
        {"the desktop's refusal", PortalShot::Outcome::Refused, PermissionProblem::Refused},
        {"no portal", PortalShot::Outcome::Unavailable, PermissionProblem::NoScreenshotPortal},
    };
    for (const Case& c : cases) {
        std::vector<PermissionProblem> alerts;
        InPlaceOverlay overlay(answering({c.outcome, {}, {}}), [&](PermissionProblem p) { alerts.push_back(p); });
        // A count instead of a flag, so that ending twice would show.
        int ends = 0;
        overlay.begin([&](std::optional<Area> area) {
            ++ends;
            EXPECT_FALSE(area) << c.name;
        });
        // Gives a second end or a late alert time to arrive before they are counted.
        test::settle(100);
        EXPECT_EQ(ends, 1) << c.name;
        EXPECT_TRUE(overlay.windows().empty()) << c.name;
        if (c.alert)
            EXPECT_EQ(alerts, std::vector<PermissionProblem>{*c.alert}) << c.name;
        else
            EXPECT_TRUE(alerts.empty()) << c.name;
    }
}

TEST(InPlaceOverlay, APictureOpensAWindowPerScreenAndEscEndsTheSelection)
{
    // The union of all screens, because the portal's picture shows the whole desktop: two screens
    // of 1920 by 1080 side by side need 3840 by 1080.
    QRect bounds;
    for (QScreen* screen : QGuiApplication::screens())
        bounds |= screen->geometry();
    QImage desktop(bounds.size(), QImage::Format_RGB32);
    desktop.fill(QColor(200, 100, 50));
    InPlaceOverlay overlay(answering({PortalShot::Outcome::Taken, desktop, {}}), [](PermissionProblem) {});
    // The outer optional tells whether the callback ran, the inner one whether it brought an area.
    std::optional<std::optional<Area>> ended;
    overlay.begin([&](std::optional<Area> area) { ended = area; });
    ASSERT_EQ(overlay.windows().size(), std::size_t(QGuiApplication::screens().size()));
    ASSERT_TRUE(overlay.frozen());
    EXPECT_EQ(overlay.frozen()->screens().front().picture.pixel(5, 5), qRgb(200, 100, 50));
    StageWindow* window = overlay.windows().front();
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Delivered straight to the window and handled before the call returns, so the result can be
    // checked at once, whichever window has the focus.
    QCoreApplication::sendEvent(window, &escape);
    ASSERT_TRUE(ended.has_value());
    // Looks at the inner optional: the selection ended, but without an area.
    EXPECT_FALSE(*ended);
    EXPECT_TRUE(overlay.windows().empty());
}

}  // namespace
}  // namespace zanfo
