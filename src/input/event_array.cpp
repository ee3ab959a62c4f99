// Building the event array: the one walk over the collected list that turns
// ticks into samples, folds channels, follows bank and program changes to mark
// the instruments the song needs, and appends ME_EOT.
#include "input/event_array.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "core/control.h"
#include "core/settings.h"
#include "input/compat_mode.h"
#include "input/drum_channels.h"
#include "input/event_list.h"
#include "input/input_state.h"
#include "input/song_info.h"
#include "instruments/bank_maps.h"
#include "instruments/banks.h"
#include "output/output.h"
#include "wrd/wrd.h"

// Converts the tick-ordered list into one malloc'd array stamped in output samples, in a single
// pass. Order matters in build_event_array: remap_channels runs first because the drum masks are
// adjusted from its table, and the compatibility mode is chosen before initMaps reads it. During
// the pass programChange keeps each channel's bank, map and program, and markInstrument uses them
// at a note to flag the slot it will play. Tick length, drum masks and mode live in the shared
// input state, so a tempo or reset event changes how the events after it are handled.
SamplesPerTick &samplesPerTick() { return inputState().tickLength; }

namespace {

constexpr int kChannels = 32;
constexpr int32_t kDefaultTempo = 500000;  // microseconds per quarter note (120 bpm)
constexpr int kWrdArgumentCarrier = 55;    // an ME_WRD with this command only carries an argument
constexpr int kMaxWrdArguments = 256;

// Channel state used only while the array is built.
struct BuildChannel {
    // Holds a melodic bank or a drum set number, so its meaning depends on the channel's drum flag
    // at the moment a note is marked.
    uint8_t bank;  // effective bank (a drum set on drum channels)
    int8_t bankMsb;
    int8_t bankLsb;
    int32_t program;  // -1: the channel plays the default instrument
    int8_t map;       // bank map number, 0 = none
};

struct BuildState {
    BuildChannel channel[kChannels];
    bool toneWarned[128];
    bool drumWarned[128];
};

// kWaiting: nothing has started the clock yet. kStarting: the current event starts it, but its own
// delta is still discarded. kRunning: deltas count. The middle state lasts until the time step of
// the same event.
enum LeadIn { kWaiting, kStarting, kRunning };

// A forced bank wins over the default one. A number outside 0..127 or an undefined bank falls back
// to bank 0, so the result can index the bank table; the warning is given once per bank number.
int effectiveToneBankDefault(BuildState &st, bool warn) {
    int b = playerSettings().forcedToneBank >= 0 ? playerSettings().forcedToneBank : playerSettings().defaultToneBank;
    if (b < 0 || b > 127 || !toneBanks()[b]) {
        if (warn) {
            int slot = b & 0x7F;
            if (!st.toneWarned[slot]) {
                st.toneWarned[slot] = true;
                ctlMessage(MSG_WARNING, LV_VERBOSE, "Tone bank %d is undefined", b);
            }
        }
        b = 0;
    }
    return b;
}

void initChannels(BuildState &st, bool warn) {
    for (int c = 0; c < kChannels; ++c) {
        BuildChannel &ch = st.channel[c];
        ch.bank = static_cast<uint8_t>(isSongDrumChannel(c) ? 0 : effectiveToneBankDefault(st, warn));
        ch.bankMsb = 0;
        ch.bankLsb = 0;
        // With bank MSB 127, a program change that comes without any bank select still takes the
        // drum kit branch in programChange; with 0 it would reach the normal voice branch, which
        // can clear the drum flag.
        if (currentCompatMode() == COMPAT_XG && (c == 9 || c == 25)) ch.bankMsb = 127;
        ch.program = playerSettings().defaultProgram[c];
    }
}

// Reads the mode and the drum masks, so both must be settled first. Outside XG each channel starts
// without a map, and a GS map appears only when a program change finds bank LSB 1 to 3.
// xgRhythmChannels gives channels 9 and 25 the drum map whatever their drum flag says; it is set
// after a reset event, not at the start.
void initMaps(BuildState &st, bool xgRhythmChannels) {
    for (int c = 0; c < kChannels; ++c) {
        int8_t map = MAP_NONE;
        if (currentCompatMode() == COMPAT_XG) {
            map = isSongDrumChannel(c) ? MAP_XG_DRUM : MAP_XG;
            if (xgRhythmChannels && (c == 9 || c == 25)) map = MAP_XG_DRUM;
        }
        st.channel[c].map = map;
    }
}

// Marks the slot a note will play as needed by the song.
void markInstrument(BuildState &st, bool drum, int bank, int index, int map) {
    int set = bank;
    int at = index;
    // Rewrites set and slot in place, so the checks and warnings below speak of the mapped bank,
    // not the one the song selected.
    mapInstrument(map, &set, &at);
    ToneBank **table = drum ? drumSets() : toneBanks();
    bool *warned = drum ? st.drumWarned : st.toneWarned;
    if (set < 0 || set > 127 || !table[set]) {
        int slot = set & 0x7F;
        if (!warned[slot]) {
            warned[slot] = true;
            ctlMessage(MSG_WARNING, LV_VERBOSE, drum ? "Drum set %d is undefined" : "Tone bank %d is undefined", set);
        }
        set = 0;
    }
    ToneBankEntry &slot = table[set]->slots[at & 0x7F];
    // Only an empty slot is flagged; one that is loaded or already flagged keeps its state.
    if (!slot.loaded) slot.loaded = INSTR_TO_LOAD;
}

// A program change: the bank comes from the bank select the mode reads, and
// the channel's map and drum status may change with it. False when the event
// is dropped (a channel that plays the default instrument).
bool programChange(BuildState &st, int c, int p) {
    BuildChannel &ch = st.channel[c];
    if (isSongDrumChannel(c)) ch.bank = static_cast<uint8_t>(p);
    int bank;
    switch (currentCompatMode()) {
    case COMPAT_GS: {
        const bool drum = isSongDrumChannel(c);
        switch (ch.bankLsb) {
        // LSB 0 selects no map, so the one from an earlier program change or from initMaps stays.
        case 0:
            break;
        case 1:
            ctlMessage(MSG_INFO, LV_DEBUG, "(GS ch=%d SC-55 MAP)", c);
            ch.map = drum ? MAP_SC55_DRUM : MAP_SC55;
            break;
        case 2:
            ctlMessage(MSG_INFO, LV_DEBUG, "(GS ch=%d SC-88 MAP)", c);
            ch.map = drum ? MAP_SC88_DRUM : MAP_SC88;
            break;
        case 3:
            ctlMessage(MSG_INFO, LV_DEBUG, "(GS ch=%d SC-88Pro MAP)", c);
            ch.map = drum ? MAP_SC88PRO_DRUM : MAP_SC88PRO;
            break;
        default:
            ctlMessage(MSG_INFO, LV_DEBUG, "(GS: ch=%d Strange bank LSB %d)", c, ch.bankLsb);
            break;
        }
        // GS takes the bank number from the MSB, as the LSB has already chosen the map. XG below
        // is the other way round: the MSB chooses the kind of voice and the LSB is the bank.
        bank = ch.bankMsb;
        break;
    }
    case COMPAT_XG:
        switch (ch.bankMsb) {
        case 0:
            // Channel 9 that still has the drum map stays a drum channel here; the other channels
            // with MSB 0 become melodic.
            if (c == 9 && ch.bankLsb == 127 && ch.map == MAP_XG_DRUM) {
                ctlMessage(MSG_WARNING, LV_NORMAL, "Warning: XG bank 0/127 is found. It may be not correctly played.");
            } else {
                ctlMessage(MSG_INFO, LV_DEBUG, "(XG ch=%d Normal voice)", c);
                setSongDrumChannel(c, 0);
                ch.map = MAP_XG;
            }
            break;
        case 64:
            ctlMessage(MSG_INFO, LV_DEBUG, "(XG ch=%d SFX voice)", c);
            setSongDrumChannel(c, 0);
            ch.map = MAP_XG_SFX64;
            break;
        case 126:
            ctlMessage(MSG_INFO, LV_DEBUG, "(XG ch=%d SFX kit)", c);
            setSongDrumChannel(c, 1);
            ch.map = MAP_XG_SFX126;
            break;
        case 127:
            ctlMessage(MSG_INFO, LV_DEBUG, "(XG ch=%d Drum kit)", c);
            setSongDrumChannel(c, 1);
            ch.map = MAP_XG_DRUM;
            break;
        default:
            ctlMessage(MSG_INFO, LV_DEBUG, "(XG: ch=%d Strange bank MSB %d)", c, ch.bankMsb);
            break;
        }
        bank = ch.bankLsb;
        break;
    default:
        bank = ch.bankMsb;
        break;
    }
    // The flag is asked for again because the switch may have changed it, and a fixed channel
    // refuses the change. A forced tone bank replaces the song's on melodic channels only.
    if (!isSongDrumChannel(c)) {
        if (playerSettings().forcedToneBank >= 0) bank = playerSettings().forcedToneBank;
        // Leaves program at -1, so later program changes are dropped too while the channel stays
        // melodic. Map and drum flag changes made above remain in force.
        if (ch.program == -1) return false;
        ch.bank = static_cast<uint8_t>(bank);
    } else {
        // On a drum channel the program number selects the drum set; the bank worked out above is
        // not used.
        ch.bank = static_cast<uint8_t>(p);
    }
    ch.program = p;
    return true;
}

// Hands a finished WRD command to the tracer when it prepares things ahead of play.
void applyWrdCommand(int command, int32_t *args, int count) {
    // The tracer and its hook are both optional. Commands other than the three below are not
    // handed over here, though their events stay in the array.
    if (!wrdt() || !wrdt()->applyCommand) return;
    switch (command) {
    case 21:
        wrdt()->applyCommand(59, count, args);
        break;
    case 28:
        wrdt()->applyCommand(60, count, args);
        break;
    case 27:
        wrdt()->applyCommand(27, count, args);
        break;
    default:
        break;
    }
}

}  // namespace

// Falls back to 44100 without a play mode or with a rate of 0 or less, so callers can divide by
// the result.
int32_t event_output_rate() { return play_mode() && play_mode()->rate > 0 ? play_mode()->rate : 44100; }

// The factor 0.065536 is 65536 / 1000000: microseconds to seconds, then 16 fraction bits. Tempo
// 500000 at 44100 Hz and division 480 gives about 45.94 samples per tick, stored as whole 45 and
// correction about 61440.
void set_samples_per_tick(int32_t tempo, int32_t division) {
    if (division <= 0) division = 1;
    // In 64 bits: a slow tempo at a high rate and a small division needs more than 31.
    const double v = static_cast<double>(tempo) * event_output_rate() * 0.065536 / division;
    const int64_t fixed = static_cast<int64_t>(v);
    samplesPerTick().whole = fixed >> 16;
    samplesPerTick().correction = static_cast<int32_t>(fixed & 0xFFFF);
    ctlMessage(MSG_INFO, LV_DEBUG, "Samples per delta-t: %" PRId64 " (correction %d)", samplesPerTick().whole,
               samplesPerTick().correction);
}

int remap_channels(int16_t *mapping) {
    // One entry for each value the 8-bit channel field can hold; -1 means not assigned yet.
    int16_t table[256];
    for (int16_t &t : table) t = -1;
    int highest = -1;
    for (EventNode *n = eventCollector().head; n; n = n->next) {
        if (!isChannelEvent(n->event.code)) continue;
        const int c = n->event.chan;
        // Port 0 channels in use claim their own number before anything is folded, so a higher
        // port cannot take a channel that port 0 uses later in the song.
        if (c < 16) table[c] = static_cast<int16_t>(c);
        if (c > highest) highest = c;
    }
    // Without a channel of 16 or above the events stay untouched and the table is already
    // complete.
    if (highest >= 16) {
        highest = -1;
        for (EventNode *n = eventCollector().head; n; n = n->next) {
            if (!isChannelEvent(n->event.code)) continue;
            const int c = n->event.chan;
            // Decided at the first event of a source channel and reused for its later ones.
            // Channel 18 goes to 2 if 2 is free, else stays 18. Channel 34 tries 2, then 18, and
            // if both are taken shares channel 2, since 34 % 32 = 2.
            if (table[c] < 0) {
                // Port 1 fills the channels port 0 left free; later ports share 0..31.
                for (int cand = c % 16; cand < c && cand <= 31; cand += 16) {
                    if (table[cand] < 0) {
                        ctlMessage(MSG_INFO, LV_VERBOSE, "channel %d => %d", c, cand);
                        table[c] = static_cast<int16_t>(cand);
                        // Marks the target as taken, so another source channel does not pick it as
                        // free.
                        table[cand] = static_cast<int16_t>(cand);
                        break;
                    }
                }
                if (table[c] < 0) {
                    if (c < 32) {
                        table[c] = static_cast<int16_t>(c);
                    } else {
                        table[c] = static_cast<int16_t>(c % 32);
                        ctlMessage(MSG_WARNING, LV_VERBOSE, "channel %d => %d (mixed)", c, c % 32);
                    }
                }
            }
            n->event.chan = static_cast<uint8_t>(table[c]);
            if (table[c] > highest) highest = table[c];
        }
    }
    if (mapping) memcpy(mapping, table, sizeof table);
    return highest;
}

SeqEvent *build_event_array(int32_t division, int32_t *eventCount, int32_t *lengthSamples, SongLoop *loop) {
    EventCollector &col = eventCollector();
    if (eventCount) *eventCount = 0;
    if (lengthSamples) *lengthSamples = 0;
    // An empty collector gives null with both outputs at 0. A bad division also gives null, but
    // frees the list first.
    if (!col.head) return nullptr;
    if (division <= 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Invalid division %d: the song has no time base", division);
        free_collected_events();
        return nullptr;
    }

    // 1. Fold the channels of ports 1 and above onto 32.
    int16_t folded[256];
    const int highest = remap_channels(folded);
    SongInfo *info = currentSongInfo();
    if (info) info->highestChannel = highest;

    // 2. The song's drum channels; a folded port-1 channel takes its drum status along.
    songDrums().drumChannels = info ? info->drums.drumChannels : playerSettings().drums.drumChannels;
    songDrums().fixedDrumChannels = info ? info->drums.fixedDrumChannels : playerSettings().drums.fixedDrumChannels;
    const uint32_t loadedDrums = songDrums().drumChannels;
    for (int c = 16; c < 32; ++c) {
        const int d = folded[c];
        // If channel 25 was folded to 9, channel 9 takes the drum flag of 25, cleared as well as
        // set. A fixed target keeps its own flag.
        if (d >= 0 && d != c && !(songDrums().fixedDrumChannels & (1u << d))) setSongDrumChannel(d, (loadedDrums >> c) & 1u);
    }

    // 3., 4. Warnings and the channels' start state.
    BuildState st;
    // Clears the warned flags too, so each undefined bank or drum set is reported at most once per
    // build.
    memset(&st, 0, sizeof st);
    initChannels(st, true);

    // 5., 6.
    set_samples_per_tick(kDefaultTempo, division);
    // Each node writes at most one event, so the node count plus one for ME_EOT is enough and the
    // loop needs no bounds check.
    HeldBlock<SeqEvent> held(static_cast<SeqEvent *>(safe_large_malloc(sizeof(SeqEvent) * (static_cast<size_t>(col.count) + 1))));
    SeqEvent *out = held.get();
    select_compat_mode(0);
    initMaps(st, false);

    // 7.
    LeadIn leadIn = kWaiting;
    // Sub-sample remainder in 1/65536 sample, kept below 65536 between events and carried over
    // tempo changes, so rounding errors do not add up.
    int64_t fraction = 0;
    int64_t samples = 0;
    int32_t previousTick = 0;
    int32_t written = 0;
    int32_t wrdArgs[kMaxWrdArguments];
    int wrdArgCount = 0;
    const int wrdState = col.wrdState;
    const uint32_t quiet = playerSettings().quietChannels;
    const bool tracing = ctl() && ctl()->trace;

    // The loop's ticks, each turned into samples at the first event at or
    // after it, as an event of that tick would be stamped.
    int32_t *loopTicks[2] = {nullptr, nullptr};
    int32_t *loopSamples[2] = {nullptr, nullptr};
    if (loop && loop->source != LOOP_NONE) {
        loopTicks[0] = &loop->startTick;
        loopSamples[0] = &loop->startSample;
        // A negative end tick means the loop has no end of its own; it gets the song's last sample
        // after the walk.
        if (loop->endTick >= 0) {
            loopTicks[1] = &loop->endTick;
            loopSamples[1] = &loop->endSample;
        }
    }
    // The same arithmetic as step 9 without touching the counters. Before the clock runs, or for a
    // tick already reached, the answer is the current sample.
    auto samplesAt = [&](int32_t tick) -> int64_t {
        if (leadIn != kRunning || tick <= previousTick) return samples;
        const int64_t delta = static_cast<int64_t>(tick) - previousTick;
        return samples + samplesPerTick().whole * delta +
               ((fraction + static_cast<int64_t>(samplesPerTick().correction) * delta) >> 16);
    };
    auto convertLoopTicks = [&](int32_t upTo, bool all) {
        for (int i = 0; i < 2; ++i) {
            if (!loopTicks[i] || (!all && *loopTicks[i] > upTo)) continue;
            const int64_t at = samplesAt(*loopTicks[i]);
            *loopSamples[i] = at > INT32_MAX ? INT32_MAX : static_cast<int32_t>(at);
            // Clearing the pointer makes each tick convert once, at the tempo in force when the
            // walk reached it.
            loopTicks[i] = nullptr;
        }
    };

    // 8.
    for (EventNode *n = col.head; n; n = n->next) {
        SeqEvent &ev = n->event;
        // Must come before this event moves the clock or changes the tempo, as samplesAt measures
        // from the previous event.
        convertLoopTicks(ev.stamp, false);
        bool keep = true;
        if (isChannelEvent(ev.code)) {
            if (ev.chan > 31) ev.chan = static_cast<uint8_t>(ev.chan % 32);
            // A quiet channel's events skip the switch, so they neither start the clock nor mark
            // instruments, but their ticks still count below.
            if (quiet & (1u << ev.chan)) keep = false;
        }
        // Not a channel for each event type: a tempo keeps its low byte here and a WRD event its
        // command number. Only the channel cases may index with it.
        const int c = ev.chan;
        if (keep) {
            switch (ev.code) {
            case ME_NONE:
                keep = false;
                break;
            case ME_NOTEON: {
                // Any kept note-on starts the clock. With the first note at tick 960 and the next
                // at 1440, the first lands on sample 0 and the second 480 ticks later; the 960
                // ticks of lead-in are dropped.
                if (leadIn == kWaiting) leadIn = kStarting;
                BuildChannel &ch = st.channel[c];
                if (isSongDrumChannel(c))
                    markInstrument(st, true, ch.bank, ev.data1 & 0x7F, ch.map);
                else if (ch.program != -1)
                    markInstrument(st, false, ch.bank, ch.program & 0x7F, ch.map);
                break;
            }
            case ME_PROGRAM:
                keep = programChange(st, c, ev.data1 & 0x7F);
                break;
            case ME_TONE_BANK_MSB:
                // Bank selects are only stored; they take effect at the channel's next program
                // change. The mask keeps the value within int8_t.
                st.channel[c].bankMsb = static_cast<int8_t>(ev.data1 & 0x7F);
                break;
            case ME_TONE_BANK_LSB:
                st.channel[c].bankLsb = static_cast<int8_t>(ev.data1 & 0x7F);
                break;
            case ME_DRUMPART:
                setSongDrumChannel(c, ev.data1 != 0);
                break;
            case ME_CHORUS_TEXT:
            case ME_LYRIC:
            case ME_MARKER:
            case ME_INSERT_TEXT:
            case ME_TEXT:
            case ME_KARAOKE_LYRIC:
                // Both bytes zero is text index 0, the reserved empty text. With tracing on, a
                // real text starts the clock, so texts ahead of the first note keep their spacing.
                if (ev.data1 == 0 && ev.data2 == 0)
                    keep = false;
                else if (leadIn != kRunning && tracing)
                    leadIn = kStarting;
                break;
            case ME_RESET: {
                // The mode goes first because initChannels and initMaps both read it. Drum flags
                // are not restored here: they stay as the song has left them.
                select_compat_mode(ev.data1);
                const int32_t rate = event_output_rate();
                ctlMessage(MSG_INFO, LV_NOISY, "MIDI reset at %d sec",
                           static_cast<int>((static_cast<double>(samples) + rate / 2.0) / rate));
                initChannels(st, false);
                initMaps(st, true);
                break;
            }
            case ME_NOTE_STEP:
                // Beat marks from before the start would all pile up on sample 0.
                if (leadIn == kWaiting) keep = false;
                break;
            case ME_WRD:
                if (wrdState == 1) {
                    // Each event brings one 16-bit argument, low byte first. Carriers only add to
                    // the list; any other command adds its own argument and closes the list, so
                    // two carriers and a command 21 pass three arguments. Those past 256 are
                    // dropped.
                    if (wrdArgCount < kMaxWrdArguments) wrdArgs[wrdArgCount++] = ev.data1 | (ev.data2 << 8);
                    if (ev.chan != kWrdArgumentCarrier) {
                        applyWrdCommand(ev.chan, wrdArgs, wrdArgCount);
                        wrdArgCount = 0;
                    }
                }
                if (wrdState != 0 && leadIn == kWaiting) leadIn = kStarting;
                break;
            case ME_SHERRY:
                if (leadIn == kWaiting) leadIn = kStarting;
                break;
            default:
                break;
            }
        }

        // 9. Time passes only once the song has started; everything before
        // the first note lands on sample 0, and so does that note.
        const int64_t delta = static_cast<int64_t>(ev.stamp) - previousTick;
        if (delta != 0 && leadIn == kRunning) {
            samples += samplesPerTick().whole * delta;
            fraction += static_cast<int64_t>(samplesPerTick().correction) * delta;
            // Moves whole samples out of the fraction. With whole 45 and correction 61440, 480
            // ticks give 21600 + 450 = 22050 samples; without the carry the 450 would be lost.
            if (fraction >> 16) {
                samples += fraction >> 16;
                fraction &= 0xFFFF;
            }
        } else if (leadIn == kStarting) {
            leadIn = kRunning;
        }
        // Stamps are 32-bit, which at 44100 Hz is about 13.5 hours. A longer song yields no array
        // at all rather than wrapped times.
        if (samples > INT32_MAX) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "Overflow the sample counter");
            return nullptr;
        }
        // Updated before the start as well, so the lead-in is skipped and not added to the first
        // delta that counts.
        previousTick = ev.stamp;

        // 10. A new tempo applies from the next event on.
        if (ev.code == ME_TEMPO) {
            // The 24-bit tempo is split over data1 (high), data2 (middle) and chan (low): 7, 161
            // and 32 give 458752 + 41216 + 32 = 500000. The event's own delta was already counted
            // at the old tempo.
            const int32_t raw = ev.chan + ev.data2 * 256 + ev.data1 * 65536;
            set_samples_per_tick(static_cast<int32_t>(raw * playerSettings().moduleTempoFactor), division);
        }

        // 11.
        if (keep) {
            out[written] = ev;
            out[written].stamp = static_cast<int32_t>(samples);
            ++written;
        }
    }

    // A loop tick after the last event continues the last tempo.
    convertLoopTicks(0, true);
    if (loop && loop->source != LOOP_NONE) {
        if (loop->endTick < 0) loop->endSample = static_cast<int32_t>(samples);
        // Needs both sample positions, so it comes after the conversions and the open end above.
        check_loop_length(loop);
    }

    // 12.
    out[written].stamp = static_cast<int32_t>(samples);
    out[written].code = ME_EOT;
    out[written].chan = out[written].data1 = out[written].data2 = 0;
    ++written;
    // The events were copied by value, so the nodes can go now.
    free_collected_events();
    if (eventCount) *eventCount = written;
    if (lengthSamples) *lengthSamples = static_cast<int32_t>(samples);
    return held.release();
}
