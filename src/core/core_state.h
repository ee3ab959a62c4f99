// The core layer's part of a player: the settings and the control channel.
#pragma once

#include "core/control.h"
#include "core/player_parts.h"
#include "core/settings.h"

struct CoreState {
    CoreState() = default;
    ~CoreState() { freeSettingTexts(settings); }
    CoreState(const CoreState &) = delete;
    CoreState &operator=(const CoreState &) = delete;

    PlayerSettings settings;
    // The player's own copy of its control interface record (verbosity and
    // trace flag are the player's), and the interface it reports through:
    // its own copy, or one a test puts in its place.
    ControlInterface ownInterface{};
    ControlInterface *ctl = nullptr;
    // Where deferred events go: the play-time trace queue (assigned by the
    // wiring); null means deliver at once.
    void (*deferEventHook)(const ControlEvent *ev) = nullptr;
    // Where the player's message texts go instead of the library's log
    // callback (a renderer's own callback), and whether a console break or
    // a terminate signal ends its songs (not for a renderer: the host's
    // runs are not its own).
    void (*messageSink)(void *user, int32_t kind, int32_t level, const char *text) = nullptr;
    void *messageSinkUser = nullptr;
    bool takesBreaks = true;
};

// The calling thread's player's part.
inline CoreState &coreState() { return *currentPlayer().core; }
