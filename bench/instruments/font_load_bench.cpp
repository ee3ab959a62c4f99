// SoundFont loading: opening a bank (structure and preset tables), and the
// instruments one real song needs, from the bundled General MIDI bank and
// from a bank of over 100 MB assembled from it, whose presets play the last
// copy of the sample data. The peak resident size is reported with each run;
// run one bank per process to compare them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/file_search.h"
#include "instruments/banks.h"
#include "instruments/font_file.h"
#include "instruments/font_instruments.h"
#include "instruments/loading.h"
#include "instruments/soundfont_registry.h"

namespace {

const std::string kDataDir = KESTRUNE_DATA_DIR;
const std::string kBundledBank = std::string(KESTRUNE_SOURCE_DIR) + "/instruments/soundfonts/sf_GMbank.sf2";
constexpr int kCopies = 27;  // 27 copies of the 4 MB of sample data: 108 MB

using Bytes = std::vector<uint8_t>;

Bytes readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void append32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(v >> (8 * i)));
}

// The LIST chunk of the given type, whole, from a RIFF file.
Bytes listOf(const Bytes &file, const char *type, size_t *bodyAt = nullptr) {
    for (size_t at = 12; at + 12 <= file.size();) {
        uint32_t size = le32(&file[at + 4]);
        if (memcmp(&file[at], "LIST", 4) == 0 && memcmp(&file[at + 8], type, 4) == 0) {
            if (bodyAt) *bodyAt = at + 12;
            return Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 8 + size));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// A copy of the bundled bank whose sample data is repeated kCopies times and
// whose sample headers point into the last copy.
bool writeBigBank(const std::string &path) {
    Bytes gm = readAll(kBundledBank);
    Bytes info = listOf(gm, "INFO");
    size_t sdtaBody = 0;
    Bytes sdta = listOf(gm, "sdta", &sdtaBody);
    Bytes pdta = listOf(gm, "pdta");
    if (info.empty() || sdta.empty() || pdta.empty()) return false;
    // The sdta list holds one "smpl" chunk.
    uint32_t smplSize = le32(&sdta[16]);
    const uint8_t *smpl = &sdta[20];
    uint32_t shift = (kCopies - 1) * (smplSize / 2);
    for (size_t at = 12; at + 8 <= pdta.size();) {
        uint32_t size = le32(&pdta[at + 4]);
        if (memcmp(&pdta[at], "shdr", 4) == 0)
            for (size_t r = at + 8; r + 46 <= at + 8 + size; r += 46)
                for (int field = 0; field < 4; field++) put32(&pdta[r + 20 + 4 * field], le32(&pdta[r + 20 + 4 * field]) + shift);
        at += 8 + size + (size & 1);
    }
    std::ofstream out(path, std::ios::binary);
    uint64_t smplTotal = static_cast<uint64_t>(smplSize) * kCopies;
    std::string head = "RIFF";
    append32(head, static_cast<uint32_t>(4 + info.size() + 20 + smplTotal + pdta.size()));
    head += "sfbk";
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char *>(info.data()), static_cast<std::streamsize>(info.size()));
    std::string sd = "LIST";
    append32(sd, static_cast<uint32_t>(12 + smplTotal));
    sd += "sdtasmpl";
    append32(sd, static_cast<uint32_t>(smplTotal));
    out.write(sd.data(), static_cast<std::streamsize>(sd.size()));
    for (int k = 0; k < kCopies; k++) out.write(reinterpret_cast<const char *>(smpl), smplSize);
    out.write(reinterpret_cast<const char *>(pdta.data()), static_cast<std::streamsize>(pdta.size()));
    return static_cast<bool>(out);
}

// The assembled bank, written once by a child process so that making it
// leaves no trace in this process's peak resident size.
std::string bigBank() {
    static std::string path;
    if (!path.empty()) return path;
    std::string target = (std::filesystem::temp_directory_path() / "kestrune-bench-big.sf2").string();
    pid_t child = fork();
    if (child == 0) _exit(writeBigBank(target) ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    path = target;
    return path;
}

std::string bankPath(int which) { return which == 0 ? kBundledBank : bigBank(); }

double peakRssMb() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// The (is-drum, program-or-note) pairs of a Standard MIDI File, bank 0,
// channel 10 as the drum channel; enough SMF for a benchmark fixture.
std::vector<std::pair<int, int>> notesOfSong(const std::string &path) {
    Bytes b = readAll(path);
    std::vector<std::pair<int, int>> used;
    bool seen[2][128] = {};
    int program[16] = {};
    auto varLen = [&b](size_t &at, size_t end) {
        uint32_t v = 0;
        while (at < end) {
            uint8_t c = b[at++];
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80)) break;
        }
        return v;
    };
    for (size_t at = 14; at + 8 <= b.size();) {
        size_t len = (b[at + 4] << 24) | (b[at + 5] << 16) | (b[at + 6] << 8) | b[at + 7];
        size_t pos = at + 8, end = at + 8 + len > b.size() ? b.size() : at + 8 + len;
        uint8_t status = 0;
        while (memcmp(&b[at], "MTrk", 4) == 0 && pos < end) {
            varLen(pos, end);
            if (pos >= end) break;
            if (b[pos] & 0x80) status = b[pos++];
            if (status == 0xFF) {
                pos++;
                pos += varLen(pos, end);
                status = 0;
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                pos += varLen(pos, end);
                status = 0;
                continue;
            }
            int ch = status & 0x0F, kind = status & 0xF0;
            int size = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (pos + size > end) break;
            if (kind == 0xC0) program[ch] = b[pos] & 0x7F;
            if (kind == 0x90 && b[pos + 1]) {
                int drum = ch == 9, index = drum ? (b[pos] & 0x7F) : program[ch];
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

void BM_FontOpen(benchmark::State &state) {
    std::string path = bankPath(static_cast<int>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("no bank");
        return;
    }
    for (auto _ : state) {
        SoundFontEntry *e = addSoundFont(path.c_str(), -1, -1, -1, -1);
        if (!initSoundFont(e)) state.SkipWithError("the bank did not open");
        state.PauseTiming();
        freeSoundFontRegistry();
        resetBankTables();
        state.ResumeTiming();
    }
    state.counters["bank_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_FontSongInstruments(benchmark::State &state, const char *song) {
    std::string path = bankPath(static_cast<int>(state.range(0)));
    std::vector<std::pair<int, int>> used = notesOfSong(kDataDir + "/midi/" + song);
    if (path.empty() || used.empty()) {
        state.SkipWithError("no bank or no song in the data folder");
        return;
    }
    SoundFontEntry *e = addSoundFont(path.c_str(), -1, -1, -1, -1);
    if (!initSoundFont(e)) {
        state.SkipWithError("the bank did not open");
        return;
    }
    int failures = 0;
    for (auto _ : state) {
        for (auto [drum, index] : used) {
            ToneBankEntry &s = findBank(drum, 0)->slots[index];
            if (!s.loaded) s.loaded = INSTR_TO_LOAD;
        }
        failures = loadMarkedInstruments(nullptr);
        state.PauseTiming();
        releaseAllInstruments(0);
        state.ResumeTiming();
    }
    state.counters["slots"] = static_cast<double>(used.size());
    state.counters["failed"] = failures;
    state.counters["peak_rss_MB"] = peakRssMb();
    freeSoundFontRegistry();
    resetBankTables();
}

// Argument 0: the bundled bank (4 MB); 1: the assembled bank (108 MB).
BENCHMARK(BM_FontOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FontSongInstruments, city_blues, "city_blues_redfarn.mid")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FontSongInstruments, dink, "dink-104.mid")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct RemoveBigBank {
    ~RemoveBigBank() {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::temp_directory_path() / "kestrune-bench-big.sf2", ec);
    }
} gRemoveBigBank;

}  // namespace
