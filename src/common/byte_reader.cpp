// The bounds-checked reader: what it does over memory and over a stream alike
// (the stream form reads through stream/byte_reader_stream.cpp).
#include "common/byte_reader.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/alloc.h"

// Unread bytes are those of data_ between pos_ and size_. The calls that take bytes check that
// window through has(), which turns to fill() only when it is too short, and then advance pos_. A
// failed take() uses up the rest, while peek(), tagIs() and sub() leave the position alone on
// failure. A null block counts as empty whatever size is given.
ByteReader::ByteReader(const uint8_t *data, size_t size) : data_(data), size_(data ? size : 0), startPosition_(0) {
    ended_ = true;  // nothing more will arrive
}

ByteReader::~ByteReader() { free(buffer_); }

// The member initializers run first, so buffer_ is null when the assignment frees it.
ByteReader::ByteReader(ByteReader &&other) noexcept { *this = std::move(other); }

ByteReader &ByteReader::operator=(ByteReader &&other) noexcept {
    if (this == &other) return *this;
    free(buffer_);
    stream_ = other.stream_;
    data_ = other.data_;
    buffer_ = other.buffer_;
    capacity_ = other.capacity_;
    size_ = other.size_;
    pos_ = other.pos_;
    base_ = other.base_;
    cap_ = other.cap_;
    streamRead_ = other.streamRead_;
    startPosition_ = other.startPosition_;
    systemError_ = other.systemError_;
    ended_ = other.ended_;
    capped_ = other.capped_;
    readAhead_ = other.readAhead_;
    // Ownership of the buffer moves here; left in place, the pointer would be freed by both
    // destructors.
    other.buffer_ = nullptr;
    other.data_ = nullptr;
    other.stream_ = nullptr;
    other.size_ = other.pos_ = other.capacity_ = 0;
    other.ended_ = true;
    return *this;
}

// Subtracting cannot wrap because pos_ never passes size_, whereas pos_ + n could overflow for a
// huge length read from a file.
bool ByteReader::has(size_t n) { return size_ - pos_ >= n || fill(n); }

size_t ByteReader::remaining() {
    while (!ended_) fill(size_ - pos_ + kReadChunk);
    return size_ - pos_;
}

const uint8_t *ByteReader::take(size_t n) {
    if (!has(n)) {
        // With 3 bytes left, a failed u32le() drops them, so a following byte() gives -1.
        pos_ = size_;
        return nullptr;
    }
    const uint8_t *p = data_ + pos_;
    pos_ += n;
    return p;
}

int ByteReader::byte() {
    const uint8_t *p = take(1);
    return p ? *p : -1;
}

bool ByteReader::read(void *out, size_t n) {
    const uint8_t *p = take(n);
    if (!p) return false;
    if (n) memcpy(out, p, n);
    return true;
}

size_t ByteReader::skip(size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t step = n - done;
        // Asking for at most one chunk keeps a long skip from buffering everything. A short fill
        // still leaves bytes to pass over: with 10 left in memory, skip(25) returns 10.
        if (size_ - pos_ < step && !fill(step < kReadChunk ? step : kReadChunk) && size_ == pos_) break;
        if (step > size_ - pos_) step = size_ - pos_;
        pos_ += step;
        done += step;
    }
    return done;
}

bool ByteReader::skipExactly(size_t n) { return skip(n) == n; }

template <typename T, size_t N, bool Big>
bool ByteReader::integer(T *v) {
    const uint8_t *p = take(N);
    if (!p) return false;
    uint32_t u = 0;
    // The highest byte comes first in either order: bytes 34 12 read as u16le give 0x12 << 8 |
    // 0x34 = 0x1234.
    for (size_t i = 0; i < N; i++) u |= static_cast<uint32_t>(p[Big ? i : N - 1 - i]) << (8 * (N - 1 - i));
    *v = static_cast<T>(u);
    return true;
}

bool ByteReader::u8(uint8_t *v) { return integer<uint8_t, 1, false>(v); }
bool ByteReader::i8(int8_t *v) { return integer<int8_t, 1, false>(v); }
bool ByteReader::u16le(uint16_t *v) { return integer<uint16_t, 2, false>(v); }
bool ByteReader::u16be(uint16_t *v) { return integer<uint16_t, 2, true>(v); }
bool ByteReader::i16le(int16_t *v) { return integer<int16_t, 2, false>(v); }
bool ByteReader::i16be(int16_t *v) { return integer<int16_t, 2, true>(v); }
bool ByteReader::u24be(uint32_t *v) { return integer<uint32_t, 3, true>(v); }
bool ByteReader::u32le(uint32_t *v) { return integer<uint32_t, 4, false>(v); }
bool ByteReader::u32be(uint32_t *v) { return integer<uint32_t, 4, true>(v); }
bool ByteReader::i32le(int32_t *v) { return integer<int32_t, 4, false>(v); }
bool ByteReader::i32be(int32_t *v) { return integer<int32_t, 4, true>(v); }

bool ByteReader::tag(char out[5]) {
    const uint8_t *p = take(4);
    if (!p) return false;
    memcpy(out, p, 4);
    out[4] = '\0';
    return true;
}

bool ByteReader::tagIs(const char *expected) {
    const uint8_t *p = peek(4);
    if (!p || memcmp(p, expected, 4) != 0) return false;
    pos_ += 4;
    return true;
}

// The sub-reader owns no buffer, so destroying it leaves this reader's bytes alone.
bool ByteReader::sub(size_t n, ByteReader *out) {
    if (!has(n)) return false;
    *out = ByteReader(data_ + pos_, n);
    pos_ += n;
    return true;
}
