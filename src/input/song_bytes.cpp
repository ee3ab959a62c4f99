// The bounds-checked song reader.
#include "input/song_bytes.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/file_search.h"
#include "stream/url.h"

namespace {
// The least a stream read asks for with read-ahead on, the first buffer size, and the step in
// which skip() works.
constexpr size_t kReadChunk = 65536;
}

SongBytes::SongBytes(const uint8_t *data, size_t size) : data_(data), size_(size), startPosition_(0) {
    // This keeps fill() from entering its loop, so the caller's block is neither moved nor
    // replaced.
    ended_ = true;  // nothing more will arrive
}

SongBytes::SongBytes(UrlStream *stream, size_t cap) : stream_(stream), cap_(cap) {
    if (stream && stream->tell) startPosition_ = streamTell(stream);
    if (startPosition_ < 0) startPosition_ = -1;
    if (!stream) ended_ = true;
}

SongBytes::~SongBytes() { free(buffer_); }

bool SongBytes::fill(size_t need) {
    // Reads the stream until `need` bytes stand at the position. The buffer
    // only grows with bytes that really arrived, never by a claimed length.
    while (size_ - pos_ < need && !ended_) {
        if (pos_ > 0) {
            // The unread bytes move to the front, which is why pointers from take() and peek() do
            // not outlast the next call. base_ grows by the same amount, so consumed() stays
            // unchanged.
            memmove(buffer_, buffer_ + pos_, size_ - pos_);
            size_ -= pos_;
            base_ += pos_;
            pos_ = 0;
        }
        // pos_ is 0 here, so the loop condition guarantees that need is larger than size_.
        size_t want = need - size_;
        if (readAhead_ && want < kReadChunk) want = kReadChunk;
        if (want > kReadChunk * 16) want = kReadChunk * 16;
        if (streamRead_ + want > cap_) want = cap_ - static_cast<size_t>(streamRead_);
        // The cap is used up although more bytes are wanted; ending here makes the song look as if
        // it stopped at this point.
        if (want == 0) {
            capped_ = true;
            ended_ = true;
            break;
        }
        if (size_ + want > capacity_) {
            // Capacity doubles from 65536: 200000 bytes need 262144.
            size_t grown = capacity_ ? capacity_ : kReadChunk;
            while (grown < size_ + want) grown *= 2;
            uint8_t *bigger = static_cast<uint8_t *>(safe_large_malloc(grown));
            if (size_) memcpy(bigger, buffer_, size_);
            free(buffer_);
            buffer_ = bigger;
            capacity_ = grown;
            data_ = buffer_;
        }
        long got = streamRead(stream_, buffer_ + size_, static_cast<long>(want));
        if (got < 0) {
            systemError_ = lastFileError();
            // A failed read must not look like a plain end of data, so it gets a nonzero number
            // even when the system gave none.
            if (systemError_ == 0) systemError_ = -1;
            ended_ = true;
        } else if (got == 0) {
            ended_ = true;
        } else {
            size_ += static_cast<size_t>(got);
            streamRead_ += static_cast<uint64_t>(got);
        }
    }
    return size_ - pos_ >= need;
}

bool SongBytes::has(size_t n) { return size_ - pos_ >= n || fill(n); }

const uint8_t *SongBytes::take(size_t n) {
    if (!has(n)) {
        // What remains is given up, so later reads fail too instead of starting in the middle of
        // an item.
        pos_ = size_;
        return nullptr;
    }
    const uint8_t *p = data_ + pos_;
    pos_ += n;
    return p;
}

int SongBytes::byte() {
    const uint8_t *p = take(1);
    return p ? *p : -1;
}

bool SongBytes::read(void *out, size_t n) {
    const uint8_t *p = take(n);
    if (!p) return false;
    if (n) memcpy(out, p, n);
    return true;
}

size_t SongBytes::skip(size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t step = n - done;
        // Filling in steps keeps a large skip from growing the buffer to its full length. A failed
        // fill may still have brought some bytes; the loop stops only when none are left.
        if (size_ - pos_ < step && !fill(step < kReadChunk ? step : kReadChunk) && size_ == pos_) break;
        if (step > size_ - pos_) step = size_ - pos_;
        pos_ += step;
        done += step;
    }
    return done;
}
