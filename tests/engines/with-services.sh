#!/bin/sh
# Runs an engines test program beside its own services: an HTTPS server on 127.0.0.1 whose certificate
# comes from a test authority made here (trusted through SSL_CERT_FILE, verification stays on), and a
# private D-Bus session with an unlocked gnome-keyring as the Secret Service. DISPLAY is dropped so that
# the keyring can never open a password prompt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/zanfo-engines-XXXXXX)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -m 700 "$work/home" "$work/run" "$work/www" "$work/pki"
cd "$work/pki"

authority() {  # name
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.pem" \
    -days 2 -subj "/CN=Zanfo test authority $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
authority ca
authority other  # trusted by nobody: the engine must refuse the server when told to trust only this one
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
  -subj /CN=localhost 2>/dev/null
printf 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
  -extfile server.ext 2>/dev/null

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
"$python" "$here/https_server.py" --cert server.pem --key server.key --dir "$work/www" --port-file "$work/port" &
server=$!
tries=0
while [ ! -s "$work/port" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "with-services: the HTTPS test server did not start" >&2
    exit 1
  fi
  sleep 0.1
done

export ZANFO_TEST_HTTPS_PORT="$(cat "$work/port")"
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
