#!/bin/sh
# The manual page renders without a warning (the check lintian makes), and it and `zanfo --help` name
# the same commands and options.
# Usage: manual-test.sh ZANFO_BINARY MANUAL_PAGE
set -eu
zanfo=$1 page=$2
work=$(mktemp -d /tmp/zanfo-manual-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/warnings"
if [ -s "$work/warnings" ]; then
  echo "manual-test: man -l warns about $page:" >&2
  cat "$work/warnings" >&2
  exit 1
fi

# Options: a "-" or "--" word that starts the text or follows a space, "[", "|" or "(". Commands: the
# word after "zanfo" at the start of a synopsis line.
options() {
  grep -oE -- '(^|[][ |(])--?[a-z][a-z-]*' | sed -E 's/^[][ |(]//' | sort -u
}
commands() {
  sed -nE 's/^ *(Usage: )?zanfo +([a-z][a-z-]*).*/\2/p' | sort -u
}
"$zanfo" --help >"$work/help"
LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -b >"$work/page"
options <"$work/help" >"$work/help-options"
options <"$work/page" >"$work/page-options"
commands <"$work/help" >"$work/help-commands"
sed -n '/^SYNOPSIS/,/^[A-Z]/p' "$work/page" | commands >"$work/page-commands"

status=0
for what in options commands; do
  if ! diff -u "$work/help-$what" "$work/page-$what" >"$work/diff"; then
    echo "manual-test: zanfo --help (-) and the manual page (+) do not name the same $what:" >&2
    cat "$work/diff" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "manual-test: $(wc -l <"$work/help-options") options and $(wc -l <"$work/help-commands") command agree"
exit "$status"
