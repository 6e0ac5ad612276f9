#!/usr/bin/env bash
# Builds Ovrindle out of source. Usage: scripts/build.sh [release|sanitize] [extra cmake args]
# release  -> build/release (Release, the programs and the tests)
# sanitize -> build/sanitize (Debug with AddressSanitizer and UndefinedBehaviorSanitizer,
#             built with clang when it is installed: it compiles the instrumented code in
#             about two thirds of GCC's time; the Release tree stays with GCC)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true

case "$kind" in
  release)  dir=build/release;  args=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) dir=build/sanitize; args=(-DCMAKE_BUILD_TYPE=Debug -DOVRINDLE_SANITIZE=ON -DOVRINDLE_BENCH=OFF)
    if command -v clang++ >/dev/null; then
      args+=(-DCMAKE_C_COMPILER="$(command -v clang)" -DCMAKE_CXX_COMPILER="$(command -v clang++)")
    fi ;;
  *) echo "build: unknown kind '$kind' (release or sanitize)" >&2; exit 2 ;;
esac

# ccache, when installed, lets several checkouts of the tree share their compiled objects.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")}
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# lld, when installed, links the programs in a fraction of GNU ld's time.
if command -v ld.lld >/dev/null; then
  args+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi
# A tree made with another compiler starts again: CMake would drop its whole cache on the
# change, the options given here with it (a sanitizer tree would lose its sanitizers).
for arg in "${args[@]}"; do
  case "$arg" in
    -DCMAKE_CXX_COMPILER=*)
      if [ -f "$dir/CMakeCache.txt" ] &&
        ! grep -qxF "CMAKE_CXX_COMPILER:FILEPATH=${arg#*=}" "$dir/CMakeCache.txt" &&
        ! grep -qxF "CMAKE_CXX_COMPILER:STRING=${arg#*=}" "$dir/CMakeCache.txt"; then
        echo "build: $dir was made with another compiler; starting it again" >&2
        rm -rf "$dir"
      fi ;;
  esac
done
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" "${generator[@]}" "${args[@]}" "$@" >/dev/null
else
  cmake -S . -B "$dir" "${args[@]}" "$@" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)"
