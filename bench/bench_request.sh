#!/bin/sh
# A request on screen with the real tray program, on a private X server (tests/support/with-desktop.sh):
# for a picture shown on screen, the time from the shortcut to the overlay and from the mouse-up to
# the result window, both for the first request after the program started (cold) and as the median of
# the requests after it (warm); the median time of each stage of the warm requests (read, group,
# translate, and measure, which runs beside translate, then draw), which the program writes to the
# file ZANFO_STAGE_TIMES names; in the same run, the whole `zanfo translate` of the same area; and the
# program's peak resident memory.
#
# Then the same request on a Wayland desktop (KWin and its portals, tests/support/with-wayland.sh),
# where the screens come through the Screenshot portal and the shortcut through the shortcut portal.
#
# Usage: bench/bench_request.sh [--x11-only] [--settle SECONDS] [BUILD_DIR] [RUNS]
# --settle: the first request comes that many seconds after the start instead of right after it, as when
# a user starts the program and then goes to what they want translated (the warm-up has run by then).
# Runs, English to French: the sample screenshot, a 300 × 150 dialog message and a 1000 × 700 settings
# window (cut from the preferences fixture and widened to that size with its own background), and the
# preferences fixture whole, each at ratio 1 and 2; then two 4K screens at ratio 2; on Wayland the
# sample and the fixture at scale 1 and 2 on a 1280x720 output.
set -eu
x11_only= settle=0
while [ $# -gt 0 ]; do
  case $1 in
    --x11-only) x11_only=1; shift ;;
    --settle) settle=$2; shift 2 ;;
    *) break ;;
  esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-7}
fixtures=$(cd "$here/../shared/fixtures/public" 2>/dev/null && pwd || true)
work=$(mktemp -d /tmp/zanfo-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

one() {  # NAME PICTURE RATIO SIZE [LAYOUT [AREA]]: AREA is "X0 Y0 X1 Y1" in device pixels
  name=$1 picture=$2 ratio=$3 size=$4 layout=${5:-} area=${6:-}
  dpi=$((96 * ratio))
  sh "$here/tests/support/with-desktop.sh" --no-tray --size "$size" --dpi "$dpi" sh -c '
    set -eu
    zanfo=$1 picture=$2 ratio=$3 runs=$4 name=$5 layout=$6 area=$7 settle=$8 close_window=$9
    if [ "$layout" = two4k ]; then
      xrandr --setmonitor "*A" 3840/1016x2160/571+0+0 none >/dev/null
      xrandr --setmonitor B 3840/1016x2160/571+3840+0 screen >/dev/null
    fi
    ms() { echo $(( $(date +%s%N) / 1000000 )); }
    shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
    # Each look starts a process: a short pause between looks leaves the cores to the program (looking
    # without a pause kept one of two cores busy, and the program'"'"'s idle-priority loading starved).
    wait_for() { until shown "$1"; do sleep 0.005; done; }
    wait_gone() { while shown "$1"; do sleep 0.005; done; }
    # The picture is the root window'"'"'s background, pixel for pixel from the top-left corner.
    display -window root "$picture" || true  # it sets the background, then exits 1
    w=$(identify -format %w "$picture"); h=$(identify -format %h "$picture")
    if [ -n "$area" ]; then
      set -- $area; x0=$1; y0=$2; x1=$3; y1=$4
    else  # an area of the picture in device pixels, well inside it
      x0=$((w / 20)); y0=$((h / 20)); x1=$((w * 9 / 10)); y1=$((h * 9 / 10))
    fi
    stages=$(mktemp /tmp/zanfo-stages-XXXXXX)
    ZANFO_STAGE_TIMES=$stages "$zanfo" & pid=$!
    wait_for "^(Zanfo Settings|Réglages Zanfo)$"
    sh "$close_window" "^(Zanfo Settings|Réglages Zanfo)$"
    request() {
      t0=$(ms); xdotool key ctrl+alt+t; wait_for "^Zanfo selection$"; t1=$(ms)
      xdotool mousemove $x0 $y0 mousedown 1 mousemove $(( (x0 + x1) / 2 )) $(( (y0 + y1) / 2 )) mousemove $x1 $y1 mouseup 1
      t2=$(ms); wait_for "^Zanfo result$"; t3=$(ms)
      xdotool key Escape; wait_gone "^Zanfo result$"
      echo "$((t1 - t0)) $((t3 - t2))"
    }
    sleep "$settle"
    set -- $(request); cold_overlay=$1 cold_result=$2  # right after the start, or after --settle
    overlay="" result=""
    for i in $(seq "$runs"); do
      set -- $(request); overlay="$overlay $1"; result="$result $2"
    done
    median() { echo $* | tr " " "\n" | sort -n | awk "{ a[NR] = \$1 } END { print a[int((NR + 1) / 2)] }"; }
    # A stage'"'"'s time in whole ms on each line of the stage times (the sum when several stages are named).
    stage_ms() {
      awk -v keys="$*" "{ t = 0; for (i = 1; i <= NF; ++i) { split(\$i, kv, \"=\"); if (index(\" \" keys \" \", \" \" kv[1] \" \")) t += kv[2] } printf \"%d\\n\", t }"
    }
    # The median over the warm requests (every line but the first), and the first request'"'"'s.
    stage() { tail -n +2 "$stages" | stage_ms "$@" | sort -n | awk "{ a[NR] = \$1 } END { print (NR ? a[int((NR + 1) / 2)] : \"-\") }"; }
    first() { head -n 1 "$stages" | stage_ms "$@"; }
    hwm=$(awk "/VmHWM/ { print int(\$2 / 1024) }" /proc/$pid/status)
    kill $pid; wait $pid 2>/dev/null || true
    cut=$(mktemp /tmp/zanfo-cut-XXXXXX.png)
    convert "$picture" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$cut"
    t0=$(ms); "$zanfo" translate "$cut" -o "$cut.out.png" --scale "$ratio" --target fr --engine apple 2>/dev/null || true; t1=$(ms)
    rm -f "$cut" "$cut.out.png"
    printf "%-30s ratio %s  %4sx%-4s  shortcut→overlay %4s ms (first %4s)  mouse-up→result %5s ms (first %5s)  zanfo translate %5s ms  peak %4s MB\n" \
      "$name" "$ratio" "$(( (x1 - x0) / ratio ))" "$(( (y1 - y0) / ratio ))" "$(median $overlay)" "$cold_overlay" \
      "$(median $result)" "$cold_result" "$((t1 - t0))" "$hwm"
    if [ -s "$stages" ]; then
      printf "%-30s stages (ms): read %4s  group %3s  translate %4s  measure %4s  draw %4s   first request: read %4s  translate %4s  measure %4s  draw %4s\n" \
        "" "$(stage recognize)" "$(stage group)" "$(stage translate)" "$(stage prepare)" "$(stage render draw)" \
        "$(first recognize)" "$(first translate)" "$(first prepare)" "$(first render draw)"
    fi
    rm -f "$stages"
  ' sh "$build/bin/zanfo" "$picture" "$ratio" "$runs" "$name" "$layout" "$area" "$settle" \
    "$here/tests/support/close-window.sh"
}

one sample-en "$here/data/sample-en.png" 1 1920x1080
if [ -n "$fixtures" ]; then
  for ratio in 1 2; do
    page="$fixtures/preferences_en@${ratio}x.png"
    # The settings window widened to 1000 × 700 with the background it stands on.
    settings="$work/settings@${ratio}x.png"
    convert "$page" -background "rgb(220,221,226)" -gravity center -extent "$((1040 * ratio))x$((740 * ratio))" "$settings"
    size=$((1920 * ratio))x$((1080 * ratio))
    r=$ratio
    one "dialog message 300x150" "$page" "$ratio" "$size" "" "$((362 * r)) $((218 * r)) $((662 * r)) $((368 * r))"
    one "settings window 1000x700" "$settings" "$ratio" "$size" "" "$((20 * r)) $((20 * r)) $((1020 * r)) $((720 * r))"
    one "preferences_en@${ratio}x" "$page" "$ratio" "$size"
  done
  one "two 4K screens, preferences@2x" "$fixtures/preferences_en@2x.png" 2 7680x2160 two4k
fi
[ -n "$x11_only" ] && exit 0

# On Wayland: the picture full-screen (show_picture), keys and pointer through KWin's fake input, and
# the program's windows found by title through KWin's window search.
wayland() {  # NAME PICTURE SCALE
  name=$1 picture=$2 scale=$3
  sh "$here/tests/support/with-wayland.sh" --fake-input "$build/bin/zanfo_fake_input" --outputs 1 --scale "$scale" sh -c '
    set -eu
    zanfo=$1 picture=$2 scale=$3 runs=$4 name=$5 show=$6
    input=$ZANFO_TEST_FAKEINPUT
    ms() { echo $(( $(date +%s%N) / 1000000 )); }
    shown() {
      gdbus call --session -d org.kde.KWin -o /WindowsRunner -m org.kde.krunner1.Match "$1" 2>/dev/null | grep -q "'"'"'$1'"'"'"
    }
    # Each look starts a process: a short pause between looks leaves the cores to the program.
    wait_for() { until shown "$1"; do sleep 0.01; done; }
    wait_gone() { while shown "$1"; do sleep 0.01; done; }
    "$show" "$picture" & shower=$!
    "$zanfo" & pid=$!
    wait_for "Zanfo Settings"
    "$input" keydown:56 key:62 keyup:56
    wait_gone "Zanfo Settings"
    w=$(identify -format %w "$picture"); h=$(identify -format %h "$picture")
    # An area of the picture in logical pixels, well inside it.
    x0=$((w / 20 / scale)); y0=$((h / 20 / scale)); x1=$((w * 9 / 10 / scale)); y1=$((h * 9 / 10 / scale))
    request() {
      t0=$(ms); "$input" keydown:29 keydown:56 key:20 keyup:56 keyup:29; wait_for "Zanfo selection"; t1=$(ms)
      "$input" move:$x0,$y0 down move:$(( (x0 + x1) / 2 )),$(( (y0 + y1) / 2 )) move:$x1,$y1 up
      t2=$(ms); wait_for "Zanfo result"; t3=$(ms)
      "$input" key:1; wait_gone "Zanfo result"
      echo "$((t1 - t0)) $((t3 - t2))"
    }
    request >/dev/null  # warms the recogniser, fonts, engines and the portals
    overlay="" result=""
    for i in $(seq "$runs"); do
      set -- $(request); overlay="$overlay $1"; result="$result $2"
    done
    median() { echo $* | tr " " "\n" | sort -n | awk "{ a[NR] = \$1 } END { print a[int((NR + 1) / 2)] }"; }
    hwm=$(awk "/VmHWM/ { print int(\$2 / 1024) }" /proc/$pid/status)
    kill $pid $shower; wait $pid 2>/dev/null || true
    printf "%-28s scale %s  shortcut→overlay %4s ms  mouse-up→result %5s ms  (Wayland)  peak %4s MB\n" \
      "$name" "$scale" "$(median $overlay)" "$(median $result)" "$hwm"
  ' sh "$build/bin/zanfo" "$picture" "$scale" "$runs" "$name" "$build/bin/show_picture"
}

wayland sample-en "$here/data/sample-en.png" 1
if [ -n "$fixtures" ]; then
  wayland preferences_en@1x "$fixtures/preferences_en@1x.png" 1
  wayland preferences_en@2x "$fixtures/preferences_en@2x.png" 2
fi
