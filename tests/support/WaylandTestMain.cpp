// The main of test programs that open windows on the Wayland desktop that with-wayland.sh started: a
// QApplication on its compositor, talking to its private bus. Run anywhere else, it refuses, so a test
// never reaches the user's own screen, key store or settings.
#include "PrivateSession.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariable("ZANFO_TEST_WAYLAND") != "1" || !std::getenv("WAYLAND_DISPLAY") ||
        !zanfo::test::inPrivateSession()) {
        std::fprintf(stderr,
                     "%s runs only inside tests/support/with-wayland.sh (a private Wayland desktop and "
                     "session)\n",
                     argv[0]);
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
