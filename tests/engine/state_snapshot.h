// A snapshot of everything events set in the engine (every channel, its
// drum-note records, the drum masks, master volume, tempo, compatibility
// mode and the random pans events draw), and the differences between two,
// for tests that hold a seek to the state plain playback reaches.
#pragma once

#include <string>
#include <vector>

#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "input/compat_mode.h"

namespace enginetest {

// Everything events set, per channel and engine-wide. Left out are what
// notes and rendering leave behind rather than events: the cached bend
// ratio, the last note's pitch and the last sounding sample (a replay plays
// no notes); the reverb groups are compared after grouping.
struct Snapshot {
    // Copied whole, so any pointers inside still refer to the engine's memory. The comparison only
    // tests the drum pointers for null and never follows them.
    ChannelState channels[32];
    // The drum-note records by value, since a channel holds only pointers to them. A snapshot thus
    // keeps its figures when the engine is set up afresh before the second one is taken.
    DrumNoteParams drums[32][128];
    DrumChannelSet drumChannels;
    int32_t masterVolumeRatio, currentTempo;
    double masterGain;
    CompatMode mode;
    int32_t nextEventRandom;
};

// Reads the live engine, but not passively: it regroups the reverb channels and asks for a random
// number. Take it once the state under test has been reached.
inline Snapshot takeSnapshot() {
    // Value-initialised, so a note without a drum record compares equal to another such note.
    Snapshot s{};
    // Must come before the copy loop, which would otherwise pick up the reverbGroup values from
    // before the grouping.
    groupReverbChannels();
    for (int ch = 0; ch < 32; ch++) {
        s.channels[ch] = engineParts().channelStates[ch];
        for (int n = 0; n < 128; n++)
            if (engineParts().channelStates[ch].drumParams[n]) s.drums[ch][n] = *engineParts().channelStates[ch].drumParams[n];
    }
    s.drumChannels = engineParts().engineState.drums;
    s.masterVolumeRatio = engineParts().engineState.masterVolumeRatio;
    s.currentTempo = engineParts().playState.currentTempo;
    s.masterGain = engineParts().engineState.masterGain;
    s.mode = currentCompatMode();
    s.nextEventRandom = eventRandom(1 << 16);  // the random pans events draw go on alike
    return s;
}

// Adds a line only when the values differ. Both arguments must have one type that std::to_string
// accepts, hence the casts at many calls. Doubles are compared exactly but printed to six
// decimals, so 0.5 and 0.5000001 are reported though both read 0.500000.
template <typename T>
inline void compareField(std::vector<std::string> *out, const std::string &name, const T &a, const T &b) {
    if (!(a == b)) out->push_back(name + ": " + std::to_string(a) + " vs " + std::to_string(b));
}

// An empty result means that every field listed here agrees; a new channel field goes unchecked
// until it gets its own line. In each entry the value from `a` stands before "vs".
inline std::vector<std::string> differences(const Snapshot &a, const Snapshot &b) {
    std::vector<std::string> out;
    for (int ch = 0; ch < 32; ch++) {
        const ChannelState &x = a.channels[ch], &y = b.channels[ch];
        const std::string p = "ch" + std::to_string(ch) + ".";
// The field's name serves as both label and member, giving lines such as "ch3.panPosition:
// 64.000000 vs 0.000000". Going through double lets fields of different types share one form and
// keeps 32-bit integers exact.
#define KESTRUNE_COMPARE(f) compareField(&out, p + #f, static_cast<double>(x.f), static_cast<double>(y.f))
        KESTRUNE_COMPARE(bankSelMsb);
        KESTRUNE_COMPARE(bankSelLsb);
        KESTRUNE_COMPARE(bankNumber);
        KESTRUNE_COMPARE(programNumber);
        KESTRUNE_COMPARE(mainVolume);
        KESTRUNE_COMPARE(expressionLevel);
        KESTRUNE_COMPARE(damperDown);
        KESTRUNE_COMPARE(panPosition);
        KESTRUNE_COMPARE(monoMode);
        KESTRUNE_COMPARE(portamentoOn);
        KESTRUNE_COMPARE(modDepth);
        KESTRUNE_COMPARE(transpose);
        KESTRUNE_COMPARE(chorusSend);
        KESTRUNE_COMPARE(reverbSend);
        KESTRUNE_COMPARE(reverbGroup);
        KESTRUNE_COMPARE(delaySend);
        KESTRUNE_COMPARE(specialPatch);
        KESTRUNE_COMPARE(bendValue);
        KESTRUNE_COMPARE(portaTimeMsb);
        KESTRUNE_COMPARE(portaTimeLsb);
        KESTRUNE_COMPARE(portaInterval);
        KESTRUNE_COMPARE(portaStep);
        KESTRUNE_COMPARE(vibRateOverride);
        KESTRUNE_COMPARE(vibDelayOverride);
        KESTRUNE_COMPARE(vibDepthOverride);
        KESTRUNE_COMPARE(paramAddrLsb);
        KESTRUNE_COMPARE(paramAddrMsb);
        KESTRUNE_COMPARE(paramKind);
        KESTRUNE_COMPARE(paramNullLock);
        KESTRUNE_COMPARE(instrumentMap);
        KESTRUNE_COMPARE(randomPan);
#undef KESTRUNE_COMPARE
        for (int i = 0; i < PARAM_COUNT; i++)
            compareField(&out, p + "paramData[" + std::to_string(i) + "]", static_cast<int>(x.paramData[i]),
                         static_cast<int>(y.paramData[i]));
        // Compares addresses, not contents: equal tables at different places count as a
        // difference.
        compareField(&out, p + "exclusiveGroups", reinterpret_cast<uintptr_t>(x.exclusiveGroups),
                     reinterpret_cast<uintptr_t>(y.exclusiveGroups));
        for (int n = 0; n < 128; n++) {
            const std::string q = p + "drum" + std::to_string(n) + ".";
            // Tells a missing record from one whose fields all equal the defaults, which the
            // comparisons below can't.
            compareField(&out, q + "present", x.drumParams[n] != nullptr, y.drumParams[n] != nullptr);
            const DrumNoteParams &d = a.drums[ch][n], &e = b.drums[ch][n];
            compareField(&out, q + "panPosition", d.panPosition, e.panPosition);
            compareField(&out, q + "randomPan", d.randomPan, e.randomPan);
            compareField(&out, q + "levelScale", d.levelScale, e.levelScale);
            compareField(&out, q + "chorusSend", static_cast<int>(d.chorusSend), static_cast<int>(e.chorusSend));
            compareField(&out, q + "delaySend", static_cast<int>(d.delaySend), static_cast<int>(e.delaySend));
            compareField(&out, q + "playKey", static_cast<int>(d.playKey), static_cast<int>(e.playKey));
        }
    }
    compareField(&out, "drums.drumChannels", a.drumChannels.drumChannels, b.drumChannels.drumChannels);
    compareField(&out, "drums.fixedDrumChannels", a.drumChannels.fixedDrumChannels, b.drumChannels.fixedDrumChannels);
    compareField(&out, "masterVolumeRatio", a.masterVolumeRatio, b.masterVolumeRatio);
    // No tolerance, so both ways of reaching the state must arrive at the identical double.
    compareField(&out, "masterGain", a.masterGain, b.masterGain);
    compareField(&out, "currentTempo", a.currentTempo, b.currentTempo);
    compareField(&out, "compatMode", static_cast<int>(a.mode), static_cast<int>(b.mode));
    // Shows up a differing number of earlier draws even where the channels' pans agree.
    compareField(&out, "nextEventRandom", a.nextEventRandom, b.nextEventRandom);
    return out;
}

// Each entry starts with its own line break, so the list can follow a failure message directly,
// and an empty list gives an empty string.
inline std::string joined(const std::vector<std::string> &lines) {
    std::string s;
    for (const auto &l : lines) s += "\n  " + l;
    return s;
}

}  // namespace enginetest
