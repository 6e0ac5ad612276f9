#!/usr/bin/env bash
# Cross-builds the Windows programs build/windows/ovrindle.exe and
# build/windows/ovrindle-collect.exe (64-bit, statically linked single files) with
# Debian's mingw-w64, plus the Windows test programs that scripts/test-windows.sh runs
# under Wine.
#
# The libraries come from Debian's own source packages, each at the newest version whose
# files the archive serves (scripts/win-deps-sources.sh), built into one prefix,
# ${XDG_CACHE_HOME:-$HOME/.cache}/ovrindle/win-deps, with a stamp per package: a package
# is rebuilt only when its version or recipe changes or a library it links was rebuilt.
# build/win-deps links to that prefix.
#
# Usage: scripts/build-windows.sh [tools|fetch|deps|all]
#   tools: only install the tools and the source lists; fetch: also pick and download the
#   sources of the libraries that need building (fails at once when one cannot be had);
#   deps: also build the libraries; all (default): also the programs and their tests.
# Environment: OVRINDLE_WIN_JOBS (parallel jobs, default: number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
what=${1:-all}
case "$what" in
  tools|fetch|deps|all) ;;
  *) echo "build-windows: unknown step '$what' (tools, fetch, deps or all)" >&2; exit 2 ;;
esac
jobs=${OVRINDLE_WIN_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake

say() { echo "build-windows: $*" >&2; }

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { say "root or sudo is needed to install packages"; exit 1; }
  as_root=(sudo)
fi

# --- tools ---------------------------------------------------------------------------
tools=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev wine64 dpkg-dev cmake ninja-build pkg-config imagemagick
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n unicode-data python3-six perl make meson
  publicsuffix fonts-wqy-microhei tcl nsis)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# apt-get source needs the source lists.
src_list=/etc/apt/sources.list.d/debian-src.sources
need_update=
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  say "adding the Debian source lists ($src_list)"
  "${as_root[@]}" tee "$src_list" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  need_update=1
fi
if [ -n "$need_update" ] || [ ${#missing[@]} -gt 0 ] || ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Version:'; then
  "${as_root[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
[ "$what" = tools ] && exit 0

# --- the libraries -------------------------------------------------------------------
# Debian source packages, in build order, each with the packages it links. A package is
# rebuilt when its version or recipe changes, or when one it links was rebuilt; Qt uses its
# own bundled zlib, PCRE2 and image libraries, so it links none of the others.
packages=(zlib pcre2 re2 libxml2 curl libxlsxwriter libpsl sqlite3 googletest cpp-httplib qrencode
  qt6-base)
declare -A links=([curl]="zlib" [libxlsxwriter]="zlib")

# One cache for every version: the installed libraries (prefix), their stamps, and the
# sources and build trees of what is being built.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/ovrindle
deps=$cache/win-deps
work=$cache/win-work
mkdir -p "$deps/stamps" "$work" "$root/build"
# Two checkouts building at once would share one prefix: the second waits.
exec 9>"$cache/win-deps.lock"
if ! flock -n 9; then
  say "another build of the libraries is running; waiting for it"
  flock 9
fi
ln -sfn "$deps" "$root/build/win-deps"
export OVRINDLE_WIN_DEPS=$deps
# The libraries' build trees remember their toolchain file by path, so they get a copy that
# stays where it is whichever checkout runs this script.
cp "$root/cmake/mingw-w64.cmake" "$deps/mingw-w64.cmake"
toolchain=$deps/mingw-w64.cmake
source "$root/scripts/win-deps-sources.sh"

cmake_lib() {  # source dir, build dir, extra args...
  local src=$1 bld=$2
  shift 2
  # A tree configured with another toolchain path (an older checkout) is configured afresh;
  # its compiled objects stay and are reused where nothing changed.
  if [ -f "$bld/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$bld/CMakeCache.txt"; then
    rm -rf "$bld/CMakeCache.txt" "$bld/CMakeFiles"
  fi
  step configure
  cmake -S "$src" -B "$bld" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DOVRINDLE_WIN_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DCMAKE_PREFIX_PATH="$deps" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$bld.log"
  step build
  cmake --build "$bld" --parallel "$jobs" >>"$bld.log"
  step install
  cmake --install "$bld" >>"$bld.log"
}

build_zlib() {
  (cd "$1" && CHOST=$triple CC=$triple-gcc-posix AR=$triple-ar RANLIB=$triple-ranlib \
    ./configure --static --prefix="$deps" && make -j"$jobs" libz.a && make install) >"$2.log" 2>&1
}

build_pcre2() {
  cmake_lib "$1" "$2" -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF \
    -DPCRE2_SUPPORT_LIBREADLINE=OFF
}

# Debian's source leaves out the generated Unicode tables; they are made again from the
# unicode-data package, as Debian's own build does.
build_re2() {
  make -C "$1" REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc \
    re2/unicode_groups.cc >"$2.log" 2>&1
  cmake_lib "$1" "$2" -DRE2_BUILD_TESTING=OFF
}

# Without iconv: the Windows code page conversions of the text layer stand in for it.
build_libxml2() {
  cmake_lib "$1" "$2" -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF
}

# HTTP only: no TLS, no other protocols, no name-resolution libraries, and no libpsl
# (which curl would take if an earlier build left it in the prefix: curl is the same
# whatever the prefix holds). Without curl's extra warning options (PICKY_COMPILER): they
# change no code, and its configuration would try each of them with a compile and a link.
build_curl() {
  cmake_lib "$1" "$2" -DPICKY_COMPILER=OFF -DCURL_USE_LIBPSL=OFF -DHTTP_ONLY=ON \
    -DBUILD_CURL_EXE=OFF -DCURL_USE_SCHANNEL=OFF -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DENABLE_MANUAL=OFF -DCURL_ZLIB=ON -DENABLE_UNIX_SOCKETS=OFF
}

# The posters' QR codes: the library alone, without the qrencode tool (it needs libpng) and
# its tests.
build_qrencode() {
  cmake_lib "$1" "$2" -DWITH_TOOLS=NO -DWITH_TESTS=NO
}

build_libxlsxwriter() {
  cmake_lib "$1" "$2" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DUSE_SYSTEM_MINIZIP=OFF
}

# The public suffix list built in from Debian's publicsuffix package (as Debian's own
# build does), without an IDNA library: the cookie domains it checks are ASCII. Only the
# library is built; libpsl's own tools and tests do not link for Windows.
build_libpsl() {
  cat >"$2.cross" <<EOF
[binaries]
c = '$triple-gcc-posix'
ar = '$triple-gcc-ar-posix'
strip = '$triple-strip'
windres = '$triple-windres'
pkg-config = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  rm -rf "$2"
  PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig meson setup --cross-file "$2.cross" --prefix="$deps" \
    --libdir=lib -Ddefault_library=static -Dbuildtype=release -Druntime=no -Dbuiltin=true \
    -Dpsl_file=/usr/share/publicsuffix/public_suffix_list.dat "$1" "$2" >"$2.log"
  ninja -C "$2" src/libpsl.a >>"$2.log"
  install -Dm644 "$2/src/libpsl.a" "$deps/lib/libpsl.a"
  install -Dm644 "$2/include/libpsl.h" "$deps/include/libpsl.h"
  sed "s|^prefix=.*|prefix=$deps|" "$2/meson-private/libpsl.pc" >"$deps/lib/pkgconfig/libpsl.pc"
}

# The product library's database: the single-file amalgamation made from the source tree
# with its own tools (tclsh, a native configure), then compiled for Windows.
build_sqlite3() {
  step configure
  (rm -rf "$2" && mkdir -p "$2" && cd "$2" &&
    "$1/configure" --disable-tcl --disable-readline >"$2.log" 2>&1 &&
    step build && make sqlite3.c >>"$2.log" 2>&1 &&
    $triple-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c \
      -o sqlite3.o >>"$2.log" 2>&1 &&
    $triple-ar rcs libsqlite3.a sqlite3.o &&
    step install && install -Dm644 sqlite3.h "$deps/include/sqlite3.h" &&
    install -Dm644 libsqlite3.a "$deps/lib/libsqlite3.a")
}

build_googletest() {
  cmake_lib "$1" "$2" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF
}

# The demo site's HTTP library (one header), for the tests that start the site in-process.
build_cpp-httplib() {
  install -Dm644 -t "$deps/include" "$1/httplib.h"
  cat >"$deps/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$deps
includedir=\${prefix}/include
Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library
Version: ${version[cpp-httplib]%%+*}
Libs: -lws2_32
Cflags: -I\${includedir}
EOF
}

# Core, Gui, Widgets and Test with the Windows platform plugin (and the offscreen one for
# the tests), built against Debian's Qt host tools of the same version, and nothing the
# programs do not use: no network, SQL, D-Bus, printing, OpenGL (the window paints
# through the raster engine), graphics view, PDF, Markdown, ODF, movies, gestures or the
# widgets the window has none of (calendar, date edit, colour and font dialogs, wizard,
# MDI...), no image formats but PNG (and the BMP, XPM and XBM that the platform plugin and
# the styles draw with), no Direct2D platform, no minimal platform and no native style (the
# program draws with Fusion), and no font subsetter in the bundled HarfBuzz (only Qt's
# shaping is used; the subsetter's files are a quarter of HarfBuzz's compile time).
# Direct2D itself stays on: without it the Windows platform plugin misses its DirectWrite
# fonts.
#
# Qt is compiled as a unity build: up to 16 of a module's files go into one compile, which
# parses Qt's headers and compiles its inline code once for all of them rather than once
# per file. Files that could change the meaning of the files after them compile alone
# (qt_unity_alone), and the bundled C libraries stay one compile per file.
build_qt6-base() {
  sed -i '/src\/hb-subset[-a-z0-9]*\.cc/d' "$1/src/3rdparty/harfbuzz-ng/CMakeLists.txt"
  sed -i 's/^\( *\)add_subdirectory(minimal)/\1# add_subdirectory(minimal)/' \
    "$1/src/plugins/platforms/CMakeLists.txt"
  sed -i 's/^\( *\)add_subdirectory(windowsvista)/\1# add_subdirectory(windowsvista)/' \
    "$1/src/plugins/styles/CMakeLists.txt"
  sed -i 's/^\( *\)add_subdirectory(openglwidgets)/\1# add_subdirectory(openglwidgets)/' \
    "$1/src/CMakeLists.txt"
  qt_unity_cmake "$1"
  cmake_lib "$1" "$2" -DQT_HOST_PATH=/usr \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=32 \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF \
    -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_icu=OFF -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF -DFEATURE_ico=OFF \
    -DFEATURE_direct2d1_1=OFF -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF \
    -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_fontdialog=OFF \
    -DFEATURE_fontcombobox=OFF -DFEATURE_colordialog=OFF -DFEATURE_wizard=OFF \
    -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF -DFEATURE_keysequenceedit=OFF \
    -DFEATURE_splashscreen=OFF -DFEATURE_columnview=OFF -DFEATURE_toolbox=OFF \
    -DFEATURE_undoview=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF \
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_movie=OFF \
    -DFEATURE_sessionmanager=OFF -DFEATURE_gestures=OFF -DFEATURE_scroller=OFF \
    -DFEATURE_imageformat_ppm=OFF
}

# The Qt unity build's helpers: qt_unity_alone, qt_unity_local_macros, qt_unity_cmake.
source "$root/scripts/qt-unity.sh"

# The step a package's build is at, for the failure message.
step() { echo "$1" >"$work/step"; }

# The functions a package's build uses besides its own.
declare -A helpers=([qt6-base]="qt_unity_alone qt_unity_local_macros qt_unity_cmake")
recipe_hash() {
  { declare -f "build_$1"; declare -f cmake_lib ${helpers[$1]:-}; } | sha1sum | cut -c1-16
}

# What a package's stamp must say for its build to be current: its version, its recipe,
# and the stamps of the packages it links.
wanted_stamp() {
  local p=$1 l line="${version[$1]} $(recipe_hash "$1")"
  for l in ${links[$p]:-}; do
    line+=" $l:$(sha1sum <"$deps/stamps/$l" | cut -c1-12)"
  done
  echo "$line"
}

# First every source, so that a package that cannot be had fails the run at once, before
# any long build.
declare -A version
declare -A srcdir
for p in "${packages[@]}"; do
  built=
  [ -f "$deps/stamps/$p" ] && built=$(cut -d' ' -f1 "$deps/stamps/$p")
  if ! version[$p]=$(fetch_source "$p" "$work/src" "$built"); then
    say "FAILED: the sources of $p (step: fetch)"
    exit 1
  fi
  srcdir[$p]=$work/src/$p-${version[$p]}/src
done
if [ "$what" = fetch ]; then
  say "sources ready: $(for p in "${packages[@]}"; do printf '%s=%s ' "$p" "${version[$p]}"; done)"
  exit 0
fi

for p in "${packages[@]}"; do
  stamp="$deps/stamps/$p"
  want=$(wanted_stamp "$p")
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    continue
  fi
  if [ ! -d "${srcdir[$p]}" ]; then
    # Built before at this version but its recipe changed: its sources again.
    if ! version[$p]=$(fetch_source "$p" "$work/src" ""); then
      say "FAILED: the sources of $p (step: fetch)"
      exit 1
    fi
    srcdir[$p]=$work/src/$p-${version[$p]}/src
    want=$(wanted_stamp "$p")
  fi
  start=$SECONDS
  # A build tree cut short (a stopped session) is taken up where it stopped.
  bld=$work/build/$p
  mkdir -p "$bld"
  say "building $p ${version[$p]} (log in $bld.log)"
  step build
  set +e
  (set -e && "build_$p" "${srcdir[$p]}" "$bld")
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    say "FAILED: $p ${version[$p]} (step: $(cat "$work/step")); the end of its log $bld.log:"
    tail -40 "$bld.log" >&2
    exit 1
  fi
  echo "$want" >"$stamp"
  echo "$p ${version[$p]}" >"$deps/stamps/$p.version"
  rm -rf "$bld" "$work/src/$p-${version[$p]}"
  say "$p ${version[$p]} done in $((SECONDS - start)) s"
done
# Sources fetched for packages that turned out current are not needed.
rm -rf "$work/src"
cat "$deps"/stamps/*.version >"$deps/VERSIONS"

[ "$what" = deps ] && exit 0

# --- the programs --------------------------------------------------------------------
out=$root/build/windows
args=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOVRINDLE_WIN_DEPS="$deps"
  -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_BUILD_TYPE=Release -DOVRINDLE_BENCH=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The programs link with LLVM's linker when it is installed: a program that links Qt's
# static libraries takes about 11 s with GNU ld and under 1 s with lld. mingw-w64's GCC
# ignores -fuse-ld=lld (the path of its linker is built in), so a specs file names the
# linker instead; lld takes the same arguments. The libraries' own builds keep GNU ld.
link_flags="-static -static-libgcc -static-libstdc++"
mkdir -p "$out"
if lld=$(command -v ld.lld); then
  printf '*linker:\n%s\n\n' "$lld" >"$out/lld.specs"
  link_flags+=" -specs=$out/lld.specs"
fi
args+=(-DCMAKE_EXE_LINKER_FLAGS="$link_flags")
# A tree configured with another compiler (a native one) starts again: CMake keeps a
# cache's compiler whatever the arguments say.
if [ -f "$out/CMakeCache.txt" ] &&
  ! grep -q "^CMAKE_CXX_COMPILER_AR:FILEPATH=.*/$triple-" "$out/CMakeCache.txt"; then
  say "$out was configured for another compiler; configuring it again"
  rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
fi
cmake -S . -B "$out" "${args[@]}" >/dev/null
cmake --build "$out" --parallel "$jobs"
for exe in ovrindle.exe ovrindle-collect.exe; do
  [ -f "$out/$exe" ] || { say "$exe was not built"; exit 1; }
done
say "built $out/ovrindle.exe and $out/ovrindle-collect.exe"
