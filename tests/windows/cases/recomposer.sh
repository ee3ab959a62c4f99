#!/usr/bin/env bash
# A Recomposer song (notes, a loop, a same-measure reference, a GS exclusive,
# a Shift_JIS comment) converted by kestrune.exe under wine and by the Linux
# build: the WAV files must be byte-identical, and so must the comment as each
# text code shows it.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"

python3 - "$tmp/song.rcp" <<'PY'
import sys
h = bytearray(1414)
h[0:28] = b"RCM-PC98V2.0(C)COME ON MUSIC"
h[32:96] = b"\x83\x65\x83\x58\x83\x67".ljust(64, b" ")
h[96:432] = b" " * 336
h[448], h[449], h[450], h[451], h[486] = 48, 120, 4, 4, 18
h[1054:1078] = bytes([0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84, 0xF7]).ljust(24, b"\0")
ev = [0x90, 0, 0, 0,  0xF6, 0, 0x82, 0xA0,  0xF7, 0, 0x82, 0xA2,  0xF7, 0, 0xB6, 0xDE,  0xEC, 0, 0, 0]
ev += [60, 192, 96, 100,  0xFD, 0, 0, 0]
ev += [0xF9, 0, 0, 0,  64, 192, 96, 100,  0xFD, 0, 0, 0,  0xF8, 2, 0, 0]
ev += [0xFC, 0, 44 + 5 * 4, 0,  67, 192, 96, 100,  0xFE, 0, 0, 0]
def track(number, channel, events):
    size = 44 + len(events)
    return bytes([size & 255, size >> 8, number, 0, channel, 0, 0, 0]) + b"Melody".ljust(36, b" ") + bytes(events)
data = bytes(h) + track(1, 0, ev) + b"".join(track(n, 0xFF, []) for n in range(2, 19))
open(sys.argv[1], "wb").write(data)
PY

(cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" -Ow -o "$(winpath "$tmp/win.wav")" "$(winpath "$tmp/song.rcp")" \
   >"$tmp/win.log" 2>&1) || { cat "$tmp/win.log"; echo "kestrune.exe failed on the Recomposer song"; exit 1; }
HOME="$tmp" "$lin_cli" -Ow -o "$tmp/lin.wav" "$tmp/song.rcp" >"$tmp/lin.log" 2>&1 \
  || { cat "$tmp/lin.log"; echo "kestrune failed on the Recomposer song"; exit 1; }
cmp "$tmp/win.wav" "$tmp/lin.wav" || { echo "song.rcp: the Windows and Linux WAV files differ"; exit 1; }
echo "  song.rcp: $(stat -c %s "$tmp/lin.wav") bytes, identical"

for code in sjis euc jis utf8 ascii; do
  (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" -iDv -t "$code" -Ow -o "$(winpath "$tmp/w.wav")" \
     "$(winpath "$tmp/song.rcp")" 2>&1 | tr -d '\r' | grep -a '^Comment: ' >"$tmp/win.txt") \
     || { echo "kestrune.exe -t $code showed no comment"; exit 1; }
  HOME="$tmp" "$lin_cli" -iDv -t "$code" -Ow -o "$tmp/l.wav" "$tmp/song.rcp" 2>&1 | grep -a '^Comment: ' >"$tmp/lin.txt" \
    || { echo "kestrune -t $code showed no comment"; exit 1; }
  cmp "$tmp/win.txt" "$tmp/lin.txt" || { echo "-t $code: the Windows and Linux comments differ"; od -c "$tmp/win.txt"; exit 1; }
  echo "  -t $code: $(od -An -tx1 "$tmp/lin.txt" | tr -s ' \n' ' ')"
done
