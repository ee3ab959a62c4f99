// The compressed bytes of one archive member, read from its stream in
// pieces and never past the member's compressed size (when it is known), for
// the decoders that take their input a byte at a time.
#pragma once

#include <cstddef>

#include "stream/url.h"

struct MemberInput {
    static constexpr size_t kPiece = 4096;

    UrlStream *source;
    long left;  // compressed bytes still to read; -1 when the size is unknown
    unsigned char piece[kPiece];
    size_t pos, len;

    // A plain record (decoders are zero-filled blocks): set every field here.
    void start(UrlStream *from, long compressedSize) {
        source = from;
        left = compressedSize < 0 ? -1 : compressedSize;
        pos = len = 0;
    }

    // The next byte, or -1 at the end of the member's data.
    int next() {
        if (pos == len) {
            long want = static_cast<long>(kPiece);
            if (left >= 0 && left < want) want = left;
            long got = want > 0 ? streamRead(source, piece, want) : 0;
            if (got <= 0) return -1;
            if (left >= 0) left -= got;
            pos = 0;
            len = static_cast<size_t>(got);
        }
        return piece[pos++];
    }
};
