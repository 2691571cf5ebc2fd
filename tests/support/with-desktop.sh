#!/bin/sh
# Runs a test program on a private desktop of its own: an X server (Xvfb) on a free display with the
# openbox window manager and the trayer tray host, a private D-Bus session with an unlocked
# gnome-keyring as the Secret Service, and a private home, settings and runtime folder. Nothing of the
# user's own screen, key store or settings is reachable from inside. Everything started here is
# stopped when the program ends.
#
# Usage: with-desktop.sh [--size WxH] [--dpi N] [--two-screens] [--no-tray] PROGRAM [ARGS...]
#   --two-screens  splits a 3200x1080 screen into two monitors: LEFT 1280x1024 at (0, 56), the primary,
#                  and RIGHT 1920x1080 at (1280, 0)
set -eu
size=1920x1080
dpi=
tray=1
two=
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --no-tray) tray=; shift ;;
    --two-screens) two=1; size=3200x1080; shift ;;
    *) break ;;
  esac
done

work=$(mktemp -d /tmp/zanfo-desktop-XXXXXX)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -m 700 "$work/home" "$work/run" "$work/tmp"

# -displayfd lets the server pick a free display; -noreset keeps monitors set with xrandr.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with-desktop: the X server did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
if [ -n "$two" ]; then
  xrandr --setmonitor '*LEFT' 1280/338x1024/270+0+56 none >/dev/null
  xrandr --setmonitor RIGHT 1920/508x1080/286+1280+0 screen >/dev/null
fi
if [ -n "$dpi" ]; then
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
fi

export ZANFO_TEST_DESKTOP="$work"
export ZANFO_TEST_SESSION="$work"
export ZANFO_TEST_TRAY="${tray:-0}"
status=0
# The program fetches its status feed at start: any address but 127.0.0.1 goes to a closed port.
env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
  https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 all_proxy=http://127.0.0.1:9 \
  no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost \
  HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" \
  dbus-run-session -- sh -c '
    export ZANFO_TEST_BUS="$DBUS_SESSION_BUS_ADDRESS"
    # Unlock the keyring without a display, so it can never open a password prompt.
    printf pw | env -u DISPLAY gnome-keyring-daemon --unlock --components=secrets >/dev/null
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    helpers=$wm
    if [ "$ZANFO_TEST_TRAY" = 1 ]; then
      trayer --edge top --align right --widthtype pixel --width 200 --height 32 \
        --SetDockType false --transparent false >/dev/null 2>&1 &
      helpers="$helpers $!"
    fi
    # Wait until the window manager has taken the screen.
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
      tries=$((tries + 1)); [ "$tries" -gt 100 ] && break; sleep 0.05
    done
    status=0
    "$@" || status=$?
    kill $helpers 2>/dev/null || true
    exit "$status"
  ' sh "$@" || status=$?
exit "$status"
