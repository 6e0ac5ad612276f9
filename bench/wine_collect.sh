#!/usr/bin/env bash
# The Windows collect command under Wine beside the Linux one: a 100-page run with seller
# details against the demo site on loopback, each timed on its own (wall clock), with the
# two exports compared byte for byte. Prints both times and their ratio.
# Needs scripts/build.sh release and scripts/build-windows.sh to have run.
#
# Usage: bench/wine_collect.sh [PAGES]   (default 100)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
pages=${1:-100}
linux=$root/build/release/src/app/ovrindle-collect
exe=${OVRINDLE_WINDOWS_BUILD:-$root/build/windows}/ovrindle-collect.exe
site=$root/build/release/tools/demo-site/ovrindle-demo-site
for f in "$linux" "$exe" "$site"; do
  [ -e "$f" ] || { echo "wine_collect: $f is missing (build it first)" >&2; exit 1; }
done

source scripts/wine-env.sh
# shellcheck source=scripts/demo-site.sh
source scripts/demo-site.sh
work=$(mktemp -d)
trap 'stop_demo_site; rm -rf "$work"' EXIT
start_demo_site "$site" "$work"

# Wine's own start-up is paid once before timing: its server stays up (wine-env.sh).
"$OVRINDLE_WINE" "$exe" --help >/dev/null

run() {  # name, program...
  local name=$1 start end
  shift
  start=$(date +%s.%N)
  "$@" --pid 42 --pages "$pages" --with-seller --affiliate-host "$demo_site_address" \
    --output "$work/$name.csv" 2>/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
linux_s=$(run linux "$linux")
wine_s=$(run wine "$OVRINDLE_WINE" "$exe")
cmp -s "$work/linux.csv" "$work/wine.csv" || { echo "wine_collect: the exports differ" >&2; exit 1; }
rows=$(grep -c $'\r$' "$work/linux.csv")
printf '%d pages with seller details, %d rows, same bytes from both\n' "$pages" "$rows"
awk -v l="$linux_s" -v w="$wine_s" \
  'BEGIN { printf "Linux  %8.2f s\nWine   %8.2f s\nratio  %8.2f\n", l, w, w / l }'
