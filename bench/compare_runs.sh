#!/usr/bin/env bash
# Runs one table of collect-command cases with two build trees (OLD and NEW) against their
# own demo site and says, case by case, whether anything the user or the site can see
# changed: the requests the site received (order and cookies), the export bytes, standard
# output and error, the exit status, and which files the run left beside it (the library).
#
# Usage: bench/compare_runs.sh OLD_BUILD NEW_BUILD [CASE...]
#   OLD_BUILD, NEW_BUILD  build trees holding src/app/ovrindle-collect and
#                         tools/demo-site/ovrindle-demo-site (e.g. build/release)
#   CASE                  only these cases (default all; --list names them)
# KEEP=1 keeps the work folder (printed at the end) for a closer look.
# Exit status: 0 every case the same, 1 some case differs, 2 bad usage.
#
# Both sides of a case get the same port when it is free again (the exports carry the
# site's address); otherwise the address is written HOST:PORT in both before comparing.
# Under --parallel the order in which requests reach the site depends on timing (two runs
# of one build differ), so those cases compare the requests as a sorted list and, in order,
# only the list pages. The start times of --history are masked, as is the workbook's
# creation time (docProps/core.xml); a workbook is compared member by member, unzipped.
set -uo pipefail
set -f # the cases hold '?' and '*', which must reach the programs as written

# name | demo-site options | steps, separated by ';;' (each step: the command's options)
# Every step runs in the case's own folder with OVRINDLE_LIBRARY=library.sqlite there.
cases=(
  "seq3        | | --pid 1234567 --pages 3 --output out.csv"
  "par8-shops  | | --pid 1234567 --pages 3 --with-seller --parallel 8 --reuse-shops --output out.csv"
  "csv-gbk     | | --pid 1234567 --pages 2 --with-seller --format csv --output out.csv"
  "csv-utf8    | | --pid 1234567 --pages 2 --with-seller --format csv --encoding utf-8 --output out.csv"
  "xml-gbk     | | --pid 1234567 --pages 2 --with-seller --format xml --output out.xml"
  "xml-utf8    | | --pid 1234567 --pages 2 --with-seller --format xml --encoding utf-8 --output out.xml"
  "json-gbk    | | --pid 1234567 --pages 2 --with-seller --format json --output out.json"
  "json-utf8   | | --pid 1234567 --pages 2 --with-seller --format json --encoding utf-8 --output out.json"
  "xlsx        | | --pid 1234567 --pages 2 --with-seller --format xlsx --output out.xlsx"
  "stdout      | | --pid 1234567 --pages 1 --keyword 手机"
  "no-library  | | --pid 1234567 --pages 2 --with-seller --no-library --output out.csv"
  "failed-page | --status /spreader/auction_list.htm?toPage=2=500 | --pid 1234567 --pages 3 --with-seller --output out.csv"
  "only-new    | | --pid 1234567 --pages 2 --output first.csv ;; --pid 1234567 --pages 3 --only-new --output out.csv"
  "history     | | --pid 1234567 --pages 2 --output out.csv ;; --history ;; --export-run 1 --format xml --output again.xml"
)

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; s=${s%"${s##*[![:space:]]}"}; printf '%s' "$s"; }

if [ "${1:-}" = --list ]; then
  for c in "${cases[@]}"; do trim "${c%%|*}"; echo; done
  exit 0
fi
[ $# -ge 2 ] || { sed -n '2,12s/^# \{0,1\}//p' "$0" >&2; exit 2; }
old=$(cd "$1" && pwd) || exit 2
new=$(cd "$2" && pwd) || exit 2
shift 2
wanted=("$@")
for tree in "$old" "$new"; do
  for f in src/app/ovrindle-collect tools/demo-site/ovrindle-demo-site; do
    [ -x "$tree/$f" ] || { echo "compare_runs: $tree/$f is missing" >&2; exit 2; }
  done
done

work=$(mktemp -d "${TMPDIR:-/tmp}/compare_runs.XXXXXX")
site_pid=
stop_site() {
  [ -n "$site_pid" ] || return 0
  kill "$site_pid" 2>/dev/null
  wait "$site_pid" 2>/dev/null
  site_pid=
}
finish() {
  stop_site
  if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap finish EXIT
trap 'exit 130' INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_site TREE DIR PORT OPTIONS...: sets site_address (HOST:PORT); port 0 = any free one.
start_site() {
  local tree=$1 dir=$2 port=$3
  shift 3
  site_address=
  "$tree/tools/demo-site/ovrindle-demo-site" --port "$port" "$@" >"$dir/site.out" 2>"$dir/site.err" &
  site_pid=$!
  for _ in $(seq 100); do
    site_address=$(sed -n '1s/^listening on //p' "$dir/site.out" 2>/dev/null)
    [ -n "$site_address" ] && return 0
    kill -0 "$site_pid" 2>/dev/null || break
    sleep 0.05
  done
  stop_site
  return 1
}

# run_side TREE DIR PORT SITE_OPTIONS STEPS: runs one side of a case in DIR.
run_side() {
  local tree=$1 dir=$2 port=$3 site_opts=$4 steps=$5 step i=0 opts args
  mkdir -p "$dir/run"
  read -ra opts <<<"$site_opts"
  if ! start_site "$tree" "$dir" "$port" "${opts[@]}"; then
    start_site "$tree" "$dir" 0 "${opts[@]}" || { echo "site did not start" >"$dir/error"; return 1; }
  fi
  echo "$site_address" >"$dir/address"
  steps=${steps//;;/$'\n'}
  while IFS= read -r step; do
    i=$((i + 1))
    read -ra args <<<"$step"
    (
      cd "$dir/run" || exit 99
      env -u OVRINDLE_AFFILIATE_HOST -u OVRINDLE_ITEM_HOST -u OVRINDLE_CLICK_HOST \
        -u OVRINDLE_AUCTION_CODE_TOKEN OVRINDLE_LIBRARY="$dir/run/library.sqlite" \
        XDG_DATA_HOME="$dir/xdg" OVRINDLE_AFFILIATE_HOST="$site_address" \
        "$tree/src/app/ovrindle-collect" "${args[@]}" >"$dir/step$i.stdout" 2>"$dir/step$i.stderr" </dev/null
      echo $? >"$dir/step$i.status"
    )
  done <<<"$steps"
  curl -s --max-time 10 "http://$site_address/debug/requests" >"$dir/requests"
  stop_site
}

# normalise DIR ADDRESS PARALLEL: writes DIR/cmp/ with what is compared.
normalise() {
  local dir=$1 address=$2 parallel=$3 f base
  set +f
  mkdir -p "$dir/cmp"
  for f in "$dir"/step*.stdout "$dir"/step*.stderr "$dir"/step*.status; do
    cp "$f" "$dir/cmp/"
  done
  # The files the runs left in their folder (export, library, nothing else) and in the
  # default library's place, which OVRINDLE_LIBRARY must keep them from using.
  (cd "$dir" && find run xdg -type f 2>/dev/null | LC_ALL=C sort) >"$dir/cmp/files"
  for f in "$dir"/run/*; do
    [ -f "$f" ] || continue
    base=${f##*/}
    case "$base" in
      library.sqlite*) ;;
      *.xlsx)
        mkdir -p "$dir/cmp/$base.d"
        unzip -Z1 "$f" >"$dir/cmp/$base.members" 2>&1
        unzip -qq -o "$f" -d "$dir/cmp/$base.d" >/dev/null 2>&1 ||
          echo "unzip failed" >"$dir/cmp/$base.members"
        ;;
      *) cp "$f" "$dir/cmp/$base" ;;
    esac
  done
  if [ "$parallel" = 1 ]; then
    LC_ALL=C sort "$dir/requests" >"$dir/cmp/requests.sorted"
    grep -a 'auction_list.htm' "$dir/requests" >"$dir/cmp/requests.list-pages"
  else
    cp "$dir/requests" "$dir/cmp/requests"
  fi
  # The history's start times (2026-12-18 01:58:20) and the workbook's creation time.
  find "$dir/cmp" -type f -name 'step*.stdout' -exec \
    sed -E -i 's/[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}(:[0-9]{2})?Z?/TIME/g' {} +
  find "$dir/cmp" -type f -path '*docProps/core.xml' -exec \
    sed -E -i 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/TIME/g' {} +
  [ -z "$address" ] || find "$dir/cmp" -type f -exec env LC_ALL=C sed -i "s/$address/HOST:PORT/g" {} +
  set -f
}

# Shows text that may be GBK in the terminal's UTF-8.
readable() {
  while IFS= read -r line; do
    if printf '%s' "$line" | iconv -f utf-8 -t utf-8 >/dev/null 2>&1; then
      printf '%s\n' "$line"
    else
      printf '%s\n' "$line" | iconv -f gbk -t utf-8 -c
    fi
  done
}

differing=0
ran=0
for c in "${cases[@]}"; do
  IFS='|' read -r name site_opts steps <<<"$c"
  name=$(trim "$name")
  site_opts=$(trim "$site_opts")
  steps=$(trim "$steps")
  if [ ${#wanted[@]} -gt 0 ]; then
    hit=0
    for w in "${wanted[@]}"; do [ "$w" = "$name" ] && hit=1; done
    [ $hit = 1 ] || continue
  fi
  ran=$((ran + 1))
  parallel=0
  [[ $steps =~ --parallel[=\ ]+([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -gt 1 ] && parallel=1
  port=$(free_port)
  run_side "$old" "$work/$name/old" "$port" "$site_opts" "$steps"
  run_side "$new" "$work/$name/new" "$port" "$site_opts" "$steps"
  if [ -e "$work/$name/old/error" ] || [ -e "$work/$name/new/error" ]; then
    echo "$name: DIFFERENT (a demo site did not start)"
    differing=$((differing + 1))
    continue
  fi
  oa=$(cat "$work/$name/old/address") na=$(cat "$work/$name/new/address")
  if [ "$oa" = "$na" ]; then
    normalise "$work/$name/old" "" "$parallel"
    normalise "$work/$name/new" "" "$parallel"
  else
    normalise "$work/$name/old" "$oa" "$parallel"
    normalise "$work/$name/new" "$na" "$parallel"
  fi
  statuses=$(cd "$work/$name/new/cmp" && set +f && for s in step*.status; do printf '%s ' "$(cat "$s")"; done)
  requests=$(wc -l <"$work/$name/new/requests")
  note="exit ${statuses% }, $requests requests"
  [ "$parallel" = 1 ] && note="$note, requests compared sorted (list pages in order)"
  if diff -r -q "$work/$name/old/cmp" "$work/$name/new/cmp" >/dev/null 2>&1; then
    echo "$name: same ($note)"
  else
    differing=$((differing + 1))
    echo "$name: DIFFERENT ($note)"
    (cd "$work/$name" && diff -r -a -U1 old/cmp new/cmp) | head -n 24 | readable | sed 's/^/    /'
  fi
done
[ $ran -gt 0 ] || { echo "compare_runs: no case named ${wanted[*]} (see --list)" >&2; exit 2; }
echo "$ran cases: $((ran - differing)) same, $differing different"
[ $differing = 0 ]
