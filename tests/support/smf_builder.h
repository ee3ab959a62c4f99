// A small Standard MIDI File builder for tests: tracks of events with their
// delta times, chunks and headers, written byte by byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsmf {

using Bytes = std::vector<uint8_t>;

// Builds MIDI files from the inside out: Track gathers delta times and events as bytes, chunk()
// puts a tag and a length around them, and smf() joins a header with one chunk per track. The free
// functions append to or return byte vectors, so tests can also assemble odd files by hand. Event
// values are not range-checked, and the end-of-track event is written only when end() is called.
inline Bytes vlq(uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    // Groups of 7 bits are collected lowest first and then reversed, with the top bit set on all
    // but the last byte written. 200 becomes 81 48, and 0 still gives one byte. Five groups are
    // enough for 32 bits.
    tmp[n++] = v & 0x7F;
    while (v >>= 7) tmp[n++] = static_cast<uint8_t>((v & 0x7F) | 0x80);
    Bytes out;
    while (n) out.push_back(tmp[--n]);
    return out;
}

// High byte first, as MIDI files store their numbers.
inline void put32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void put16(Bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// One track's event data; `end()` adds the end-of-track event.
class Track {
public:
    // Expects the status byte among `bytes`; running status arises only if a caller leaves it out.
    Track &raw(uint32_t delta, std::initializer_list<uint8_t> bytes) {
        append(data_, vlq(delta));
        data_.insert(data_.end(), bytes);
        return *this;
    }
    // Adds no delta time: the caller's bytes must include it.
    Track &bytes(const Bytes &b) {
        append(data_, b);
        return *this;
    }
    // The channel is merged into the status byte, so it has to be 0 to 15.
    Track &on(uint32_t delta, int ch, int note, int vel = 100) {
        return raw(delta, {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(note), static_cast<uint8_t>(vel)});
    }
    Track &off(uint32_t delta, int ch, int note) {
        return raw(delta, {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(note), 64});
    }
    Track &program(uint32_t delta, int ch, int p) {
        return raw(delta, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(p)});
    }
    Track &control(uint32_t delta, int ch, int cc, int v) {
        return raw(delta, {static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(cc), static_cast<uint8_t>(v)});
    }
    Track &meta(uint32_t delta, int type, const Bytes &payload) {
        append(data_, vlq(delta));
        data_.push_back(0xFF);
        data_.push_back(static_cast<uint8_t>(type));
        append(data_, vlq(static_cast<uint32_t>(payload.size())));
        append(data_, payload);
        return *this;
    }
    Track &text(uint32_t delta, int type, const std::string &s) { return meta(delta, type, Bytes(s.begin(), s.end())); }
    Track &tempo(uint32_t delta, uint32_t usPerQuarter) {
        // The payload is the low 24 bits, high byte first: 500000 is written as 07 A1 20.
        return meta(delta, 0x51,
                    Bytes{static_cast<uint8_t>(usPerQuarter >> 16), static_cast<uint8_t>(usPerQuarter >> 8),
                          static_cast<uint8_t>(usPerQuarter)});
    }
    Track &port(uint32_t delta, int p) { return meta(delta, 0x21, Bytes{static_cast<uint8_t>(p)}); }
    // body: the bytes after 0xF0, the closing 0xF7 included.
    Track &sysex(uint32_t delta, const Bytes &body) {
        append(data_, vlq(delta));
        data_.push_back(0xF0);
        // The length covers the closing 0xF7 but not the 0xF0 before it.
        append(data_, vlq(static_cast<uint32_t>(body.size())));
        append(data_, body);
        return *this;
    }
    Track &end(uint32_t delta = 0) { return meta(delta, 0x2F, {}); }
    const Bytes &data() const { return data_; }

private:
    Bytes data_;
};

// Takes exactly four characters from the tag. The length counts the body alone, without the 8
// bytes of tag and length.
inline Bytes chunk(const char *tag, const Bytes &body) {
    Bytes b(tag, tag + 4);
    put32(b, static_cast<uint32_t>(body.size()));
    append(b, body);
    return b;
}

// "MThd" with its length, format, track count, division and (for a length
// above 6) zero bytes up to the length.
inline Bytes header(int format, int tracks, uint16_t division, uint32_t length = 6) {
    Bytes b{'M', 'T', 'h', 'd'};
    // Written as given, even below 6; the three fields after it are still written in full.
    put32(b, length);
    put16(b, static_cast<uint16_t>(format));
    put16(b, static_cast<uint16_t>(tracks));
    put16(b, division);
    for (uint32_t i = 6; i < length; ++i) b.push_back(0);
    return b;
}

inline Bytes smf(int format, uint16_t division, std::initializer_list<Track> tracks) {
    // The track count comes from the list, so a file with a wrong count has to be built from
    // header() and chunk().
    Bytes b = header(format, static_cast<int>(tracks.size()), division);
    for (const Track &t : tracks) append(b, chunk("MTrk", t.data()));
    return b;
}

// The bytes as a string, for writing to a file.
inline std::string text(const Bytes &b) { return std::string(b.begin(), b.end()); }

}  // namespace testsmf
