// The command's own defaults where they differ from the library's.
#pragma once

namespace cli {

// The sample rate of WAV, raw, FLAC and Ogg Vorbis files when neither an -s
// option nor a configuration (opt -s) sets one. The library's own is 32000 Hz
// for WAV and raw (44100 Hz for FLAC and Ogg Vorbis); Sun audio files keep
// their 8000 Hz, AIFF files and the sound device their own rates.
constexpr int kFileRate = 44100;

// Gives the library the command's defaults; before every kestrunePlay. They
// are the output modes' own rates, so the configuration and the options,
// which set the run's rate, override them.
void applyCommandDefaults();

}  // namespace cli
