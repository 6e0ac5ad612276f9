#!/usr/bin/env bash
# Builds Ovrindle out of source. Usage: scripts/build.sh [release|sanitize] [extra cmake args]
# release  -> build/release (Release, the programs and the tests)
# sanitize -> build/sanitize (Debug with AddressSanitizer and UndefinedBehaviorSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true

case "$kind" in
  release)  dir=build/release;  args=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) dir=build/sanitize; args=(-DCMAKE_BUILD_TYPE=Debug -DOVRINDLE_SANITIZE=ON -DOVRINDLE_BENCH=OFF) ;;
  *) echo "build: unknown kind '$kind' (release or sanitize)" >&2; exit 2 ;;
esac

# ccache, when installed, lets several checkouts of the tree share their compiled objects.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")}
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" "${generator[@]}" "${args[@]}" "$@" >/dev/null
else
  cmake -S . -B "$dir" "${args[@]}" "$@" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)"
