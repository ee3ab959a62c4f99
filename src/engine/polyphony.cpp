// Polyphony control: adding and removing voice slots, the automatic
// reduction's compaction, the saved limit, and the reduction itself.
#include "engine/polyphony.h"

#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/play_position.h"
#include "engine/voice.h"
#include "core/control.h"
#include "core/settings.h"
#include "output/audio_queue.h"
#include "output/output.h"


namespace {

// Queue fill (percent of the device queue) above which rendering is ahead
// of the device, and below which the statistics count the voices as fine.
constexpr int32_t kDefaultRateLimit = 75;
constexpr int32_t kHighFill = 85;
constexpr int32_t kLowFill = 20;
// Under this percentage, and with fewer frames queued than the limit, reduceForQueue may take more
// voices than the expendable ones.
constexpr int32_t kStarvingFill = 10;

bool isFree(int slot) { return engineParts().voices[slot].state == VS_FREE; }

// Returns -1 when every slot below the limit is taken; callers then have to pick a victim.
int lowestFreeBelow(int limit) {
    for (int i = 0; i < limit; i++)
        if (isFree(i)) return i;
    return -1;
}

void cut(int slot) {
    engineParts().voiceTable.notesCut++;
    freeVoice(slot);
    sendNoteState(slot);
}

// Scans over the voices run up to upperVoices, so it must not stay above a limit that has just
// dropped.
void lowerUpperToLimit() {
    EngineParts &E = engineParts();
    if (E.voiceTable.upperVoices > E.voiceTable.voiceLimit) E.voiceTable.upperVoices = E.voiceTable.voiceLimit;
}


// Voices that are on their way out and cost nothing to lose: dying, or
// released on a sample that is not a fixed-note drum, and not played from
// the pre-resampling cache.
int countExpendableVoices() {
    EngineParts &E = engineParts();
    int n = 0;
    for (int i = 0; i < E.voiceTable.upperVoices; i++) {
        const Voice &v = E.voices[i];
        if (v.state == VS_FREE || v.cacheEntry) continue;
        if (v.state == VS_DYING || (v.state == VS_RELEASED && v.region && v.region->fixedNote == 0)) n++;
    }
    return n;
}

}  // namespace

// New slots join at the top, each marked free and entered as its own partner before the limit
// takes it in. Growth stops at kMaxVoiceLimit, and a zero or negative n changes nothing and sends
// no event.
void addVoices(int32_t n) {
    EngineParts &E = engineParts();
    for (int32_t i = 0; i < n && E.voiceTable.voiceLimit < kMaxVoiceLimit; i++) {
        Voice &v = E.voices[E.voiceTable.voiceLimit];
        v.state = VS_FREE;
        v.partner = static_cast<uint8_t>(E.voiceTable.voiceLimit);
        E.voiceTable.voiceLimit++;
    }
    if (n > 0) sendEngineEvent(EV_VOICE_LIMIT, true, E.voiceTable.voiceLimit);
}

// Takes the top slot away n times, stopping at kMinVoiceLimit. A voice in that slot is moved to a
// free lower slot if there is one; otherwise a voice has to be given up.
void removeVoices(int32_t n) {
    EngineParts &E = engineParts();
    for (int32_t i = 0; i < n && E.voiceTable.voiceLimit > kMinVoiceLimit; i++) {
        // The decremented limit is also the index of the slot left out: going from 32 to 31 drops
        // slot 31, and the search below it covers slots 0 to 30.
        const int out = --E.voiceTable.voiceLimit;
        if (isFree(out)) continue;
        int to = lowestFreeBelow(out);
        if (to >= 0) {
            moveVoice(out, to);
            continue;
        }
        // No room below the new limit: the quietest voice that is neither
        // held on nor dying makes way, the left-out one included.
        int victim = -1;
        int32_t quietest = 0;
        for (int s = 0; s <= out; s++) {
            const Voice &v = E.voices[s];
            if (v.state & (VS_ON | VS_DYING)) continue;
            int32_t vol = voiceVolume(v);
            if (victim < 0 || vol < quietest) {
                victim = s;
                quietest = vol;
            }
        }
        if (victim < 0) {
            // Every voice is held on: the left-out one is lost.
            E.voiceTable.notesLost++;
            freeVoice(out);
            sendNoteState(out);
            continue;
        }
        cut(victim);
        // If the victim was the left-out voice itself, the cut has already emptied that slot and
        // there is nothing to move.
        if (victim != out) moveVoice(out, victim);
    }
    lowerUpperToLimit();
    if (n > 0) sendEngineEvent(EV_VOICE_LIMIT, true, E.voiceTable.voiceLimit);
}

// Gentler than removeVoices: voices that are on, dying or fixed-note drums are not cut, so the
// limit can stay above the target when no other voice is left to give way. It sends no
// EV_VOICE_LIMIT itself.
void shrinkVoices(int32_t n) {
    EngineParts &E = engineParts();
    int32_t target = E.voiceTable.voiceLimit - n;
    if (target < kMinVoiceLimit) target = kMinVoiceLimit;
    for (int32_t i = 0; i < n && E.voiceTable.voiceLimit > target; i++) {
        const int top = E.voiceTable.voiceLimit - 1;
        if (isFree(top)) {
            E.voiceTable.voiceLimit--;
            continue;
        }
        int to = lowestFreeBelow(target);
        if (to >= 0) {
            moveVoice(top, to);
            E.voiceTable.voiceLimit--;
            continue;
        }
        // A released voice (not a fixed-note drum) gives way; a free slot
        // between the target and the top is free room and costs nothing.
        int victim = -1;
        int32_t quietest = 0;
        for (int s = 0; s < E.voiceTable.voiceLimit; s++) {
            const Voice &v = E.voices[s];
            int32_t vol;
            if (v.state == VS_FREE) {
                if (s < target) continue;
                vol = 0;
            } else {
                if ((v.state & (VS_ON | VS_DYING)) || isDrumFixed(v)) continue;
                vol = voiceVolume(v);
            }
            // The strict comparison keeps the lowest slot when volumes are equal.
            if (victim < 0 || vol < quietest) {
                victim = s;
                quietest = vol;
            }
        }
        if (victim < 0) break;
        if (!isFree(victim)) cut(victim);
        E.voiceTable.voiceLimit--;
        if (victim != top) moveVoice(top, victim);
    }
    lowerUpperToLimit();
}

// A nonzero argument stores the current limit in the settings; 0 brings the limit back to the
// stored value. That value is clamped to the permitted range here, while the setting itself stays
// as it was.
void restoreVoiceLimit(int32_t save) {
    EngineParts &E = engineParts();
    if (save) {
        playerSettings().voiceLimit = E.voiceTable.voiceLimit;
        return;
    }
    int32_t saved = playerSettings().voiceLimit;
    if (saved < kMinVoiceLimit) saved = kMinVoiceLimit;
    if (saved > kMaxVoiceLimit) saved = kMaxVoiceLimit;
    if (saved > E.voiceTable.voiceLimit)
        addVoices(saved - E.voiceTable.voiceLimit);
    else if (saved < E.voiceTable.voiceLimit)
        removeVoices(E.voiceTable.voiceLimit - saved);
}

// Clears the statistics and undoes any limit change the automatic reduction left from the song
// before.
void resetPolyphonyForSong() {
    engineParts().polyphonyState = PolyphonyState{};
    restoreVoiceLimit(0);
}

// Runs before each full block is queued. It compares the device queue's fill with two thresholds,
// steals voices when the fill is low and not rising, and in automatic mode also moves the voice
// limit. The fill seen here is kept for comparison at the next block.
void reduceForQueue() {
    EngineParts &E = engineParts();
    const int32_t reduceMs = playerSettings().reduceVoiceQueueMs;
    if (reduceMs == 0 || !play_mode() || !(play_mode()->flags & ODF_DEVICE_QUEUE)) return;
    if (audioQueueFilling()) return;
    const int32_t q = audioQueueDeviceFrames();
    // The queue size is a divisor below, so zero has to leave here.
    if (q <= 0) return;

    PolyphonyState &st = E.polyphonyState;
    const bool automatic = playerSettings().autoReducePolyphony;
    const int32_t rate = E.engineOutput.rate;
    const int32_t filled = audioQueueFramesInDevice();
    int32_t rateLimit = kDefaultRateLimit;
    int32_t limit;
    if (reduceMs > 0) {
        // Milliseconds become frames, in 64 bits so the product cannot overflow: 100 ms at 44100
        // gives 4411.
        limit = static_cast<int32_t>(static_cast<int64_t>(rate) * reduceMs / 1000 + 1);
    } else {
        limit = rate / 5;
        // A fifth of a second does not fit in a fifth of a small queue, so the percentage decides
        // instead. With 2048-frame blocks and a queue of 8192, a block is 25 percent and the rate
        // limit becomes 75 - 5 = 70.
        if (limit > q / 5) {
            rateLimit = kDefaultRateLimit - static_cast<int32_t>(static_cast<int64_t>(blockFrames()) * 100 / q) / 5;
            limit = 1;
        }
    }
    const int32_t pct = static_cast<int32_t>(static_cast<int64_t>(filled) * 100 / q);
    const int32_t nv = countActiveVoices();

    if (automatic && pct < kHighFill) {
        bool updated = true;
        // Gathers samples for the average okVoicesTotal / okVoicesCount. A limit fully used while
        // the fill rises counts one voice extra, so the average can grow past the limit; a falling
        // fill counts maxGoodVoices instead of the present number.
        if ((pct == st.lastRate && nv > st.maxGoodVoices) || (st.lastRate <= pct && pct < kLowFill))
            st.okVoicesTotal += nv;
        else if (nv == E.voiceTable.voiceLimit && pct > st.lastRate && filled > st.lastFilled)
            st.okVoicesTotal += nv + 1;
        else if (pct < kDefaultRateLimit && pct < st.lastRate && filled < st.lastFilled)
            st.okVoicesTotal += st.maxGoodVoices;
        else
            updated = false;
        if (updated) {
            st.okVoicesCount++;
            // About once per second of song both sums are halved, so that newer samples weigh
            // more: 120 over 4 becomes 60 over 2, still 30. A count of 1 is left alone, as halving
            // would make it 0.
            if (E.playState.currentSample >= st.okVoicesTime && st.okVoicesCount > 1) {
                st.okVoicesTotal >>= 1;
                st.okVoicesCount >>= 1;
                st.okVoicesTime = E.playState.currentSample + rate;
            }
        }
    }

    if (pct < rateLimit || filled < limit) {
        if (filled > st.lastFilled) {
            // The queue is recovering by itself.
            st.lastFilled = filled;
        } else {
            if (pct > kLowFill && nv < st.maxGoodVoices) {
                st.maxGoodVoices = nv;
                if (st.minBadVoices < st.maxGoodVoices) st.minBadVoices = st.maxGoodVoices;
            }
            int32_t c = countExpendableVoices();
            if (filled < limit && pct < kStarvingFill) {
                if (nv > c) {
                    const double dnv = nv;
                    // Takes more than the expendable voices: with nv = 30 and c = 10, 30 / 20 + 1
                    // = 2.5, 30 / 2.5 = 12, so x = 18 go. With c = 0 half of them go. The test nv
                    // > c keeps the divisor above zero.
                    int32_t x = static_cast<int32_t>(dnv - dnv / (dnv / (dnv - c) + 1));
                    if (c < x && x < nv) c = x;
                } else {
                    c = nv - 1;
                }
            } else if (c > nv - st.maxGoodVoices) {
                // Stops the stealing at maxGoodVoices. With fewer voices than that c turns
                // negative, the loop steals none, and m below equals maxGoodVoices.
                c = nv - st.maxGoodVoices;
            }
            for (int32_t i = 0; i < c; i++) stealVoice();
            if (automatic) {
                const int32_t m = nv - c;
                st.okVoices = st.okVoicesCount > 0 ? st.okVoicesTotal / st.okVoicesCount : st.okVoicesTotal;
                // The limit heads for the larger of m and okVoices. With limit 32, m = 20 and
                // okVoices = 24, it shrinks by 8 to 24.
                if (m < E.voiceTable.voiceLimit && m > st.okVoices)
                    shrinkVoices(E.voiceTable.voiceLimit - m);
                else if (st.okVoices < E.voiceTable.voiceLimit && m <= st.okVoices)
                    shrinkVoices(E.voiceTable.voiceLimit - st.okVoices);
                else if (E.voiceTable.voiceLimit < st.okVoices)
                    addVoices(st.okVoices - E.voiceTable.voiceLimit);
            }
            lowerUpperVoices();
            st.lastFilled = filled;
        }
    } else {
        if (pct >= rateLimit && filled > st.lastFilled) {
            if (pct > kHighFill && nv > st.minBadVoices) {
                st.minBadVoices = nv;
                if (st.maxGoodVoices > st.minBadVoices) st.maxGoodVoices = st.minBadVoices;
            }
            if (automatic) {
                // The queue is well filled and rising, so the average is set to minBadVoices and
                // the stored voice limit comes back.
                st.okVoicesTotal = st.minBadVoices * st.okVoicesCount;
                if (st.okVoicesCount > 1) {
                    st.okVoicesTotal >>= 1;
                    st.okVoicesCount >>= 1;
                }
                restoreVoiceLimit(0);
            }
        }
        // Stores the threshold, not the measured fill: at the next low block, only a fill above
        // this limit passes as recovering.
        st.lastFilled = limit;
    }
    // The next block's statistics read this to tell a rising fill from a falling one, so it is set
    // last.
    st.lastRate = pct;
}
