// The engine's part of a player: made with the state a run starts from.
#include "engine/engine_parts.h"

EngineParts::EngineParts()
    : playerCommandsClock(defaultPlayerCommandsClock()),
      arrays_(new EngineArrays()),
      voices(arrays_->voices),
      voiceTable(arrays_->voiceTable),
      channelStates(arrays_->channelStates),
      drumParamStore(arrays_->drumParamStore),
      mixBuffer(arrays_->mixBuffer),
      reverbScratch(arrays_->reverbScratch),
      resampleOut(arrays_->resampleOut),
      cacheState(makeCacheState()),
      reverb(makeReverbState()),
      delay(makeOutputDelayState()),
      shaping(makeNoiseShapeState()),
      traceQueue(makeTraceQueue()) {}

EngineParts::~EngineParts() = default;
