// The output layer's part of a player: the chosen driver, the player's own
// copies of the driver records, the writers and the audio queue.
#pragma once

#include <memory>

#include "core/player_parts.h"

struct OutputDriver;
struct PlayingSong;

// The pieces of the part, each defined, made (at its first use) and freed in
// its own unit of this layer.
struct OutputDriverSet;   // driver_table.cpp: the player's copies of the driver records
struct FileWriterSet;     // file_writer.cpp: the 'w', 'r', 'u' and 'a' writers
struct EncodedWriterSet;  // encoded_writer.cpp: the 'F' and 'v' writers, their settings
struct AudioQueue;        // audio_queue.cpp: the soft buffer and the play clock
struct WaveOutState;      // waveout_driver.cpp: the open device, its buffer pool and lock
struct ListUsage;         // list_driver.cpp: the usage tables of the 'l' driver
struct OutputPartFree {
    void operator()(OutputDriverSet *p) const;
    void operator()(FileWriterSet *p) const;
    void operator()(EncodedWriterSet *p) const;
    void operator()(AudioQueue *p) const;
    void operator()(WaveOutState *p) const;
    void operator()(ListUsage *p) const;
};
template <typename T>
using OutputPart = std::unique_ptr<T, OutputPartFree>;

struct OutputState {
    // The selected driver (play_mode()): one of the player's copies, or a
    // record a test made; null until one is selected.
    OutputDriver *current = nullptr;
    // The play list's song (outputSongHook()); installed by the start-up wiring.
    PlayingSong (*songHook)() = nullptr;

    OutputPart<OutputDriverSet> drivers;
    OutputPart<FileWriterSet> fileWriters;
    OutputPart<EncodedWriterSet> encodedWriters;
    OutputPart<AudioQueue> audioQueue;
    OutputPart<WaveOutState> waveOut;
    OutputPart<ListUsage> listUsage;
};

// The calling thread's player's part.
inline OutputState &outputState() { return *currentPlayer().output; }
