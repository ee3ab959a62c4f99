// Processor time of the file writers over the shared songs: the songs are
// rendered once (by the kestrune command, 44.1 kHz 16-bit stereo raw), then
// each iteration writes all of them through one writer in blocks of 4096
// frames, as the audio queue does, into files in a scratch folder. WAV is
// the reference; FLAC at several compression levels and Ogg Vorbis at its
// default quality are measured against it. The counter "x_real_time" is seconds of
// audio per second of processor time.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/encoded_writer.h"
#include "output/file_writer.h"
#include "output/output.h"

namespace {

const std::string kDataDir = KESTRUNE_DATA_DIR;
const std::string kCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";

struct Songs {
    std::string dir;
    std::vector<std::vector<char>> pcm;  // 16-bit signed stereo at 44.1 kHz
    double seconds = 0;
};

const Songs &songs() {
    static const Songs s = [] {
        Songs out;
        char tmpl[] = "/tmp/kestrune-encoder-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return out;
        out.dir = tmpl;
        // The folder goes when the program ends.
        static const struct Scratch {
            std::string path;
            ~Scratch() {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        } scratch{out.dir};
        std::vector<std::string> names;
        if (DIR *d = opendir((kDataDir + "/midi").c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > 4 && (n.substr(n.size() - 4) == ".mid" || n.substr(n.size() - 4) == ".kar"))
                    names.push_back(kDataDir + "/midi/" + n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string &n : names) {
            const std::string raw = out.dir + "/song.raw";
            const std::string cmd = "HOME='" + out.dir + "' '" + kCli + "' -s 44.1 -Or -o '" + raw + "' '" + n +
                                    "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) continue;
            std::ifstream f(raw, std::ios::binary);
            out.pcm.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            out.seconds += static_cast<double>(out.pcm.back().size()) / 4 / 44100;
            std::remove(raw.c_str());
        }
        return out;
    }();
    return s;
}

enum Mode { kWav, kFlac, kVorbis };

void writeAll(benchmark::State &state, OutputDriver &d, const std::string &ext) {
    const Songs &s = songs();
    if (s.pcm.empty()) {
        state.SkipWithError(("no songs rendered from " + kDataDir + "/midi").c_str());
        return;
    }
    const std::string file = s.dir + "/out." + ext;
    std::string name = file;
    for (auto _ : state) {
        for (const std::vector<char> &pcm : s.pcm) {
            d.rate = 44100;
            d.encoding = ENC_16BIT | ENC_SIGNED;
            d.name = &name[0];
            if (d.openDriver() != 0) {
                state.SkipWithError("the writer did not open");
                return;
            }
            d.control(PM_REQ_PLAY_START, nullptr);
            constexpr size_t kBlock = 4096 * 4;
            for (size_t at = 0; at < pcm.size(); at += kBlock) {
                const size_t n = std::min(kBlock, pcm.size() - at);
                d.writeSamples(pcm.data() + at, static_cast<int32_t>(n));
            }
            d.control(PM_REQ_PLAY_END, nullptr);
            d.closeDriver();
        }
    }
    d.name = nullptr;
    std::remove(file.c_str());
    state.counters["x_real_time"] =
        benchmark::Counter(s.seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["audio_s"] = s.seconds;
}

void BM_WriteWav(benchmark::State &state) { writeAll(state, wavOutputDriver(), "wav"); }
BENCHMARK(BM_WriteWav)->Unit(benchmark::kMillisecond);

void BM_WriteFlac(benchmark::State &state) {
    std::string level = std::to_string(state.range(0));
    setFlacLevel(level.c_str());
    writeAll(state, flacOutputDriver(), "flac");
    resetEncoderSettings();
}
BENCHMARK(BM_WriteFlac)->Arg(0)->Arg(2)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_WriteVorbis(benchmark::State &state) {
    std::string quality = std::to_string(state.range(0));
    setVorbisQuality(quality.c_str());
    writeAll(state, vorbisOutputDriver(), "ogg");
    resetEncoderSettings();
}
BENCHMARK(BM_WriteVorbis)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
