// A bounds-checked little-endian reader over bytes in memory: every read says
// whether the bytes were there, and nothing is read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size), pos_(0) {}

    size_t remaining() const { return size_ - pos_; }
    size_t position() const { return pos_; }
    const uint8_t *current() const { return data_ + pos_; }

    bool skip(size_t n) {
        if (n > remaining()) return false;
        pos_ += n;
        return true;
    }
    bool bytes(void *out, size_t n) {
        if (n > remaining()) return false;
        memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool u8(uint8_t *v) {
        if (remaining() < 1) return false;
        *v = data_[pos_++];
        return true;
    }
    bool u16(uint16_t *v) {
        if (remaining() < 2) return false;
        *v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t *v) {
        if (remaining() < 4) return false;
        *v = static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
             (static_cast<uint32_t>(data_[pos_ + 2]) << 16) | (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return true;
    }
    bool i32(int32_t *v) {
        uint32_t u;
        if (!u32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    // A reader over the next n bytes, which are consumed here.
    bool sub(size_t n, ByteReader *out) {
        if (n > remaining()) return false;
        *out = ByteReader(data_ + pos_, n);
        pos_ += n;
        return true;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_;
};
