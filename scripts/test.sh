#!/usr/bin/env bash
# Runs every check: installs what is missing, checks the sources' formatting, builds the
# Release tree (benchmarks included) and its Debian package, builds the sanitizer tree, and
# runs the whole suite in both; then runs every fuzz target's saved regressions and fuzzes
# each for 20 s (a finding fails, with its input saved).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step's line says when it began; the steps' times are listed at the end.
steps=() step_name= step_start=$SECONDS
step() {
  [ -z "$step_name" ] || steps+=("$(printf '%-20s %5d s' "$step_name" $((SECONDS - step_start)))")
  step_name=$1 step_start=$SECONDS
  [ -z "$1" ] || echo "== $1 (at ${SECONDS} s)" >&2
}
step set-up
scripts/setup.sh

step formatting
scripts/format-check.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The package test runs here rather than skipping: the package is made below.
export OVRINDLE_REQUIRE_PACKAGE=1

for kind in release sanitize; do
  step "$kind build"
  scripts/build.sh "$kind"
  if [ "$kind" = release ]; then
    step "Debian package"
    scripts/package.sh
  fi
  step "$kind tests"
  ctest --test-dir "build/$kind" --output-on-failure --timeout 300 -j "$(nproc)"
done
step "fuzz targets"
scripts/fuzz.sh all 20
step ""
echo "== steps" >&2
for line in "${steps[@]}"; do echo "   $line" >&2; done
echo "== all tests passed in $SECONDS s" >&2
