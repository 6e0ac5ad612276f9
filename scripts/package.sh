#!/usr/bin/env bash
# Builds the Debian package build/ovrindle_<version>_<architecture>.deb from the Release
# tree (building it first): the window, the collect command, the demo site, the menu
# entry, the icons and the manual page, with Depends read from the libraries they link.
# Install it with: sudo apt install ./build/ovrindle_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release

# The package is made inside the build tree, where its test looks for it, and copied out.
dir=build/release/package
rm -rf "$dir"
cpack -G DEB --config build/release/CPackConfig.cmake -B "$dir" >/dev/null
shopt -s nullglob
debs=("$dir"/ovrindle_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package: cpack made ${#debs[@]} packages in $dir" >&2; exit 1; }
cp "${debs[0]}" build/
echo "package: build/$(basename "${debs[0]}")"
