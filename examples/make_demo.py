#!/usr/bin/env python3
"""Writes demo.mid: a short format-1 piece (piano, bass, drums) of our own."""
import struct

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))

def track(events):
    # events: list of (tick, bytes); sorted by tick
    events.sort(key=lambda e: e[0])
    data, last = b"", 0
    for t, b in events:
        data += vlq(t - last) + b
        last = t
    data += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data

TPQ = 480
meta = [(0, b"\xff\x03\x04Demo"), (0, b"\xff\x51\x03\x07\xa1\x20"), (0, b"\xff\x58\x04\x04\x02\x18\x08")]
chords = [(60, 64, 67), (57, 60, 64), (53, 57, 60), (55, 59, 62)]
piano = [(0, b"\xc0\x00"), (0, b"\xb0\x07\x64")]
bass = [(0, b"\xc1\x21"), (0, b"\xb1\x07\x6e")]
drums = []
for bar in range(8):
    base = bar * 4 * TPQ
    chord = chords[bar % 4]
    for beat in range(4):
        t = base + beat * TPQ
        for k, n in enumerate(chord):
            note = n + (12 if beat % 2 else 0) if k == 0 else n
            piano += [(t, bytes([0x90, note, 80])), (t + TPQ - 40, bytes([0x80, note, 0]))]
        root = chord[0] - 24
        bass += [(t, bytes([0x91, root, 96])), (t + TPQ // 2, bytes([0x81, root, 0]))]
        drums += [(t, bytes([0x99, 36 if beat % 2 == 0 else 38, 100])), (t + 60, bytes([0x89, 36 if beat % 2 == 0 else 38, 0]))]
        drums += [(t, bytes([0x99, 42, 70])), (t + 60, bytes([0x89, 42, 0]))]
        drums += [(t + TPQ // 2, bytes([0x99, 42, 50])), (t + TPQ // 2 + 60, bytes([0x89, 42, 0]))]
end = 8 * 4 * TPQ
piano += [(end, bytes([0x90, 60, 70])), (end, bytes([0x90, 64, 70])), (end, bytes([0x90, 67, 70])),
          (end + 2 * TPQ, b"\x80\x3c\x00"), (end + 2 * TPQ, b"\x80\x40\x00"), (end + 2 * TPQ, b"\x80\x43\x00")]
tracks = [track(meta), track(piano), track(bass), track(drums)]
with open("demo.mid", "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TPQ) + b"".join(tracks))
