// The Recomposer file reader: the file header, the user exclusive templates,
// and the tracks with their loops, "same measure" references, gate times and
// parameter commands.
#include "input/recomposer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/byte_reader.h"
#include "common/message.h"
#include "core/control.h"
#include "core/settings.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "input/read_song.h"
#include "input/recomposer_notes.h"
#include "input/song_info.h"
#include "input/sysex.h"
#include "textcode/text_code.h"

namespace {

// Loads a whole Recomposer file into memory, decodes its header into one RcpFile, then replays
// each track's commands to feed timed events to the shared collector. A TrackReader per track
// moves a byte cursor through the data and a tick through its note queue; loops and measure
// references move the cursor while the tick runs on. The header has to come first, because its
// layout, tempo and templates steer the tracks. Tracks are chained by the size in their own
// headers, so they are read in file order and a failed one ends the reading.
const char kSignature4[] = "RCM-PC98V2.0(C)COME ON MUSIC";     // 28 characters compared
const char kSignature6[] = "COME ON MUSIC RECOMPOSER RCP3.0";  // 31 characters compared

// Where the header fields of the two formats lie.
struct HeaderLayout {
    size_t memo, memoSize;
    // The two time base bytes are not neighbours in the 4-byte format (448 and 487), so each has
    // its own offset.
    size_t timeBaseLow, timeBaseHigh, tempo, numerator, denominator, keySignature, playBias, trackCount;
    size_t templates;  // 8 x (24 bytes of memo, 24-byte message)
    size_t firstTrack;
    size_t eventSize;
    size_t trackHeaderSize;
};
// Values follow the order of HeaderLayout's fields. The eight 48-byte template records fill the
// space up to the first track: 1030 + 384 = 1414, and in the other layout 2840 + 384 = 3224.
constexpr HeaderLayout kLayout4 = {96, 336, 448, 487, 449, 450, 451, 452, 453, 486, 1030, 1414, 4, 44};
constexpr HeaderLayout kLayout6 = {160, 360, 522, 523, 524, 526, 527, 528, 529, 520, 2840, 3224, 6, 46};

constexpr int kTemplateCount = 8;
constexpr int kTemplateSize = 24;
constexpr int kMaxLoopDepth = 16;
constexpr int kMaxLoopSeconds = 600;
constexpr int kExclusiveBufferSize = 1024;
// A continuation adds up to 5 bytes, so a message that passes this test grows to at most 1022
// bytes and still has room for its closing 0xF7. Raise it only together with the buffer size.
constexpr size_t kMaxExclusiveBeforeContinuation = 1017;
// The same reckoning for comments: 57 + 5 = 62 characters, and the terminating zero still fits the
// text buffer.
constexpr size_t kMaxCommentBeforeContinuation = 57;
// Files can chain "same measure" references to measures that are references
// themselves; a chain longer than this is taken as a loop in a damaged file.
constexpr int kMaxSameMeasureHops = 16;
// Loops replay events; these bound what one track can make of a damaged or
// hostile file (a real track holds at most 16,384 events).
constexpr int32_t kMaxEventsReadPerTrack = 1 << 20;
// Tested before each event. A step is at most 65535 ticks, so the tick stays well inside 32 bits
// when the test stops the track.
constexpr int32_t kMaxTrackTick = 0x3FFFFFFF;
constexpr int32_t kMaxTempo = 0xFFFFFF;  // a tempo event holds 24 bits
// A zero time base would make every tick last forever; such files are
// played at the usual Recomposer time base.
constexpr int32_t kDefaultTimeBase = 48;

// What the tracks need from the header. `data` is borrowed from read_recomposer, which frees it
// after the last track. Once readHeader has succeeded, `layout` is set and headerTempo and
// division are not zero, so the divisions by the tempo need no test of their own.
struct RcpFile {
    const uint8_t *data = nullptr;
    size_t size = 0;
    bool sixByte = false;
    int kindCode = 0;
    const HeaderLayout *layout = nullptr;
    int headerTempo = 120;
    int playBias = 0;
    int32_t division = kDefaultTimeBase;
    int trackCount = 18;
    uint8_t templates[kTemplateCount][kTemplateSize] = {};
};

// One command in a form common to both event sizes. The meaning of step, a, b and gate depends on
// the command: a loop end, for instance, keeps its repeat count in step.
struct RcpEvent {
    uint8_t raw[6] = {};
    int command = 0;
    int step = 0;
    int a = 0;
    int b = 0;
    int gate = 0;
};

// Serves both loops and "same measure" references. `position` is the byte after the command that
// made the entry; for a loop, `tick` is when it was first entered and `count` is the pass being
// played.
struct LoopEntry {
    int32_t tick;
    size_t position;
    int32_t count;
};

// A parameter family (Yamaha or Roland): base address and device, with
// whether the file set them.
struct ParameterTarget {
    uint8_t baseHigh = 0x10, baseMiddle = 0x16;  // defaults as the sequencer keeps them
    uint8_t device = 0x10, model = 0x16;
    bool baseSet = false, deviceSet = false;
};

// Only the name's letters are folded, so `suffix` has to be given in lower case.
bool endsWithIgnoringCase(const char *name, const char *suffix) {
    const size_t n = strlen(name), k = strlen(suffix);
    if (n < k) return false;
    for (size_t i = 0; i < k; ++i) {
        char c = name[n - k + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// A text field of the file, cut at its first zero byte, trailing blanks
// removed, converted to the output code. malloc'd.
char *fieldText(const uint8_t *bytes, size_t length) {
    size_t n = 0;
    while (n < length && bytes[n]) ++n;
    while (n > 0 && bytes[n - 1] == ' ') --n;
    char *text = static_cast<char *>(safe_malloc(n + 1));
    memcpy(text, bytes, n);
    text[n] = '\0';
    // The converted text may be longer than the source, so six output bytes are allowed for each
    // input byte, plus the zero: a 36-byte name gets 217.
    const size_t size = 6 * n + 1;
    char *converted = static_cast<char *>(safe_malloc(size));
    convertText(text, converted, size, nullptr, nullptr);
    free(text);
    return converted;
}

// The message starts after the 0xF0 status, which is passed separately, and `length` includes the
// closing 0xF7.
void sendExclusive(const uint8_t *message, int length, int32_t tick) {
    ByteReader bytes(message, static_cast<size_t>(length));
    read_sysex(tick, 0xF0, length, bytes);
}

void collect(int32_t tick, int code, int channel, int data1, int data2) {
    SeqEvent ev = {tick, static_cast<uint8_t>(code), static_cast<uint8_t>(channel), static_cast<uint8_t>(data1),
                   static_cast<uint8_t>(data2)};
    collect_event(ev);
}

void collectTempo(int32_t tick, int32_t tempo) {
    if (tempo > kMaxTempo) tempo = kMaxTempo;
    // The three tempo bytes are spread over the event as channel = low, data1 = high, data2 =
    // middle. 500000 is 0x07A120, giving channel 0x20, data1 0x07 and data2 0xA1.
    collect(tick, ME_TEMPO, tempo & 0xFF, (tempo >> 16) & 0xFF, (tempo >> 8) & 0xFF);
}

// Plays one track and is used for a single read() call. It keeps a reference to the RcpFile, which
// has to outlive it. The cursor (origin_ and in_) and the musical time (queue_.tick) are
// independent, and that is what lets loops and references repeat bytes at later ticks.
class TrackReader {
public:
    TrackReader(const RcpFile &file, int index, size_t top) : file_(file), index_(index), top_(top) { seek(top); }

    // 0, or -1 on a read error, a damaged track or a full collector; `next`
    // gets the position of the following track.
    int read(size_t *next);

private:
    size_t tell() const { return origin_ + static_cast<size_t>(in_.consumed()); }
    void seek(size_t position) {
        // A position past the data is pulled back to the end, so the next read fails instead of
        // leaving the buffer. Replacing the reader also restarts its consumed count, which tell()
        // adds to origin_.
        if (position > file_.size) position = file_.size;
        origin_ = position;
        in_ = ByteReader(file_.data + position, file_.size - position);
    }
    // 0, or -1 when the header cannot be read; *skip for a track that is off.
    int readHeader(bool *skip, int *timeOffset);
    bool readEvent(RcpEvent *ev);
    // Acts on one event; false when the track ends.
    bool act(const RcpEvent &ev);
    void channelExclusive(const RcpEvent &ev);
    void comment(const RcpEvent &ev);
    void parameter(const RcpEvent &ev, ParameterTarget &target, uint8_t manufacturer, const char *family,
                   bool check);
    void tempoChange(const RcpEvent &ev);
    void loopStart(const RcpEvent &ev);
    void loopEnd(const RcpEvent &ev);
    void sameMeasure(const RcpEvent &ev);
    void returnFromReference();
    int32_t sameMeasureTarget(const RcpEvent &ev) const;
    // The bytes an event adds to a message or text that continues it.
    size_t continuationBytes(const RcpEvent &ev, const uint8_t **bytes) const;
    bool channelOn() const { return channel_ >= 0; }
    void trace(const RcpEvent &ev);

    const RcpFile &file_;
    const int index_;
    const size_t top_;
    ByteReader in_;
    size_t origin_ = 0;
    size_t end_ = 0;
    size_t dataStart_ = 0;
    int channel_ = 0;  // -1 after "MIDI channel off"
    int keyOffset_ = 0;
    int32_t tempo_ = 500000;
    // Open loops and the return point of a reference share this stack. depth_ may exceed
    // kMaxLoopDepth, because loops too deep to store are still counted so that their ends pair up.
    LoopEntry loops_[kMaxLoopDepth] = {};
    int depth_ = 0;
    // Index in loops_ of the entry to return to while a referenced measure plays, -1 otherwise.
    int sameMeasureReturn_ = -1;
    ParameterTarget yamaha_, roland_;
    RcpNoteQueue queue_;
    bool ended_ = false;
};

int TrackReader::readHeader(bool *skip, int *timeOffsetOut) {
    *skip = false;
    *timeOffsetOut = 0;
    ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "Track top: %d", static_cast<int>(top_));
    uint32_t size = 0;
    if (file_.sixByte) {
        if (!in_.u32le(&size)) return -1;
        // The size field takes four bytes here, which accounts for the header being 46 bytes
        // instead of 44, but only its low 16 bits are used.
        size &= 0xFFFF;
    } else {
        uint16_t size16 = 0;
        if (!in_.u16le(&size16)) return -1;
        size = size16;
    }
    ctlMessage(MSG_INFO, LV_DEBUG, "Track size %d", static_cast<int>(size));
    // A track shorter than its own header cannot lead to the next one.
    if (size < file_.layout->trackHeaderSize) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP: Invalid track size %d", static_cast<int>(size));
        return -1;
    }
    // The size counts from the track's first byte, header included, so this is also where the next
    // track starts. It is set before the tests that skip a track, as read() hands it on for
    // skipped tracks too.
    end_ = top_ + size;
    uint8_t number = 0, unused = 0, channel = 0, key = 0, mode = 0;
    int8_t timeOffset = 0;
    if (!in_.u8(&number) || !in_.u8(&unused) || !in_.u8(&channel)) return -1;
    ctlMessage(MSG_INFO, LV_DEBUG, "Track number %d", number);
    if (channel == 0xFF) {
        *skip = true;
        return 0;
    }
    ctlMessage(MSG_INFO, LV_DEBUG, "Track channel %d", channel);
    if (channel > 31) ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP: Invalid channel: %d", channel);
    channel_ = channel;
    if (!in_.u8(&key)) return -1;
    ctlMessage(MSG_INFO, LV_DEBUG, "Key offset %d", key);
    // The key byte is a 7-bit signed number: 124 means -4, and with a play bias of 2 the track is
    // shifted by -2 semitones.
    keyOffset_ = (key > 64 ? key - 128 : key) + file_.playBias;
    if (!in_.i8(&timeOffset)) return -1;
    ctlMessage(MSG_INFO, LV_DEBUG, "Time offset %d", timeOffset);
    int offset = timeOffset;
    if (offset < -99 || offset > 99) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP: Invalid time offset: %d", offset);
        offset = offset < 0 ? -99 : 99;
    }
    if (!in_.u8(&mode)) return -1;
    if (mode == 1) {
        *skip = true;
        return 0;
    }
    const uint8_t *name = in_.take(36);
    if (!name) return -1;
    char *text = fieldText(name, 36);
    if (*text) ctlMessage(MSG_INFO, LV_VERBOSE, "RCP Track name: %s", text);
    free(text);
    *timeOffsetOut = offset;
    return 0;
}

bool TrackReader::readEvent(RcpEvent *ev) {
    const size_t e = file_.layout->eventSize;
    if (!in_.read(ev->raw, e)) return false;
    ev->command = ev->raw[0];
    // In the 6-byte form, bytes 3C 64 60 00 2C 01 give note 60, b (velocity) 100, step 96 and gate
    // 300, with a holding just the gate's low byte. In the 4-byte form, 3C 30 28 64 gives step 48,
    // gate and a 40, and b 100.
    if (file_.sixByte) {
        ev->b = ev->raw[1];
        ev->step = ev->raw[2] | (ev->raw[3] << 8);
        ev->a = ev->raw[4];
        ev->gate = ev->raw[4] | (ev->raw[5] << 8);
    } else {
        ev->step = ev->raw[1];
        ev->a = ev->raw[2];
        ev->b = ev->raw[3];
        ev->gate = ev->a;
    }
    return true;
}

void TrackReader::trace(const RcpEvent &ev) {
    if (!ctl() || ctl()->verbosity < LV_DEBUG_SILLY) return;
    // The cursor has already passed the event, so its size is taken off again to show where the
    // event began, counted from the track's top.
    const int offset = static_cast<int>(tell() - file_.layout->eventSize - top_);
    char note[16];
    const char *name = rcp_command_name(ev.command);
    if (ev.command < 0x80) {
        snprintf(note, sizeof note, "NoteOn %d", ev.command);
        name = note;
    }
    if (file_.sixByte)
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "[%d] %d %s: ch=%d step=%d gate=%d a=%d b=%d sp=%d", offset, queue_.tick,
                   name, channel_, ev.step, ev.gate, ev.a, ev.b, depth_);
    else
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "[%d] %d %s: ch=%d step=%d a=%d b=%d sp=%d", offset, queue_.tick, name,
                   channel_, ev.step, ev.a, ev.b, depth_);
}

int TrackReader::read(size_t *next) {
    *next = top_;
    bool skip = false;
    int offset = 0;
    if (readHeader(&skip, &offset) != 0) return -1;
    *next = end_;
    if (skip) return 0;
    init_note_queue(&queue_, begin_track(index_, 1));
    // Used to measure how long loops last; the tempo event for the header tempo is collected by
    // read_recomposer.
    tempo_ = 60000000 / file_.headerTempo;
    advance(&queue_, offset);
    // The lowest position a "same measure" reference may jump to, so a reference cannot land in
    // the track header.
    dataStart_ = tell();

    const size_t e = file_.layout->eventSize;
    int status = 0;
    int32_t eventsRead = 0;
    while (!ended_ && tell() + e <= end_) {
        // A full collector yields -1, which also keeps the following tracks from being read.
        if (eventCollector().overflowed) {
            status = -1;
            break;
        }
        // Unlike a read error this leaves the status at 0: the track is cut off here, but the
        // tracks after it are still read.
        if (++eventsRead > kMaxEventsReadPerTrack || queue_.tick > kMaxTrackTick) {
            ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP: Track %d is too long, the rest is ignored (ch=%d)", index_,
                       channel_);
            break;
        }
        RcpEvent ev;
        if (!readEvent(&ev)) {
            status = -1;
            break;
        }
        trace(ev);
        if (!act(ev)) break;
    }
    // The loop is left by break in all early cases, so notes still waiting are flushed and the
    // queue is released after errors too.
    flush_notes(&queue_);
    release_note_queue(&queue_);
    return status;
}

bool TrackReader::act(const RcpEvent &ev) {
    const int c = ev.command;
    const int32_t tick = queue_.tick;
    if (c < 0x80) {
        // A note with gate 0 sounds nothing but still takes its step, which makes it a rest. The
        // note is queued before advancing so that its gate counts from the current tick.
        if (ev.gate > 0 && channelOn())
            queue_note(&queue_, channel_, (c + keyOffset_) & 0x7F, ev.b > 127 ? 127 : ev.b, ev.gate);
        advance(&queue_, ev.step);
        return true;
    }
    if (c >= 0x90 && c <= 0x97) {
        // One byte longer than the template, so that a template using all 24 bytes still meets an
        // 0xF7. Working on a copy keeps the template's placeholders for the next use.
        uint8_t message[kTemplateSize + 1];
        memcpy(message, file_.templates[c - 0x90], kTemplateSize);
        message[kTemplateSize] = 0xF7;
        const int length = build_exclusive(message, sizeof message, channel_, ev.a, ev.b);
        sendExclusive(message, length, tick);
        advance(&queue_, ev.step);
        return true;
    }
    // Cases that break go on to the common advance below. Cases that return have either advanced
    // already or take no time, often because their step byte holds something else, such as a
    // repeat count or text.
    switch (c) {
    case 0x98:
        channelExclusive(ev);
        advance(&queue_, ev.step);
        return true;
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC8: case 0xC9:
    case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF: case 0xDC:
        if (file_.sixByte)
            ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP %s is not unsupported: 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x (ch=%d)",
                       rcp_command_name(c), ev.raw[1], ev.raw[2], ev.raw[3], ev.raw[4], ev.raw[5], channel_);
        else
            ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP %s is not unsupported: 0x%02x 0x%02x 0x%02x 0x%02x (ch=%d)",
                       rcp_command_name(c), ev.raw[0], ev.raw[1], ev.raw[2], ev.raw[3], channel_);
        break;
    case 0xD0:
        yamaha_.baseHigh = ev.a & 0x7F;
        yamaha_.baseMiddle = ev.b & 0x7F;
        yamaha_.baseSet = true;
        break;
    case 0xD2:
        yamaha_.device = ev.a & 0x7F;
        yamaha_.model = ev.b & 0x7F;
        yamaha_.deviceSet = true;
        break;
    case 0xD1:
        parameter(ev, yamaha_, 0x43, "Yam", true);
        break;
    case 0xD3:
        // Uses the same base and device as 0xD1, but does not warn when the track has not set
        // them.
        parameter(ev, yamaha_, 0x43, "Yam", false);
        break;
    case 0xDD:
        roland_.baseHigh = ev.a & 0x7F;
        roland_.baseMiddle = ev.b & 0x7F;
        roland_.baseSet = true;
        break;
    case 0xDF:
        roland_.device = ev.a & 0x7F;
        roland_.model = ev.b & 0x7F;
        roland_.deviceSet = true;
        break;
    case 0xDE:
        parameter(ev, roland_, 0x41, "Rol", true);
        break;
    case 0xE1:
        ctlMessage(MSG_WARNING, LV_VERBOSE, "BnkLPrg is not supported: 0x%02x 0x%02x", ev.a, ev.b);
        break;
    case 0xE2:
        if (channelOn()) {
            // The bank has to come before the program change at the same tick, since a bank
            // selection takes effect with the next program change.
            collect_controller(tick, channel_, 0, ev.b);
            collect(tick, ME_PROGRAM, channel_, ev.a & 0x7F, 0);
        }
        break;
    case 0xE5:
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Key scan 0x%02x 0x%02x is not supported", ev.a, ev.b);
        break;
    case 0xE6:
        // The channel is counted from 1 here but from 0 in the track header: 10 selects channel 9.
        // A value of 0 gives -1, for which channelOn() suppresses notes and channel events until
        // another channel is set.
        channel_ = ev.a - 1;
        if (ev.a == 0) ctlMessage(MSG_INFO, LV_VERBOSE, "MIDI channel off");
        if (channel_ > 31) ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP: Invalid channel: %d", channel_);
        break;
    case 0xE7:
        tempoChange(ev);
        break;
    case 0xEA:
        if (channelOn()) collect(tick, ME_CHANNEL_PRESSURE, channel_, ev.a & 0x7F, 0);
        break;
    case 0xEB:
        // The bytes as they are: a value above 127 is taken as 127, a
        // controller above 127 is none and is only reported.
        if (channelOn()) collect_controller(tick, channel_, ev.a, ev.b);
        break;
    case 0xEC:
        if (channelOn()) collect(tick, ME_PROGRAM, channel_, ev.a & 0x7F, 0);
        break;
    case 0xED:
        if (channelOn()) collect(tick, ME_KEYPRESSURE, channel_, ev.a & 0x7F, ev.b & 0x7F);
        break;
    case 0xEE:
        if (channelOn()) collect(tick, ME_PITCHWHEEL, channel_, ev.a & 0x7F, ev.b & 0x7F);
        break;
    case 0xF5:
        return true;
    case 0xF6:
        comment(ev);
        return true;
    case 0xF7:
        // Continuations are consumed by channelExclusive and comment, so one that arrives here
        // follows no command that could use it. Its bytes are dropped and no time passes.
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Something's wrong: 2nd Event is appeared");
        return true;
    case 0xF8:
        loopEnd(ev);
        return true;
    case 0xF9:
        loopStart(ev);
        return true;
    case 0xFC:
        sameMeasure(ev);
        return true;
    case 0xFD:
        // The end of a measure matters only inside a reference, where it sends the cursor back; in
        // normal play it does nothing and takes no time.
        if (sameMeasureReturn_ >= 0) returnFromReference();
        return true;
    case 0xFE:
        return false;
    default:
        if (file_.sixByte) {
            ctlMessage(MSG_WARNING, LV_VERBOSE,
                       "RCP Unknown Command: 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x (ch=%d)", ev.raw[0], ev.raw[1],
                       ev.raw[2], ev.raw[3], ev.raw[4], ev.raw[5], channel_);
        } else {
            ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP Unknown Command: 0x%02x 0x%02x 0x%02x 0x%02x (ch=%d)", ev.raw[0],
                       ev.raw[1], ev.raw[2], ev.raw[3], channel_);
            // Some sequencers end a track with this event instead of 0xFE.
            if (ev.raw[0] == 0xE9 && ev.raw[1] == 0xF0 && ev.raw[2] == 0xE0 && ev.raw[3] == 0x80) {
                ctlMessage(MSG_ERROR, LV_VERBOSE, "RCP e9 f0 e0 80 is end of track ??");
                return false;
            }
        }
        return true;
    }
    advance(&queue_, ev.step);
    return true;
}

size_t TrackReader::continuationBytes(const RcpEvent &ev, const uint8_t **bytes) const {
    if (file_.sixByte) {
        *bytes = ev.raw + 1;
        return 5;
    }
    *bytes = ev.raw + 2;
    return 2;
}

// Gathers the 0xF7 events that follow into one message, whose placeholders are then filled from
// this event's a and b. The caller advances afterwards, so the message is sent at the tick of the
// 0x98 event.
void TrackReader::channelExclusive(const RcpEvent &ev) {
    uint8_t message[kExclusiveBufferSize + 1];
    size_t length = 0;
    RcpEvent more;
    const size_t e = file_.layout->eventSize;
    while (tell() + e <= end_) {
        const size_t at = tell();
        if (!readEvent(&more)) break;
        if (more.command != 0xF7) {
            seek(at);  // read again as the next event
            break;
        }
        // Continuations beyond the limit are still read and dropped; stopping here would leave
        // them for act(), which reports each as misplaced.
        if (length > kMaxExclusiveBeforeContinuation) continue;
        const uint8_t *bytes;
        const size_t n = continuationBytes(more, &bytes);
        memcpy(message + length, bytes, n);
        length += n;
    }
    message[length++] = 0xF7;
    const int total = build_exclusive(message, length, channel_, ev.a, ev.b);
    sendExclusive(message, total, queue_.tick);
}

// Joins the text in this event with that of the 0xF7 events after it, then stores it as a text
// event or shows it as a message. Takes no time in the track.
void TrackReader::comment(const RcpEvent &ev) {
    char text[kMaxCommentBeforeContinuation + 8];
    size_t length = 0;
    if (file_.sixByte) {
        memcpy(text, ev.raw + 1, 5);
        length = 5;
    } else {
        text[0] = static_cast<char>(ev.a);
        text[1] = static_cast<char>(ev.b);
        length = 2;
    }
    RcpEvent more;
    const size_t e = file_.layout->eventSize;
    while (tell() + e <= end_) {
        const size_t at = tell();
        if (!readEvent(&more)) break;
        if (more.command != 0xF7) {
            seek(at);
            break;
        }
        if (length > kMaxCommentBeforeContinuation) continue;
        const uint8_t *bytes;
        const size_t n = continuationBytes(more, &bytes);
        memcpy(text + length, bytes, n);
        length += n;
    }
    text[length] = '\0';
    // This test has to stay after the loop above: the continuations must be consumed even when
    // nobody wants the text.
    if (!(ctl() && ctl()->verbosity > 0) && !playerSettings().traceTextMeta) return;
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    if (playerSettings().traceTextMeta) {
        SeqEvent stored;
        // add_event_text returns null when the table is full, and the comment is then dropped. It
        // sets the stamp to 0, so the tick is filled in afterwards.
        if (add_event_text(ME_TEXT, text, &stored, 1)) {
            stored.stamp = queue_.tick;
            collect_event(stored);
        }
        return;
    }
    char *converted = fieldText(reinterpret_cast<const uint8_t *>(text), n);
    ctlMessage(MSG_INFO, LV_VERBOSE, "Comment: %s", converted);
    free(converted);
}

// The checksum of Roland and Yamaha parameter messages: what makes the sum
// of address and data a multiple of 128.
uint8_t checksum(int sum) { return static_cast<uint8_t>((0x80 - (sum & 0x7F)) & 0x7F); }

void TrackReader::parameter(const RcpEvent &ev, ParameterTarget &target, uint8_t manufacturer, const char *family,
                            bool check) {
    if (check) {
        if (!target.baseSet) ctlMessage(MSG_WARNING, LV_VERBOSE, "%sPara used before initializing %sBase", family, family);
        if (!target.deviceSet) ctlMessage(MSG_WARNING, LV_VERBOSE, "%sPara used before initializing %sDev#", family, family);
        // Marking both as set limits the warnings to the first use; from then on the defaults in
        // ParameterTarget serve quietly.
        target.baseSet = target.deviceSet = true;
    }
    const uint8_t a = ev.a & 0x7F, b = ev.b & 0x7F;
    // The address is the two base bytes and a, with b as the data byte. Slot 8 waits for the
    // checksum.
    uint8_t message[10] = {manufacturer, target.device, target.model, 0x12, target.baseHigh, target.baseMiddle,
                           a, b, 0, 0xF7};
    // With base 0x10 0x16, a = 0x08 and b = 0x40 the sum is 110, so the checksum is 18. A sum that
    // is already a multiple of 128 gives 0.
    message[8] = checksum(target.baseHigh + target.baseMiddle + a + b);
    sendExclusive(message, 10, queue_.tick);
}

void TrackReader::tempoChange(const RcpEvent &ev) {
    if (ev.b != 0) ctlMessage(MSG_WARNING, LV_VERBOSE, "tempo graduation is not supported: (%d,%d)", ev.a, ev.b);
    // The value is a ratio in 64ths of the header tempo, not of the tempo in force. With a header
    // tempo of 120, a = 32 means 60 beats a minute, which is 1000000 microseconds a beat. Zero is
    // replaced by 64, the unchanged tempo, and so cannot reach the division.
    int a = ev.a;
    if (a == 0) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Invalid tempo change\n");
        a = 64;
    }
    // 60000000 / (header tempo x a / 64), in integers so that nothing rounds
    // before the one truncation.
    int64_t tempo = 60000000LL * 64 / (static_cast<int64_t>(file_.headerTempo) * a);
    if (tempo > kMaxTempo) tempo = kMaxTempo;
    // loopEnd measures with this value, so it has to follow the collected tempo.
    tempo_ = static_cast<int32_t>(tempo);
    collectTempo(queue_.tick, tempo_);
}

void TrackReader::loopStart(const RcpEvent &ev) {
    if (!file_.sixByte && ev.step == 0xFF) return;
    if (depth_ < kMaxLoopDepth) {
        // The cursor already stands behind the loop start, so a jump back lands on the first event
        // of the body and does not open the loop again. The count starts at 1 for the pass now
        // beginning.
        loops_[depth_] = {queue_.tick, tell(), 1};
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "Loop start at %d", queue_.tick);
    } else {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Too deeply nested %d (ch=%d, Ignored this loop)", depth_, channel_);
    }
    // Counted even when the loop was not stored; loopEnd takes such levels off again, and the
    // outer loops keep their own ends.
    ++depth_;
}

// Either jumps back for another pass or closes the innermost loop. With a repeat count of 3, the
// count goes from 1 to 2 and to 3 with a jump each time, and the third arrival falls through, so
// the body plays three times. An endless loop is played once.
void TrackReader::loopEnd(const RcpEvent &ev) {
    const int repeat = ev.step;
    const int endless = file_.sixByte ? 0xFFFF : 0xFF;
    if (depth_ == 0) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Misplaced loop end (ch=%d)", channel_);
        return;
    }
    if (depth_ > kMaxLoopDepth) {
        --depth_;
        return;
    }
    const int i = depth_ - 1;
    // The innermost entry is a return point, so the referenced measure has run into the end of a
    // loop it did not open. That ends the reference, not the loop around it.
    if (i == sameMeasureReturn_) {
        returnFromReference();
        return;
    }
    LoopEntry &loop = loops_[i];
    if (repeat != endless && loop.count < repeat) {
        // loop.tick is not moved by a jump, so this is the time of all passes so far, not of the
        // last one.
        const int64_t ticks = static_cast<int64_t>(queue_.tick) - loop.tick;
        // A body that took no time would repeat without end in time: once.
        if (ticks <= 0) {
            depth_ = i;
            return;
        }
        // Compares ticks x tempo / division with 600 seconds, multiplied out to avoid rounding. At
        // division 48 and tempo 500000 the limit is 57600 ticks; beyond it the loop closes early.
        // The product needs 64 bits.
        if (ticks * tempo_ <= static_cast<int64_t>(kMaxLoopSeconds) * 1000000 * file_.division) {
            ++loop.count;
            ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "Jump to %d (cnt=%d)", static_cast<int>(loop.position - top_),
                       loop.count);
            seek(loop.position);
            return;
        }
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Loop time exceeded (ch=%d)", channel_);
    }
    depth_ = i;
}

// Gives the target as a byte offset from the track's top, aligned to an event. It may be out of
// range, even negative, so the caller has to test it.
int32_t TrackReader::sameMeasureTarget(const RcpEvent &ev) const {
    if (!file_.sixByte) {
        // Events start at offset 44 and are 4 bytes long, so valid targets are multiples of 4; 50
        // becomes 48.
        const int32_t target = ev.a + 256 * ev.b;
        if (target % 4 == 0) return target;
        ctlMessage(MSG_WARNING, LV_DEBUG, "Jump %d is changed to %d", target, target & ~3);
        return target & ~3;
    }
    // The two 6-byte kinds count the target in different units.
    if (file_.kindCode == SONG_KIND_G36) return ev.gate * 6 - 242;
    // Here it counts bytes and is rounded down to an event start, 46 plus a multiple of 6: 50
    // becomes 46, while 52 stays.
    return ev.gate - (ev.gate + 2) % 6;
}

void TrackReader::returnFromReference() {
    // Needs an active reference, as the value is used as an index. Restoring the depth also drops
    // loops the measure opened and did not close. The tick is left alone, so the music goes on
    // after the replayed measure.
    depth_ = sameMeasureReturn_;
    seek(loops_[sameMeasureReturn_].position);
    sameMeasureReturn_ = -1;
}

// Moves the cursor to the measure referred to and remembers where to go on afterwards. When the
// target is itself a reference, the chain is followed here until it reaches a real event.
void TrackReader::sameMeasure(const RcpEvent &first) {
    if (depth_ >= kMaxLoopDepth) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Too deeply nested %d (ch=%d)", depth_, channel_);
        return;
    }
    // A reference met while a referenced measure plays marks that measure's end, so it returns
    // instead of nesting.
    if (sameMeasureReturn_ >= 0) {
        returnFromReference();
        return;
    }
    RcpEvent ev = first;
    for (int hop = 0;; ++hop) {
        const int32_t target = sameMeasureTarget(ev);
        // The comparison is signed, so a negative target is refused as well: a count of 40 in the
        // G36 kind gives -2.
        if (target < static_cast<int64_t>(dataStart_ - top_) || target >= static_cast<int64_t>(end_ - top_)) {
            ctlMessage(MSG_WARNING, LV_NOISY, "RCP Invalid same measure: %d (ch=%d)", target, channel_);
            return;
        }
        if (hop >= kMaxSameMeasureHops) {
            ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP: Too many chained same measures (ch=%d)", channel_);
            returnFromReference();
            return;
        }
        if (hop == 0) {
            // Saved for the first hop alone, so however long the chain, play resumes after the
            // reference that began it.
            loops_[depth_] = {queue_.tick, tell(), 0};
            sameMeasureReturn_ = depth_;
            ++depth_;
        }
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "Jump to %d", target);
        const size_t at = top_ + static_cast<size_t>(target);
        seek(at);
        // Looks at the first event of the target. Unless it is another reference, the cursor is
        // put back so that read() takes it as the next event.
        if (at + file_.layout->eventSize > end_ || !readEvent(&ev) || ev.command != 0xFC) {
            seek(at);
            return;
        }
    }
}

// The file's header: its kind, texts, tempo, time base and templates. Each
// part is taken only once the file is known to hold it.
bool readHeader(RcpFile *file, SongInfo *info, const char *fileName) {
    ByteReader in(file->data, file->size);
    // Peeking does not move the reader, so each longer peek again starts at the file's first byte
    // and the layout offsets can be used as they are.
    const uint8_t *d = in.peek(32);
    if (!d) return false;
    if (memcmp(d, kSignature4, 28) == 0) {
        file->sixByte = false;
        file->layout = &kLayout4;
        // Both kinds share a signature, so only the file name's ending tells them apart.
        file->kindCode = endsWithIgnoringCase(fileName, ".r36") ? SONG_KIND_R36 : SONG_KIND_RCP;
    } else if (memcmp(d, kSignature6, 31) == 0) {
        file->sixByte = true;
        file->layout = &kLayout6;
        file->kindCode = endsWithIgnoringCase(fileName, ".g18") ? SONG_KIND_G18 : SONG_KIND_G36;
    } else {
        return false;
    }
    const HeaderLayout &h = *file->layout;
    if (!(d = in.peek(32 + 64))) return false;
    if (info && !info->sequenceName) info->sequenceName = fieldText(d + 32, 64);
    if (info) info->format = 1;
    if (!(d = in.peek(h.memo + h.memoSize))) return false;
    char *memo = fieldText(d + h.memo, h.memoSize);
    ctlMessage(MSG_INFO, LV_VERBOSE, "Memo: %s", memo);
    free(memo);

    // Every field lies before the templates.
    if (!(d = in.peek(h.trackCount + 1)) || !(d = in.peek(h.templates))) return false;
    const int tempo = d[h.tempo];
    const int numerator = d[h.numerator], denominator = d[h.denominator];
    const int playBias = static_cast<int8_t>(d[h.playBias]);
    const int tracks = d[h.trackCount];
    ctlMessage(MSG_INFO, LV_DEBUG, "Tempo %d", tempo);
    ctlMessage(MSG_INFO, LV_DEBUG, "Time signature(n) %d", numerator);
    ctlMessage(MSG_INFO, LV_DEBUG, "Time signature(d) %d", denominator);
    ctlMessage(MSG_INFO, LV_DEBUG, "Key signature %d", d[h.keySignature]);
    ctlMessage(MSG_INFO, LV_DEBUG, "Play bias %d", playBias);
    ctlMessage(MSG_INFO, LV_DEBUG, "Number of tracks %d", tracks);
    // Out-of-range values are replaced, not clamped: a tempo of 5 becomes 120 and a bias of 40
    // becomes 0. This also keeps zero out of the later divisions by the tempo.
    file->headerTempo = tempo < 8 || tempo > 250 ? 120 : tempo;
    file->playBias = playBias < -36 || playBias > 36 ? 0 : playBias;
    file->trackCount = tracks == 18 || tracks == 36 ? tracks : 18;
    if (info) {
        info->timeSigNumerator = numerator;
        info->timeSigDenominator = denominator;
    }

    if (!(d = in.peek(h.templates + kTemplateCount * 2 * kTemplateSize))) return false;
    // Each record is 24 bytes of memo followed by the 24-byte message, hence the odd multiples:
    // template 2 starts 5 x 24 = 120 bytes in, at 1150 in the 4-byte format.
    for (int n = 0; n < kTemplateCount; ++n)
        memcpy(file->templates[n], d + h.templates + (2 * n + 1) * kTemplateSize, kTemplateSize);
    // The first template's first byte stands in as the song's manufacturer, unless the song
    // already has a specific one. Zero and values from 0x7E up do not count as specific.
    const uint8_t m = file->templates[0][0];
    if (info && m > 0 && m < 0x7E && (info->manufacturerId == 0 || info->manufacturerId >= 0x7E))
        info->manufacturerId = m;

    // Low byte first: 224 and 1 make a time base of 480.
    file->division = d[h.timeBaseLow] + 256 * d[h.timeBaseHigh];
    ctlMessage(MSG_INFO, LV_DEBUG, "divisions %d", file->division);
    if (file->division == 0) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "RCP: Invalid time base 0, %d is used", kDefaultTimeBase);
        file->division = kDefaultTimeBase;
    }
    if (info) {
        info->kindCode = file->kindCode;
        info->division = file->division;
        info->trackCount = static_cast<int16_t>(file->trackCount);
    }
    return true;
}

}  // namespace

// Expands the placeholders 0x80 to 0x84 in place and returns the length with the closing 0xF7. An
// input byte yields at most one output byte, so writing cannot overtake reading. With a = 1 and b
// = 0x7F, 41 10 42 12 83 40 80 81 84 F7 becomes 41 10 42 12 40 01 7F 40 F7, length 9.
int build_exclusive(uint8_t *buffer, size_t size, int channel, int a, int b) {
    int sum = 0;
    size_t out = 0;
    // The last byte is kept for the 0xF7, which is written even for an empty message, so the
    // buffer needs at least one byte.
    const size_t limit = size > 0 ? size - 1 : 0;
    for (size_t i = 0; i < limit && i < static_cast<size_t>(kExclusiveBufferSize) && buffer[i] != 0xF7; ++i) {
        const uint8_t c = buffer[i];
        uint8_t value;
        switch (c) {
        case 0x80: value = static_cast<uint8_t>(a); break;
        case 0x81: value = static_cast<uint8_t>(b); break;
        case 0x82: value = static_cast<uint8_t>(channel); break;
        case 0x83:
            // Starts the checksum afresh and puts out nothing, so that bytes before the address
            // stay out of the sum.
            sum = 0;
            continue;
        case 0x84:
            buffer[out++] = checksum(sum);
            continue;
        default: value = c; break;
        }
        buffer[out++] = value;
        sum += value;
    }
    buffer[out++] = 0xF7;
    return static_cast<int>(out);
}

const char *rcp_command_name(int code) {
    static const struct {
        int code;
        char name[20];  // fixed width: no pointers to relocate
    } kNames[] = {
        {0x90, "UserExclusive0"}, {0x91, "UserExclusive1"}, {0x92, "UserExclusive2"}, {0x93, "UserExclusive3"},
        {0x94, "UserExclusive4"}, {0x95, "UserExclusive5"}, {0x96, "UserExclusive6"}, {0x97, "UserExclusive7"},
        {0x98, "ChannelExclusive"}, {0xC0, "DX7 function"}, {0xC1, "DX parameter"}, {0xC2, "DX RERF"},
        {0xC3, "TX function"}, {0xC5, "FB-01 P parameter"}, {0xC6, "FB-01 S System"}, {0xC7, "TX81Z V VCED"},
        {0xC8, "TX81Z A ACED"}, {0xC9, "TX81Z P PCED"}, {0xCA, "TX81Z S System"}, {0xCB, "TX81Z E EFFECT"},
        {0xCC, "DX7-2 R REMOTE SW"}, {0xCD, "DX7-2 A ACED"}, {0xCE, "DX7-2 P PCED"}, {0xCF, "TX802 P PCED"},
        {0xD0, "YamahaBase"}, {0xD1, "YamahaPara"}, {0xD2, "YamahaDevice"}, {0xD3, "XGPara"},
        {0xDC, "MKS-7"}, {0xDD, "RolandBase"}, {0xDE, "RolandPara"}, {0xDF, "RolandDevice"},
        {0xE1, "BnkLPrg"}, {0xE2, "Bank&ProgCng"}, {0xE5, "KeyScan"}, {0xE6, "ChChange"},
        {0xE7, "TempoChange"}, {0xEA, "ChannelAfterTouch"}, {0xEB, "ControlChange"}, {0xEC, "ProgChange"},
        {0xED, "AfterTouch"}, {0xEE, "PitchBend"}, {0xF5, "KeyChange"}, {0xF6, "Comment"},
        {0xF7, "2ndEvent"}, {0xF8, "LoopEnd"}, {0xF9, "LoopStart"}, {0xFC, "SameMeasure"},
        {0xFD, "MeasureEnd"}, {0xFE, "EndOfTrack"},
    };
    if (code >= 0 && code < 0x80) return "NoteOn";
    // The loop variable has to be a reference: the returned pointer leads into the static table,
    // whereas a copy would be gone on return.
    for (const auto &n : kNames)
        if (n.code == code) return n.name;
    return "Unknown";
}

int read_recomposer(UrlStream *stream, const uint8_t *firstFour, const char *fileName) {
    if (!fileName) fileName = "";
    // The whole file in memory: loops and "same measure" references jump
    // back and forth within a track.
    ByteReader whole(stream);
    // The caller has already taken the first four bytes from the stream. They are put back in
    // front below, so that offsets count from the start of the file.
    const size_t rest = whole.remaining();
    const uint8_t *bytes = whole.take(rest);
    if (!bytes && rest > 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: not a Recomposer file (it cannot be read)", fileName);
        return 1;
    }
    uint8_t *data = static_cast<uint8_t *>(safe_large_malloc(rest + 4));
    memcpy(data, firstFour, 4);
    if (rest > 0) memcpy(data + 4, bytes, rest);
    RcpFile file;
    file.data = data;
    file.size = rest + 4;
    SongInfo *info = currentSongInfo();
    if (!readHeader(&file, info, fileName)) {
        // The signature is tested again merely to word the message: a known signature means that
        // the header was too short. The sizes are checked first because the file may be shorter
        // than either signature.
        const bool signed4 = file.size >= 28 && memcmp(data, kSignature4, 28) == 0;
        const bool signed6 = file.size >= 31 && memcmp(data, kSignature6, 31) == 0;
        ctlMessage(MSG_ERROR, LV_NORMAL, signed4 || signed6 ? "%s: not a Recomposer file (its header is cut short)"
                                                            : "%s: not a Recomposer file",
                   fileName);
        free(data);
        return 1;
    }
    // The header tempo holds from the start, whether or not the first track plays.
    const int32_t tempo = 60000000 / file.headerTempo;
    // 500000 is the standard MIDI default of 120 beats a minute, so that tempo needs no event.
    if (tempo != 500000) collectTempo(0, tempo);

    size_t top = file.layout->firstTrack;
    for (int t = 0; t < file.trackCount; ++t) {
        TrackReader track(file, t, top);
        size_t next = top;
        // A damaged track ends the reading, but events collected up to then are kept and the file
        // still counts as read.
        if (track.read(&next) != 0) break;
        top = next;
    }
    if (whole.capped())
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: only the first %lu bytes of the file were read", fileName,
                   static_cast<unsigned long>(ByteReader::kStreamCap));
    // Each TrackReader reads straight from this block, so it can be freed only after the last one
    // is done.
    free(data);
    return 0;
}
