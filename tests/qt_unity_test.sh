#!/usr/bin/env bash
# Checks which Qt sources the Windows build compiles alone in Qt's unity build
# (scripts/qt-unity.sh), on a small source tree with one file for each rule, and that the
# files whose macros are only their own have them undefined at their end: once, however
# often the tree is taken up again, and so that the next file in a unity compile no longer
# sees them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=../scripts/qt-unity.sh
source "$here/../scripts/qt-unity.sh"

tree=$scratch/qt
mkdir -p "$tree/src/m"
put() { printf '%s\n' "${@:2}" >"$tree/src/m/$1"; }
put names.h '#pragma once' '#define SHARED_NAME 1' 'int twice(int);'
put local.cpp '#include "names.h"' '#define LOCAL_TWICE(x) ((x) * 2)' \
  'int twice(int x) { return LOCAL_TWICE(x); }'
put with_moc.cpp '#include "names.h"' '#define MOC_LOCAL 3' 'int three() { return MOC_LOCAL; }' \
  '#include "moc_with_moc.cpp"'
put moc_with_moc.cpp '// what moc would write'
put early.cpp '#define EARLY_FLAG 1' '#include "names.h"'
put tables.cpp '#include "names.h"' '#define TABLE_AT(i) (i)'
put user.cpp '#include "tables.cpp"' 'int at(int i) { return TABLE_AT(i); }'
put header_name.cpp '#include "names.h"' '#undef SHARED_NAME' '#define SHARED_NAME 2'
put redefines.cpp '#include "names.h"' '#define SHARED_NAME 2'
put qt_name.cpp '#include "names.h"' '#define QT_LOCAL_LIMIT 4'
put foreign_undef.cpp '#include "names.h"' '#undef min'
put namespace.cpp '#include "names.h"' 'using namespace std;'
put literals.cpp '#include "names.h"' 'using namespace Qt::StringLiterals;'
put windows.cpp '#include <windows.h>'
put helper1.cpp 'static int helper(int x) { return x; }'
put helper2.cpp 'int helper(int x);'
put var1.cpp 'static const int headerSize = 16;'
put var2.cpp 'static const unsigned headerSize = 44;'
put plain.cpp '#include "names.h"' 'int four() { return 4; }'
: >"$tree/CMakeLists.txt"

failures=0
check() {  # NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}
alone_list() { qt_unity_alone "$tree" | sed 's|^src/m/||' | tr '\n' ' '; }

expected='early.cpp foreign_undef.cpp header_name.cpp helper1.cpp namespace.cpp qt_name.cpp redefines.cpp tables.cpp var1.cpp var2.cpp windows.cpp '
# (the stand-in for Qt's qxmlstreamgrammar.cpp, always alone, comes first)
check "files compiled alone" "src/corelib/serialization/qxmlstreamgrammar.cpp $expected" \
  "$(alone_list)"

mark="/* The end of this file's own macros, for the unity build. */"
check "local macros closed" "$mark|#undef LOCAL_TWICE" \
  "$(tail -n 2 "$tree/src/m/local.cpp" | tr '\n' '|' | sed 's/|$//')"
check "macros before moc's output closed" "#undef MOC_LOCAL" "$(tail -n 1 "$tree/src/m/with_moc.cpp")"
check "an included source keeps its macros" "#define TABLE_AT(i) (i)" \
  "$(tail -n 1 "$tree/src/m/tables.cpp")"
check "a file alone is left as it is" "#define EARLY_FLAG 1|#include \"names.h\"" \
  "$(tr '\n' '|' <"$tree/src/m/early.cpp" | sed 's/|$//')"

# A tree taken up again: the same list, and each file closed once.
check "the same list again" "src/corelib/serialization/qxmlstreamgrammar.cpp $expected" \
  "$(alone_list)"
check "closed once" 1 "$(grep -c 'The end of this file' "$tree/src/m/local.cpp")"

# What the closing is for: in one compile, the next file may use the name for itself.
printf '%s\n' 'int LOCAL_TWICE(int x) { return x + 1; }' >"$tree/src/m/after.cpp"
printf '#include "%s"\n' "$tree/src/m/local.cpp" "$tree/src/m/after.cpp" >"$scratch/unity.cpp"
if ! c++ -fsyntax-only "$scratch/unity.cpp" 2>"$scratch/compile.log"; then
  echo "FAIL the next file in a unity compile still sees the macro:" >&2
  cat "$scratch/compile.log" >&2
  failures=$((failures + 1))
fi

# The CMake settings: every file alone by its full path, included once by Qt's top file.
qt_unity_cmake "$tree"
qt_unity_cmake "$tree"
check "unity-alone.cmake lists the files" 12 "$(grep -c "\"$tree/src/" "$tree/unity-alone.cmake")"
check "included once" 1 "$(grep -c 'unity-alone.cmake' "$tree/CMakeLists.txt")"

if [ "$failures" -ne 0 ]; then
  echo "qt_unity_test: $failures failed" >&2
  exit 1
fi
echo "qt_unity_test: passed" >&2
