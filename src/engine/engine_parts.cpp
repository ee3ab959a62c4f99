// The engine's part of a player: made with the state a run starts from.
#include "engine/engine_parts.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace {

// The buffers' block: zero bytes are every member's start value, so calloc's
// block is the record (it holds nothing that needs constructing or
// destroying). Some C libraries align calloc's blocks to 8 bytes only, so the
// record starts at the first 16-byte boundary in it.
static_assert(std::is_trivially_destructible<EngineBuffers>::value, "EngineBuffers is freed without destructors");
static_assert(alignof(EngineBuffers) <= 16, "the block is aligned to 16 bytes");

void *zeroedBlock() {
    void *p = calloc(1, sizeof(EngineBuffers) + 16);
    if (!p) throw std::bad_alloc();
    return p;
}

EngineBuffers *alignedIn(void *block) {
    const uintptr_t a = (reinterpret_cast<uintptr_t>(block) + 15) & ~static_cast<uintptr_t>(15);
    return reinterpret_cast<EngineBuffers *>(a);
}

}  // namespace

EngineParts::EngineParts()
    : playerCommandsClock(defaultPlayerCommandsClock()),
      buffersBlock_(zeroedBlock()),
      buffers_(alignedIn(buffersBlock_)),
      voices(buffers_->voices),
      channelStates(buffers_->channelStates),
      drumParamStore(buffers_->drumParamStore),
      mixBuffer(buffers_->mixBuffer),
      reverbScratch(buffers_->reverbScratch),
      resampleOut(buffers_->resampleOut),
      cacheState(makeCacheState()),
      reverb(makeReverbState()),
      delay(makeOutputDelayState()),
      shaping(makeNoiseShapeState()),
      traceQueue(makeTraceQueue()) {}

EngineParts::~EngineParts() { free(buffersBlock_); }
