// WAV and AIFF files of 16-bit samples built byte by byte, with the chunks a
// test asks for before and after the format chunk, for the -M tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pcmtest {

inline void putLe(std::string &b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b += static_cast<char>(v >> (8 * i));
}
inline void putBe(std::string &b, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) b += static_cast<char>(v >> (8 * i));
}

// A chunk with its id, length and body, and the pad byte after an odd body.
inline std::string riffChunk(const std::string &id, const std::string &body) {
    std::string c = id;
    putLe(c, static_cast<uint32_t>(body.size()), 4);
    c += body;
    if (body.size() & 1) c += '\0';
    return c;
}
inline std::string iffChunk(const std::string &id, const std::string &body) {
    std::string c = id;
    putBe(c, static_cast<uint32_t>(body.size()), 4);
    c += body;
    if (body.size() & 1) c += '\0';
    return c;
}

inline std::string samplesLe(const std::vector<int16_t> &s) {
    std::string b;
    for (int16_t v : s) putLe(b, static_cast<uint16_t>(v), 2);
    return b;
}
inline std::string samplesBe(const std::vector<int16_t> &s) {
    std::string b;
    for (int16_t v : s) putBe(b, static_cast<uint16_t>(v), 2);
    return b;
}

struct WaveLayout {
    uint16_t format = 1;  // PCM
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    std::string beforeFormat;  // whole chunks
    std::string afterFormat;
};

inline std::string waveFile(const std::vector<int16_t> &samples, const WaveLayout &l = WaveLayout()) {
    std::string fmt;
    putLe(fmt, l.format, 2);
    putLe(fmt, l.channels, 2);
    putLe(fmt, l.rate, 4);
    putLe(fmt, l.rate * l.channels * l.bits / 8, 4);
    putLe(fmt, l.channels * l.bits / 8, 2);
    putLe(fmt, l.bits, 2);
    std::string body = "WAVE" + l.beforeFormat + riffChunk("fmt ", fmt) + l.afterFormat +
                       riffChunk("data", samplesLe(samples));
    std::string f = "RIFF";
    putLe(f, static_cast<uint32_t>(body.size()), 4);
    return f + body;
}

struct AiffLayout {
    int16_t channels = 2;
    int16_t bits = 16;
    // 44100 as an 80-bit extended number.
    std::string rate = std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);
    const char *compression = nullptr;  // AIFF-C when set
    uint32_t offset = 0;                // bytes before the sound data in "SSND"
    std::string beforeCommon;           // whole chunks
    std::string afterCommon;
};

inline std::string aiffFile(const std::vector<int16_t> &samples, const AiffLayout &l = AiffLayout()) {
    std::string comm;
    putBe(comm, static_cast<uint16_t>(l.channels), 2);
    putBe(comm, static_cast<uint32_t>(samples.size() / 2), 4);
    putBe(comm, static_cast<uint16_t>(l.bits), 2);
    comm += l.rate;
    if (l.compression) comm += std::string(l.compression, 4) + std::string("\x04none", 5);
    std::string ssnd;
    putBe(ssnd, l.offset, 4);
    putBe(ssnd, 0, 4);
    ssnd += std::string(l.offset, '\x55') + samplesBe(samples);
    std::string body = std::string(l.compression ? "AIFC" : "AIFF") + l.beforeCommon + iffChunk("COMM", comm) +
                       l.afterCommon + iffChunk("SSND", ssnd);
    std::string f = "FORM";
    putBe(f, static_cast<uint32_t>(body.size()), 4);
    return f + body;
}

}  // namespace pcmtest
