#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: the core and window test programs of
# build/windows (ctest; the window tests on Qt's offscreen platform), and the collect
# command's tests from the Linux build with ovrindle-collect.exe as the command, against
# the demo site the Linux tests start on loopback.
# Needs scripts/build-windows.sh and scripts/build.sh release to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win=$root/build/windows
linux=$root/build/release

for f in "$win/ovrindle-collect.exe" "$linux/tests/collect_command_test"; do
  [ -e "$f" ] || { echo "test-windows: $f is missing (build it first)" >&2; exit 1; }
done

source "$root/scripts/wine-env.sh"

echo "== Windows test programs under Wine" >&2
ctest --test-dir "$win" --output-on-failure --timeout 600 -j "$(nproc)"

echo "== collect command tests with ovrindle-collect.exe" >&2
wrapper=$(mktemp -d)/ovrindle-collect
trap 'rm -rf "$(dirname "$wrapper")"' EXIT
printf '#!/bin/sh\nexec %q %q "$@"\n' "$OVRINDLE_WINE" "$win/ovrindle-collect.exe" >"$wrapper"
chmod +x "$wrapper"
OVRINDLE_COLLECT_COMMAND=$wrapper "$linux/tests/collect_command_test"
echo "== Windows tests passed" >&2
