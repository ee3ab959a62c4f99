// Decoding the Ogg Vorbis samples of SoundFont 3 banks: throughput of one
// stream at several qualities (mono, and a two-channel stream mixed down),
// the cost of opening a stream (its headers and code books), and every
// stream of the Debian MuseScore General Lite bank when it is installed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "instruments/ogg_encode.h"
#include "instruments/vorbis_decoder.h"

namespace {

// Times VorbisDecoder on two kinds of input. The decode and open runs synthesize a tone, encode it
// and keep the stream in a static cache, so a function that the framework calls again to settle
// its iteration count does not encode anew. The bank run reads the installed file into memory,
// walks its RIFF chunks to the sample data and sample headers, and hands each usable byte range to
// a new decoder.
constexpr int kRate = 44100;
constexpr int kSeconds = 10;
const char *const kLiteBank = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

// A plucked tone: a few decaying harmonics over a little noise, the kind of
// signal a sample bank holds.
std::vector<int16_t> pluck(double hz, uint32_t seed) {
    std::vector<int16_t> v(static_cast<size_t>(kRate * kSeconds));
    for (size_t i = 0; i < v.size(); i++) {
        double t = static_cast<double>(i) / kRate, x = 0;
        for (int h = 1; h <= 6; h++) x += std::sin(2 * M_PI * hz * h * t) * std::exp(-t * h * 0.7) / h;
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same noise on every
        // run.
        seed = seed * 1664525u + 1013904223u;
        x += (static_cast<int>(seed >> 16) - 32768) / 32768.0 * 0.01;
        // The harmonics add up to at most 1 + 1/2 + ... + 1/6 = 2.45, so with the 0.01 of noise
        // the product stays within 2.46 * 12000 = 29520 and fits 16 bits.
        v[i] = static_cast<int16_t>(x * 12000);
    }
    return v;
}

const std::vector<uint8_t> &stream(int quality10, int channels) {
    static std::vector<uint8_t> cache[12][2];
    // Quality -1 lands in row 0 and quality 10 in row 11; an empty entry means that the stream has
    // not been encoded yet.
    std::vector<uint8_t> &s = cache[quality10 + 1][channels - 1];
    if (s.empty()) {
        std::vector<std::vector<int16_t>> data{pluck(220.0, 1)};
        if (channels == 2) data.push_back(pluck(330.0, 2));
        s = sftest::encodeVorbis(data, kRate, quality10 / 10.0f);
    }
    return s;
}

// Argument 0: quality times ten; argument 1: channels.
void BM_VorbisDecode(benchmark::State &state) {
    const std::vector<uint8_t> &s = stream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<int16_t> out(static_cast<size_t>(kRate * kSeconds) + 4096);
    int64_t frames = 0;
    for (auto _ : state) {
        // The decoder is built anew in each iteration, so the time includes opening the stream.
        VorbisDecoder d;
        if (!d.open(s.data(), s.size())) {
            state.SkipWithError(d.why());
            return;
        }
        frames = d.decode(0, d.frames(), VORBIS_MIX, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["stream_kB"] = static_cast<double>(s.size()) / 1024;
    // The rate divides the seconds of audio decoded by the measured time: 100 iterations in 2 s
    // give 100 * 10 / 2 = 500 times real time.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds,
                                                      benchmark::Counter::kIsRate);
}

void BM_VorbisOpen(benchmark::State &state) {
    const std::vector<uint8_t> &s = stream(3, 1);
    int16_t first[64];
    for (auto _ : state) {
        VorbisDecoder d;
        d.open(s.data(), s.size());
        d.decode(0, 64, VORBIS_MIX, first);
    }
}

// The top byte is widened before the shift because a value of 0x80 or more would not fit a signed
// int after it.
uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Every sample stream of a SoundFont 3 bank, decoded whole.
void BM_VorbisBankStreams(benchmark::State &state) {
    std::ifstream in(kLiteBank, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Zero stands for not found, since the scan starts at byte 12, behind the RIFF header. A file
    // that cannot be read leaves d empty and ends in the same skip.
    size_t smpl = 0, shdr = 0, shdrSize = 0;
    for (size_t at = 12; at + 12 <= d.size();) {
        uint32_t size = le32(&d[at + 4]);
        // A LIST body begins with a four-byte type, so its sub-chunks start 12 bytes in and end at
        // at + 8 + size.
        if (memcmp(&d[at], "LIST", 4) == 0)
            for (size_t o = at + 12; o + 8 <= at + 8 + size && o + 8 <= d.size();) {
                uint32_t s2 = le32(&d[o + 4]);
                if (memcmp(&d[o], "smpl", 4) == 0) smpl = o + 8;
                if (memcmp(&d[o], "shdr", 4) == 0) shdr = o + 8, shdrSize = s2;
                o += 8 + s2;
            }
        at += 8 + size;
    }
    if (!smpl || !shdr) {
        state.SkipWithError("MuseScore_General_Lite.sf3 is not installed");
        return;
    }
    std::vector<int16_t> out;
    int64_t frames = 0;
    for (auto _ : state) {
        frames = 0;
        // Records are 46 bytes long and the last one is only a terminator, hence room for two is
        // required: 138 bytes hold three records, of which two are decoded.
        for (size_t r = shdr; r + 2 * 46 <= shdr + shdrSize; r += 46) {
            uint32_t start = le32(&d[r + 20]), end = le32(&d[r + 24]);
            VorbisDecoder dec;
            // An empty range or a stream that does not open is passed over without failing the
            // run.
            if (end <= start || !dec.open(&d[smpl + start], end - start)) continue;
            out.resize(static_cast<size_t>(dec.frames()));
            frames += dec.decode(0, dec.frames(), VORBIS_MIX, out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames"] = static_cast<double>(frames);
}

BENCHMARK(BM_VorbisDecode)->Args({-1, 1})->Args({3, 1})->Args({10, 1})->Args({3, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VorbisOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VorbisBankStreams)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
