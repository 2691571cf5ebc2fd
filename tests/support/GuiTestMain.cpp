// The main of test programs that draw or measure text with Qt: a GUI application object on the
// offscreen platform, so no display is needed (also when ctest lists the tests at build time).
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Without a desktop session Qt warns that it has no private runtime folder: give it one.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string runtime = "/tmp/zanfo-test-runtime-" + std::to_string(getuid());
        mkdir(runtime.c_str(), 0700);
        struct stat info {};
        if (lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
            (info.st_mode & 0077) == 0)
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
