#!/bin/sh
# Runs a test program on a private Wayland desktop of its own: KDE Plasma's compositor (KWin) with
# virtual outputs and no screen, the desktop portal with its KDE backend (screenshots, global
# shortcuts), a private D-Bus session with an unlocked gnome-keyring as the Secret Service, and a
# private home, settings and runtime folder. Nothing of the user's own screen, key store or settings
# is reachable from inside. Everything started here is stopped, by PID, when the program ends.
#
# Usage: with-wayland.sh [--outputs N] [--scale S] [--no-portal-backend] [--fake-input TOOL]
#                        PROGRAM [ARGS...]
#   --outputs N          N outputs of 1280x720 logical pixels side by side (default 1): the second
#                        one starts at x = 1280
#   --scale S            every output at scale S (default 1): at 2 each has 2560x1440 device pixels
#   --no-portal-backend  the portal runs without any backend, so it offers neither Screenshot nor
#                        GlobalShortcuts, as on a desktop that has none
#   --fake-input TOOL    the fake-input tool built from tests/support/wayland/fake-input.c; KWin lets
#                        it inject keys and pointer moves, and the program finds it in
#                        ZANFO_TEST_FAKEINPUT
# The program also finds ZANFO_TEST_WAYLAND=1, ZANFO_TEST_SESSION and ZANFO_TEST_DESKTOP (the private
# folder, holding the home) and ZANFO_TEST_BUS (the private bus). Its exit status is the script's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
outputs=1
scale=1
backend=1
fakeinput=
while [ $# -gt 0 ]; do
  case "$1" in
    --outputs) outputs=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --no-portal-backend) backend=; shift ;;
    --fake-input) fakeinput=$(realpath "$2"); shift 2 ;;
    *) break ;;
  esac
done

work=$(mktemp -d /tmp/zanfo-wayland-XXXXXX)
program=
# Stops the program, then every process of this session: those started here and those the bus
# started on demand (the portal, its backend, the permission store) or that left their parent (the
# key store). All of them, and only them, carry this session's runtime folder in their environment.
cleanup() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; wait "$program" 2>/dev/null || true; fi
  session=$(grep -lxzF "XDG_RUNTIME_DIR=$work/run" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3) || true
  for pid in $session; do
    if [ "$pid" != $$ ]; then kill "$pid" 2>/dev/null || true; fi
  done
  # A process that has ended stays a zombie until its parent reaps it; the bus's children have
  # init as their parent, which can take a second.
  tries=0
  for pid in $session; do
    while [ "$tries" -lt 50 ] && [ "$(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null || echo Z)" != Z ]; do
      tries=$((tries + 1))
      sleep 0.05
    done
  done
  for pid in $session; do
    if grep -qxzF "XDG_RUNTIME_DIR=$work/run" "/proc/$pid/environ" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  # The document portal mounts a file system in the runtime folder.
  umount -l "$work/run/doc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 141' PIPE

mkdir -m 700 "$work/home" "$work/run" "$work/tmp" "$work/portals"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
# The KDE backend saves every screenshot in ~/Pictures, and fails without a word when it is missing.
mkdir -p "$HOME/Pictures" "$XDG_DATA_HOME/applications"

# KWin offers its fake-input protocol only to an executable that a .desktop file names.
if [ -n "$fakeinput" ]; then
  printf '[Desktop Entry]\nType=Application\nName=Zanfo test input\nNoDisplay=true\nExec=%s\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
    "$fakeinput" >"$XDG_DATA_HOME/applications/zanfo-fake-input.desktop"
fi
# The KDE backend loads a QML dialog even for a non-interactive screenshot; the stub stands in for
# the one plasma-workspace module it imports.
export QML2_IMPORT_PATH="$here/wayland/qml"
# The portal picks the backend whose .portal file names this desktop. Without a backend it reads an
# empty folder instead: naming another desktop is not enough, as it then falls back to any backend.
export XDG_CURRENT_DESKTOP=KDE
if [ -z "$backend" ]; then export XDG_DESKTOP_PORTAL_DIR="$work/portals"; fi

# Everything the bus starts on demand inherits this environment, so it is complete before the bus.
socket=$(basename "$work")
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland
unset DISPLAY XAUTHORITY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
# The program fetches its status feed at start: any address but 127.0.0.1 goes to a closed port.
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 all_proxy=http://127.0.0.1:9
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

# Waits until READY succeeds, polling every 50 ms: fails with the program's log when it ended first or
# after TRIES polls. Usage: wait_until_started WHAT PID LOG TRIES READY
wait_until_started() {
  tries=0
  until "$5"; do
    tries=$((tries + 1))
    if [ "$tries" -gt "$4" ] || ! kill -0 "$2" 2>/dev/null; then
      echo "with-wayland: $1 did not start" >&2
      cat "$3" >&2
      exit 1
    fi
    sleep 0.05
  done
}

dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=3 \
  3>"$work/bus" 2>"$work/dbus.log" &
bus=$!
bus_written() { [ -s "$work/bus" ]; }
wait_until_started "the session bus" "$bus" "$work/dbus.log" 100 bus_written
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS ZANFO_TEST_BUS="$DBUS_SESSION_BUS_ADDRESS"
# Unlock the keyring before anything can ask for it, so it never opens a password prompt.
printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The packaged kwin_wayland carries a file capability (cap_sys_resource) that a container may refuse
# to exec; a plain copy has none.
cp /usr/bin/kwin_wayland "$work/kwin_wayland"
"$work/kwin_wayland" --virtual --output-count "$outputs" --scale "$scale" --width 1280 --height 720 \
  --socket "$socket" --no-lockscreen >"$work/kwin.log" 2>&1 &
kwin=$!
# KWin takes its bus name once its outputs and its Wayland socket are up.
kwin_on_the_bus() { gdbus introspect --session -d org.kde.KWin -o /KWin >/dev/null 2>&1; }
wait_until_started "the compositor" "$kwin" "$work/kwin.log" 200 kwin_on_the_bus

export ZANFO_TEST_WAYLAND=1 ZANFO_TEST_SESSION="$work" ZANFO_TEST_DESKTOP="$work" ZANFO_TEST_FAKEINPUT="$fakeinput"
status=0
"$@" &
program=$!
wait "$program" || status=$?
program=
exit "$status"
