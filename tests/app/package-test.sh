#!/bin/sh
# The Debian package, as a user gets it: scripts/package builds it, lintian finds no error in it,
# `apt-get install ./zanfo_*.deb` installs it on this machine with what it depends on, the installed
# program says its version and translates the sample, its desktop file, AppStream metainfo and manual
# page pass their checkers, and `apt-get purge` leaves none of its files behind. It installs into this
# machine's /usr, so it runs as root only (CI's throwaway machine), alone, and never where a zanfo
# package is already installed: that one is not this test's to remove.
# Usage: package-test.sh SOURCE_DIR BUILD_DIR
set -eu
source=$1 build=$2
skip() { echo "package-test: skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v lintian >/dev/null || skip "needs apt-get and lintian (scripts/setup)"
if dpkg-query -W -f='${Status}' zanfo 2>/dev/null | grep -q 'installed'; then
  skip "a zanfo package is installed on this machine already"
fi

work=$(mktemp -d /tmp/zanfo-package-test-XXXXXX)
installed=
fail() { echo "package-test: $*" >&2; exit 1; }
cleanup() {
  if [ -n "$installed" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q zanfo >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -m 700 "$work/home"

started=$(date +%s)
ZANFO_BUILD_DIR=$build "$source/scripts/package" "$work" || fail "scripts/package failed"
set -- "$work"/zanfo_*.deb
[ $# = 1 ] && [ -f "$1" ] || fail "no package was built"
deb=$1
echo "package-test: built $(basename "$deb"), $(stat -c %s "$deb") bytes, in $(($(date +%s) - started)) s"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>/dev/null || {
  cat "$work/lintian" >&2
  fail "lintian finds errors"
}
echo "package-test: lintian: $(grep -c '^E:' "$work/lintian" || true) errors, $(grep -c '^W:' "$work/lintian" || true) warnings"

installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "apt-get install failed"
}
dpkg -L zanfo >"$work/files"

# The installed program, in a home of its own: the user's settings are never read.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR= LANGUAGE=en_US LANG=C.UTF-8 LC_ALL=
expected=$(sed -n 's/^ZANFO_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
said=$(/usr/bin/zanfo --version)
case "$said" in
  "Zanfo $expected ("*")") echo "package-test: $said" ;;
  *) fail "/usr/bin/zanfo --version says '$said', not version $expected" ;;
esac
/usr/bin/zanfo translate "$source/data/sample-en.png" -o "$work/sample-fr.png" --target fr --engine apertium \
  2>"$work/translate.log" || {
  cat "$work/translate.log" >&2
  fail "/usr/bin/zanfo translate failed"
}
[ "$(head -c 8 "$work/sample-fr.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the result is no PNG"

desktop-file-validate /usr/share/applications/zanfo.desktop || fail "desktop-file-validate refuses the desktop file"
for metainfo in $(grep '^/usr/share/metainfo/.*\.xml$' "$work/files"); do
  appstreamcli validate --no-net "$metainfo" >"$work/appstream" 2>&1 || {
    cat "$work/appstream" >&2
    fail "appstreamcli refuses $metainfo"
  }
done
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files" || fail "no AppStream metainfo"
[ "$(man -w zanfo)" = /usr/share/man/man1/zanfo.1.gz ] || fail "man does not find the manual page"
[ -f /usr/share/zanfo/bundle.json ] && [ -f /usr/share/doc/zanfo/Legal ] || fail "bundle.json or Legal is missing"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -q zanfo >"$work/purge.log" 2>&1 || {
  cat "$work/purge.log" >&2
  fail "apt-get purge failed"
}
installed=
left=
while read -r path; do
  # Folders that other packages share (/usr, /usr/share/man…) stay; the package's own go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [ "${path#/usr/share/zanfo}" != "$path" ] || [ "${path#/usr/share/doc/zanfo}" != "$path" ]; }; then
    left="$left $path"
  fi
done <"$work/files"
[ -z "$left" ] || fail "files left after the purge:$left"
echo "package-test: installed, checked and removed in $(($(date +%s) - started)) s"
