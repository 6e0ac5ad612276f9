#!/usr/bin/env bash
# Checks that the C++ sources are formatted as .clang-format says: the tracked ones and new
# ones not yet added (git's ignore rules apply). Lists the places that differ and fails.
# To format them: git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null ||
  { echo "format-check: clang-format is missing (run scripts/setup.sh)" >&2; exit 1; }

files=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] && files+=("$file")  # a deleted file may still be tracked
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "format-check: no C++ sources found" >&2; exit 1; }

if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "format-check: the places above are not formatted as .clang-format says" >&2
  exit 1
fi
