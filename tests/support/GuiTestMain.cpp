// The main of test programs that draw or measure text with Qt: a GUI application object on the
// offscreen platform, so no display is needed (also when ctest lists the tests at build time).
#include "core/RuntimeFolder.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zanfo::ensureRuntimeFolder("zanfo-test-runtime");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
