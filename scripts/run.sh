#!/usr/bin/env bash
# The program's main job: builds everything, starts the demo affiliate site on a free
# loopback port and opens the window with its settings pointing there. The site stops
# when the window closes.
#
# Without a display (no DISPLAY or WAYLAND_DISPLAY), the window runs on a virtual screen
# instead: it collects a page from the demo site and leaves a picture of itself in
# build/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release

site=build/release/tools/demo-site/ovrindle-demo-site
program=build/release/src/app/ovrindle
for built in "$site" "$program"; do
  [ -x "$built" ] || { echo "run: $built was not built" >&2; exit 1; }
done

# shellcheck source=scripts/demo-site.sh
source scripts/demo-site.sh
work=$(mktemp -d)
cleanup() {
  stop_demo_site
  rm -rf "$work"
}
trap cleanup EXIT

start_demo_site "$site" "$work" || exit 1
address=$demo_site_address
echo "run: demo affiliate site at http://$address/" >&2
export OVRINDLE_AFFILIATE_HOST=$address

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$program"
else
  echo "run: no display; running the window on a virtual screen" >&2
  # Types a PID into the window and presses Start; the picture shows the collected rows.
  OVRINDLE_PROGRAM=$program OVRINDLE_SCREENSHOT_WAIT=${OVRINDLE_SCREENSHOT_WAIT:-4} \
    scripts/screenshot.sh build/screenshot.png -- \
    mousemove --window WINDOW 100 296 click 1 key 1 2 3 4 5 6 7 8 Return
fi
