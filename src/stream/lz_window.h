// The sliding-window copy the LZ77 decoders of archive members share (PKWARE
// implode in ZIP, the LHA methods): a match copies bytes from earlier in a
// power-of-two ring to its write position, and hands each to the caller too.
#pragma once

// A match being copied: bytes still to copy, and where the next one comes from.
struct LzMatch {
    int left;
    unsigned from;
};

// Starts a match of `length` bytes that begins `distance` bytes before the
// write position `pos` (a distance past the start reads what the ring was
// filled with).
inline void lzStartMatch(LzMatch *m, unsigned pos, unsigned distance, unsigned mask, int length) {
    m->left = length;
    m->from = (pos - distance) & mask;
}

// Copies as much of the match as `room` allows, into the ring at *pos and to
// `out`; returns the bytes copied. Source and destination may overlap (a run
// of one byte repeated), so the copy goes byte by byte.
inline long lzCopyMatch(LzMatch *m, unsigned char *ring, unsigned mask, unsigned *pos, unsigned char *out, long room) {
    const long take = room < m->left ? room : m->left;
    unsigned from = m->from, to = *pos;
    for (long k = 0; k < take; k++) {
        const unsigned char c = ring[from];
        from = (from + 1) & mask;
        ring[to] = c;
        to = (to + 1) & mask;
        out[k] = c;
    }
    m->from = from;
    *pos = to;
    m->left -= static_cast<int>(take);
    return take;
}
