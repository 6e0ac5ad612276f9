#!/usr/bin/env bash
# What keeping a run in the product library costs the collect command: the same run with
# the library (a fresh library file each time) and with --no-library, taken in turns
# against one demo site, N times each, the order swapped every round so that a slow spell
# of a shared machine falls on both sides. Prints each run, then the median wall time and
# the median CPU time (user + system, from /usr/bin/time) of each side and what the
# library adds, in per cent: once from the two medians, once as the median of each round's
# own pair (the two runs of a round ran back to back, so a busy spell of the machine
# shifts both). The exports of both sides must be the same bytes.
#
# Usage: bench/library_cost.sh [--reps N] [--pages P] [--delay-ms D] [--parallel K] BUILD
#   BUILD  a build tree holding src/app/ovrindle-collect and tools/demo-site/ovrindle-demo-site
#   defaults: 5 reps, 100 pages with seller details, 0 ms delay, --parallel 8
set -euo pipefail

reps=5 pages=100 delay=0 parallel=8
usage() { sed -n '9,11s/^# \{0,1\}//p' "$0" >&2; exit 2; }
while [ $# -gt 1 ]; do
  case "$1" in
    --reps) reps=$2 ;;
    --pages) pages=$2 ;;
    --delay-ms) delay=$2 ;;
    --parallel) parallel=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ $# = 1 ] || usage
build=$(cd "$1" && pwd)
collect=$build/src/app/ovrindle-collect
site=$build/tools/demo-site/ovrindle-demo-site
for f in "$collect" "$site" /usr/bin/time; do
  [ -x "$f" ] || { echo "library_cost: $f is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/library_cost.XXXXXX")
site_pid=
finish() {
  if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

"$site" --delay-ms "$delay" >"$work/site.out" 2>"$work/site.err" &
site_pid=$!
address=
for _ in $(seq 100); do
  address=$(sed -n '1s/^listening on //p' "$work/site.out")
  [ -n "$address" ] && break
  kill -0 "$site_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$address" ] || { cat "$work/site.err" >&2; echo "library_cost: the demo site did not start" >&2; exit 1; }

# run SIDE ROUND: one timed run; appends "wall cpu" to $work/SIDE.times.
run() {
  local side=$1 round=$2 library=() status
  if [ "$side" = library ]; then
    rm -f "$work/library.sqlite"*
  else
    library=(--no-library)
  fi
  status=0
  OVRINDLE_LIBRARY=$work/library.sqlite OVRINDLE_AFFILIATE_HOST=$address \
    /usr/bin/time -f '%e %U %S' -o "$work/time" \
    "$collect" --pid 1234567 --pages "$pages" --with-seller --parallel "$parallel" \
    "${library[@]}" --output "$work/$side.csv" 2>"$work/$side.err" || status=$?
  [ $status = 0 ] || { cat "$work/$side.err" >&2; echo "library_cost: $side run ended with $status" >&2; exit 1; }
  if [ "$side" = library ] && [ ! -s "$work/library.sqlite" ]; then
    echo "library_cost: the library run left no library" >&2
    exit 1
  fi
  read -r wall user sys <"$work/time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  echo "$wall $cpu" >>"$work/$side.times"
  printf 'round %d  %-10s  wall %6.2f s  cpu %6.2f s\n' "$round" "$side" "$wall" "$cpu"
}

middle() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
median() { awk -v c="$2" '{ print $c }' "$work/$1.times" | middle; }  # SIDE COLUMN
# The median of the rounds' own overheads in per cent; COLUMN 1 wall, 2 CPU.
paired() { awk -v c="$1" '{ print 100 * ($c - $(c + 2)) / $(c + 2) }' "$work/pairs" | middle; }

echo "$reps runs a side: $pages pages with seller details, --parallel $parallel, site delay $delay ms"
echo "build: $build"
echo "load before: $(uptime)"
# One run first, not counted, so that both sides find the programs and the site warm.
OVRINDLE_AFFILIATE_HOST=$address "$collect" --pid 1234567 --pages 1 --no-library \
  --output "$work/warm.csv" 2>/dev/null
for round in $(seq "$reps"); do
  if [ $((round % 2)) = 1 ]; then
    run library "$round"; run no-library "$round"
  else
    run no-library "$round"; run library "$round"
  fi
  tail -n 1 "$work/library.times" | tr '\n' ' ' >>"$work/pairs"
  tail -n 1 "$work/no-library.times" >>"$work/pairs"
  cmp -s "$work/library.csv" "$work/no-library.csv" ||
    { echo "library_cost: the two sides wrote different exports" >&2; exit 1; }
done
echo "load after:  $(uptime)"

lw=$(median library 1) lc=$(median library 2)
nw=$(median no-library 1) nc=$(median no-library 2)
printf '%-12s %14s %14s\n' side 'median wall s' 'median cpu s'
printf '%-12s %14.2f %14.2f\n' library "$lw" "$lc" no-library "$nw" "$nc"
awk -v lw="$lw" -v nw="$nw" -v lc="$lc" -v nc="$nc" \
  'BEGIN { printf "%-12s %+13.1f%% %+13.1f%%\n", "library adds", 100 * (lw - nw) / nw, 100 * (lc - nc) / nc }'
printf '%-12s %+13.1f%% %+13.1f%%\n' "paired" "$(paired 1)" "$(paired 2)"
