/*
 * Builds a player by storing the addresses of its own state objects in `parts`, then passing
 * itself to wirePlayer.
 */
#include "host/player.h"

#include "host/wiring.h"

Player::Player() {
    parts.core = &core;
    parts.settings = &core.settings;
    parts.stream = &stream;
    parts.textcode = &textcode;
    parts.output = &output;
    parts.instruments = &instruments;
    parts.input = &input;
    parts.wrd = &wrd;
    parts.engine = &engine;
    parts.modules = &modules;
    parts.host = &host;
    wirePlayer(*this);
}

Player::~Player() = default;
