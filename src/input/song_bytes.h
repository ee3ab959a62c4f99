// The bytes of a song behind one bounds-checked reader: a memory block or a
// stream read on demand. Every length a file gives is checked here against
// the bytes that really remain before anything is taken, so a file that claims
// more than it holds never makes a reader allocate or copy past its end.
#pragma once

#include <cstddef>
#include <cstdint>

struct UrlStream;

class SongBytes {
public:
    // Most bytes taken from one stream; a file longer than this ends here.
    static constexpr size_t kStreamCap = 64u << 20;

    SongBytes(const uint8_t *data, size_t size);
    explicit SongBytes(UrlStream *stream, size_t cap = kStreamCap);
    ~SongBytes();
    SongBytes(const SongBytes &) = delete;
    SongBytes &operator=(const SongBytes &) = delete;

    // True when `n` more bytes are there (a stream is read as far as needed).
    bool has(size_t n);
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

    // Bytes consumed since the reader began.
    uint64_t consumed() const { return base_ + pos_; }
    // The stream position before the first byte, or -1 when it cannot be told.
    long startPosition() const { return startPosition_; }
    // The system error number of a failed stream read; 0 when none happened.
    int systemError() const { return systemError_; }
    // True when reading stopped at kStreamCap rather than at the end of the data.
    bool capped() const { return capped_; }
    // With read-ahead off a stream is read exactly as far as asked, so that the
    // stream stands right after the bytes taken (while a file is identified).
    void setReadAhead(bool on) { readAhead_ = on; }

private:
    bool fill(size_t need);

    UrlStream *stream_ = nullptr;
    const uint8_t *data_ = nullptr;  // memory: the block; stream: buffer_
    uint8_t *buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;   // valid bytes at data_
    size_t pos_ = 0;    // current position within data_
    uint64_t base_ = 0;  // bytes dropped from the front of the buffer
    size_t cap_ = 0;
    uint64_t streamRead_ = 0;
    long startPosition_ = -1;
    int systemError_ = 0;
    bool ended_ = false;
    bool capped_ = false;
    bool readAhead_ = true;
};
