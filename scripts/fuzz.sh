#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, ASan + UBSan) and runs them.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]   fuzz each target for SECONDS (default 20)
#   scripts/fuzz.sh --coverage [TARGET|all]  line coverage of each target's source files
#
# Every target first runs its saved regression inputs (tests/fuzz/regressions/TARGET),
# then fuzzes its corpus (build/fuzz/corpus/TARGET, grown from the seeds that
# tests/fuzz/make_seeds.py writes from the fixtures). A crash or a broken invariant fails
# the script; the input is saved under build/fuzz/findings/TARGET/ and its path printed.
# FUZZ_JOBS=N runs N fuzzing processes per target; extra libFuzzer flags go in FUZZ_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

targets_all=(list_page seller matcher text export set_cookie2 criteria)
mode=fuzz
if [ "${1:-}" = --coverage ]; then
  mode=coverage
  shift
fi
target=${1:-all}
seconds=${2:-20}
if [ "$target" = all ]; then
  targets=("${targets_all[@]}")
else
  case " ${targets_all[*]} " in
    *" $target "*) targets=("$target") ;;
    *) echo "fuzz: unknown target '$target' (one of: ${targets_all[*]}, all)" >&2; exit 2 ;;
  esac
fi

# The flags each target needs beyond the defaults: the matcher's reference searches
# without limits, so its subjects stay small.
target_flags() {
  case "$1" in
    matcher) echo "-max_len=400" ;;
    *) echo "-max_len=65536" ;;
  esac
}

# The sources each target is for: its coverage is reported over these.
target_sources() {
  case "$1" in
    list_page) echo src/collect/page_parser.cpp src/collect/patterns.cpp src/collect/matcher.cpp src/text/bytes.cpp ;;
    seller) echo src/collect/lookups.cpp src/collect/patterns.cpp src/collect/matcher.cpp ;;
    matcher) echo src/collect/matcher.cpp src/collect/patterns.cpp ;;
    text) echo src/text/gbk.cpp src/text/bytes.cpp ;;
    export) echo src/export/export.cpp src/text/gbk.cpp ;;
    set_cookie2) echo src/collect/set_cookie2.cpp ;;
    criteria) echo src/collect/criteria.cpp src/collect/data/lookup_tables.cpp src/text/bytes.cpp ;;
  esac
}

if [ "$mode" = coverage ]; then dir=build/fuzz-coverage; option=-DOVRINDLE_FUZZ_COVERAGE=ON
else dir=build/fuzz; option=-DOVRINDLE_FUZZ=ON; fi
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
generator=()
command -v ninja >/dev/null && [ ! -f "$dir/CMakeCache.txt" ] && generator=(-G Ninja)
CC=clang CXX=clang++ cmake -S . -B "$dir" "${generator[@]}" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "$option" \
  -DOVRINDLE_GUI=OFF -DOVRINDLE_TESTS=OFF -DOVRINDLE_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]/%/_fuzz}"

rm -rf "$dir/seeds"
python3 tests/fuzz/make_seeds.py "$dir/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ "$mode" = coverage ]; then
  # Runs the seeds, the grown corpus and the regressions once, then reports the lines of
  # the target's own sources (the harness and the tests' support code left out).
  for t in "${targets[@]}"; do
    rm -rf "$dir/profiles/$t"
    mkdir -p "$dir/profiles/$t"
    inputs=("$dir/seeds/$t")
    [ -d "build/fuzz/corpus/$t" ] && inputs+=("build/fuzz/corpus/$t")
    [ -d "tests/fuzz/regressions/$t" ] && inputs+=("tests/fuzz/regressions/$t")
    # A known JSON fault must not end the run before the profile is written.
    mkdir -p "$dir/profiles/$t-set-aside"
    OVRINDLE_FUZZ_SET_ASIDE_JSON="$dir/profiles/$t-set-aside" LLVM_PROFILE_FILE="$dir/profiles/$t/%p.profraw" \
      "$dir/tests/fuzz/${t}_fuzz" -runs=0 $(target_flags "$t") \
      -artifact_prefix="$dir/profiles/$t-" "${inputs[@]}" >/dev/null 2>&1 || true
    llvm-profdata-14 merge -sparse "$dir/profiles/$t"/*.profraw -o "$dir/profiles/$t.profdata"
    echo "== $t"
    llvm-cov-14 report "$dir/tests/fuzz/${t}_fuzz" -instr-profile="$dir/profiles/$t.profdata" |
      awk -v files="$(target_sources "$t")" '
        BEGIN { n = split(files, f, " "); for (i = 1; i <= n; ++i) want[f[i]] = 1 }
        ($1 in want) { printf "  %-40s %5d lines, %4d missed, %s\n", $1, $8, $9, $10
                       lines += $8; missed += $9 }
        END { if (lines) printf "  %-40s %5d lines, %4d missed, %.2f%%\n", "all", lines, missed,
                                100 * (lines - missed) / lines }'
  done
  exit 0
fi

failed=()
for t in "${targets[@]}"; do
  binary="$dir/tests/fuzz/${t}_fuzz"
  findings="$dir/findings/$t"
  corpus="$dir/corpus/$t"
  mkdir -p "$findings" "$corpus"
  echo "== $t: regressions" >&2
  if [ -d "tests/fuzz/regressions/$t" ]; then
    for input in tests/fuzz/regressions/"$t"/*; do
      if ! "$binary" $(target_flags "$t") "$input" >"$findings/regression.log" 2>&1; then
        echo "fuzz: $t fails on the saved input $input (log: $findings/regression.log)" >&2
        grep -m1 -E 'invariant broken|ERROR: ' "$findings/regression.log" >&2 || true
        failed+=("$t:$(basename "$input")")
      fi
    done
  fi
  echo "== $t: fuzzing for $seconds s" >&2
  jobs_flags=()
  [ -n "${FUZZ_JOBS:-}" ] && jobs_flags=(-fork="$FUZZ_JOBS" -ignore_crashes=0)
  if ! nice -n 10 "$binary" $(target_flags "$t") -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings/" \
      "${jobs_flags[@]}" ${FUZZ_FLAGS:-} "$corpus" "$dir/seeds/$t" >"$findings/fuzz.log" 2>&1; then
    saved=$(grep -o "Test unit written to .*" "$findings/fuzz.log" | sed 's/Test unit written to //' | tail -1)
    echo "fuzz: $t found a fault; input saved as ${saved:-(see log)} (log: $findings/fuzz.log)" >&2
    grep -m1 -E 'invariant broken|ERROR: |SUMMARY' "$findings/fuzz.log" >&2 || true
    failed+=("$t")
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$findings/fuzz.log" |
    sed "s/^/$t /" >&2 || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults found in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no faults found" >&2
