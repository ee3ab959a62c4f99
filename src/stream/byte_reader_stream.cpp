// The stream form of the bounds-checked reader: reading a stream on demand
// into the reader's buffer, and skipping by seeking.
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/byte_reader.h"
#include "stream/file_search.h"
#include "stream/url.h"

ByteReader::ByteReader(UrlStream *stream, size_t cap) : stream_(stream), cap_(cap) {
    if (stream && stream->ops->tell) startPosition_ = streamTell(stream);
    if (startPosition_ < 0) startPosition_ = -1;
    if (!stream) ended_ = true;
}

bool ByteReader::fill(size_t need) {
    // Reads the stream until `need` bytes stand at the position. The buffer
    // only grows with bytes that really arrived, never by a claimed length.
    while (size_ - pos_ < need && !ended_) {
        if (pos_ > 0) {
            memmove(buffer_, buffer_ + pos_, size_ - pos_);
            size_ -= pos_;
            base_ += pos_;
            pos_ = 0;
        }
        size_t want = need - size_;
        if (readAhead_ && want < kReadChunk) want = kReadChunk;
        if (want > kReadChunk * 16) want = kReadChunk * 16;
        if (streamRead_ + want > cap_) want = cap_ - static_cast<size_t>(streamRead_);
        if (want == 0) {
            capped_ = true;
            ended_ = true;
            break;
        }
        if (size_ + want > capacity_) {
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

size_t ByteReader::skipSeeking(size_t n) {
    // A stream with a read limit counts its bytes through reads; seeking
    // would lose that count.
    if (!stream_ || !stream_->ops->seek || !stream_->ops->tell || stream_->readLimit != kUrlNoLimit) return skip(n);
    size_t buffered = size_ - pos_;
    if (n <= buffered) {
        pos_ += n;
        return n;
    }
    base_ += size_;
    size_ = pos_ = 0;
    if (ended_) return buffered;
    // The stream stands right after the buffered bytes.
    long here = streamTell(stream_);
    if (here < 0 || streamSeek(stream_, 0, 2) < 0) return buffered + skip(n - buffered);
    long end = streamTell(stream_);
    size_t rest = n - buffered;
    long target = end;
    if (end >= here && static_cast<unsigned long>(end - here) > rest) target = here + static_cast<long>(rest);
    if (target < here) target = here;
    if (streamSeek(stream_, target, 0) < 0) {
        ended_ = true;
        return buffered;
    }
    size_t passed = static_cast<size_t>(target - here);
    base_ += passed;
    if (passed < rest) ended_ = true;
    return buffered + passed;
}
