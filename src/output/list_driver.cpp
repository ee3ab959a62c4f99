// The 'l' output driver: renders nothing, follows every event of a song and
// lists which tone-bank programs and drum-set notes it strikes, when each is
// first used and how often, and whether the configuration can play it.
#include "output/list_driver.h"

#include <cstdio>

#include "common/message.h"
#include "core/control.h"
#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/event_state.h"
#include "input/compat_mode.h"
#include "input/song_info.h"
#include "instruments/loading.h"
#include "output/output.h"

namespace {

constexpr int kBanks = 128;
constexpr int kPrograms = 128;

}  // namespace

// First use (output sample of the first note-on, -1 = never) and note-on
// counts, for tone programs and drum notes, by bank (or drum set): a
// player's, made when its first listing starts.
struct ListUsage {
    int32_t toneFirst[kBanks][kPrograms];
    int32_t drumFirst[kBanks][kPrograms];
    int32_t toneCount[kBanks][kPrograms];
    int32_t drumCount[kBanks][kPrograms];
};

void OutputPartFree::operator()(ListUsage *p) const { delete p; }

namespace {

ListUsage &usage() {
    OutputPart<ListUsage> &part = outputState().listUsage;
    if (!part) part.reset(new ListUsage());
    return *part;
}

void resetTables() {
    ListUsage &u = usage();
    for (int b = 0; b < kBanks; b++)
        for (int p = 0; p < kPrograms; p++) {
            u.toneFirst[b][p] = u.drumFirst[b][p] = -1;
            u.toneCount[b][p] = u.drumCount[b][p] = 0;
        }
    select_compat_mode(0);
    resetAllChannels(0);
}

void noteOn(const SeqEvent &e) {
    const int ch = e.chan & 31;
    const ChannelState &c = engineParts().channelStates[ch];
    const int bank = c.bankNumber & 0x7F;
    const bool drum = isDrumChannel(ch);
    const int index = drum ? (e.data1 & 0x7F) : c.programNumber;
    if (index < 0) return;  // the default instrument is no bank slot
    ListUsage &u = usage();
    int32_t &first = drum ? u.drumFirst[bank][index] : u.toneFirst[bank][index];
    int32_t &count = drum ? u.drumCount[bank][index] : u.toneCount[bank][index];
    if (first == -1) first = e.stamp;
    count++;
}

// Programs, banks, drum parts, drum parameters and resets decide what a note
// strikes: every event changes the channels as it does when the song plays.
int32_t takeEvent(const SeqEvent *e) {
    if (!e) return 0;
    if (e->code == ME_EOT) return CMD_SONG_END;
    if (e->code == ME_NOTEON && e->data2 != 0) noteOn(*e);
    applyEventState(e);
    return 0;
}

// "m:ss" of a sample position: the whole seconds of position / rate + 0.5.
void formatTime(int32_t sample, char *out, size_t size) {
    const int32_t rate = play_mode() && play_mode()->rate > 0 ? play_mode()->rate : 44100;
    const int32_t seconds = static_cast<int32_t>(static_cast<double>(sample) / rate + 0.5);
    snprintf(out, size, "%d:%02d", seconds / 60, seconds % 60);
}

const char *availabilityText(SlotAvailability a) {
    switch (a) {
    case SLOT_AVAILABLE: return "loaded";
    case SLOT_FROM_BANK_0: return "falls back to bank 0";
    default: return "missing";
    }
}

// Lists one table; returns the number of entries the configuration cannot play.
int listTable(const int32_t (&first)[kBanks][kPrograms], const int32_t (&count)[kBanks][kPrograms], bool drum,
              int *listed) {
    int missing = 0;
    for (int b = 0; b < kBanks; b++)
        for (int p = 0; p < kPrograms; p++) {
            if (first[b][p] == -1) continue;
            char time[32];
            formatTime(first[b][p], time, sizeof time);
            SlotAvailability a = slotAvailability(drum, b, p);
            if (a == SLOT_MISSING) missing++;
            (*listed)++;
            ctlMessage(MSG_TEXT, LV_NORMAL, "%s %d %d (start at %s, %d times note on) - %s",
                       drum ? "Drumset" : "Tonebank", b, p, time, count[b][p], availabilityText(a));
        }
    return missing;
}

void listUsage() {
    const char *name = currentSongInfo() && currentSongInfo()->fileName ? currentSongInfo()->fileName : "-";
    ctlMessage(MSG_TEXT, LV_NORMAL, "==== %s ====", name);
    int listed = 0;
    const ListUsage &u = usage();
    int missing = listTable(u.toneFirst, u.toneCount, false, &listed);
    missing += listTable(u.drumFirst, u.drumCount, true, &listed);
    if (missing == 0)
        ctlMessage(MSG_TEXT, LV_NORMAL, "---- all %d instruments can be played", listed);
    else
        ctlMessage(MSG_TEXT, LV_NORMAL, "---- %d of %d instruments missing", missing, listed);
}

int32_t listOpen() {
    play_mode()->fd = 0;
    return 0;
}

void listClose() { play_mode()->fd = -1; }

int32_t listControl(int32_t request, void *arg) {
    switch (request) {
    case PM_REQ_MIDI: return takeEvent(static_cast<const SeqEvent *>(arg));
    case PM_REQ_DISCARD: return 0;
    case PM_REQ_PLAY_START: resetTables(); return 0;
    case PM_REQ_PLAY_END: listUsage(); return 0;
    default: return -1;
    }
}

}  // namespace

// The name "-" is never written through.
const OutputDriver kListRecord = {32000, 0, ODF_EVENTS, -1, {0, 0, 0, 0, 0}, "List MIDI event", 'l',
                                  const_cast<char *>("-"), listOpen, listClose, nullptr, listControl};
