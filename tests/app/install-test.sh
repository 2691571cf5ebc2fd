#!/bin/sh
# `cmake --install` lays out a program folder that runs from wherever it is copied.
# Usage: install-test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d /tmp/zanfo-install-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
cmake --install "$build" --prefix "$work/Zanfo" >/dev/null
for file in bin/zanfo bundle.json Legal share/icons/hicolor/scalable/apps/zanfo.svg share/applications/zanfo.desktop \
  share/man/man1/zanfo.1 share/metainfo/com.tandrel.zanfo.metainfo.xml; do
  [ -f "$work/Zanfo/$file" ] || { echo "install-test: $file is missing from the program folder" >&2; exit 1; }
done
grep -q '^Exec=zanfo$' "$work/Zanfo/share/applications/zanfo.desktop"
grep -q '^Icon=zanfo$' "$work/Zanfo/share/applications/zanfo.desktop"
# Copied elsewhere, the folder still runs and reads its own bundle.json.
cp -a "$work/Zanfo" "$work/Elsewhere"
sed -i 's/"displayName": "[^"]*"/"displayName": "Zanfo Copy"/' "$work/Elsewhere/bundle.json"
version=$("$work/Elsewhere/bin/zanfo" --version)
case "$version" in
  "Zanfo Copy "*) echo "install-test: $version" ;;
  *) echo "install-test: the copied program says '$version'" >&2; exit 1 ;;
esac
