#!/bin/sh
# scripts/release without a build: a new key pair and its public key for the build setting, a key
# that is never overwritten, and the checks of its arguments.
set -eu
release=$(cd "$(dirname "$0")/../.." && pwd)/scripts/release
work=$(mktemp -d /tmp/zanfo-release-test-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "release-test: $*" >&2; exit 1; }

out=$("$release" --new-key "$work/key.pem")
line=$(printf '%s\n' "$out" | grep '^ZANFO_UPDATE_PUBLIC_KEY=') || fail "no public key printed: $out"
public=${line#ZANFO_UPDATE_PUBLIC_KEY=}
[ "${#public}" -eq 44 ] || fail "the public key is not 44 characters: $public"
[ "$public" = "$(openssl pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 | base64 -w0)" ] ||
  fail "the printed key is not the key pair's"
[ "$(stat -c %a "$work/key.pem")" = 600 ] || fail "the private key is readable by others"

before=$(cat "$work/key.pem")
if "$release" --new-key "$work/key.pem" 2>/dev/null; then fail "an existing key was replaced"; fi
[ "$before" = "$(cat "$work/key.pem")" ] || fail "the existing key changed"

openssl genpkey -algorithm ed25519 -out "$work/ed.pem" 2>/dev/null
openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 -out "$work/rsa.pem" 2>/dev/null
# Refused before anything is built: each exits 2 and writes nothing.
for args in "1.0 x $work/key.pem $work/out" "1.0/../x 3 $work/key.pem $work/out" "'1 0' 3 $work/key.pem $work/out" \
            "1.0 3 $work/missing.pem $work/out" "1.0 3 $work/rsa.pem $work/out" "1.0 3" \
            "1.0 3 $work/ed.pem $work/out $work/missing-notes"; do
  status=0
  eval "\"\$release\" $args" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "'$args' gave $status, not 2"
  [ ! -e "$work/out" ] || fail "'$args' wrote $work/out"
done
echo "release-test: ok"
