#!/usr/bin/env bash
# A song with GS messages (reset, master volume, a drum part, tone number,
# random pan, vibrato by part parameters, drum setup, delay macro) and one
# with XG messages (system on, random pan, note shift, bulk data), made from
# a song of the test data, converted by kestrune.exe under wine and by the
# Linux build: the WAV files must be byte-identical.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"
source_song="$data/midi/bossa.mid"
need_data "$source_song"

python3 - "$source_song" "$tmp" <<'PY'
import struct, sys
src, out = sys.argv[1], sys.argv[2]
def vlq(v):
    b = [v & 0x7F]; v >>= 7
    while v: b.append((v & 0x7F) | 0x80); v >>= 7
    return bytes(reversed(b))
def gs(addr, data):
    b = [0x41, 0x10, 0x42, 0x12, (addr >> 16) & 0x7F, (addr >> 8) & 0x7F, addr & 0x7F] + list(data)
    return bytes(b + [(128 - sum(b[4:]) % 128) & 0x7F, 0xF7])
def with_messages(name, messages):
    d = open(src, 'rb').read()
    pos = 8 + struct.unpack('>I', d[4:8])[0]; res = d[:pos]; done = False
    while pos + 8 <= len(d):
        tag = d[pos:pos + 4]; n = struct.unpack('>I', d[pos + 4:pos + 8])[0]; body = d[pos + 8:pos + 8 + n]; pos += 8 + n
        if tag == b'MTrk' and not done:
            # after the song's own GM reset, when it has one, so that it does not undo them
            gm = body.find(bytes.fromhex('f0057e7f0901f7'))
            at = gm + 7 if gm >= 0 else 0
            body = body[:at] + b''.join(b'\x00\xf0' + vlq(len(m)) + m for m in messages) + body[at:]; done = True
        res += tag + struct.pack('>I', len(body)) + body
    open(out + '/' + name, 'wb').write(res)
with_messages('gs.mid', [gs(0x40007F, [0]), gs(0x400004, [100]), gs(0x401915, [1]), gs(0x401E00, [8, 26]),
                         gs(0x40111C, [0]), gs(0x401E30, [70]), gs(0x401E31, [100]), gs(0x41042A, [20]),
                         gs(0x400150, [4]), bytes([0x41, 0x10, 0x45, 0x12, 0x10, 0, 0]) + b'GS' + b'\x00\xf7'])
xg = bytes([0x43, 0x10, 0x4C, 0, 0, 0x7E, 0, 0xF7])
with_messages('xg.mid', [xg, bytes([0x43, 0x10, 0x4C, 8, 14, 0x0E, 0, 0xF7]), bytes([0x43, 0x10, 0x4C, 8, 15, 8, 0x46, 0xF7]),
                         bytes([0x43, 0, 0x4C, 0, 0x29, 8, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0xF7])])
PY

for song in "$tmp/gs.mid" "$tmp/xg.mid"; do
  name=$(basename "$song")
  (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" -Ow -o "$(winpath "$tmp/win.wav")" "$(winpath "$song")" \
     >"$tmp/win.log" 2>&1) || { cat "$tmp/win.log"; echo "kestrune.exe failed on $name"; exit 1; }
  HOME="$tmp" "$lin_cli" -Ow -o "$tmp/lin.wav" "$song" >"$tmp/lin.log" 2>&1 \
    || { cat "$tmp/lin.log"; echo "kestrune failed on $name"; exit 1; }
  cmp "$tmp/win.wav" "$tmp/lin.wav" || { echo "$name: the Windows and Linux WAV files differ"; exit 1; }
  echo "  $name: $(stat -c %s "$tmp/lin.wav") bytes, identical"
done
