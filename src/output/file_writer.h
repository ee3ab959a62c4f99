// The file writers 'w' (RIFF WAVE), 'r' (raw), 'u' (Sun audio) and 'a' (AIFF):
// their driver operations, and what tests may adjust.
#pragma once

#include <cstdint>

#include "output/file_formats.h"
#include "output/output.h"

// The calling player's copies of the writers' driver records.
OutputDriver &wavOutputDriver();
OutputDriver &rawOutputDriver();
OutputDriver &auOutputDriver();
OutputDriver &aiffOutputDriver();

int32_t wavOpenDriver();
void wavCloseDriver();
int32_t wavWriteSamples(const char *bytes, int32_t count);
int32_t wavControl(int32_t request, void *arg);

int32_t rawOpenDriver();
void rawCloseDriver();
int32_t rawWriteSamples(const char *bytes, int32_t count);
int32_t rawControl(int32_t request, void *arg);

int32_t auOpenDriver();
void auCloseDriver();
int32_t auWriteSamples(const char *bytes, int32_t count);
int32_t auControl(int32_t request, void *arg);

int32_t aiffOpenDriver();
void aiffCloseDriver();
int32_t aiffWriteSamples(const char *bytes, int32_t count);
int32_t aiffControl(int32_t request, void *arg);

// Creates the output file `name` of a writer (a per-song file when
// `perSong`): a descriptor, or -1 after the message (a file the run reads, a
// target that is not a regular file, an error of the open). Every file writer
// opens through it, so none writes over a song of the run.
int createOutputFile(const char *name, bool perSong);

// Header sizes are brought up to date every this many data bytes.
constexpr uint32_t kHeaderUpdateInterval = 131072;

// Tests only: the most data bytes a file may hold, below the format's own
// limit (0 restores the format's limit).
void fileWriterSetDataLimitForTest(uint64_t limit);
