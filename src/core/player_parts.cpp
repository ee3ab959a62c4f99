/*
 * Holds each thread's player binding and the default that unbound threads fall back to.
 */
#include "core/player_parts.h"

namespace player_binding {
KESTRUNE_THREAD_POINTER PlayerParts *tBound = nullptr;
PlayerParts *gDefault = nullptr;
}  // namespace player_binding

void setDefaultPlayer(PlayerParts *parts) { player_binding::gDefault = parts; }
