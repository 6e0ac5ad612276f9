#!/usr/bin/env bash
# Checks how the Windows build picks each library's source version
# (scripts/win-deps-sources.sh), against a stand-in archive: apt-cache lists the versions
# of FAKE_VERSIONS, apt-get answers 404 for the .dsc of the versions in FAKE_NO_DSC and
# for the other files of those in FAKE_NO_FILES, and logs every call it gets.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/bin"
cat >"$scratch/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
for v in $FAKE_VERSIONS; do printf 'Package: %s\nVersion: %s\n\n' "$3" "$v"; done
EOF
cat >"$scratch/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
# apt-get source [--dsc-only] -qq --only-source PACKAGE=VERSION
dsc_only=0
for a in "$@"; do [ "$a" = --dsc-only ] && dsc_only=1; done
wanted=${!#} p=${wanted%%=*} v=${wanted#*=}
echo "$dsc_only $v" >>"$FAKE_LOG"
missing=" $FAKE_NO_DSC "
[ $dsc_only = 1 ] || missing+=" $FAKE_NO_FILES "
case "$missing" in
  *" $v "*)
    # With FAKE_UPSTREAM, the upstream tarball and the .dsc came before the Debian part
    # failed; FAKE_UPSTREAM=bad names another checksum for the tarball in the .dsc.
    if [ $dsc_only = 0 ] && [ -n "${FAKE_UPSTREAM:-}" ]; then
      mkdir -p "$p-${v%-*}" && echo "$v" >"$p-${v%-*}/VERSION"
      tar cjf "${p}_${v%-*}.orig.tar.bz2" "$p-${v%-*}" && rm -rf "$p-${v%-*}"
      sum=$(sha256sum <"${p}_${v%-*}.orig.tar.bz2" | cut -d' ' -f1)
      [ "$FAKE_UPSTREAM" = bad ] && sum=$(echo x | sha256sum | cut -d' ' -f1)
      printf 'Source: %s\nChecksums-Sha256:\n %s 10 %s\n' "$p" "$sum" "${p}_${v%-*}.orig.tar.bz2" >"${p}_$v.dsc"
    fi
    echo "E: Failed to fetch http://deb.example/pool/${p}_$v.debian.tar.xz  404  Not Found [IP: 192.0.2.1 80]"
    exit 100 ;;
esac
if [ $dsc_only = 1 ]; then
  touch "${p}_$v.dsc"
else
  mkdir -p "$p-tree" && echo "$v" >"$p-tree/VERSION"
fi
EOF
chmod +x "$scratch/bin/apt-cache" "$scratch/bin/apt-get"
export APT_GET=$scratch/bin/apt-get APT_CACHE=$scratch/bin/apt-cache
# shellcheck source=../scripts/win-deps-sources.sh
source "$here/../scripts/win-deps-sources.sh"

failed=0
# case NAME VERSIONS NO_DSC NO_FILES BUILT  EXPECTED_VERSION|fail  EXPECTED_MESSAGE_PART  EXPECTED_CALLS
check() {
  local name=$1 expect=$6 message=$7 calls=$8 got rc
  export FAKE_VERSIONS=$2 FAKE_NO_DSC=$3 FAKE_NO_FILES=$4 FAKE_LOG=$scratch/$name.calls
  : >"$FAKE_LOG"
  set +e
  got=$(fetch_source "${FAKE_PACKAGE:-zlib}" "$scratch/$name" "$5" 2>"$scratch/$name.err")
  rc=$?
  set -e
  local err ok=1
  err=$(cat "$scratch/$name.err")
  if [ "$expect" = fail ]; then
    [ $rc -ne 0 ] || ok=0
  else
    [ $rc -eq 0 ] && [ "$got" = "$expect" ] || ok=0
    # The unpacked tree is the version taken, unless it was built already.
    if [ "$expect" != "$5" ] && [ "$(cat "$scratch/$name/${FAKE_PACKAGE:-zlib}-$expect/src/VERSION" 2>/dev/null)" != "$expect" ]; then
      ok=0
    fi
  fi
  [ -z "$message" ] && [ -n "$err" ] && ok=0
  [ -n "$message" ] && [[ "$err" != *"$message"* ]] && ok=0
  [ "$(tr '\n' ',' <"$FAKE_LOG")" = "$calls" ] || ok=0
  if [ $ok = 1 ]; then
    echo "ok   $name"
  else
    failed=1
    echo "FAIL $name: status $rc, took '$got' (want $expect)"
    echo "     said: $err"
    echo "     calls: $(tr '\n' ',' <"$FAKE_LOG") (want $calls)"
  fi
}

#     name                   versions              no .dsc  no files  built  takes  says                                   apt-get calls (dsc-only version)
check newest_served          "1.0-1 1.0-1+deb12u1" ""       ""        ""     1.0-1+deb12u1 ""                              "1 1.0-1+deb12u1,0 1.0-1+deb12u1,"
check newest_dsc_404         "1.0-1 1.0-1+deb12u1" "1.0-1+deb12u1" "" ""     1.0-1  "taking 1.0-1, not the newest (1.0-1+deb12u1: 404  Not Found" "1 1.0-1+deb12u1,1 1.0-1,0 1.0-1,"
check newest_files_404       "1.0-1 1.0-1+deb12u1" ""       "1.0-1+deb12u1" "" 1.0-1  "taking 1.0-1, not the newest"         "1 1.0-1+deb12u1,0 1.0-1+deb12u1,1 1.0-1,0 1.0-1,"
check versions_sorted        "1.0-1+deb12u1 1.0-1 0.9-3" "1.0-1+deb12u1" "" ""   1.0-1  "taking 1.0-1"                         "1 1.0-1+deb12u1,1 1.0-1,0 1.0-1,"
check none_served            "1.0-1 1.0-1+deb12u1" "1.0-1 1.0-1+deb12u1" "" "" fail  "no version of zlib can be fetched; tried 1.0-1+deb12u1: 404  Not Found" "1 1.0-1+deb12u1,1 1.0-1,"
check none_listed            ""                    ""       ""        ""     fail   "no Debian source package zlib"        ""
check built_is_newest        "1.0-1 1.0-1+deb12u1" ""       ""        1.0-1+deb12u1 1.0-1+deb12u1 ""                        ""
check newer_than_built       "1.0-1 1.0-1+deb12u1" ""       ""        1.0-1  1.0-1+deb12u1 ""                               "1 1.0-1+deb12u1,0 1.0-1+deb12u1,"
check newer_404_keeps_built  "1.0-1 1.0-1+deb12u1" "1.0-1+deb12u1" "" 1.0-1 1.0-1  "taking 1.0-1, built already"           "1 1.0-1+deb12u1,"
# A package whose upstream tarball alone will do, when the archive serves it but not the
# Debian part; any other package goes on to an older version.
export FAKE_PACKAGE=qrencode FAKE_UPSTREAM=good
check upstream_alone         "4.1.1-1"             ""       "4.1.1-1" ""     4.1.1-1 "building its upstream tarball, checked against the .dsc" "1 4.1.1-1,0 4.1.1-1,"
export FAKE_UPSTREAM=bad
check upstream_sum_wrong     "4.1.1-1"             ""       "4.1.1-1" ""     fail   "no version of qrencode can be fetched; tried 4.1.1-1: 404  Not Found" "1 4.1.1-1,0 4.1.1-1,"
export FAKE_PACKAGE=zlib FAKE_UPSTREAM=good
check upstream_not_for_zlib  "1.0-1 1.0-1+deb12u1" ""       "1.0-1+deb12u1" "" 1.0-1  "taking 1.0-1, not the newest"       "1 1.0-1+deb12u1,0 1.0-1+deb12u1,1 1.0-1,0 1.0-1,"
exit $failed
