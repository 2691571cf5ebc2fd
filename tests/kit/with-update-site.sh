#!/bin/sh
# Runs a kit test program beside a stand-in for the maker's web site: an HTTPS server on 127.0.0.1
# whose certificate comes from a test authority made here (trusted through SSL_CERT_FILE; certificate
# checks stay on), and an Ed25519 key pair made here, whose private half signs the test archives.
# Every other HTTPS request goes to a closed port on 127.0.0.1, so nothing leaves the machine.
#
# Run as root, the program runs without the rights to pass over file permissions, so that a
# read-only folder is read-only for it as for any user.
#
# Usage: with-update-site.sh [--release BUILD_DIR] PROGRAM [ARGS...]
#   --release  publishes version 2.0.0 (build 2) with scripts/release, built in BUILD_DIR for this
#              site and key, and installs the same build as version 1.0.0 (build 1) for the program
#              to update: ZANFO_TEST_V1_FOLDER
#
# The program gets: ZANFO_TEST_SITE_HOST (127.0.0.1:port), ZANFO_TEST_SITE_DIR (the site's files),
# ZANFO_TEST_UPDATE_KEY (the private key, PEM), ZANFO_TEST_UPDATE_PUBLIC_KEY (its base64 public key),
# ZANFO_TEST_OTHER_KEY (a key that signs nothing the program trusts).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/test-https.sh"
release=
if [ "${1:-}" = --release ]; then release=$2; shift 2; fi

work=$(mktemp -d /tmp/zanfo-site-XXXXXX)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  chmod -R u+rwX "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -m 700 "$work/pki" "$work/site" "$work/keys"
cd "$work/pki"
make_test_certificates
openssl genpkey -algorithm ed25519 -out "$work/keys/update.pem" 2>/dev/null
openssl genpkey -algorithm ed25519 -out "$work/keys/other.pem" 2>/dev/null
public_key=$(openssl pkey -in "$work/keys/update.pem" -pubout -outform DER | tail -c 32 | base64 -w0)

start_https_server with-update-site "$here/https_server.py" "$work/site" "$work/port"
port=$(cat "$work/port")

export ZANFO_TEST_SITE_HOST="127.0.0.1:$port"
export ZANFO_TEST_SITE_DIR="$work/site"
export ZANFO_TEST_UPDATE_KEY="$work/keys/update.pem"
export ZANFO_TEST_UPDATE_PUBLIC_KEY="$public_key"
export ZANFO_TEST_OTHER_KEY="$work/keys/other.pem"
export SSL_CERT_FILE="$work/pki/ca.pem"

if [ -n "$release" ]; then
  # The release build is kept in BUILD_DIR: after the first run only its site and key change.
  ZANFO_SITE_HOST="$ZANFO_TEST_SITE_HOST" ZANFO_RELEASE_BUILD_DIR="$release" \
    "$root/scripts/release" 2.0.0 2 "$ZANFO_TEST_UPDATE_KEY" "$work/site" >"$work/release.log" 2>&1 ||
    { cat "$work/release.log" >&2; exit 1; }
  mkdir "$work/v1"
  cmake --install "$release" --prefix "$work/v1/Zanfo" >/dev/null
  sed -i -e 's/"shortVersion": "[^"]*"/"shortVersion": "1.0.0"/' -e 's/"version": "[^"]*"/"version": "1"/' \
    "$work/v1/Zanfo/bundle.json"
  export ZANFO_TEST_V1_FOLDER="$work/v1/Zanfo"
fi

cd "$work"
privileges=
if [ "$(id -u)" = 0 ]; then
  privileges="setpriv --bounding-set -dac_override,-dac_read_search,-fowner,-linux_immutable --"
fi
status=0
# Only 127.0.0.1 is reached directly; any other HTTPS address goes to the closed port 9 of 127.0.0.1.
env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY \
  https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
  no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost \
  $privileges "$@" || status=$?
exit "$status"
