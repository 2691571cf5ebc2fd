#!/bin/sh
# Peak resident memory and time of `zanfo translate --scale 2` on a 5K (5120 × 2880) and an 8K
# (7680 × 4320) capture, the text read, grouped, translated offline and repainted. The captures are
# fixture pages laid side by side (ImageMagick), about as full of text as a busy screen.
#
# Usage: bench/bench_memory.sh [BUILD_DIR] [RUNS]
# Prints each run (peak MB, seconds) and the largest peak of each size.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-3}
pages=$(cd "$here/../shared/fixtures/public" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

p() { echo "$pages/$1@2x.png"; }
convert \( "$(p article_two_col_fr)" "$(p buttons_gradient_de)" +append \) \
        \( "$(p preferences_en)" "$(p dark_context_menu_es)" +append \) \
        -background white -append -gravity northwest -extent 5120x2880 +repage "$work/5k.png"
convert \( "$work/5k.png" \( "$(p texture_caption_it)" "$(p buttons_gradient_de)" -append \) +append \) \
        \( "$(p article_two_col_fr)" "$(p preferences_en)" "$(p article_two_col_fr)" +append \) \
        -background white -append -gravity northwest -extent 7680x4320 +repage "$work/8k.png"

for size in 5k 8k; do
  most=0
  for i in $(seq "$runs"); do
    /usr/bin/time -f "%M %e" -o "$work/time" \
      "$build/bin/zanfo" translate "$work/$size.png" -o "$work/out.png" --scale 2 --target es 2>/dev/null
    set -- $(cat "$work/time")
    mb=$(( $1 / 1024 ))
    echo "$size run $i: peak $mb MB, $2 s"
    [ "$mb" -gt "$most" ] && most=$mb
  done
  echo "$size: peak $most MB"
done
