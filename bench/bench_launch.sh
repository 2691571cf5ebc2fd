#!/bin/sh
# Time from starting the tray program to its settings window on screen, on a private X server with a
# window manager and a tray host (tests/support/with-desktop.sh). Prints each run and the median.
#
# Usage: bench/bench_launch.sh [BUILD_DIR] [RUNS]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-7}
exec sh "$here/tests/support/with-desktop.sh" sh -c '
  zanfo=$1; runs=$2; times=""
  for i in $(seq "$runs"); do
    rm -rf "$XDG_CONFIG_HOME/zanfo"
    start=$(date +%s%N)
    "$zanfo" & pid=$!
    # (xdotool --sync polls only twice a second: poll here instead)
    until xdotool search --onlyvisible --name "^(Zanfo Settings|Réglages Zanfo)$" >/dev/null 2>&1; do :; done
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    echo "launch $i: $ms ms"
    times="$times $ms"
    kill $pid; wait $pid 2>/dev/null || true
  done
  echo $times | tr " " "\n" | sort -n | awk "{ a[NR] = \$1 } END { print \"median: \" a[int((NR + 1) / 2)] \" ms over \" NR \" runs\" }"
' sh "$build/bin/zanfo" "$runs"
