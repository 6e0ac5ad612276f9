#!/usr/bin/env bash
# Runs every check: installs what is missing, checks the sources' formatting, builds the
# Release tree (benchmarks included) and its Debian package, builds the sanitizer tree, and
# runs the whole suite in both; then runs every fuzz target's saved regressions and fuzzes
# each for 20 s (a finding fails, with its input saved).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== formatting" >&2
scripts/format-check.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The package test runs here rather than skipping: the package is made below.
export OVRINDLE_REQUIRE_PACKAGE=1

for kind in release sanitize; do
  echo "== $kind build" >&2
  scripts/build.sh "$kind"
  if [ "$kind" = release ]; then
    echo "== Debian package" >&2
    scripts/package.sh
  fi
  echo "== $kind tests" >&2
  ctest --test-dir "build/$kind" --output-on-failure --timeout 300 -j "$(nproc)"
done
echo "== fuzz targets" >&2
scripts/fuzz.sh all 20
echo "== all tests passed" >&2
