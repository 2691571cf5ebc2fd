#!/bin/sh
# A soak of the real tray program on a private X server (tests/support/with-desktop.sh): N requests in
# a row over a few pages shown in turn as the screen's background, each one shortcut, drag, result,
# Esc. With a fixed-seed pseudo-random draw, one request in ten gets Esc while the text is being read
# (after the mouse-up, before the result) and one in ten the shortcut again at that time.
#
# A request ends in a result window, or without one: a cancel (after an Esc), or a toast that said
# why (no text, a pair that cannot be translated). It is stuck when it does neither within the time
# out, or when the program then leaves a window of the request on screen or ignores the next shortcut.
# Prints the program's resident memory every 100 requests (every N/3 for fewer than 200) and at the
# end the counts, and the growth of memory from the first print to the last. Exits 1 when a request
# was stuck, the program died, or memory grew by more than 10 %; 2, after the counts so far, when
# stopped by a signal.
#
# Usage: sh bench/bench_soak.sh [BUILD_DIR] [N]   (N defaults to 1000; SOAK_VERBOSE=1 prints every request)
set -eu

if [ "${1:-}" = --inside ]; then
  shift
  zanfo=$1 requests=$2 every=$3
  shift 3
  pages=$(printf '%s\n' "$@")
  page_count=$#

  timeout_ms=20000  # each wait: for the selection, for the end of the request, for a window to close
  quiet_ms=1500     # no window of the program for this long: the request has ended
  seed=20240611

  ms() { echo $(($(date +%s%N) / 1000000)); }
  random() {  # sets r to a number from 0 to $1 - 1, from a linear congruential sequence with a fixed seed
    seed=$(((seed * 1103515245 + 12345) % 2147483648))
    r=$(((seed / 65536) % $1))
  }
  pause_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }
  alive() { [ -r "/proc/$pid/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status"; }
  rss_mb() { awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$pid/status"; }
  # The program's visible windows, as letters: S the selection overlay, R a result, T a toast, O any
  # other (settings, a download window, a message box).
  state() {
    letters=""
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      case $(xdotool getwindowname "$w" 2>/dev/null) in
        "Zanfo selection") letters="${letters}S" ;;
        "Zanfo result") letters="${letters}R" ;;
        "Zanfo toast") letters="${letters}T" ;;
        *) letters="${letters}O" ;;
      esac
    done
    echo "$letters"
  }
  titles() {
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      printf ' "%s"' "$(xdotool getwindowname "$w" 2>/dev/null)"
    done
  }
  # Waits until the program's windows match the case pattern $1; fails after the time out.
  wait_state() {
    deadline=$(($(ms) + timeout_ms))
    while alive; do
      case $(state) in $1) return 0 ;; esac
      [ "$(ms)" -ge "$deadline" ] && return 1
      sleep 0.1
    done
    return 1
  }

  results=0 cancels=0 untranslated=0 stuck=0 crashed=0 stuck_in_row=0
  esc_sent=0 esc_result=0 esc_cancel=0 again_sent=0 again_ignored=0 again_selection=0
  first_rss="" last_rss="" first_at=0

  report_stuck() {  # STEP
    stuck=$((stuck + 1)) stuck_in_row=$((stuck_in_row + 1))
    echo "request $i ($page_name): stuck $1; windows on screen:$(titles)"
    if [ -s "$log" ]; then tail -n 5 "$log" | sed 's/^/  zanfo: /'; fi
    # Whatever is left on screen is closed before the next request.
    xdotool key Escape
    sleep 1
  }

  summary() {
    growth=$(awk -v a="${first_rss:-0}" -v b="${last_rss:-0}" 'BEGIN { printf "%.1f", (a > 0 && b > 0 ? (b - a) * 100 / a : 0) }')
    elapsed=$((($(ms) - start) / 1000))
    echo "requests $i, results $results, cancels $cancels, ended without result $untranslated, stuck $stuck, crashes $crashed"
    echo "Esc while reading: $esc_sent, then a result $esc_result, cancelled $esc_cancel"
    echo "shortcut again while reading: $again_sent, ignored $again_ignored, opened a selection $again_selection"
    echo "memory after $first_at requests ${first_rss:-?} MB, after $i requests ${last_rss:-?} MB: growth $growth %"
    echo "time $elapsed s, $(awk -v t="$elapsed" -v n="$i" 'BEGIN { printf "%.2f", (n > 0 ? t / n : 0) }') s a request"
  }
  # A soak stopped from outside still reports what it saw.
  stopped() {
    echo "the soak was stopped during request $i"
    last_rss=$(rss_mb 2>/dev/null || true)
    summary
    kill "$pid" 2>/dev/null || true
    exit 2
  }

  log=${TMPDIR:-/tmp}/zanfo-soak.log
  "$zanfo" >"$log" 2>&1 &
  pid=$!
  settings="^(Zanfo Settings|Réglages Zanfo)$"
  until xdotool search --onlyvisible --name "$settings" >/dev/null 2>&1; do sleep 0.1; done
  sh "$(dirname "$0")/../tests/support/close-window.sh" "$settings"

  start=$(ms)
  trap stopped INT TERM
  shown_page=""
  i=0
  while [ "$i" -lt "$requests" ]; do
    i=$((i + 1))
    if ! alive; then crashed=1; break; fi
    page=$(printf '%s\n' "$pages" | sed -n "$(((i - 1) % page_count + 1))p")
    page_name=$(basename "$page" .png)
    if [ "$page" != "$shown_page" ]; then
      # The page is the root window's background, pixel for pixel from the top-left corner.
      display -window root "$page" 2>/dev/null || true  # it sets the background, then exits 1
      shown_page=$page
      w=$(identify -format %w "$page") h=$(identify -format %h "$page")
      x0=$((w / 20)) y0=$((h / 20)) x1=$((w * 9 / 10)) y1=$((h * 9 / 10))
    fi
    random 10
    draw=$r
    random 1500
    delay=$r

    request_start=$(ms)
    xdotool key ctrl+alt+t
    if ! wait_state "*S*"; then
      alive || { crashed=1; break; }
      report_stuck "after the shortcut: no selection opened"
      [ "$stuck_in_row" -ge 3 ] && { echo "three stuck requests in a row: the soak stops"; break; }
      continue
    fi
    xdotool mousemove $x0 $y0 mousedown 1 mousemove $(((x0 + x1) / 2)) $(((y0 + y1) / 2)) \
      mousemove $x1 $y1 mouseup 1

    # While the text is read: Esc, or the shortcut again, unless the result is already there.
    action=""
    if [ "$draw" -le 1 ]; then
      pause_ms "$delay"
      case $(state) in
        *R*) ;;
        *)
          if [ "$draw" -eq 0 ]; then
            action=esc esc_sent=$((esc_sent + 1))
            xdotool key Escape
          else
            action=again again_sent=$((again_sent + 1))
            xdotool key ctrl+alt+t
          fi
          ;;
      esac
    fi

    # Until a result shows, or no window of the request has been left for a while.
    outcome="" reopened=0 quiet_since=""
    deadline=$(($(ms) + timeout_ms))
    while alive; do
      now_state=$(state)
      now=$(ms)
      case $now_state in
        *R*) outcome=result; break ;;
        *S*)
          # The shortcut again opened a new selection: it is cancelled at once.
          reopened=1
          xdotool key Escape
          sleep 0.2
          quiet_since=""
          ;;
        "")
          [ -z "$quiet_since" ] && quiet_since=$now
          if [ $((now - quiet_since)) -ge "$quiet_ms" ]; then outcome=none; break; fi
          ;;
        *) quiet_since="" ;;
      esac
      [ "$now" -ge "$deadline" ] && break
      sleep 0.1
    done
    alive || { crashed=1; break; }
    if [ "$action" = again ]; then
      if [ "$reopened" -eq 1 ]; then again_selection=$((again_selection + 1)); else again_ignored=$((again_ignored + 1)); fi
    fi
    case $outcome in
      result)
        results=$((results + 1))
        [ "$action" = esc ] && esc_result=$((esc_result + 1))
        xdotool key Escape
        if ! wait_state "" && alive; then
          report_stuck "the result window did not close on Esc"
        else
          stuck_in_row=0
        fi
        ;;
      none)
        stuck_in_row=0
        if [ "$action" = esc ] || [ "$reopened" -eq 1 ]; then
          cancels=$((cancels + 1))
          [ "$action" = esc ] && esc_cancel=$((esc_cancel + 1))
        else
          untranslated=$((untranslated + 1))
        fi
        ;;
      *)
        report_stuck "after the mouse-up: neither a result nor the end of the request in $((timeout_ms / 1000)) s (windows: $(state))"
        ;;
    esac
    alive || { crashed=1; break; }
    if [ -n "${SOAK_VERBOSE:-}" ]; then
      echo "request $i ($page_name): ${outcome:-stuck}${action:+ after $action at $delay ms}, $(($(ms) - request_start)) ms"
    fi
    [ "$stuck_in_row" -ge 3 ] && { echo "three stuck requests in a row: the soak stops"; break; }

    if [ $((i % every)) -eq 0 ] || [ "$i" -eq "$requests" ]; then
      last_rss=$(rss_mb)
      if [ -z "$first_rss" ]; then first_rss=$last_rss first_at=$i; fi
      printf 'after %5d requests: %4d MB resident, %5d s\n' "$i" "$last_rss" $((($(ms) - start) / 1000))
    fi
  done

  # The program must still take the shortcut after the last request.
  if [ "$crashed" -eq 0 ] && alive; then
    xdotool key ctrl+alt+t
    if wait_state "*S*"; then
      xdotool key Escape
      wait_state "" || true
    else
      page_name="the closing check"
      report_stuck "after the last request: the shortcut opened no selection"
    fi
  fi
  alive || crashed=1
  if [ "$crashed" -eq 1 ]; then
    wait "$pid" 2>/dev/null && code=0 || code=$?
    echo "the program died during request $i (exit status $code)"
    if [ -s "$log" ]; then tail -n 10 "$log" | sed 's/^/  zanfo: /'; fi
  else
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi

  summary
  if [ "$stuck" -gt 0 ] || [ "$crashed" -eq 1 ] || awk -v g="$growth" 'BEGIN { exit !(g > 10) }'; then
    exit 1
  fi
  exit 0
fi

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
requests=${2:-1000}
every=100
if [ "$requests" -lt 200 ]; then every=$((requests / 3)); fi
if [ "$every" -lt 1 ]; then every=1; fi
set -- "$here/data/sample-en.png"
fixtures=$(cd "$here/../shared/fixtures/public" 2>/dev/null && pwd || true)
if [ -n "$fixtures" ]; then
  for page in "$fixtures"/*@1x.png; do
    if [ -f "$page" ]; then set -- "$@" "$page"; fi
  done
fi
echo "soak: $requests requests over $# pages"
exec sh "$here/tests/support/with-desktop.sh" --no-tray --size 1920x1080 \
  sh "$here/bench/bench_soak.sh" --inside "$build/bin/zanfo" "$requests" "$every" "$@"
