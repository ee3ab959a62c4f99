// What a module file gives the library's loaders to index their own fixed
// tables with: MultiTracker sample finetunes and pattern channel counts, and
// ASYLUM note numbers. Each format is recognised by the test the library's
// loader uses, and each check follows the loader's reads: where the loader
// gives up on a file that ends early, so does the check, and the file fails to
// load as any broken module does.
#include "modules/loader_tables.h"

#include <cstdint>
#include <cstring>

#include "common/byte_reader.h"

namespace {

// The loaders stop at the end of the file only where they look for it, after
// a record; a file that ends exactly where that record ends counts as ended.
// True when the file goes on after the next `n` bytes.
bool goesOnAfter(ByteReader &r, size_t n) { return r.skipSeeking(n) == n && r.has(1); }

// ---- MultiTracker ----------------------------------------------------------
//
// "MTM" (the loader tests these three bytes only), a 66-byte header, a 37-byte
// record per sample, a 128-entry order list, tracks of 64 three-byte rows, then
// per pattern the track numbers of 32 channels, which the loader keeps in a
// table of 32 and reads for as many channels as the header counts.
constexpr char kMtmSignature[] = "MTM";
constexpr size_t kMtmHeader = 66;
constexpr size_t kMtmTrackCountAt = 24, kMtmSampleCountAt = 30, kMtmChannelCountAt = 33;
constexpr size_t kMtmSampleRecord = 37, kMtmFinetuneAt = 34;
constexpr size_t kMtmOrderList = 128, kMtmTrack = 64 * 3;
// The loader's finetune table: a sample's finetune byte indexes it as it is.
constexpr int kMtmFinetunes = 16;
constexpr int kMtmPatternChannels = 32;
// The loader keeps the track count plus one (track 0 is empty) in 16 bits:
// this count makes none, and the loader refuses the file.
constexpr unsigned kMtmTrackCountWrapping = 0xFFFF;

const char *mtmProblem(ByteReader &r) {
    const uint8_t *h = r.take(kMtmHeader);
    if (!h || !r.has(1)) return nullptr;
    const unsigned tracks = h[kMtmTrackCountAt] | h[kMtmTrackCountAt + 1] << 8;
    const int samples = h[kMtmSampleCountAt];
    const int channels = h[kMtmChannelCountAt];
    if (samples == 0) return nullptr;  // the loader refuses a module without samples
    for (int i = 0; i < samples; i++) {
        const uint8_t *s = r.take(kMtmSampleRecord);
        if (!s || !r.has(1)) return nullptr;
        if (s[kMtmFinetuneAt] >= kMtmFinetunes) return "a sample's finetune is not one of the format's 16";
    }
    if (channels <= kMtmPatternChannels || tracks == kMtmTrackCountWrapping) return nullptr;
    if (!goesOnAfter(r, kMtmOrderList + static_cast<size_t>(tracks) * kMtmTrack)) return nullptr;
    return "it counts more channels than a pattern of the format holds";
}

// ---- ASYLUM Music Format -------------------------------------------------
//
// A 24-byte signature, the pattern count at 0x23, 64 sample records up to
// 0xA66, then the patterns: 64 rows of 8 four-byte notes each. A note's first
// byte is its pitch, 1 to 96 (0 for none), which the loader looks up in its
// table of 96 periods as it is. The loader reads the patterns without looking
// for the end of the file, and a byte past the end then reads as 255.
constexpr char kAsylumSignature[] = "ASYLUM Music Format V1.0";
constexpr size_t kAsylumSignatureLength = sizeof kAsylumSignature - 1;
constexpr size_t kAsylumPatternCountAt = 0x23, kAsylumPatternsAt = 0xA66;
constexpr size_t kAsylumNotesPerPattern = 64 * 8, kAsylumNote = 4;
constexpr int kAsylumPeriods = 96;

const char *asylumProblem(ByteReader &r) {
    uint8_t patterns = 0;
    if (!r.skipExactly(kAsylumPatternCountAt) || !r.u8(&patterns)) return nullptr;
    if (!goesOnAfter(r, kAsylumPatternsAt - kAsylumPatternCountAt - 1)) return nullptr;
    for (size_t i = 0; i < patterns * kAsylumNotesPerPattern; i++) {
        const int pitch = r.byte();
        if (pitch < 0) return "its patterns are cut short";
        if (pitch >= kAsylumPeriods) return "a pattern holds a note beyond the format's note table";
        r.skip(kAsylumNote - 1);
    }
    return nullptr;
}

}  // namespace

const char *loaderTableProblem(ByteReader &bytes) {
    // The library tries the ASYLUM loader before the MultiTracker one, and no
    // file has both signatures. A MultiTracker file that a loader between them
    // takes first, by a signature further in (IMF, MOD), is checked all the same.
    if (const uint8_t *id = bytes.peek(kAsylumSignatureLength))
        if (memcmp(id, kAsylumSignature, kAsylumSignatureLength) == 0) return asylumProblem(bytes);
    if (const uint8_t *id = bytes.peek(sizeof kMtmSignature - 1))
        if (memcmp(id, kMtmSignature, sizeof kMtmSignature - 1) == 0) return mtmProblem(bytes);
    return nullptr;
}
