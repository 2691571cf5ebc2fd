#!/bin/sh
# Usage: close-window.sh PATTERN
# Closes the visible window whose name matches PATTERN as a user would: with Alt+F4, which the window
# manager acts on. The key is sent again until the window is gone, for ten tries of a second each: a
# key sent while the window manager was still starting, or still moving the focus, was lost, and a
# benchmark then waited for the window to close for ever.
set -u
pattern=$1
tries=0
while [ "$tries" -lt 10 ]; do
  xdotool search --onlyvisible --name "$pattern" windowactivate --sync key alt+F4 >/dev/null 2>&1 || true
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
