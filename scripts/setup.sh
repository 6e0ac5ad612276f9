#!/usr/bin/env bash
# Installs the Debian packages Ovrindle needs to build, test and run. Only packages
# that are missing are installed; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libpcre2-dev libre2-dev libpsl-dev publicsuffix libcurl4-openssl-dev libxml2-dev
  libxml2-utils libcpp-httplib-dev libxlsxwriter-dev libsqlite3-dev ccache libreoffice-calc
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  libqrencode-dev zbar-tools
  xvfb xauth x11-apps x11-utils xdotool imagemagick fonts-wqy-microhei desktop-file-utils
  dpkg-dev file groff-base gettext locales
  python3 python3-openpyxl clang clang-format llvm libclang-rt-14-dev lld time curl
)

# The collect command's tests run it in a Chinese and an English locale.
locales=(zh_CN.UTF-8 en_US.UTF-8)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# A locale is there when `locale -a` names it (as zh_CN.utf8).
missing_locales=()
have_locales=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
for l in "${locales[@]}"; do
  name=$(echo "$l" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
  grep -qxF "$name" <<<"$have_locales" || missing_locales+=("$l")
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: these packages or locales are missing and neither root nor sudo is available:" \
    "${missing[*]} ${missing_locales[*]}" >&2
  exit 1
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# localedef compiles one locale into the system's archive, without touching
# /etc/locale.gen or rebuilding the others (as locale-gen would).
for l in "${missing_locales[@]}"; do
  echo "setup: making the locale $l" >&2
  "${as_root[@]}" localedef -i "${l%%.*}" -f UTF-8 "$l"
done
