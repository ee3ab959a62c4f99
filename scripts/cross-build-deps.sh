#!/usr/bin/env bash
# Cross-builds the static i686 Windows libraries the DLL links from Debian's
# source packages, at build time, into build-deps/ (never into the repository):
#   build-deps/src/<package>/    the unpacked source package (apt-get source)
#   build-deps/obj/<package>/    its build tree
#   build-deps/win32/{include,lib}  headers and static libraries the Windows build finds
# Usage: scripts/cross-build-deps.sh [package...]   (default: every package below)
# A package is built once; its stamp in build-deps/win32 names the source version.
# A new library is one more build_<package> function and an entry in `all`.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
deps="$top/build-deps"
prefix="$deps/win32"
host=i686-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
all=(libmikmod libogg libvorbis flac)

# Same arithmetic as our own Windows objects (SSE2, no x87), no dependence on
# the machine that builds them.
cflags="-O2 -msse2 -mfpmath=sse -ffp-contract=off"

say() { printf 'cross-build-deps: %s\n' "$*"; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# apt-get source needs a deb-src entry; Debian 12 images often ship only "deb".
# The entry is the same archive and suites as the binary entry.
ensure_deb_src() {
  if apt-get source --print-uris libmikmod >/dev/null 2>&1; then return 0; fi
  local list=/etc/apt/sources.list.d/kestrune-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/kestrune-deb-src.list >/dev/null
  else
    say "no apt sources to derive a deb-src entry from"; return 1
  fi
  say "added a deb-src entry; updating the package lists"
  $SUDO apt-get update -q >/dev/null
}

# Unpacks the Debian source package into build-deps/src/<package> and prints
# the directory of the unpacked tree.
fetch_source() {
  local pkg=$1 dir="$deps/src/$1"
  local tree
  tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" 2>/dev/null | head -n 1 || true)
  if [ -z "$tree" ]; then
    ensure_deb_src
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && apt-get source -q "$pkg" >"$dir/apt-get-source.log" 2>&1) || {
      cat "$dir/apt-get-source.log" >&2; say "apt-get source $pkg failed"; return 1; }
    tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n 1)
  fi
  [ -n "$tree" ] || { say "no source tree for $pkg"; return 1; }
  printf '%s\n' "$tree"
}

# The version of an unpacked source tree, from its debian/changelog.
source_version() { sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$1/debian/changelog"; }

# Configures and builds one target of a CMake project with the mingw toolchain.
cmake_build() {
  local src=$1 obj=$2 target=$3; shift 3
  cmake -S "$src" -B "$obj" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=i686 \
    -DCMAKE_C_COMPILER="$host-gcc-win32" -DCMAKE_RC_COMPILER="$host-windres" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$host;$prefix" \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$cflags" \
    "$@" >"$obj.configure.log" 2>&1 || { cat "$obj.configure.log" >&2; return 1; }
  cmake --build "$obj" --target "$target" -j "$jobs" >"$obj.build.log" 2>&1 ||
    { tail -n 40 "$obj.build.log" >&2; return 1; }
}

# Configures and builds an autotools project (for libraries without CMake).
autotools_build() {
  local src=$1 obj=$2; shift 2
  mkdir -p "$obj"
  (cd "$obj" && CFLAGS="$cflags" "$src/configure" --host="$host" --prefix="$prefix" \
     --enable-static --disable-shared "$@" >"$obj.configure.log" 2>&1) ||
    { cat "$obj.configure.log" >&2; return 1; }
  make -C "$obj" -j "$jobs" install >"$obj.build.log" 2>&1 || { tail -n 40 "$obj.build.log" >&2; return 1; }
}

# libmikmod: the module loaders and player only. Every output driver of its
# own is off, so the library brings in no sound API (DirectSound, XAudio2,
# WinMM, OpenAL, SDL) and writes no files.
build_libmikmod() {
  local src ver obj="$deps/obj/libmikmod"
  src=$(fetch_source libmikmod)
  ver=$(source_version "$src")
  local stamp="$prefix/.libmikmod-$ver"
  if [ -f "$stamp" ] && [ -f "$prefix/lib/libmikmod.a" ]; then return 0; fi
  say "building libmikmod $ver for $host"
  rm -rf "$obj"
  mkdir -p "$deps/obj"
  cmake_build "$src" "$obj" mikmod-static \
    -DENABLE_STATIC=1 -DENABLE_DSOUND=0 -DENABLE_MMSOUND=0 -DENABLE_XAUDIO2=0 -DENABLE_XAUDIO28=0 \
    -DENABLE_OPENAL=0 -DENABLE_SDL=0 -DENABLE_STDOUT=0 -DENABLE_PIPE=0 \
    -DENABLE_AIFF=0 -DENABLE_WAV=0 -DENABLE_RAW=0 -DENABLE_SIMD=0 -DENABLE_DL=0
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$obj/libmikmod.a" "$prefix/lib/libmikmod.a"
  cp "$src/include/mikmod.h" "$prefix/include/mikmod.h"
  rm -f "$prefix"/.libmikmod-*
  touch "$stamp"
}

# libogg: the Ogg container, for libvorbis.
build_libogg() {
  local src ver obj="$deps/obj/libogg"
  src=$(fetch_source libogg)
  ver=$(source_version "$src")
  local stamp="$prefix/.libogg-$ver"
  if [ -f "$stamp" ] && [ -f "$prefix/lib/libogg.a" ]; then return 0; fi
  say "building libogg $ver for $host"
  rm -rf "$obj"
  mkdir -p "$deps/obj"
  autotools_build "$src" "$obj"
  rm -f "$prefix"/.libogg-*
  touch "$stamp"
}

# libvorbis with libvorbisfile, which decode the samples of SoundFont 3
# banks. Debian builds the Linux library with the upstream flags, which
# include -ffast-math; this build uses the same, on SSE2 arithmetic, so that
# both builds decode a stream to the same values. The encoder is built too
# (it comes with the library) but the DLL links only the decoder.
build_libvorbis() {
  build_libogg
  local src ver obj="$deps/obj/libvorbis"
  src=$(fetch_source libvorbis)
  ver=$(source_version "$src")
  local stamp="$prefix/.libvorbis-$ver"
  if [ -f "$stamp" ] && [ -f "$prefix/lib/libvorbis.a" ] && [ -f "$prefix/lib/libvorbisfile.a" ]; then return 0; fi
  say "building libvorbis $ver for $host"
  rm -rf "$obj"
  mkdir -p "$deps/obj"
  # autotools_build sees this function's flags; pkg-config finds only the
  # libogg built above, never the build machine's.
  local cflags="$cflags -ffast-math"
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
    autotools_build "$src" "$obj" --with-ogg="$prefix" --disable-oggtest --disable-docs --disable-examples
  rm -f "$prefix"/.libvorbis-*
  touch "$stamp"
}

# libFLAC, which writes the FLAC files of the output mode F. Only the C
# library is built: no programs, no C++ library, no documents or examples, and
# no Ogg FLAC (its files are native FLAC), so the build is short.
build_flac() {
  local src ver obj="$deps/obj/flac"
  src=$(fetch_source flac)
  ver=$(source_version "$src")
  local stamp="$prefix/.flac-$ver"
  if [ -f "$stamp" ] && [ -f "$prefix/lib/libFLAC.a" ]; then return 0; fi
  say "building libFLAC $ver for $host"
  rm -rf "$obj"
  mkdir -p "$deps/obj"
  cmake_build "$src" "$obj" FLAC -DCMAKE_CXX_COMPILER="$host-g++-win32" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
    -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
  mkdir -p "$prefix/include/FLAC" "$prefix/lib"
  cp "$obj/src/libFLAC/libFLAC.a" "$prefix/lib/libFLAC.a"
  cp "$src"/include/FLAC/*.h "$prefix/include/FLAC/"
  rm -f "$prefix"/.flac-*
  touch "$stamp"
}

pkgs=("$@")
[ ${#pkgs[@]} -eq 0 ] && pkgs=("${all[@]}")
for p in "${pkgs[@]}"; do
  declare -F "build_$p" >/dev/null || { say "unknown package: $p"; exit 2; }
  "build_$p"
done
