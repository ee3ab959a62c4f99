// The -M recorded PCM file of a song: its name, and the chunk walk of RIFF
// WAVE and FORM AIFF files to the first sample of their sound data.
#include "engine/pcm_file.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/byte_reader.h"
#include "common/message.h"
#include "common/text_util.h"
#include "engine/engine_parts.h"
#include "engine/play_driver.h"
#include "core/settings.h"
#include "input/song_info.h"
#include "output/output.h"
#include "stream/url.h"

namespace {

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// Bytes of an AIFF "COMM" chunk before the AIFC compression type.
constexpr uint32_t kAiffCommonBytes = 18;

// Skips the rest of a chunk of `length` bytes of which `used` were read,
// with the pad byte that keeps chunks at even offsets in both formats.
bool skipChunkRest(ByteReader &in, uint32_t length, uint32_t used) {
    const uint64_t rest = static_cast<uint64_t>(length) - used + (length & 1);
    return in.skip(static_cast<size_t>(rest)) == rest;
}

// The integer part of the 80-bit IEEE extended number AIFF gives the sample
// rate in: sign and 15-bit exponent, then a 64-bit mantissa with its leading 1.
int32_t extendedToInt(const uint8_t *b) {
    const int exponent = ((b[0] & 0x7F) << 8 | b[1]) - 16383;
    if ((b[0] & 0x80) || exponent < 0 || exponent > 30) return 0;
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; i++) mantissa = mantissa << 8 | b[2 + i];
    return static_cast<int32_t>(mantissa >> (63 - exponent));
}

}  // namespace

PcmHeaderResult readWaveHeader(ByteReader &in, PcmHeader *header) {
    *header = PcmHeader();
    uint32_t riffSize = 0;
    char form[5];
    if (!in.tagIs("RIFF") || !in.u32le(&riffSize) || !in.tag(form) || strcmp(form, "WAVE") != 0)
        return PcmHeaderResult::NotThisForm;
    bool formatSeen = false;
    for (;;) {
        char id[5];
        uint32_t length = 0;
        if (!in.tag(id) || !in.u32le(&length)) return PcmHeaderResult::NoSoundData;
        if (strcmp(id, "data") == 0) {
            // A file without "fmt " before its samples is taken for 16-bit PCM.
            if (formatSeen && header->bits != 16) return PcmHeaderResult::NotSixteenBitPcm;
            return PcmHeaderResult::Found;
        }
        uint32_t used = 0;
        if (strcmp(id, "fmt ") == 0 && length >= 16) {
            uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
            uint32_t rate = 0, byteRate = 0;
            if (!in.u16le(&format) || !in.u16le(&channels) || !in.u32le(&rate) || !in.u32le(&byteRate) ||
                !in.u16le(&blockAlign) || !in.u16le(&bits))
                return PcmHeaderResult::NoSoundData;
            used = 16;
            formatSeen = true;
            header->channels = channels;
            header->rate = rate <= INT32_MAX ? static_cast<int32_t>(rate) : 0;
            // The extensible form names its sample format in a GUID whose
            // first two bytes are the plain format code.
            if (format == kWaveFormatExtensible && length >= 26) {
                uint16_t extraSize = 0, validBits = 0, subFormat = 0;
                uint32_t channelMask = 0;
                if (!in.u16le(&extraSize) || !in.u16le(&validBits) || !in.u32le(&channelMask) || !in.u16le(&subFormat))
                    return PcmHeaderResult::NoSoundData;
                used = 26;
                format = subFormat;
            }
            header->bits = format == kWaveFormatPcm ? bits : 0;
        }
        if (!skipChunkRest(in, length, used)) return PcmHeaderResult::NoSoundData;
    }
}

PcmHeaderResult readAiffHeader(ByteReader &in, PcmHeader *header) {
    *header = PcmHeader();
    uint32_t formSize = 0;
    char form[5];
    if (!in.tagIs("FORM") || !in.u32be(&formSize) || !in.tag(form)) return PcmHeaderResult::NotThisForm;
    const bool compressedForm = strcmp(form, "AIFC") == 0;
    if (!compressedForm && strcmp(form, "AIFF") != 0) return PcmHeaderResult::NotThisForm;
    bool formatSeen = false, playable = true;
    for (;;) {
        char id[5];
        uint32_t length = 0;
        if (!in.tag(id) || !in.u32be(&length)) return PcmHeaderResult::NoSoundData;
        uint32_t used = 0;
        if (strcmp(id, "SSND") == 0) {
            // The sound data begins `offset` bytes after the chunk's offset
            // and block size fields.
            uint32_t offset = 0, blockSize = 0;
            if (!in.u32be(&offset) || !in.u32be(&blockSize) || in.skip(offset) != offset)
                return PcmHeaderResult::NoSoundData;
            if (formatSeen && (!playable || header->bits != 16)) return PcmHeaderResult::NotSixteenBitPcm;
            return PcmHeaderResult::Found;
        }
        if (strcmp(id, "COMM") == 0 && length >= kAiffCommonBytes) {
            int16_t channels = 0, bits = 0;
            uint32_t frames = 0;
            const uint8_t *rate = nullptr;
            if (!in.i16be(&channels) || !in.u32be(&frames) || !in.i16be(&bits) || !(rate = in.take(10)))
                return PcmHeaderResult::NoSoundData;
            used = kAiffCommonBytes;
            formatSeen = true;
            header->channels = channels;
            header->bits = bits;
            header->rate = extendedToInt(rate);
            // AIFF-C names its compression; only plain big-endian samples play.
            if (compressedForm && length >= kAiffCommonBytes + 4) {
                char compression[5];
                if (!in.tag(compression)) return PcmHeaderResult::NoSoundData;
                used += 4;
                playable = strcmp(compression, "NONE") == 0 || strcmp(compression, "twos") == 0;
            }
        }
        if (!skipChunkRest(in, length, used)) return PcmHeaderResult::NoSoundData;
    }
}

namespace {

// The name of the recorded file in one form: "auto" appends the extension to
// the song's name; otherwise the option value when it ends in the extension.
bool pcmNameFor(const char *option, const char *songName, const char *extension, char **name) {
    if (strcmp(option, "auto") == 0) {
        size_t a = strlen(songName), b = strlen(extension);
        *name = static_cast<char *>(safe_malloc(a + b + 1));
        memcpy(*name, songName, a);
        memcpy(*name + a, extension, b + 1);
        return true;
    }
    if (strlen(option) > strlen(extension) && endsWithNoCase(option, extension)) {
        *name = safe_strdup(option);
        return true;
    }
    return false;
}

bool openPcmForm(SongInfo *info, const char *extension, const char *label) {
    char *name = nullptr;
    if (!pcmNameFor(playerSettings().pcmFileName, info->fileName ? info->fileName : "", extension, &name)) return false;
    ctlMessage(MSG_INFO, LV_NOISY, "%s filename: %s", label, name);
    UrlStream *s = streamOpen(name);
    if (!s) {
        ctlMessage(MSG_INFO, LV_NOISY, "open failed.");
        free(name);
        free(info->pcmFileName);
        info->pcmFileName = nullptr;
        return false;
    }
    ctlMessage(MSG_INFO, LV_NOISY, "open successed.");
    free(info->pcmFileName);
    info->pcmFileName = name;
    engineParts().playDriver.pcmStream = s;
    return true;
}

// Reads the opened file's header; the stream then stands at the first sample.
// A file that cannot be played says why, and the song keeps its voices.
bool soundDataFound(const char *name, bool aiff) {
    PcmHeader h;
    PcmHeaderResult r;
    {
        ByteReader in(engineParts().playDriver.pcmStream);
        in.setReadAhead(false);  // the samples are streamed from where the header ends
        r = aiff ? readAiffHeader(in, &h) : readWaveHeader(in, &h);
    }
    switch (r) {
    case PcmHeaderResult::Found:
        break;
    case PcmHeaderResult::NotThisForm:
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: not %s file", name, aiff ? "an AIFF" : "a RIFF WAVE");
        return false;
    case PcmHeaderResult::NoSoundData:
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: no sound data found", name);
        return false;
    case PcmHeaderResult::NotSixteenBitPcm:
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: only 16-bit PCM samples can be played", name);
        return false;
    }
    const int32_t channels = play_mode() ? encodingChannels(play_mode()->encoding) : 2;
    const int32_t rate = outputRate();
    if ((h.channels && h.channels != channels) || (h.rate && h.rate != rate))
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: recorded as %d-channel sound at %d Hz; the output is %d-channel at %d Hz", name,
                   h.channels, h.rate, channels, rate);
    return true;
}

}  // namespace

void openPcmFile() {
    SongInfo *info = currentSongInfo();
    if (!info || !playerSettings().pcmFileName) return;
    if (openPcmForm(info, ".wav", "wav")) {
        if (soundDataFound(info->pcmFileName, false)) info->pcmMode = 1;
        return;
    }
    if (!openPcmForm(info, ".aiff", "aiff")) return;
    if (!soundDataFound(info->pcmFileName, true)) return;
    ctlMessage(MSG_INFO, LV_NOISY, "aiff header read OK.");
    info->pcmMode = 2;
}

void closePcmFile() {
    EngineParts &E = engineParts();
    if (E.playDriver.pcmStream) {
        streamClose(E.playDriver.pcmStream);
        E.playDriver.pcmStream = nullptr;
    }
    if (currentSongInfo()) {
        free(currentSongInfo()->pcmFileName);
        currentSongInfo()->pcmFileName = nullptr;
    }
}
