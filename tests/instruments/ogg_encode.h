// Ogg Vorbis streams for tests, encoded with libvorbisenc from 16-bit
// points: the sample data of SoundFont 3 fixtures, any channel count and
// quality, and the same bytes every time for the same input.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace sftest {

// `channels[c]` holds the points of channel c (all of one length); quality
// runs from -0.1 (smallest) to 1.0 (best). Empty when the encoder refuses.
inline std::vector<uint8_t> encodeVorbis(const std::vector<std::vector<int16_t>> &channels, int rate, float quality,
                                         int serial = 1) {
    std::vector<uint8_t> out;
    if (channels.empty()) return out;
    const int nch = static_cast<int>(channels.size());
    const long frames = static_cast<long>(channels[0].size());
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, nch, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    auto put = [&out](const ogg_page &pg) {
        out.insert(out.end(), pg.header, pg.header + pg.header_len);
        out.insert(out.end(), pg.body, pg.body + pg.body_len);
    };
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_page pg;
    while (ogg_stream_flush(&os, &pg)) put(pg);

    constexpr long kPiece = 1024;
    for (long at = 0;; at += kPiece) {
        long n = frames - at < kPiece ? frames - at : kPiece;
        if (n > 0) {
            float **buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (int c = 0; c < nch; c++)
                for (long k = 0; k < n; k++) buf[c][k] = channels[static_cast<size_t>(c)][static_cast<size_t>(at + k)] / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, n > 0 ? static_cast<int>(n) : 0);
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &pg)) put(pg);
            }
        }
        if (n <= 0) break;
    }
    while (ogg_stream_flush(&os, &pg)) put(pg);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

inline std::vector<uint8_t> encodeVorbis(const std::vector<int16_t> &mono, int rate, float quality, int serial = 1) {
    return encodeVorbis(std::vector<std::vector<int16_t>>{mono}, rate, quality, serial);
}

// The Ogg page CRC (polynomial 0x04c11db7, no reflection, initial 0), for
// tests that change a page and want libogg to take it still.
inline uint32_t oggCrc(const uint8_t *p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; b++) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Byte positions of the "OggS" pages of a stream, in order.
inline std::vector<size_t> oggPages(const std::vector<uint8_t> &s) {
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= s.size();) {
        if (memcmp(&s[at], "OggS", 4) != 0) break;
        pages.push_back(at);
        size_t segments = s[at + 26], body = 0;
        if (at + 27 + segments > s.size()) break;
        for (size_t k = 0; k < segments; k++) body += s[at + 27 + k];
        at += 27 + segments + body;
    }
    return pages;
}

// Sets the granule position of the page at `page` and fixes its CRC.
inline void setGranule(std::vector<uint8_t> &s, size_t page, int64_t granule) {
    for (int i = 0; i < 8; i++) s[page + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * i));
    size_t segments = s[page + 26], body = 0;
    for (size_t k = 0; k < segments; k++) body += s[page + 27 + k];
    size_t len = 27 + segments + body;
    for (int i = 0; i < 4; i++) s[page + 22 + static_cast<size_t>(i)] = 0;
    uint32_t crc = oggCrc(&s[page], len);
    for (int i = 0; i < 4; i++) s[page + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

}  // namespace sftest
