#!/usr/bin/env bash
# The collect command's messages for its translators: writes po/ovrindle-collect.pot from
# the sources (the messages marked _, N_ and P_, see src/app/language.h) and merges it into
# each language's .po, where the new messages wait untranslated.
#   po/update.sh             the template and the merge
#   po/update.sh --pot FILE  only the template, written to FILE (the tests compare it)
set -euo pipefail
cd "$(dirname "$0")/.."
pot=po/ovrindle-collect.pot
[ "${1:-}" = --pot ] && pot=$2
version=$(sed -n 's/^project(Ovrindle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mapfile -t sources < <(find src/app -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
# (Its warning about the missing bug address is shown only when it fails.)
if ! log=$(xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ --keyword=P_:1,2 \
  --add-comments=TRANSLATORS: --add-location=file --package-name=ovrindle-collect \
  --package-version="$version" -o "$pot" "${sources[@]}" 2>&1); then
  echo "$log" >&2
  exit 1
fi
[ "${1:-}" = --pot ] && exit 0
while read -r language; do
  [[ -z "$language" || "$language" == \#* ]] && continue
  msgmerge --quiet --update --backup=none --no-fuzzy-matching "po/$language.po" "$pot"
done <po/LINGUAS
