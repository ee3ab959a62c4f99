// Archive decoders and listing. The -lh5- data comes from jlha (skipped when
// it is not installed); the imploded data from the test's own compressor.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "packers.h"
#include "stream/archive.h"
#include "stream/archive_internal.h"
#include "stream/url.h"

namespace {

// Half a megabyte that packs like a song: note events with some text.
const std::string &songData() {
    // Built once, on first use, from a fixed seed, so every run packs the same bytes. The size is
    // tested only between events, so the result may end a few bytes past 524288.
    static const std::string data = [] {
        std::string s;
        uint32_t x = 12345;
        while (s.size() < (512u << 10)) {
            x = x * 1103515245u + 12345u;
            // One event is three bytes: a status from 0x90 to 0x93, a key from 36 to 75 and a
            // velocity from 0 to 127.
            s += static_cast<char>(0x90 | ((x >> 16) & 3));
            s += static_cast<char>(36 + ((x >> 20) % 40));
            s += static_cast<char>((x >> 8) & 0x7f);
            // The top byte is a multiple of 23 for 12 of its 256 values, so about one event in 21
            // is followed by text.
            if ((x >> 24) % 23 == 0) s += "Lyric line of the song ";
        }
        return s;
    }();
    return data;
}

// The folder is made on the first call and shared by all later ones, so benchmarks must use
// different file names in it. If mkdtemp fails, /tmp itself is used.
std::string tempDir() {
    // The folder and what the benchmarks leave in it go when the program ends.
    static const struct Scratch {
        std::string path;
        ~Scratch() {
            std::error_code ec;
            // Without this test the fallback would delete everything removable under /tmp.
            if (path != "/tmp") std::filesystem::remove_all(path, ec);
        }
    } dir{[] {
        char pattern[] = "/tmp/kestrune-bench-XXXXXX";
        const char *d = mkdtemp(pattern);
        return std::string(d ? d : "/tmp");
    }()};
    return dir.path;
}

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void BM_Lh5Decode(benchmark::State &state) {
    const std::string dir = tempDir();
    const std::string song = dir + "/song.mid", archive = dir + "/song.lzh";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before jlha reads it.
    std::ofstream(song, std::ios::binary) << songData();
    // The benchmark library may call this function more than once, so an archive from an earlier
    // call can still be here.
    std::remove(archive.c_str());
    if (std::system(("cd '" + dir + "' && jlha ao5 song.lzh song.mid >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("jlha is not installed");
        return;
    }
    freeArchiveCache();
    const ArchiveMember *m = archiveMembers(archive.c_str());
    if (!m || m->method != AM_LH5) {
        state.SkipWithError("jlha wrote no -lh5- member");
        return;
    }
    std::string file = readFile(archive);
    // Only the member's packed bytes are kept, so the decoder starts right at the compressed data,
    // without the archive's headers.
    std::string packed = file.substr(static_cast<size_t>(m->offset), static_cast<size_t>(m->compressedSize));
    const long original = m->originalSize;
    for (auto _ : state) {
        // Decoding uses up the stream, so each iteration opens a new stream and decoder over the
        // same packed bytes.
        UrlStream *src = streamMemOpen(&packed[0], static_cast<long>(packed.size()), 0);
        LhaDecoder *d = lhaOpen(src, AM_LH5, static_cast<long>(packed.size()), original);
        static char buf[16384];
        long total = 0, n;
        while ((n = lhaRead(d, buf, sizeof buf)) > 0) total += n;
        benchmark::DoNotOptimize(total);
        // The decoder reads from src, so it is closed first.
        lhaClose(d);
        streamClose(src);
    }
    // Throughput counts unpacked bytes, not the smaller packed size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * original);
    freeArchiveCache();
}
BENCHMARK(BM_Lh5Decode)->Unit(benchmark::kMillisecond);

void BM_Explode(benchmark::State &state) {
    // Static, so the slow compression runs once even when the function is called again. The 0
    // given here matches the 0 given to explodeOpen.
    static const std::string packed = packers::implode(songData(), 0);
    const long original = static_cast<long>(songData().size());
    for (auto _ : state) {
        UrlStream *src = streamMemOpen(const_cast<char *>(packed.data()), static_cast<long>(packed.size()), 0);
        ExplodeDecoder *d = explodeOpen(src, 0, static_cast<long>(packed.size()), original);
        static char buf[16384];
        long total = 0, n;
        while ((n = explodeRead(d, buf, sizeof buf)) > 0) total += n;
        benchmark::DoNotOptimize(total);
        explodeClose(d);
        streamClose(src);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * original);
}
BENCHMARK(BM_Explode)->Unit(benchmark::kMillisecond);

// The archive consists of local headers and stored data only, with no central directory after
// them, so the listing has to go from member to member.
void BM_ListZip1000(benchmark::State &state) {
    std::string zip;
    for (int i = 0; i < 1000; i++) {
        const std::string name = "songs/track" + std::to_string(i) + ".mid";
        const std::string data = "MThd member " + std::to_string(i) + std::string(200, 'x');
        auto le = [&zip](uint32_t v, int n) {
            for (int k = 0; k < n; k++) zip += static_cast<char>((v >> (8 * k)) & 0xff);
        };
        le(0x04034b50, 4);
        le(20, 2);
        le(0, 2);
        le(0, 2);
        le(0, 8);
        // Packed and unpacked sizes are equal because the data is stored. For member 0 the name
        // has 16 bytes and the data 213, so the next header follows 229 bytes after this one ends.
        le(static_cast<uint32_t>(data.size()), 4);
        le(static_cast<uint32_t>(data.size()), 4);
        le(static_cast<uint32_t>(name.size()), 2);
        le(0, 2);
        zip += name + data;
    }
    const std::string archive = tempDir() + "/many.zip";
    std::ofstream(archive, std::ios::binary) << zip;
    for (auto _ : state) {
        // Emptied in every pass, since a listing left in the cache would spare the next pass the
        // work being measured.
        freeArchiveCache();
        const ArchiveMember *m = archiveMembers(archive.c_str());
        benchmark::DoNotOptimize(m);
    }
    freeArchiveCache();
    // The count is checked once, outside the timing, so that a listing that stops early is
    // reported as an error and not as a fast result.
    int count = 0;
    for (const ArchiveMember *m = archiveMembers(archive.c_str()); m; m = m->next) count++;
    if (count != 1000) state.SkipWithError("the ZIP did not list 1,000 members");
    freeArchiveCache();
}
BENCHMARK(BM_ListZip1000)->Unit(benchmark::kMicrosecond);

}  // namespace
