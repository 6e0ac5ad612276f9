#!/usr/bin/env bash
# Makes the Windows packages from the cross-built programs (scripts/build-windows.sh):
#   build/Ovrindle-<version>-setup.exe     the installer (NSIS, packaging/windows/ovrindle.nsi):
#                                          per user, no administrator rights, uninstallable
#   build/Ovrindle-<version>-portable.zip  the portable folder (绿色版) with 使用说明.txt
# Both hold ovrindle.exe, ovrindle-collect.exe, the build's share/ folder when it has one
# (the command's translations), and the licences of the libraries linked into the programs.
#
# Usage: scripts/package-windows.sh [OUTPUT_FOLDER]   (default: build)
# Environment: OVRINDLE_WINDOWS_BUILD (default: build/windows).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win=${OVRINDLE_WINDOWS_BUILD:-$root/build/windows}
out=${1:-$root/build}

say() { echo "package-windows: $*" >&2; }
fail() { say "$*"; exit 1; }

for f in "$win/ovrindle.exe" "$win/ovrindle-collect.exe" "$win/CMakeCache.txt"; do
  [ -f "$f" ] || fail "$f is missing (scripts/build-windows.sh builds it)"
done
command -v makensis >/dev/null || fail "makensis is missing (Debian's nsis; scripts/build-windows.sh tools installs it)"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$win/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no four-part version in $win/CMakeCache.txt"
deps=$(cache_value OVRINDLE_WIN_DEPS)

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
mkdir -p "$stage/licenses"

cp "$win/ovrindle.exe" "$win/ovrindle-collect.exe" "$stage/"
[ -d "$win/share" ] && cp -r "$win/share" "$stage/"

# Text files for Notepad: CRLF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

# The licences: the Debian copyright file of each library built into the programs (the
# Windows libraries are built from Debian's source packages; an installed binary package of
# the same source carries its copyright file), of the compiler's and mingw-w64's runtime,
# and the full texts of the common licences they refer to. The test-only libraries are left
# out: no program links them.
licence_of() {  # SOURCE_PACKAGE: the copyright file of an installed package built from it
  local pkg
  for pkg in $(dpkg-query -W -f='${source:Package} ${Package} ${db:Status-Abbrev}\n' 2>/dev/null |
    awk -v s="$1" '$1 == s && $3 == "ii" { print $2 }'); do
    pkg=${pkg%%:*}
    [ -f "/usr/share/doc/$pkg/copyright" ] && { echo "/usr/share/doc/$pkg/copyright"; return; }
  done
  return 1
}
sources=()
if [ -f "$deps/VERSIONS" ]; then
  while read -r source _; do
    case "$source" in googletest|cpp-httplib) ;; *) sources+=("$source") ;; esac
  done <"$deps/VERSIONS"
else
  fail "$deps/VERSIONS is missing: the libraries the programs link are not known"
fi
for source in "${sources[@]}" gcc-mingw-w64 mingw-w64; do
  file=$(licence_of "$source") || fail "no installed package of $source carries its copyright file"
  crlf "$file" "$stage/licenses/$source.txt"
done
for name in $(cat "$stage"/licenses/*.txt | grep -o '/usr/share/common-licenses/[A-Za-z0-9.+_-]*' |
  sed 's|.*/||; s/[.]$//' | sort -u); do
  [ -f "/usr/share/common-licenses/$name" ] || continue
  mkdir -p "$stage/licenses/common-licenses"
  crlf "/usr/share/common-licenses/$name" "$stage/licenses/common-licenses/$name.txt"
done

# --- the installer ---------------------------------------------------------------------
# The uninstaller removes exactly the files installed, by name, and then their folders if
# empty, deepest first.
files=$work/uninstall-files.nsh
{
  (cd "$stage" && find . -type f | sed 's|^\./||' | sort) | while read -r path; do
    printf 'Delete "$INSTDIR\\%s"\n' "${path//\//\\}"
  done
  (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while read -r path; do
    printf 'RMDir "$INSTDIR\\%s"\n' "${path//\//\\}"
  done
} >"$files"

icon=$win/src/app/ovrindle.ico
if [ ! -f "$icon" ]; then
  icon=$work/ovrindle.ico
  convert "$root"/src/ui/resources/icons/ovrindle-{16,24,32,48,64,128,256}.png "$icon"
fi

setup=$out/Ovrindle-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" \
  -DICON="$icon" -DOUTFILE="$setup" "$root/packaging/windows/ovrindle.nsi" >"$work/makensis.log" 2>&1 ||
  { cat "$work/makensis.log" >&2; fail "makensis failed"; }
say "$setup"

# --- the portable zip ------------------------------------------------------------------
# In a folder of its own, with the instructions in UTF-8 with a byte-order mark and CRLF
# line ends, which Notepad shows on every Windows 10. The names are stored as UTF-8 (the
# zip's language flag set), which Explorer and 7-Zip read.
folder=Ovrindle-$version
sed "s/@VERSION@/$version/g" "$root/packaging/windows/portable-readme.txt" >"$work/readme"
{ printf '\xef\xbb\xbf'; sed 's/\r$//; s/$/\r/' "$work/readme"; } >"$stage/使用说明.txt"
portable=$out/Ovrindle-$version-portable.zip
rm -f "$portable"
python3 - "$stage" "$folder" "$portable" <<'EOF'
import os, sys, zipfile
stage, folder, target = sys.argv[1:]
with zipfile.ZipFile(target + ".part", "w", zipfile.ZIP_DEFLATED) as z:
    for dirpath, dirnames, filenames in os.walk(stage):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            z.write(path, folder + "/" + os.path.relpath(path, stage))
os.replace(target + ".part", target)
EOF
say "$portable"
