#!/usr/bin/env bash
# Makes the Windows packages (scripts/package-windows.sh) and tries them under Wine as a
# user would: the installer silently (/S), the installed files, shortcuts and Apps entry,
# a collection by the installed ovrindle-collect.exe from the demo site, an install over it
# that keeps the user's product library and settings, an install into the data folder
# refused, and the silent uninstall that removes the program and leaves the data; then the
# portable zip unpacked into a folder of its own and its command run from elsewhere.
#
# It uses a Wine prefix of its own (made once, beside the tests' one), so that its installs
# and the data it leaves never meet the Windows tests' settings and libraries.
# Needs scripts/build-windows.sh and scripts/build.sh release to have run.
# Environment: OVRINDLE_WINDOWS_BUILD (default: build/windows).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=$root/build/release
demo=$linux/tools/demo-site/ovrindle-demo-site
linux_collect=$linux/src/app/ovrindle-collect
for f in "$demo" "$linux_collect"; do
  [ -x "$f" ] || { echo "test-windows-package: $f is missing (scripts/build.sh release)" >&2; exit 1; }
done

out=$root/build
start=$SECONDS
scripts/package-windows.sh "$out"
echo "   packages made in $((SECONDS - start)) s" >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "${OVRINDLE_WINDOWS_BUILD:-$root/build/windows}/CMakeCache.txt")
setup=$out/Ovrindle-$version-setup.exe
portable=$out/Ovrindle-$version-portable.zip

export WINEPREFIX=${XDG_CACHE_HOME:-$HOME/.cache}/ovrindle/wine-prefix-package
source "$root/scripts/wine-env.sh"
wine() { "$OVRINDLE_WINE" "$@" </dev/null; }
# A Windows path as Wine's programs print it, without the console's CR.
windows_value() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }

source "$root/scripts/demo-site.sh"
work=$(mktemp -d)
cleanup() {
  stop_demo_site
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {  # DESCRIPTION COMMAND...: one check, counted
  if "${@:2}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "test-windows-package: FAILED: $1" >&2
  fi
}
# Waits up to 60 s for COMMAND to succeed (the uninstaller runs on from a copy of itself in
# the temporary folder after its first process has ended).
within_a_minute() {
  local _
  for _ in $(seq 120); do "$@" && return 0; sleep 0.5; done
  return 1
}

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ovrindle'
settings_key='HKCU\Software\Ovrindle\Ovrindle'
local_windows=$(windows_value LOCALAPPDATA)
local_unix=$(unix_path "$local_windows")
profile_unix=$(unix_path "$(windows_value USERPROFILE)")
appdata_unix=$(unix_path "$(windows_value APPDATA)")
install_windows="$local_windows\\Programs\\Ovrindle"
install=$local_unix/Programs/Ovrindle
data=$local_unix/Ovrindle
start_menu=$appdata_unix/Microsoft/Windows/Start\ Menu/Programs/Ovrindle.lnk
desktop=$profile_unix/Desktop/Ovrindle.lnk
[ -n "$local_windows" ] && [ -d "$local_unix" ] || {
  echo "test-windows-package: the prefix has no local application data folder" >&2
  exit 1
}

# What an earlier run may have left: the prefix starts as a new user's.
rm -rf "$install" "$data" "$start_menu" "$desktop"
wine reg delete "$key" /f >/dev/null 2>&1 || true
wine reg delete 'HKCU\Software\Ovrindle' /f >/dev/null 2>&1 || true

registry() { wine reg query "$key" 2>/dev/null | tr -d '\r'; }
value_of() {  # NAME: the uninstall entry's value of that name
  registry | awk -v name="$1" '$1 == name { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print }'
}
entry_is() {  # NAME VALUE
  local got
  got=$(value_of "$1")
  [ "$got" = "$2" ] || { echo "  $1 is '$got', not '$2'" >&2; return 1; }
}
entry_complete() {
  local ok=0
  entry_is DisplayName Ovrindle || ok=1
  entry_is DisplayVersion "$version" || ok=1
  entry_is Publisher Ovrindle || ok=1
  entry_is DisplayIcon "$install_windows\\ovrindle.exe,0" || ok=1
  entry_is InstallLocation "$install_windows" || ok=1
  entry_is UninstallString "\"$install_windows\\uninstall.exe\"" || ok=1
  entry_is QuietUninstallString "\"$install_windows\\uninstall.exe\" /S" || ok=1
  entry_is NoModify 0x1 || ok=1
  entry_is NoRepair 0x1 || ok=1
  # The installed files' size in KiB: the two programs alone are more than 10 MiB.
  local size
  size=$(value_of EstimatedSize)
  [[ "$size" =~ ^0x[0-9a-f]+$ ]] && [ $((size)) -gt 10240 ] ||
    { echo "  EstimatedSize is '$size'" >&2; ok=1; }
  return $ok
}
no_entry() { ! wine reg query "$key" >/dev/null 2>&1; }
installed() {
  local f ok=0
  for f in ovrindle.exe ovrindle-collect.exe uninstall.exe licenses/qt6-base.txt; do
    [ -f "$install/$f" ] || { echo "  not installed: $f" >&2; ok=1; }
  done
  cmp -s "$install/ovrindle-collect.exe" "${OVRINDLE_WINDOWS_BUILD:-$root/build/windows}/ovrindle-collect.exe" ||
    { echo "  the installed ovrindle-collect.exe is not the build's" >&2; ok=1; }
  [ -f "$start_menu" ] || { echo "  no Start-menu entry" >&2; ok=1; }
  [ -f "$desktop" ] || { echo "  no desktop shortcut" >&2; ok=1; }
  return $ok
}
removed() {
  [ ! -e "$install" ] && [ ! -e "$start_menu" ] && [ ! -e "$desktop" ] && no_entry
}

echo "== the installer under Wine: $setup" >&2
t=$SECONDS
status=0
wine "$setup" /S >/dev/null 2>&1 || status=$?
check "the silent install ends with status 0 (it ended with $status)" [ "$status" -eq 0 ]
check "the program files and shortcuts are installed" installed
check "the Apps entry is complete" entry_complete
echo "   installed in $((SECONDS - t)) s" >&2

# A collection by the installed command, into the user's product library: the same bytes
# as the Linux command's.
start_demo_site "$demo" "$work"
run_installed() {
  (cd "$work" && env -u OVRINDLE_LIBRARY "$OVRINDLE_WINE" "$install/ovrindle-collect.exe" \
    --pid 42 --pages 1 --affiliate-host "$demo_site_address" --output "$1" \
    </dev/null >/dev/null 2>"$work/installed.err")
}
OVRINDLE_LIBRARY=$work/linux.sqlite "$linux_collect" --pid 42 --pages 1 \
  --affiliate-host "$demo_site_address" --output "$work/linux.csv" 2>/dev/null
check "the installed ovrindle-collect.exe collects" run_installed installed.csv
check "the installed command writes the Linux command's bytes" cmp "$work/linux.csv" "$work/installed.csv"
check "the run is kept in the user's product library" [ -s "$data/library.sqlite" ]

# The user's data before an upgrade: the library, a file beside it and a window setting.
echo "kept" >"$data/marker.txt"
wine reg add "$settings_key" /v Marker /t REG_SZ /d kept /f >/dev/null 2>&1
library_sum=$(sha256sum <"$data/library.sqlite")
data_kept() {
  local ok=0
  [ "$(sha256sum <"$data/library.sqlite" 2>/dev/null)" = "$library_sum" ] ||
    { echo "  the product library changed or went" >&2; ok=1; }
  [ "$(cat "$data/marker.txt" 2>/dev/null)" = kept ] || { echo "  marker.txt went" >&2; ok=1; }
  wine reg query "$settings_key" /v Marker 2>/dev/null | grep -q 'REG_SZ[[:space:]]*kept' ||
    { echo "  the window's settings went" >&2; ok=1; }
  return $ok
}

echo "== an install over the installed version" >&2
status=0
wine "$setup" /S >/dev/null 2>&1 || status=$?
check "the upgrade ends with status 0 (it ended with $status)" [ "$status" -eq 0 ]
check "the upgrade keeps the program installed" installed
check "the upgrade keeps the Apps entry" entry_complete
check "the upgrade keeps the user's data" data_kept

echo "== an install into the data folder is refused" >&2
status=0
wine "$setup" /S "/D=$local_windows\\Ovrindle" >/dev/null 2>&1 || status=$?
check "the install into the data folder fails (status $status)" [ "$status" -ne 0 ]
check "nothing was installed into the data folder" test ! -e "$data/ovrindle.exe" -a ! -e "$data/uninstall.exe"
check "the data folder's refusal keeps the user's data" data_kept

echo "== the silent uninstall" >&2
t=$SECONDS
quiet=$(value_of QuietUninstallString)
uninstaller=${quiet#\"}
uninstaller=${uninstaller%%\"*}
status=0
wine "$uninstaller" /S >/dev/null 2>&1 || status=$?
check "the silent uninstall starts with status 0 (it ended with $status)" [ "$status" -eq 0 ]
check "the program files, shortcuts and Apps entry are removed" within_a_minute removed
check "the uninstall keeps the user's data" data_kept
echo "   uninstalled in $((SECONDS - t)) s" >&2

echo "== the portable zip: $portable" >&2
unpacked="$work/别的 文件夹"
mkdir -p "$unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$portable" "$unpacked"
folder=$unpacked/Ovrindle-$version
readme_ok() {
  local readme=$folder/使用说明.txt
  [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || { echo "  no byte-order mark" >&2; return 1; }
  [ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || { echo "  not CRLF throughout" >&2; return 1; }
  grep -q 'schtasks /create' "$readme" && grep -q 'LOCALAPPDATA' "$readme"
}
check "the zip holds both programs" test -f "$folder/ovrindle.exe" -a -f "$folder/ovrindle-collect.exe"
check "使用说明.txt is UTF-8 with a byte-order mark and CRLF, naming the data folder and schtasks" readme_ok
run_portable() {
  (cd "$work" && env -u OVRINDLE_LIBRARY "$OVRINDLE_WINE" \
    "$folder/ovrindle-collect.exe" --pid 42 --pages 1 --affiliate-host "$demo_site_address" \
    --output portable.csv </dev/null >/dev/null 2>"$work/portable.err")
}
check "the unpacked ovrindle-collect.exe collects from another folder" run_portable
check "the unpacked command writes the Linux command's bytes" cmp "$work/linux.csv" "$work/portable.csv"

echo "   $((SECONDS - start)) s in all" >&2
echo "$passed passed, $failed failed" >&2
[ "$failed" -eq 0 ]
