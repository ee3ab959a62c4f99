// The engine's part of a player: voices, channels, effects, cache, polyphony,
// trace queue and play state. A part is cheap to put on a stack: the voices,
// the channels and the buffers live in one block the part makes when it is
// made (never while a song plays), and the effects' and the cache's records
// in blocks of their own units.
#pragma once

#include <cstdint>
#include <memory>

#include "core/player_parts.h"
#include "engine/block_size.h"
#include "engine/engine_records.h"

struct OutputDriver;

// The pieces of the part defined, made and freed in their own unit.
struct CacheState;        // cache_entries.cpp: cache memory, entry pool, chains, note table
struct ReverbState;       // effects_reverb.cpp: the whole-output reverb's lines and buffers
struct OutputDelayState;  // effects_output_delay.cpp: the output delay's history and rotation
struct NoiseShapeState;   // effects_noise_shape.cpp: the noise shaper's error terms
struct TraceQueue;        // trace_queue.cpp: the timed trace entries and their pool
struct EnginePartFree {
    void operator()(CacheState *p) const;
    void operator()(ReverbState *p) const;
    void operator()(OutputDelayState *p) const;
    void operator()(NoiseShapeState *p) const;
    void operator()(TraceQueue *p) const;
};
template <typename T>
using EnginePiece = std::unique_ptr<T, EnginePartFree>;
CacheState *makeCacheState();
ReverbState *makeReverbState();
OutputDelayState *makeOutputDelayState();
NoiseShapeState *makeNoiseShapeState();
TraceQueue *makeTraceQueue();

// The voices, the channels, the buffers and the drum-note records, in one
// block of zero bytes (all of them start as zeros) from calloc: like static
// storage, its pages take no memory until a run first writes them, and most
// runs never write most.
struct EngineBuffers {
    Voice voices[kMaxVoices];
    ChannelState channelStates[32];
    MixBuffer mixBuffer;
    int32_t reverbScratch[32 * kMaxBlockFrames * 2];  // the per-channel reverb buses of one block
    alignas(16) int16_t resampleOut[kMaxBlockFrames];  // the resampler's output of one voice
    DrumNoteParams drumParamStore[32][128];            // the drum-note records the channels point to
};

struct EngineParts {
    EngineParts();
    ~EngineParts();
    EngineParts(const EngineParts &) = delete;
    EngineParts &operator=(const EngineParts &) = delete;

    VoiceTable voiceTable;
    EngineOutputFormat engineOutput;
    EngineSong engineSong;
    PlayState playState;
    EngineState engineState;
    EngineRandomState random;  // seedEngineRandom
    PolyphonyState polyphonyState;
    PlayDriverState playDriver;
    PlayDriverHooks playDriverHooks;
    PlayerCommandsClock playerCommandsClock;
    OutputDriver *pendingDriver = nullptr;  // the output change the next poll makes
    bool seeking = false;                   // a seek replays the events

private:
    void *buffersBlock_;       // what calloc gave, freed with the part
    EngineBuffers *buffers_;  // in it, on a 16-byte boundary

public:
    Voice (&voices)[kMaxVoices];
    ChannelState (&channelStates)[32];
    DrumNoteParams (&drumParamStore)[32][128];
    MixBuffer &mixBuffer;
    int32_t (&reverbScratch)[32 * kMaxBlockFrames * 2];
    int16_t (&resampleOut)[kMaxBlockFrames];

    EnginePiece<CacheState> cacheState;
    EnginePiece<ReverbState> reverb;
    EnginePiece<OutputDelayState> delay;
    EnginePiece<NoiseShapeState> shaping;
    EnginePiece<TraceQueue> traceQueue;
};

// The calling thread's player's part.
inline EngineParts &engineParts() { return *currentPlayer().engine; }

// Small queries of the part, inline for the per-event paths.
inline bool isDrumChannel(int ch) { return engineParts().engineState.drums.isDrum(ch); }
inline bool songIsModule() {
    const EngineSong &song = engineParts().engineSong;
    return song.present && song.kindCode >= 700 && song.kindCode <= 799;
}
// The slot of a voice record.
inline int voiceIndex(const Voice *v) { return static_cast<int>(v - engineParts().voices); }
// Drops what the mix buffer holds.
inline void resetMixBuffer() { engineParts().mixBuffer.writeFrame = 0; }
