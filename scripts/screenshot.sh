#!/usr/bin/env bash
# Starts the window program on a virtual X server (Xvfb), waits for its window and saves a
# PNG of it.
#
# Usage: scripts/screenshot.sh [OUTPUT.png] [--state STATE] [-- KEYS...]
#   OUTPUT.png  where to save the picture (default build/screenshot.png)
#   STATE       a prepared state, against the demo site (started on a free loopback port,
#               the program's settings pointed at it):
#                 running  a 10-page run with seller details under way, its progress over
#                          the table (the site answers after 150 ms)
#                 menu     a finished run, the result table's right-click menu open
#                 picture  a finished run, the pointer over a picture cell, its picture shown
#   KEYS        optional xdotool commands run before the picture is taken; the word WINDOW
#               stands for the window's id. Types a PID and presses Start, for instance:
#               -- mousemove --window WINDOW 100 296 click 1 key 1 2 3 4 5 6 7 8 Return
#               (xdotool's "type" and "key" take every word after them, so put them last)
# OVRINDLE_SCREENSHOT_WAIT: seconds to wait after the keys before the picture (default 2).
# The program is build/release/src/app/ovrindle unless OVRINDLE_PROGRAM names another; the
# settings (OVRINDLE_* variables) pass through from the environment. A Windows program
# (OVRINDLE_PROGRAM=build/windows/ovrindle.exe) runs under Wine, with a Chinese font.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/screenshot.png
state=
if [ $# -gt 0 ] && [ "$1" != "--" ] && [ "$1" != "--state" ]; then out=$1; shift; fi
if [ "${1:-}" = "--state" ]; then state=${2:?--state needs a name}; shift 2; fi
case "$state" in
  ''|running|menu|picture) ;;
  *) echo "screenshot: unknown state '$state' (running, menu or picture)" >&2; exit 2 ;;
esac
[ "${1:-}" = "--" ] && shift
program=${OVRINDLE_PROGRAM:-build/release/src/app/ovrindle}
title='Ovrindle V1.1(修正版)'

for tool in Xvfb xwininfo import; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "screenshot: $program is not built (scripts/build.sh release)" >&2; exit 1; }
site=${OVRINDLE_DEMO_SITE:-build/release/tools/demo-site/ovrindle-demo-site}
if [ -n "$state" ] && [ ! -x "$site" ]; then
  echo "screenshot: $site is not built (scripts/build.sh release)" >&2; exit 1
fi
if { [ $# -gt 0 ] || [ -n "$state" ]; } && ! command -v xdotool >/dev/null; then
  echo "screenshot: xdotool is missing (run scripts/setup.sh)" >&2; exit 1
fi

# A free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "${program_log:-}"
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
xwininfo -root >/dev/null 2>&1 || { echo "screenshot: Xvfb did not start on $DISPLAY" >&2; exit 1; }

if [ -n "$state" ]; then
  # The demo site, its address read from its first line; the program is pointed at it.
  delay=0
  [ "$state" = running ] && delay=150
  site_log=$(mktemp)
  "$site" --delay-ms "$delay" >"$site_log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^listening on ' "$site_log" && break; sleep 0.1; done
  address=$(sed -n 's/^listening on //p' "$site_log")
  rm -f "$site_log"
  [ -n "$address" ] || { echo "screenshot: the demo site did not start" >&2; exit 1; }
  export OVRINDLE_AFFILIATE_HOST=$address
  # A settings folder of its own: the user's remembered options and folders stay out.
  export XDG_CONFIG_HOME=$(mktemp -d)
  # And a product library of its own: the run it leaves cut short is offered to no one.
  library_dir=$(mktemp -d)
  export OVRINDLE_LIBRARY=$library_dir/library.sqlite
  [[ $program == *.exe ]] && OVRINDLE_LIBRARY="Z:$library_dir/library.sqlite"
fi

if [[ $program == *.exe ]]; then
  source scripts/wine-env.sh
fi

# Starts the program; its output goes to a file of its own, shown when its window fails to
# come.
program_log=$(mktemp)
start_program() {
  if [[ $program == *.exe ]]; then
    # Wine's desktop process belongs to the display it was started on: a Wine server still
    # up from programs run without this display (tests, the collect command) is ended
    # first, and waited for, so that the program does not reach a server on its way out.
    if [ -n "$wineserver" ]; then
      "$wineserver" -k 2>/dev/null || true
      "$wineserver" -w 2>/dev/null || true
    fi
    "$OVRINDLE_WINE" "$program" >"$program_log" 2>&1 &
  else
    QT_QPA_PLATFORM=xcb "$program" >"$program_log" 2>&1 &
  fi
  pids=("$!" "${pids[@]}")
}
# Waits for the window and sets $window to its id; fails after the given tenths of a
# second, or when the program ends.
wait_window() {
  window=
  for _ in $(seq "$1"); do
    # The match is on the title's ASCII start: under Wine the Chinese part may reach the X
    # window names in another encoding.
    window=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"${title%%(*}" 'index($0, t) && !w { w = $1 } END { print w }' || true)
    [ -n "$window" ] && return 0
    kill -0 "${pids[0]}" 2>/dev/null || { echo "screenshot: the program exited" >&2; return 1; }
    sleep 0.1
  done
  echo "screenshot: no window titled $title appeared in $(($1 / 10)) s" >&2
  return 1
}
# What there was to see when the window did not come: the program's output, the windows on
# the display and the program's processes.
show_state() {
  echo "-- the program's output:" >&2
  tail -n 30 "$program_log" >&2 || true
  echo "-- the windows on $DISPLAY:" >&2
  xwininfo -root -tree 2>/dev/null | grep '"' | head -n 20 >&2 || true
  echo "-- the processes:" >&2
  ps -eo pid,stat,etime,args | grep -i -e wine -e '\.exe' -e "$(basename "$program")" | grep -v grep | head -n 20 >&2 || true
}

start_program
if [[ $program == *.exe ]]; then
  # Wine may first bring up its own services and desktop process for the display, which
  # takes seconds on a busy machine. Once in a while its start stalls altogether: that start
  # is shown, ended, and made once more.
  if ! wait_window 600; then
    show_state
    kill "${pids[0]}" 2>/dev/null || true
    wait "${pids[0]}" 2>/dev/null || true
    echo "screenshot: starting the program again" >&2
    start_program
    wait_window 600 || { show_state; exit 1; }
  fi
else
  wait_window 150 || { show_state; exit 1; }
fi
sleep 1  # let it paint

# Fills in a PID and the pages, ticks the seller box when asked, and presses Start.
start_run() {
  local pages=$1 seller=$2
  xdotool windowfocus --sync "$window"
  xdotool mousemove --window "$window" 100 296 click 1 type 26417937
  xdotool mousemove --window "$window" 90 265 click --repeat 3 1 type "$pages"
  [ "$seller" = yes ] && xdotool mousemove --window "$window" 142 264 click 1
  xdotool mousemove --window "$window" 119 338 click 1
}
# Waits for the run's total box and closes it.
close_total_box() {
  local box=
  for _ in $(seq 300); do
    box=$(xdotool search --onlyvisible --name '^Ovrindle$' 2>/dev/null | head -1 || true)
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || { echo "screenshot: the run did not end" >&2; exit 1; }
  xdotool windowfocus --sync "$box" key Return
  sleep 0.5
  xdotool windowfocus --sync "$window"
}
case "$state" in
  running)
    start_run 10 yes
    sleep "${OVRINDLE_SCREENSHOT_WAIT:-8}"
    ;;
  menu)
    start_run 1 no
    close_total_box
    xdotool mousemove --window "$window" 420 110 click 3
    sleep "${OVRINDLE_SCREENSHOT_WAIT:-1}"
    ;;
  picture)
    start_run 1 no
    close_total_box
    xdotool mousemove --window "$window" 590 80 sleep 0.3 mousemove --window "$window" 592 82
    sleep "${OVRINDLE_SCREENSHOT_WAIT:-3}"
    ;;
esac

if [ $# -gt 0 ]; then
  args=()
  for arg in "$@"; do args+=("${arg//WINDOW/$window}"); done
  xdotool windowfocus --sync "$window"
  xdotool "${args[@]}"
  sleep "${OVRINDLE_SCREENSHOT_WAIT:-2}"
fi

mkdir -p "$(dirname "$out")"
import -window root -crop "$(xwininfo -id "$window" | awk '
  /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
  /Width:/ { w = $2 } /Height:/ { h = $2 }
  END { printf "%dx%d+%d+%d", w, h, x, y }')" "$out"
echo "screenshot: $out"
