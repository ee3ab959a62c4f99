// Conversion of a 1 KiB Shift_JIS lyric text (kana, kanji, half-width kana,
// ASCII) into each output code, into a buffer of six times its length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "textcode/text_code.h"

namespace {

std::string lyric() {
    std::string s;
    while (s.size() < 1024) s += "\\\x82\xA0\x82\xA2\x88\xEA \xB6\xDE\xCA\xDF la la\n";
    s.resize(1024);
    return s;
}

void convertTo(benchmark::State &state, const char *input, const char *output) {
    std::string text = lyric();
    std::vector<char> out(6 * text.size() + 1);
    for (auto _ : state) {
        convertText(&text[0], out.data(), out.size(), input, output);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Detected_to_EUC(benchmark::State &s) { convertTo(s, nullptr, "EUC"); }
void BM_Detected_to_JIS(benchmark::State &s) { convertTo(s, nullptr, "JIS"); }
void BM_Detected_to_UTF8(benchmark::State &s) { convertTo(s, nullptr, "UTF8"); }
void BM_Sjis_to_SJIS(benchmark::State &s) { convertTo(s, "SJIS", "SJIS"); }
void BM_Ascii(benchmark::State &s) { convertTo(s, nullptr, "ascii"); }
BENCHMARK(BM_Detected_to_EUC);
BENCHMARK(BM_Detected_to_JIS);
BENCHMARK(BM_Detected_to_UTF8);
BENCHMARK(BM_Sjis_to_SJIS);
BENCHMARK(BM_Ascii);

}  // namespace
