#!/usr/bin/env bash
# kestrune.exe under wine plays a song with a WRD script on the sound device
# (the test sound server must be running) through the Windows console
# tracer: the script's lines come out in order, with their colours, while the
# song plays in real time.
#   tests/device/wine-wrd-console.sh BUILD_DIR
set -euo pipefail
build=$1
cli="$build/cli/kestrune.exe"
[ -f "$cli" ] || { echo "$cli is not built" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

# Four seconds of notes at division 480, 120 quarter notes a minute.
python3 - "$tmp/song.mid" <<'PY'
import struct, sys
track = b''
for i in range(8):
    track += (b'\x00' if i == 0 else b'\x81\x70') + bytes([0x90, 60, 100]) + b'\x81\x70' + bytes([0x80, 60, 0])
track += b'\x00\xff\x2f\x00'
open(sys.argv[1], 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(track)) + track)
PY
# One line a second; the first in colour 17 (red), the third in 19.
printf '@STARTUP(1);\r\n@WMODE(47);\r\n@COLOR(17);\r\nline 0\r\nline 1\r\n@COLOR(19);\r\nline 2\r\nline 3\r\n' >"$tmp/song.wrd"

start=$SECONDS
(cd "$tmp" && timeout 120 wine "$cli" -Od -Ww -c "$(winpath "$build/cli/KESTRUNE.CFG")" "$(winpath "$tmp/song.mid")" \
   >"$tmp/out.txt" 2>"$tmp/err.txt") || { cat "$tmp/err.txt"; echo "kestrune.exe -Ww failed"; exit 1; }
took=$((SECONDS - start))
tr -d '\r' <"$tmp/out.txt" >"$tmp/lines.txt"
expected=$(printf '\033[0m\033[H\033[J\033[31mline 0\nline 1\n\033[33mline 2\nline 3\n')
grep -qF "$expected" "$tmp/lines.txt" || { echo "the console tracer's output is not the script's:"; od -c "$tmp/out.txt" | head -30; exit 1; }
[ "$took" -ge 4 ] || { echo "the song with its script took $took s, less than its length"; exit 1; }
echo "  kestrune.exe -Ww: the script's 4 lines in order with their colours; the run took about $took s"
