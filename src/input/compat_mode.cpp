// Choosing the compatibility mode from reset messages and manufacturer IDs.
#include "input/compat_mode.h"

#include "host/settings.h"
#include "input/song_info.h"

CompatMode compatMode = COMPAT_PLAIN;
void (*compatModeHook)(CompatMode mode) = nullptr;

namespace {
constexpr int kRolandId = 0x41;
constexpr int kYamahaId = 0x43;
constexpr int kUniversalNonRealTimeId = 0x7E;
}  // namespace

void select_compat_mode(int resetKind) {
    int id = currentSongInfo ? currentSongInfo->manufacturerId : 0;
    if (playerSettings.forcedManufacturerId != 0) {
        id = playerSettings.forcedManufacturerId;
        resetKind = 0;
    }
    switch (resetKind) {
    case COMPAT_GM:
        if (compatMode == COMPAT_PLAIN) compatMode = COMPAT_GM;
        break;
    case COMPAT_GS:
        compatMode = COMPAT_GS;
        break;
    case COMPAT_XG:
        compatMode = COMPAT_XG;
        break;
    default:
        if (id == kRolandId)
            compatMode = COMPAT_GS;
        else if (id == kYamahaId)
            compatMode = COMPAT_XG;
        else if (id == kUniversalNonRealTimeId)
            compatMode = COMPAT_GM;
        else
            compatMode = COMPAT_PLAIN;
        break;
    }
    if (compatModeHook) compatModeHook(compatMode);
}
