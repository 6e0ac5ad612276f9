#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made from a build tree: installs it
# into a scratch root with dpkg-deb -x and checks what landed there, then runs the
# installed programs: the collect command's help, a collection from the installed demo
# site, the menu entry through desktop-file-validate and the manual page through groff.
#
# package_check.sh PACKAGE_DIR VERSION COLLECT_PROGRAM
#   PACKAGE_DIR      where scripts/package.sh leaves the package of this build tree
#   COLLECT_PROGRAM  the tree's ovrindle-collect: a package older than it is stale
# A missing or stale package skips the test (exit 77) unless OVRINDLE_REQUIRE_PACKAGE=1.
set -euo pipefail
package_dir=$1 version=$2 collect_program=$3

fail() { echo "package: $*" >&2; exit 1; }
skip() {
  [ "${OVRINDLE_REQUIRE_PACKAGE:-0}" = 1 ] && fail "$*"
  echo "package: $* (scripts/package.sh makes it); skipped" >&2
  exit 77
}

deb=$package_dir/ovrindle_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || skip "no package $deb"
[ "$deb" -nt "$collect_program" ] || skip "the package is older than $collect_program"

# shellcheck source=../scripts/demo-site.sh
source "$(dirname "$0")/../scripts/demo-site.sh"
root=$(mktemp -d)
cleanup() {
  stop_demo_site
  rm -rf "$root"
}
trap cleanup EXIT

# The control fields: Depends holds the font, Qt's Chinese translations and what
# dpkg-shlibdeps found.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = ovrindle ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
depends=$(field Depends)
for dependency in fonts-wqy-microhei qt6-translations-l10n libc6 libcurl4 libqt6widgets6 libxml2; do
  [[ ", $depends," == *", $dependency "* || ", $depends," == *", $dependency,"* ]] ||
    fail "Depends lacks $dependency: $depends"
done

# The description and the manual page name every export format.
description=$(field Description)
for format in XML CSV JSON GBK UTF-8 xlsx; do
  [[ "$description" == *"$format"* ]] || fail "the description does not name $format"
done

dpkg-deb -x "$deb" "$root"

# Everything under /usr, and nothing but the three programs in its bin.
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"
programs=$(find "$root/usr/bin" -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')
[ "$programs" = "ovrindle ovrindle-collect ovrindle-demo-site " ] ||
  fail "usr/bin holds: $programs"
expected=(usr/share/applications/ovrindle.desktop usr/share/icons/hicolor/scalable/apps/ovrindle.svg
          usr/share/man/man1/ovrindle-collect.1.gz usr/share/man/zh_CN/man1/ovrindle-collect.1.gz
          usr/share/locale/zh_CN/LC_MESSAGES/ovrindle-collect.mo)
for size in 16 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/ovrindle.png")
done
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "not in the package: $path"
done

# The installed collect command runs.
help=$("$root/usr/bin/ovrindle-collect" --help) || fail "ovrindle-collect --help failed"
[[ "$help" == "Usage: ovrindle-collect "* ]] || fail "unexpected help text: $help"
# In Chinese under a Chinese locale, from the installed catalogue (when the machine has the
# locale: scripts/setup.sh makes it).
if locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  help_zh=$(LANGUAGE= LC_ALL= LANG=zh_CN.UTF-8 "$root/usr/bin/ovrindle-collect" --help) ||
    fail "ovrindle-collect --help failed under zh_CN"
  [[ "$help_zh" == "用法：ovrindle-collect "* ]] || fail "the help under zh_CN is not Chinese: $help_zh"
fi

# The menu entry is valid and starts the installed program.
entry=$root/usr/share/applications/ovrindle.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refused the menu entry"
grep -qx 'Exec=/usr/bin/ovrindle' "$entry" || fail "the menu entry does not start /usr/bin/ovrindle"

# The manual page: gzipped, a page of section 1 that groff reads without a warning, and it
# describes every option that --help lists.
man=$root/usr/share/man/man1/ovrindle-collect.1.gz
gzip -t "$man" || fail "the manual page is not gzipped"
page=$(zcat "$man")
[[ "$page" == ".TH OVRINDLE-COLLECT 1 "* ]] || fail "the manual page does not start with .TH"
warnings=$(printf '%s\n' "$page" | groff -k -man -Tutf8 -ww -z 2>&1) ||
  fail "groff failed on the manual page"
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
zh_warnings=$(zcat "$root/usr/share/man/zh_CN/man1/ovrindle-collect.1.gz" |
  groff -k -man -Tutf8 -ww -z 2>&1) || fail "groff failed on the Chinese manual page"
[ -z "$zh_warnings" ] || fail "groff warns about the Chinese manual page: $zh_warnings"
for format in XML CSV JSON GBK 'UTF\\-8' xlsx workbook; do
  grep -q -- "$format" <<<"$page" || fail "the manual page does not name $format"
done
for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
  [ "$option" = --option ] && continue  # "--option=VALUE", the form of every option
  grep -qF -- "${option//-/\\-}" <<<"$page" || fail "the manual page does not describe $option"
done

# The installed collect command collects a page from the installed demo site.
mkdir "$root/site"
start_demo_site "$root/usr/bin/ovrindle-demo-site" "$root/site" || fail "the installed demo site"
rows=$("$root/usr/bin/ovrindle-collect" --pid 1234567 --affiliate-host "$demo_site_address" \
         --format csv 2>/dev/null) || fail "the collection from the demo site failed"
# A list page holds 40 products; each row's promotion link carries the PID.
[ "$(grep -c 'p=mm_1234567_' <<<"$rows")" -eq 40 ] || fail "expected 40 rows with the PID, got: $rows"
echo "package: $deb checked"
