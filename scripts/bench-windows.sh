#!/usr/bin/env bash
# A 100-page run with seller details by the Linux ovrindle-collect and by
# ovrindle-collect.exe under Wine, against the demo site on loopback, and their ratio.
# Needs scripts/build.sh release and scripts/build-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
export OVRINDLE_COLLECT_EXE=${OVRINDLE_COLLECT_EXE:-$PWD/build/windows/ovrindle-collect.exe}
[ -f "$OVRINDLE_COLLECT_EXE" ] || { echo "bench-windows: build it first (scripts/build-windows.sh)" >&2; exit 1; }
exec build/release/bench/run_bench --benchmark_filter=LinuxAndWindows
