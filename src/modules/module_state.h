// The module importer's part of a player: the conversion and voice-layer state.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/player_parts.h"
#include "modules/midi_conversion.h"
#include "modules/mikmod_bridge.h"
#include "modules/voice_layer.h"

struct ModuleState {
    ModuleState() = default;
    // The MIDI tracks of a conversion cut short (a run that ended in it).
    ~ModuleState() {
        for (MidiTrack &t : midiConversion.tracks) free(t.data);
    }
    ModuleState(const ModuleState &) = delete;
    ModuleState &operator=(const ModuleState &) = delete;

    // The voices of the module being imported and the tick they are at.
    ModuleVoiceLayer voiceLayer{};
    // The 'm' output's conversion of a module song into a MIDI file.
    MidiConversion midiConversion{};
    // Ticks after which a module stops even if its order list never ends.
    int32_t tickCap = kMaxModuleTicks;
    // The module this player has loaded (between loadModule and freeModule):
    // the library's driver records the samples and voice operations into it.
    LoadedModule *loaded = nullptr;
};

// The calling thread's player's part.
inline ModuleState &moduleState() { return *currentPlayer().modules; }
