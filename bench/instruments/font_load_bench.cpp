// SoundFont loading: opening a bank (structure and preset tables), and the
// instruments one real song needs, from the bundled General MIDI bank, from a
// bank of over 100 MB assembled from it (whose presets play the last copy of
// the sample data), and from SoundFont 3 banks beside their SoundFont 2
// counterparts: the bundled bank made SoundFont 3 by sf3convert, and the
// 40 MB MuseScore General Lite bank with the same bank decoded to SoundFont 2.
// The peak resident size is reported with each run; run one bank per process
// to compare them.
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

#include "stream/file_search.h"
#include "instruments/banks.h"
#include "instruments/font_file.h"
#include "instruments/font_instruments.h"
#include "instruments/loading.h"
#include "instruments/soundfont_registry.h"
#include "instruments/vorbis_decoder.h"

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
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
VorbisChannelPick channelOfType(uint16_t type) {
    return (type & 6) == 4 ? VORBIS_LEFT : (type & 6) == 2 ? VORBIS_RIGHT : VORBIS_MIX;
}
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

const char *const kLiteBank = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

// The chunks of a RIFF list body; some SoundFont 3 writers leave out the pad
// byte after an odd-sized chunk, so a pad is skipped only when it is zero.
struct Chunk {
    size_t at, size;  // of the payload
};
std::vector<std::pair<std::string, Chunk>> chunksOf(const Bytes &file, size_t from, size_t to) {
    std::vector<std::pair<std::string, Chunk>> out;
    for (size_t at = from; at + 8 <= to;) {
        uint32_t size = le32(&file[at + 4]);
        if (at + 8 + size > to) break;
        out.push_back({std::string(reinterpret_cast<const char *>(&file[at]), 4), Chunk{at + 8, size}});
        at += 8 + size;
        if ((size & 1) && at < to && file[at] == 0) at++;
    }
    return out;
}

void appendChunk(std::string &out, const char *tag, const std::string &payload) {
    out += tag;
    append32(out, static_cast<uint32_t>(payload.size()));
    out += payload;
    if (payload.size() & 1) out.push_back('\0');
}

// The SoundFont 3 bank with every sample decoded: the same bank as
// SoundFont 2 (points, each sample followed by 46 zero points).
bool writeDecodedBank(const std::string &from, const std::string &to) {
    Bytes f = readAll(from);
    if (f.size() < 12) return false;
    std::string info, smpl, pdta;
    Bytes shdr;
    std::vector<std::pair<std::string, Chunk>> pdtaChunks;
    const uint8_t *data = nullptr;
    for (auto &[tag, c] : chunksOf(f, 12, f.size())) {
        if (tag != "LIST" || c.size < 4) continue;
        std::string type(reinterpret_cast<const char *>(&f[c.at]), 4);
        for (auto &[sub, d] : chunksOf(f, c.at + 4, c.at + c.size)) {
            std::string payload(reinterpret_cast<const char *>(&f[d.at]), d.size);
            if (type == "INFO") {
                if (sub == "ifil") payload = std::string("\x02\x00\x01\x00", 4);
                appendChunk(info, sub.c_str(), payload);
            } else if (type == "sdta" && sub == "smpl") {
                data = &f[d.at];
            } else if (type == "pdta") {
                if (sub == "shdr") shdr.assign(f.begin() + static_cast<long>(d.at), f.begin() + static_cast<long>(d.at + d.size));
                pdtaChunks.push_back({sub, d});
            }
        }
    }
    if (!data || shdr.empty()) return false;
    std::vector<int16_t> pcm;
    for (size_t r = 0; r + 46 <= shdr.size(); r += 46) {
        uint8_t *h = &shdr[r];
        uint32_t start = le32(h + 20), end = le32(h + 24);
        uint32_t first = static_cast<uint32_t>(smpl.size() / 2);
        if (r + 46 < shdr.size() && (le16(h + 44) & 0x10) && end > start) {
            VorbisDecoder d;
            if (!d.open(data + start, end - start)) return false;
            pcm.resize(static_cast<size_t>(d.frames()));
            int64_t got = d.decode(0, d.frames(), channelOfType(le16(h + 44)), pcm.data());
            smpl.append(reinterpret_cast<const char *>(pcm.data()), 2 * static_cast<size_t>(got));
            put32(h + 20, first);
            put32(h + 24, first + static_cast<uint32_t>(got));
            put32(h + 28, first + le32(h + 28));
            put32(h + 32, first + le32(h + 32));
            h[44] = static_cast<uint8_t>(h[44] & ~0x10);
        }
        smpl.append(2 * 46, '\0');
    }
    for (auto &[sub, d] : pdtaChunks)
        appendChunk(pdta, sub.c_str(),
                    sub == "shdr" ? std::string(shdr.begin(), shdr.end())
                                  : std::string(reinterpret_cast<const char *>(&f[d.at]), d.size));
    std::string sdta;
    appendChunk(sdta, "smpl", smpl);
    std::string body = "sfbk";
    appendChunk(body, "LIST", "INFO" + info);
    appendChunk(body, "LIST", "sdta" + sdta);
    appendChunk(body, "LIST", "pdta" + pdta);
    std::string whole;
    appendChunk(whole, "RIFF", body);
    std::ofstream out(to, std::ios::binary);
    out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    return static_cast<bool>(out);
}

// A bank made once by a child process (so that making it leaves no trace in
// this process's peak resident size), in the temporary folder.
std::string madeBank(const char *leaf, bool (*make)(const std::string &)) {
    std::string target = (std::filesystem::temp_directory_path() / leaf).string();
    if (std::filesystem::exists(target)) return target;
    pid_t child = fork();
    if (child == 0) _exit(make(target) ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    return target;
}

bool convertBundled(const std::string &to) {
    std::string cmd = "sf3convert -z '" + kBundledBank + "' '" + to + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
bool decodeLite(const std::string &to) { return writeDecodedBank(kLiteBank, to); }

const char *const kMadeBanks[] = {"kestrune-bench-gm.sf3", "kestrune-bench-lite.sf2"};

// 0: the bundled bank (4 MB); 1: the assembled bank (108 MB); 2: the bundled
// bank as SoundFont 3 (2 MB); 3: MuseScore General Lite (SoundFont 3, 40 MB);
// 4: the same decoded to SoundFont 2 (about 220 MB).
std::string bankPath(int which) {
    switch (which) {
    case 0: return kBundledBank;
    case 1: return bigBank();
    case 2: return madeBank(kMadeBanks[0], convertBundled);
    case 3: return std::filesystem::exists(kLiteBank) ? kLiteBank : "";
    case 4: return std::filesystem::exists(kLiteBank) ? madeBank(kMadeBanks[1], decodeLite) : "";
    default: return "";
    }
}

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
        state.SkipWithError("no bank, or no song in tests/data/midi (KESTRUNE_DATA_DIR)");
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

// The argument picks the bank (bankPath).
BENCHMARK(BM_FontOpen)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FontSongInstruments, city_blues, "city_blues_redfarn.mid")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FontSongInstruments, dink, "dink-104.mid")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FontSongInstruments, bossa, "bossa.mid")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

struct RemoveBigBank {
    ~RemoveBigBank() {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::temp_directory_path() / "kestrune-bench-big.sf2", ec);
        for (const char *leaf : kMadeBanks) std::filesystem::remove(std::filesystem::temp_directory_path() / leaf, ec);
    }
} gRemoveBigBank;

}  // namespace
