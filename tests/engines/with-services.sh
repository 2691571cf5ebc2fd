#!/bin/sh
# Runs an engines test program beside its own services: an HTTPS server on 127.0.0.1 whose certificate
# comes from a test authority made here (trusted through SSL_CERT_FILE, verification stays on), the
# same server in plain HTTP on another port of 127.0.0.1 (a model server on this machine), and a
# private D-Bus session with an unlocked gnome-keyring as the Secret Service. DISPLAY is dropped so that
# the keyring can never open a password prompt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/test-https.sh"
work=$(mktemp -d /tmp/zanfo-engines-XXXXXX)
servers=
cleanup() {
  for pid in $servers; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -m 700 "$work/home" "$work/run" "$work/www" "$work/pki"
cd "$work/pki"

make_test_certificates other  # trusted by nobody: the engine must refuse the server when told to trust only this one
start_https_server with-services "$here/https_server.py" "$work/www" "$work/port"
servers=$server
start_https_server with-services "$here/https_server.py" "$work/www" "$work/plain-port" --plain
servers="$servers $server"

export ZANFO_TEST_HTTPS_PORT="$(cat "$work/port")"
export ZANFO_TEST_HTTP_PORT="$(cat "$work/plain-port")"
export ZANFO_TEST_HTTPS_DIR="$work/www"
export ZANFO_TEST_OTHER_CA="$work/pki/other.pem"
export SSL_CERT_FILE="$work/pki/ca.pem"
cd "$work"
status=0
# Proxy variables would send the requests for 127.0.0.1 elsewhere.
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost \
  HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  ZANFO_TEST_SESSION="$work" \
  dbus-run-session -- sh -c 'export ZANFO_TEST_BUS="$DBUS_SESSION_BUS_ADDRESS"
    printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh "$@" || status=$?
exit "$status"
