// Choosing the compatibility mode from reset messages and manufacturer IDs,
// and the one place the mode is kept.
#include "input/compat_mode.h"

#include "core/settings.h"
#include "input/input_state.h"
#include "input/song_info.h"

namespace {

constexpr int kRolandId = 0x41;
constexpr int kYamahaId = 0x43;
constexpr int kUniversalNonRealTimeId = 0x7E;

}  // namespace

CompatMode currentCompatMode() { return inputState().compatMode; }

void setCompatMode(CompatMode mode) { inputState().compatMode = mode; }

void select_compat_mode(int resetKind) {
    int id = currentSongInfo() ? currentSongInfo()->manufacturerId : 0;
    if (playerSettings().forcedManufacturerId != 0) {
        id = playerSettings().forcedManufacturerId;
        resetKind = 0;
    }
    CompatMode mode = inputState().compatMode;
    switch (resetKind) {
    case COMPAT_GM:
        // A GM reset does not take a GS or XG module back to plain GM.
        if (mode == COMPAT_PLAIN) mode = COMPAT_GM;
        break;
    case COMPAT_GS:
        mode = COMPAT_GS;
        break;
    case COMPAT_XG:
        mode = COMPAT_XG;
        break;
    default:
        if (id == kRolandId)
            mode = COMPAT_GS;
        else if (id == kYamahaId)
            mode = COMPAT_XG;
        else if (id == kUniversalNonRealTimeId)
            mode = COMPAT_GM;
        else
            mode = COMPAT_PLAIN;
        break;
    }
    setCompatMode(mode);
}
