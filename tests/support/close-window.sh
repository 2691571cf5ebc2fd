#!/bin/sh
# Usage: close-window.sh PATTERN
# Closes the visible window whose name matches PATTERN as a user would: with Alt+F4, which the window
# manager acts on.
#
# The key goes to the X server as typed keys, apart from the search: chained after it, xdotool sends
# the keys to the window it found, and the window manager closes that window on the press of F4. The
# release then went to a window that was gone and never reached the server: F4 stayed down, the window
# manager kept the keyboard it had grabbed for its Alt+F4, and no shortcut reached the program after.
# The key is sent again until the window is gone, for ten tries of a second each.
set -u
pattern=$1
tries=0
while [ "$tries" -lt 10 ]; do
  xdotool search --onlyvisible --name "$pattern" windowactivate --sync >/dev/null 2>&1 || true
  xdotool key alt+F4 >/dev/null 2>&1 || true
  i=0
  while [ "$i" -lt 100 ]; do
    xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || exit 0
    sleep 0.01
    i=$((i + 1))
  done
  tries=$((tries + 1))
done
echo "close-window: $pattern stayed open" >&2
exit 1
