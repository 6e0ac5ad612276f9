#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: the core and window test programs of
# build/windows (ctest; the window tests on Qt's offscreen platform), and the collect
# command's tests from the Linux build with ovrindle-collect.exe as the command, against
# the demo site the Linux tests start on loopback.
# Needs scripts/build-windows.sh and scripts/build.sh release to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win=${OVRINDLE_WINDOWS_BUILD:-$root/build/windows}
linux=$root/build/release

demo=$linux/tools/demo-site/ovrindle-demo-site
for f in "$win/ovrindle.exe" "$win/ovrindle-collect.exe" "$linux/tests/collect_command_test" \
  "$linux/tests/collect_posters_test" "$demo"; do
  [ -e "$f" ] || { echo "test-windows: $f is missing (build it first)" >&2; exit 1; }
done

source "$root/scripts/wine-env.sh"

echo "== icon and version resource of the programs" >&2
python3 - "$win/ovrindle.exe" "$win/ovrindle-collect.exe" <<'EOF'
import struct, sys
failed = 0
for exe in sys.argv[1:]:
    data = open(exe, "rb").read()
    fixed = data.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO
    ms, ls = struct.unpack("<II", data[fixed + 8:fixed + 16]) if fixed >= 0 else (0, 0)
    version = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    described = "采集淘宝客商品数据…………".encode("utf-16-le") in data
    # The icon group: reserved 0, type 1 (icon), seven sizes.
    icon = b"\x00\x00\x01\x00\x07\x00" in data
    ok = version == "1.1.0.0" and described and icon
    failed += not ok
    print("%s: file version %s, description %s, icon %s" % (exe.rsplit("/", 1)[-1], version,
          "found" if described else "missing", "found" if icon else "missing"))
print("%d passed, %d failed" % (len(sys.argv) - 1 - failed, failed))
sys.exit(1 if failed else 0)
EOF

echo "== Windows test programs under Wine" >&2
# A test program that has not ended after 400 s runs once more. Under Wine a program's
# static destructors can wait forever at its exit, its tests all passed (the programs
# themselves end without them: src/app/program_end.h); a second hang fails the run.
ctest --test-dir "$win" --output-on-failure --timeout 400 --repeat after-timeout:2 -j "$(nproc)"

echo "== collect command tests with ovrindle-collect.exe" >&2
wrapper=$(mktemp -d)/ovrindle-collect
trap 'rm -rf "$(dirname "$wrapper")"' EXIT
printf '#!/bin/sh\nexec %q %q "$@"\n' "$OVRINDLE_WINE" "$win/ovrindle-collect.exe" >"$wrapper"
chmod +x "$wrapper"
# Each command a test starts is killed after 300 s; the whole program after 30 minutes, so
# that a hang fails the run instead of stalling it.
OVRINDLE_COLLECT_COMMAND=$wrapper OVRINDLE_COLLECT_COMMAND_WINDOWS=1 \
  timeout -k 30 1800 "$linux/tests/collect_command_test"
# --posters on Qt's offscreen platform with the Windows fonts: a poster per row whose QR
# code zbarimg reads back to the row's link, a failed picture drawn as the placeholder.
echo "== ovrindle-collect.exe --posters" >&2
OVRINDLE_COLLECT_COMMAND=$wrapper OVRINDLE_COLLECT_COMMAND_WINDOWS=1 \
  timeout -k 30 900 "$linux/tests/collect_posters_test"

# Ctrl-C in a console reaches the program as a console control event (Wine turns SIGINT
# into one): the run stops after the current row and the rows so far are written.
echo "== Ctrl-C stops ovrindle-collect.exe and keeps the rows" >&2
work=$(dirname "$wrapper")
"$demo" --delay-ms 20 >"$work/site" 2>&1 &
site=$!
for _ in $(seq 100); do [ -s "$work/site" ] && break; sleep 0.1; done
address=$(awk 'NR == 1 { print $NF }' "$work/site")
LANGUAGE=en "$wrapper" --pid 42 --pages 20 --output "$work/part.csv" --affiliate-host "$address" \
  2>"$work/progress" &
run=$!
for _ in $(seq 300); do grep -q "page 2 of 20" "$work/progress" && break; sleep 0.1; done
kill -INT "$run"
status=0
wait "$run" || status=$?
kill "$site"
rows=$(grep -c $'\r$' "$work/part.csv" 2>/dev/null || true)
if [ "$status" -ne 0 ] || [ "${rows:-0}" -lt 40 ] || [ "$rows" -ge 800 ]; then
  echo "test-windows: after Ctrl-C: exit status $status, ${rows:-no} rows written" >&2
  cat "$work/progress" >&2
  exit 1
fi
echo "1 passed, 0 failed: stopped at $rows of 800 rows, exit status 0" >&2
# The window program itself on Wine's Windows platform (the window tests above use Qt's
# offscreen one): it opens on a virtual X server and collects from the demo site.
echo "== ovrindle.exe collects under Wine (build/screenshot-windows.png)" >&2
# Into a file, not a pipe: the Wine server started on the way keeps its outputs open for
# 30 s after the last program.
status=0
OVRINDLE_PROGRAM=$win/ovrindle.exe OVRINDLE_SCREENSHOT_WAIT=4 \
  scripts/screenshot.sh "$root/build/screenshot-windows.png" --state running \
  >"$work/screenshot" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/screenshot" >&2
  exit 1
fi
grep -v '^wine: \|^X connection' "$work/screenshot" >&2 || true
echo "1 passed, 0 failed" >&2
echo "== Windows tests passed" >&2
