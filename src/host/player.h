// A player: everything one run reads or changes, in one object. The exported
// functions drive one default player; tests and embedding hosts make their own.
#pragma once

#include "core/core_state.h"
#include "core/player_parts.h"
#include "engine/engine_parts.h"
#include "host/host_run_state.h"
#include "input/input_state.h"
#include "instruments/instrument_state.h"
#include "modules/module_state.h"
#include "output/output_state.h"
#include "stream/stream_state.h"
#include "textcode/text_code_state.h"
#include "wrd/wrd_state.h"

struct Player {
    Player();
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    CoreState core;
    StreamState stream;
    TextCodeState textcode;
    OutputState output;
    InstrumentState instruments;
    InputState input;
    WrdState wrd;
    EngineParts engine;
    ModuleState modules;
    HostState host;
    PlayerParts parts;
};
