#!/usr/bin/env bash
# install_test.sh BUILD SOURCE SONG LIBDIR LIB_TO_CONFIG GENERATOR CC
# Installs the build into a temporary prefix, builds the examples
# (render_wav.c on the player exports, render_song.c on the renderer API)
# against the installed package with pkg-config and with find_package, runs
# each from another folder on SONG, render_wav with the installed
# configuration and render_song with none named (the renderer finds the one
# installed beside the library), and checks the WAV files.
set -euo pipefail
build=$1 source=$2 song=$3 libdir=$4 lib_to_config=$5 generator=$6 cc=$7
[ -f "$song" ] || { echo "$song is missing: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
fail() { echo "FAILED: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
config="$prefix/share/kestrune/kestrune.cfg"
for f in "$prefix/$libdir/libkestrune.so" "$prefix/bin/kestrune" "$prefix/include/kestrune.h" \
         "$prefix/include/kestrune_render.h" "$config" \
         "$prefix/share/kestrune/freepats/freepats.cfg" "$prefix/share/kestrune/freepats/COPYING" \
         "$prefix/share/kestrune/soundfonts/sf_GMbank.sf2" "$prefix/share/kestrune/soundfonts/LICENSE" \
         "$prefix/$libdir/pkgconfig/kestrune.pc" "$prefix/$libdir/cmake/Kestrune/KestruneConfig.cmake" \
         "$prefix/$libdir/cmake/Kestrune/KestruneConfigVersion.cmake"; do
  [ -f "$f" ] || fail "${f#"$prefix/"} is not installed"
done
# Every public header goes with the library.
for h in "$source"/include/*.h; do
  [ -f "$prefix/include/$(basename "$h")" ] || fail "include/$(basename "$h") is not installed"
done
# The library looks for its configuration by this way from its own folder.
[ "$prefix/$libdir/$lib_to_config/kestrune.cfg" -ef "$config" ] ||
  fail "the library's way to its configuration ($libdir/$lib_to_config) does not lead to the installed one"
soname=$(readelf -d "$prefix/$libdir/libkestrune.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ -n "$soname" ] && [ -e "$prefix/$libdir/$soname" ] || fail "the library's SONAME '$soname' is not installed"
# The configuration names the installed instruments in full.
grep -qx "dir $prefix/share/kestrune/freepats" "$config" || { cat "$config"; fail "kestrune.cfg: dir"; }
grep -q "^soundfont $prefix/share/kestrune/soundfonts/sf_GMbank.sf2 " "$config" || { cat "$config"; fail "kestrune.cfg: soundfont"; }

# Staged below DESTDIR, the files name the final prefix.
DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/kestrune >"$tmp/stage.log" || { cat "$tmp/stage.log"; fail "DESTDIR install"; }
grep -qx "dir /opt/kestrune/share/kestrune/freepats" "$tmp/stage/opt/kestrune/share/kestrune/kestrune.cfg" ||
  fail "DESTDIR: the staged kestrune.cfg does not name the final prefix"
grep -qx "prefix=/opt/kestrune" "$tmp/stage/opt/kestrune/$libdir/pkgconfig/kestrune.pc" ||
  fail "DESTDIR: the staged kestrune.pc does not name the final prefix"
rm -rf "$tmp/stage"

# Built with pkg-config.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --variable=config kestrune)" = "$config" ] || fail "pkg-config --variable=config kestrune"
mkdir "$tmp/pc"
# shellcheck disable=SC2046
for example in render_wav render_song; do
  # shellcheck disable=SC2046
  "$cc" -o "$tmp/pc/$example" "$source/examples/$example.c" $(pkg-config --cflags --libs kestrune) ||
    fail "examples/$example.c does not build with pkg-config"
done

# Built with find_package(Kestrune), in a CMake project of its own.
cmake -S "$source/examples" -B "$tmp/cm" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$tmp/cm.log" 2>&1 || { cat "$tmp/cm.log"; fail "the example's CMake project does not configure"; }
cmake --build "$tmp/cm" >>"$tmp/cm.log" 2>&1 || { cat "$tmp/cm.log"; fail "the example does not build with find_package"; }

# The WAV a render of the song gives: a RIFF/WAVE file of 16-bit PCM whose
# data chunk runs to the file's end, at least one second long, not silent.
check_wav() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert len(data) > 44 and data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a RIFF/WAVE file"
assert struct.unpack_from("<I", data, 4)[0] == len(data) - 8, "RIFF size does not match the file"
pos, fmt, pcm = 12, None, None
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
    if cid == b"fmt ":
        fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
    elif cid == b"data":
        pcm = data[pos + 8:pos + 8 + size]
        assert pos + 8 + size == len(data), "data chunk does not end the file"
    pos += 8 + size + (size & 1)
assert fmt and fmt[0] == 1 and fmt[5] == 16, "not 16-bit PCM: %r" % (fmt,)
channels, rate = fmt[1], fmt[2]
frames = len(pcm) // (2 * channels)
assert frames >= rate, "shorter than a second: %d frames" % frames
peak = max(abs(s) for s in struct.unpack("<%dh" % (len(pcm) // 2), pcm))
assert peak > 1000, "silent: peak %d" % peak
print("  %s: %d bytes, %d Hz, %d channels, %.1f s, peak %d" % (sys.argv[1].rsplit("/", 1)[-1], len(data), rate,
      channels, frames / rate, peak))
PY
}

# Each from a folder of its own, with no home configuration: the installed
# configuration is the only one it reads.
mkdir "$tmp/run" "$tmp/home"
cd "$tmp/run"
HOME="$tmp/home" LD_LIBRARY_PATH="$prefix/$libdir" "$tmp/pc/render_wav" -c "$config" "$song" pc.wav \
  >"$tmp/pc.log" 2>&1 || { cat "$tmp/pc.log"; fail "the pkg-config build of the example"; }
check_wav pc.wav || fail "pc.wav"
# The CMake build finds the installed library by its run path.
HOME="$tmp/home" "$tmp/cm/render_wav" -c "$config" "$song" cm.wav >"$tmp/cm-run.log" 2>&1 ||
  { cat "$tmp/cm-run.log"; fail "the find_package build of the example"; }
check_wav cm.wav || fail "cm.wav"
cmp pc.wav cm.wav || fail "the two builds of the example wrote different files"
# The installed command finds the installed library by its run path.
HOME="$tmp/home" "$prefix/bin/kestrune" -c "$config" -s 32000 -Ow -o cli.wav "$song" >"$tmp/cli.log" 2>&1 ||
  { cat "$tmp/cli.log"; fail "the installed kestrune command"; }
cmp pc.wav cli.wav || fail "the installed command and the example wrote different files"

# render_song with no -c: the renderer reads the configuration installed
# beside the library, whatever folder the program runs in.
HOME="$tmp/home" LD_LIBRARY_PATH="$prefix/$libdir" "$tmp/pc/render_song" "$song" song-pc.wav \
  >"$tmp/song-pc.log" 2>&1 || { cat "$tmp/song-pc.log"; fail "the pkg-config build of render_song"; }
check_wav song-pc.wav || fail "song-pc.wav"
HOME="$tmp/home" "$tmp/cm/render_song" "$song" song-cm.wav >"$tmp/song-cm.log" 2>&1 ||
  { cat "$tmp/song-cm.log"; fail "the find_package build of render_song"; }
check_wav song-cm.wav || fail "song-cm.wav"
cmp song-pc.wav song-cm.wav || fail "the two builds of render_song wrote different files"
# The renderer's rate is 44100 Hz; the command's WAV output is the same file at that rate.
HOME="$tmp/home" "$prefix/bin/kestrune" -c "$config" -s 44100 -Ow -o cli-44100.wav "$song" >"$tmp/cli-44100.log" 2>&1 ||
  { cat "$tmp/cli-44100.log"; fail "the installed kestrune command at 44100 Hz"; }
cmp song-pc.wav cli-44100.wav || fail "render_song and the installed command wrote different files"
# In the build tree the renderer finds the build's configuration beside the built library.
HOME="$tmp/home" "$build/examples/render_song" "$song" song-build.wav >"$tmp/song-build.log" 2>&1 ||
  { cat "$tmp/song-build.log"; fail "render_song of the build tree"; }
cmp song-pc.wav song-build.wav || fail "render_song of the build tree and the installed one wrote different files"

logs=("$tmp/pc.log" "$tmp/cm-run.log" "$tmp/cli.log" "$tmp/song-pc.log" "$tmp/song-cm.log" "$tmp/cli-44100.log"
      "$tmp/song-build.log")
if grep -qi "couldn't load\|no instrument\|can't" "${logs[@]}"; then
  cat "${logs[@]}"; fail "the installed instruments were not found"
fi
echo "install test passed"
