// The main of test programs that open real windows: a QApplication on the X server that
// with-desktop.sh started. Run anywhere else, it refuses, so a test never reaches the user's own
// screen, key store or settings.
#include "core/RuntimeFolder.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("ZANFO_TEST_DESKTOP") || !std::getenv("DISPLAY")) {
        std::fprintf(stderr,
                     "%s runs only inside tests/support/with-desktop.sh (a private X server and "
                     "session)\n",
                     argv[0]);
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
