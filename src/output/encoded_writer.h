// The writers of encoded files: 'F' (FLAC, through libFLAC) and 'v' (Ogg
// Vorbis, through libvorbisenc). Like the other file writers they write the
// named file (or standard output), or one file per song named after it; they
// take the samples the conversion produced (native byte order; 16-bit signed,
// or for FLAC 8-bit unsigned, as a WAV file of the same run holds them) and
// encode them as they arrive, so the files are streamed.
//
// A stream starts at the first song (its Vorbis comments carry the song's
// TITLE and the ENCODER) and is ended when the file closes: at the song's end
// for per-song files, at the driver's close for a named file, and so after a
// break too. Ending completes what a decoder needs: the last FLAC frame and,
// where the file can seek, the STREAMINFO block's sample count and MD5
// signature; the Ogg stream's last page with its end-of-stream mark. After a
// failed write nothing more is written, so such a file never claims to be
// complete (its FLAC STREAMINFO keeps "length unknown", its Ogg stream has
// no end).
#pragma once

#include <cstdint>

#include "output/output.h"

// The calling player's copies of the writers' driver records.
OutputDriver &flacOutputDriver();
OutputDriver &vorbisOutputDriver();

int32_t flacOpenDriver();
void flacCloseDriver();
int32_t flacWriteSamples(const char *bytes, int32_t count);
int32_t flacControl(int32_t request, void *arg);

int32_t vorbisOpenDriver();
void vorbisCloseDriver();
int32_t vorbisWriteSamples(const char *bytes, int32_t count);
int32_t vorbisControl(int32_t request, void *arg);

// The FLAC compression level (0..8) and the Vorbis quality (-1..10), given
// after a comma in the -O text ("-OF,8", "-OvM,3.5"). They hold from the next
// stream on and persist from run to run, as the encoding does.
constexpr int32_t kFlacDefaultLevel = 5;
constexpr double kVorbisDefaultQuality = 5.0;
// Sets the value from its text; 0, or 1 after an error message.
int setFlacLevel(const char *text);
int setVorbisQuality(const char *text);
int32_t flacLevel();
double vorbisQuality();
// Back to the defaults (tests).
void resetEncoderSettings();

// The text of the ENCODER comment.
const char *encoderCommentText();
