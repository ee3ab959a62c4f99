// The one bounds-checked reader every binary format goes through: a memory
// block, or a stream read on demand. Every length a file gives is checked here
// against the bytes that really remain before anything is taken, so a file
// that claims more than it holds never makes a reader allocate or copy past
// its end. Integers come in both byte orders; four-character tags and readers
// limited to one chunk serve the chunked formats (RIFF, IFF, SMF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct UrlStream;

class ByteReader {
public:
    // Most bytes taken from one stream; a file longer than this ends here.
    static constexpr size_t kStreamCap = 64u << 20;

    ByteReader() : ByteReader(static_cast<const uint8_t *>(nullptr), 0) {}
    ByteReader(const uint8_t *data, size_t size);
    explicit ByteReader(UrlStream *stream, size_t cap = kStreamCap);
    ~ByteReader();
    ByteReader(const ByteReader &) = delete;
    ByteReader &operator=(const ByteReader &) = delete;
    ByteReader(ByteReader &&other) noexcept;
    ByteReader &operator=(ByteReader &&other) noexcept;

    // True when `n` more bytes are there (a stream is read as far as needed).
    bool has(size_t n);
    // Bytes left. Over a stream this reads the rest of it (up to the cap), so
    // ask has(n) when only n bytes matter.
    size_t remaining();
    // The next `n` bytes, valid until the next call; null when fewer remain,
    // and then the reader stands at the end of the data.
    const uint8_t *take(size_t n);
    // The next `n` bytes without taking them; null when fewer remain.
    const uint8_t *peek(size_t n) { return has(n) ? data_ + pos_ : nullptr; }
    // The next byte, or -1 at the end of the data.
    int byte();
    // Copies the next `n` bytes; false (at the end of the data) when fewer remain.
    bool read(void *out, size_t n);
    // Skips up to `n` bytes; returns how many were skipped.
    size_t skip(size_t n);
    // Skips exactly `n` bytes; false (at the end of the data) when fewer remain.
    bool skipExactly(size_t n);
    // Skips up to `n` bytes like skip(), but over a stream that can seek the
    // bytes beyond the buffer are passed over by seeking instead of reading,
    // so a chunk of hundreds of megabytes costs nothing to skip. Never goes
    // past the end of the data; returns how many bytes were skipped.
    size_t skipSeeking(size_t n);

    // Integers. Each is false, with the reader at the end of the data, when
    // the bytes are not all there.
    bool u8(uint8_t *v);
    bool i8(int8_t *v);
    bool u16le(uint16_t *v);
    bool u16be(uint16_t *v);
    bool i16le(int16_t *v);
    bool i16be(int16_t *v);
    bool u24be(uint32_t *v);
    bool u32le(uint32_t *v);
    bool u32be(uint32_t *v);
    bool i32le(int32_t *v);
    bool i32be(int32_t *v);

    // A four-character tag; `out` receives it with a terminating zero.
    bool tag(char out[5]);
    // True, and the tag taken, when the next four bytes are `expected`;
    // otherwise nothing is taken.
    bool tagIs(const char *expected);

    // The next `n` bytes as a reader of their own, taken from this one. Over
    // memory the sub-reader points into the block; over a stream the bytes are
    // read first and the sub-reader is valid until this reader reads again.
    // False, with nothing taken, when fewer than n bytes remain.
    bool sub(size_t n, ByteReader *out);

    // Bytes consumed since the reader began.
    uint64_t consumed() const { return base_ + pos_; }
    // The stream position before the first byte, or -1 when it cannot be told.
    long startPosition() const { return startPosition_; }
    // The system error number of a failed stream read; 0 when none happened.
    int systemError() const { return systemError_; }
    // True when reading stopped at the cap rather than at the end of the data.
    bool capped() const { return capped_; }
    // With read-ahead off a stream is read exactly as far as asked, so that the
    // stream stands right after the bytes taken (while a file is identified).
    void setReadAhead(bool on) { readAhead_ = on; }

private:
    static constexpr size_t kReadChunk = 65536;

    bool fill(size_t need);
    template <typename T, size_t N, bool Big>
    bool integer(T *v);

    UrlStream *stream_ = nullptr;
    const uint8_t *data_ = nullptr;  // memory: the block; stream: buffer_
    uint8_t *buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;    // valid bytes at data_
    size_t pos_ = 0;     // current position within data_
    uint64_t base_ = 0;  // bytes dropped from the front of the buffer
    size_t cap_ = 0;
    uint64_t streamRead_ = 0;
    long startPosition_ = -1;
    int systemError_ = 0;
    bool ended_ = false;
    bool capped_ = false;
    bool readAhead_ = true;
};
