#!/usr/bin/env bash
# Fails when the collect command's translations lag behind its sources: a message of the
# sources that a language's .po lacks, leaves untranslated or marks fuzzy; a .po message
# the sources no longer have; po/ovrindle-collect.pot not the sources' own; or a .po that
# msgfmt refuses (a translation whose %s, %d... differ from its message's).
#   translations_check.sh SOURCE_DIR
# po/update.sh brings the template and the .po files up to date for a translator.
set -euo pipefail
cd "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
po/update.sh --pot "$work/sources.pot"
failed=0
fail() { echo "translations: $*" >&2; failed=1; }

# The template's messages and the sources' (msgcmp in both directions, as untranslated
# catalogues; the header's date aside).
msgcmp -N --use-untranslated po/ovrindle-collect.pot "$work/sources.pot" 2>"$work/log" ||
  fail "po/ovrindle-collect.pot lacks messages of the sources (run po/update.sh): $(cat "$work/log")"
msgcmp -N --use-untranslated "$work/sources.pot" po/ovrindle-collect.pot 2>"$work/log" ||
  fail "po/ovrindle-collect.pot has messages the sources no longer have (run po/update.sh): $(cat "$work/log")"

while read -r language; do
  [[ -z "$language" || "$language" == \#* ]] && continue
  po=po/$language.po
  # Every message of the sources translated there (neither missing, nor empty, nor fuzzy).
  msgcmp -N "$po" "$work/sources.pot" 2>"$work/log" ||
    fail "$po does not translate every message of the sources: $(cat "$work/log")"
  # And none of its own that the sources no longer have.
  msgcmp -N --use-untranslated "$work/sources.pot" "$po" 2>"$work/log" ||
    fail "$po has messages the sources no longer have: $(cat "$work/log")"
  # (msgattrib writes nothing, not even the header, when no message is left.)
  fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$po")
  [ -z "$fuzzy" ] || fail "$po has fuzzy messages: $fuzzy"
  untranslated=$(msgattrib --untranslated --no-obsolete "$po")
  [ -z "$untranslated" ] || fail "$po has untranslated messages: $untranslated"
  msgfmt --check -o /dev/null "$po" 2>"$work/log" || fail "msgfmt refuses $po: $(cat "$work/log")"
done <po/LINGUAS

exit "$failed"
