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
  dpkg-dev file groff-base
  python3 python3-openpyxl clang clang-format llvm libclang-rt-14-dev lld time curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
