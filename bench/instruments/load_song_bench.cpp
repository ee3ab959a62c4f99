// Loading the instruments a real song needs from the FreePats set: the song's
// programs and drum notes are marked as the song reader would, then
// loadMarkedInstruments runs and everything is freed again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stream/file_search.h"
#include "host/config.h"
#include "instruments/banks.h"
#include "instruments/loading.h"
#include "instruments/patch_loader.h"
#include "instruments/sample_prep.h"

namespace {

// Times how long it takes to fill the bank slots one song uses, and separately times the
// antialiasing filter on generated data. A small MIDI parser reduces the song to a list of
// distinct slots, built once before timing starts. The path list and the config must be set up
// before the loop, since each pass looks its slots up in the banks. Path list and bank tables are
// process-wide state, so a completed run resets both.
const std::string kDataDir = KESTRUNE_DATA_DIR;
const std::string kPatchDir = std::string(KESTRUNE_SOURCE_DIR) + "/instruments/freepats";

// Each byte gives seven bits, high group first, and a set top bit means more follow: 0x81 0x48
// gives (1 << 7) | 72 = 200. Advances the caller's position and stops at end, returning what it
// has so far.
uint32_t readVarLen(const std::vector<uint8_t> &b, size_t &at, size_t end) {
    uint32_t v = 0;
    while (at < end) {
        uint8_t c = b[at++];
        v = (v << 7) | (c & 0x7F);
        if (!(c & 0x80)) break;
    }
    return v;
}

// The (is-drum, program-or-note) pairs a Standard MIDI File plays, bank 0,
// channel 10 as the drum channel. Just enough SMF for a benchmark fixture.
std::vector<std::pair<int, int>> notesOfSong(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::pair<int, int>> used;
    bool seen[2][128] = {};
    int program[16] = {};
    // The header chunk takes 14 bytes: 8 of tag and length, 6 of body. An unreadable file leaves b
    // empty, so the result is empty too.
    size_t at = 14;
    while (at + 8 <= b.size()) {
        size_t len = (b[at + 4] << 24) | (b[at + 5] << 16) | (b[at + 6] << 8) | b[at + 7];
        bool track = memcmp(&b[at], "MTrk", 4) == 0;
        // A track that claims more bytes than the file holds is cut at the file's end.
        size_t pos = at + 8, end = at + 8 + len > b.size() ? b.size() : at + 8 + len;
        uint8_t status = 0;
        while (track && pos < end) {
            readVarLen(b, pos, end);
            if (pos >= end) break;
            uint8_t c = b[pos];
            // A byte without the top bit is data under running status, so the previous status
            // stays in force and pos must not move.
            if (c & 0x80) {
                status = c;
                pos++;
            }
            if (status == 0xFF) {
                pos++;
                uint32_t n = readVarLen(b, pos, end);
                pos += n;
                status = 0;
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                uint32_t n = readVarLen(b, pos, end);
                pos += n;
                status = 0;
                continue;
            }
            int ch = status & 0x0F, kind = status & 0xF0;
            int size = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (pos + size > end) break;
            // Programs carry over from one track to the next, in file order rather than by time.
            if (kind == 0xC0) program[ch] = b[pos] & 0x7F;
            // A note-on with velocity 0 is a note-off, so it marks nothing.
            if (kind == 0x90 && b[pos + 1]) {
                int drum = ch == 9;
                int index = drum ? (b[pos] & 0x7F) : program[ch];
                if (!seen[drum][index]) {
                    seen[drum][index] = true;
                    used.push_back({drum, index});
                }
            }
            pos += size;
        }
        at += 8 + len;
    }
    return used;
}

void BM_LoadSongInstruments(benchmark::State &state, const char *song) {
    const std::string &patches = kPatchDir;
    std::string cfg = patches + "/freepats.cfg";
    if (!std::ifstream(cfg)) {
        state.SkipWithError("no FreePats set in instruments/freepats");
        return;
    }
    clearPathList();
    addToPathList(patches.c_str());
    if (readConfigFile(cfg.c_str(), 0) != 0) {
        state.SkipWithError("freepats.cfg did not read");
        return;
    }
    std::vector<std::pair<int, int>> used = notesOfSong(kDataDir + "/midi/" + song);
    int failures = 0;
    for (auto _ : state) {
        for (auto [drum, index] : used) {
            ToneBankEntry &e = findBank(drum, 0)->slots[index];
            if (!e.loaded) e.loaded = INSTR_TO_LOAD;
        }
        failures = loadMarkedInstruments(nullptr);
        // Releasing stays outside the measured time, but it has to happen: slots still loaded
        // would not be marked on the next pass.
        state.PauseTiming();
        releaseAllInstruments(0);
        state.ResumeTiming();
    }
    state.counters["slots"] = static_cast<double>(used.size());
    state.counters["failed"] = failures;
    resetBankTables();
    clearPathList();
}

void BM_AntialiasOneSecond(benchmark::State &state) {
    std::vector<int16_t> data(44100);
    // Repeatable noise-like values from -16384 to 16383; i = 5 gives 39595 & 0x7FFF = 6827, stored
    // as -9557.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<int16_t>((i * 7919) & 0x7FFF) - 16384;
    std::vector<int16_t> work;
    for (auto _ : state) {
        // The filter gets a writable buffer, so each pass starts from a new copy of the same
        // input; the copying is part of the measured time.
        work = data;
        antialiasSample(work.data(), static_cast<int32_t>(work.size()), 44100, 22050);
        benchmark::DoNotOptimize(work.data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_LoadSongInstruments, city_blues, "city_blues_redfarn.mid")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadSongInstruments, keep_on_rolling, "keep_on_rolling.mid")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AntialiasOneSecond)->Unit(benchmark::kMillisecond);


