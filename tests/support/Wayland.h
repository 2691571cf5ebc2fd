#pragma once
// Helpers for tests on the private Wayland desktop of with-wayland.sh: screenshots through the desktop
// portal, the way the program takes them, and keys and pointer moves through KWin's fake-input tool.

#include <QImage>
#include <QList>
#include <QStringList>

namespace zanfo::test {

// The whole desktop through the portal's non-interactive Screenshot: every output at its device pixels
// (two outputs at scale 2 make 5120x1440). The portal saves it as a file, which is read and deleted.
// A null image when the portal refuses, offers no Screenshot, or has not answered within `limitMs`.
QImage portalScreenshot(int limitMs = 15000);

// Runs the fake-input tool with `commands`: move:X,Y (logical global coordinates), down, up (left
// button), key:CODE, keydown:CODE, keyup:CODE (evdev codes), sleep:MS. True when all reached KWin; the
// windows receive them through their event loop, which runs meanwhile.
bool inject(const QStringList& commands);

// Presses the keys in order and releases them in reverse: pressKeys({29, 56, 20}) is Ctrl+Alt+T.
bool pressKeys(const QList<int>& evdevCodes);

// The titles of the desktop's windows whose title holds `word`, as KWin's window search finds them.
QStringList windowTitles(const QString& word);

// The screenshot files left behind: everything in ~/Pictures and the home folder's Screenshot* files.
QStringList picturesLeft();

}  // namespace zanfo::test
