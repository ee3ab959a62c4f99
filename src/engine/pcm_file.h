// Songs recorded beside a PCM file (-M): finding the song's WAV or AIFF file
// and the start of its sound data. The play driver then streams the samples
// instead of mixing voices.
#pragma once

#include <cstdint>

class ByteReader;

// Looks for the recorded PCM file of the current song (WAV, then AIFF) and
// sets the song's pcmMode (1 little-endian, 2 big-endian samples) when its
// sound data can be played; closePcmFile ends its use after the song.
void openPcmFile();
void closePcmFile();

// What a PCM file's header says of its samples (0 where it says nothing).
struct PcmHeader {
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t bits = 0;
};

// Why a header cannot be played.
enum class PcmHeaderResult { Found, NotThisForm, NoSoundData, NotSixteenBitPcm };

// Walk the chunks of a RIFF WAVE file, or a FORM AIFF / AIFC file, up to the
// first sample of its sound data; with Found the reader stands there. Only
// what a chunk's length says is skipped, with the pad byte of odd lengths.
PcmHeaderResult readWaveHeader(ByteReader &in, PcmHeader *header);
PcmHeaderResult readAiffHeader(ByteReader &in, PcmHeader *header);
