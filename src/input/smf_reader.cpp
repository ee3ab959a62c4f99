// Reading Standard MIDI Files into the event collector.
#include "input/smf_reader.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "stream/file_search.h"
#include "common/message.h"
#include "core/settings.h"
#include "common/byte_reader.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "input/gs_effects.h"
#include "input/input_state.h"
#include "input/loop_points.h"
#include "input/song_info.h"
#include "input/sysex.h"
#include "textcode/text_code.h"

namespace {

// Texts reported on the message channel are cut to this many characters, label included.
constexpr size_t kMaxReportedText = 8191;

// Indexed by meta type. Types 8 to 15 also reach textMeta, which sends them to entry 0, so the
// table must keep a general label there. Each label must fit 16 bytes with its zero byte.
const char kMetaLabels[8][16] = {
    "Text event: ", "Text: ", "Copyright: ", "Track name: ", "Instrument: ", "Lyric: ", "Marker: ", "Cue point: ",
};

// The bytes are widened to unsigned before shifting, because a first byte of 0x80 or more shifted
// by 24 would not fit a signed int.
uint32_t be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
// The result is signed on purpose: read_smf tells SMPTE divisions from ordinary ones by the sign,
// and rejects formats below zero.
int16_t be16(const uint8_t *p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

// A chunk type is four printable ASCII characters.
bool isChunkType(const uint8_t *tag) {
    for (int i = 0; i < 4; i++)
        if (tag[i] < 0x20 || tag[i] > 0x7E) return false;
    return true;
}

// The data ended in the middle of something.
void reportEndOfData(const ByteReader &in) {
    InputState &S = inputState();
    // A positive systemError is a failed read and is reported with its system text. Otherwise the
    // data simply ran out before the event was complete.
    if (in.systemError() > 0)
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: read_midi_event: %s", S.smf.fileName, errorText(in.systemError()));
    else
        ctlMessage(MSG_ERROR, LV_NORMAL, "Warning: %s: Too shorten midi file.", S.smf.fileName);
}

void reportNotMidi(const ByteReader &in) {
    InputState &S = inputState();
    if (in.systemError() > 0)
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", S.smf.fileName, errorText(in.systemError()));
    else
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: Not a MIDI file!", S.smf.fileName);
}

// Format 2 has no first track here, since its tracks are separate sequences. Its track names,
// texts and markers are therefore only reported, unless another rule in textMeta turns them into
// events.
bool isFirstTrack() {
    InputState &S = inputState();
    return S.smf.format == 0 || (S.smf.format == 1 && eventCollector().trackNumber == 0);
}

// A text of a file: up to its first zero byte.
char *copyText(const uint8_t *bytes, size_t length) {
    // The length is measured before allocating, so the block holds just the kept part and its zero
    // byte. The caller owns the copy and frees it.
    size_t n = 0;
    while (n < length && bytes[n]) ++n;
    char *text = static_cast<char *>(safe_large_malloc(n + 1));
    memcpy(text, bytes, n);
    text[n] = '\0';
    return text;
}

// Reads a text meta event that is only reported (or kept as a title).
char *read_text_meta(ByteReader &in, int, int32_t length, const char *label, bool keep) {
    if (length < 1) {
        ctlMessage(MSG_TEXT, LV_VERBOSE, "%s", label);
        return nullptr;
    }
    // The whole declared length is taken even when only its start is converted. This leaves the
    // reader at the next delta time.
    const uint8_t *bytes = in.take(static_cast<size_t>(length));
    if (!bytes) return nullptr;
    // Only the part that can be reported is converted.
    size_t used = static_cast<size_t>(length) < kMaxReportedText ? static_cast<size_t>(length) : kMaxReportedText;
    char *text = copyText(bytes, used);
    // Allows six output bytes for each input byte plus the zero byte, so 100 bytes of text get a
    // buffer of 601.
    const size_t size = 6 * used + 1;
    char *converted = static_cast<char *>(safe_malloc(size));
    convertText(text, converted, size, nullptr, nullptr);
    free(text);
    const size_t labelLength = strlen(label);
    // The label counts towards the limit: "Text: " has 6 characters, which leaves 8185 for the
    // text itself.
    const size_t room = labelLength < kMaxReportedText ? kMaxReportedText - labelLength : 0;
    if (strlen(converted) > room) converted[room] = '\0';
    ctlMessage(MSG_TEXT, LV_VERBOSE, "%s%s", label, converted);
    // A kept text passes to the caller, who must free it or store it. Other paths return null, so
    // callers can hand the result straight to free.
    if (keep) return converted;
    free(converted);
    return nullptr;
}

// Karaoke files carry the "@KMIDI" marker in a text event of their second
// track and the lyrics in their third. Files made by MMA put the marker and the
// lyrics into the first track instead (kLyricsInFirstTrack): there the lyrics
// start at the first text that opens with a paragraph or line mark ('\\' or
// '/'); the '@' header lines before them stay texts.
constexpr bool kLyricsInFirstTrack = true;

bool startsWith(const uint8_t *bytes, int32_t length, const char *prefix) {
    const size_t n = strlen(prefix);
    return bytes && length >= static_cast<int32_t>(n) && memcmp(bytes, prefix, n) == 0;
}

// Runs on peeked bytes before textMeta decides what the text becomes. In a format 1 first track,
// "@KMIDI" sets firstTrackKaraoke to 1, a following "@T" line changes nothing, and a text such as
// "\Hello" sets it to 2 and karaokeState to 2. That same text is then already collected as a
// lyric, so the first line is not lost.
void noteKaraokeText(const uint8_t *bytes, int32_t length) {
    InputState &S = inputState();
    if (S.smf.format != 1 || !bytes) return;
    const int32_t track = eventCollector().trackNumber;
    if (startsWith(bytes, length, "@KMIDI")) {
        if (track == 1 && eventCollector().karaokeState == 0) eventCollector().karaokeState = 1;
        if (kLyricsInFirstTrack && track == 0 && eventCollector().karaokeState == 0) S.smf.firstTrackKaraoke = 1;
        return;
    }
    if (track == 0 && S.smf.firstTrackKaraoke == 1 && length > 0 && (bytes[0] == '\\' || bytes[0] == '/')) {
        S.smf.firstTrackKaraoke = 2;
        eventCollector().karaokeState = 2;
    }
}

// Text meta events that become events: lyrics, markers of the first track,
// and plain texts while they are shown, in a karaoke lyric track or as GS
// chorus texts. -1 when the text could not be read.
int textEvent(ByteReader &in, int type, int32_t length, int32_t tick) {
    InputState &S = inputState();
    const uint8_t *bytes = in.take(static_cast<size_t>(length));
    if (!bytes) {
        reportEndOfData(in);
        return -1;
    }
    char *text = copyText(bytes, static_cast<size_t>(length));
    if (type == 6) {
        size_t n = strlen(text);
        // Markers are stored in parentheses: "Verse" needs 5 characters plus two parentheses and
        // the zero byte, hence n + 3.
        char *marker = static_cast<char *>(safe_large_malloc(n + 3));
        marker[0] = '(';
        memcpy(marker + 1, text, n);
        marker[n + 1] = ')';
        marker[n + 2] = '\0';
        free(text);
        text = marker;
    }
    SeqEvent ev;
    // The stored entry keeps the event code in its first byte and the text from entry + 1 on.
    // ME_TEXT is only provisional: the final code is chosen below and written to both entry[0] and
    // ev.code, which must agree. A null entry drops the text but lets the track go on.
    char *entry = add_event_text(ME_TEXT, text, &ev, 1);
    free(text);
    if (!entry) return 0;
    if (type == 6) {
        // normalize_blanks rewrites its argument, so the test runs on a copy and the stored marker
        // keeps its own spacing.
        char *plain = safe_strdup(entry + 1);
        const bool empty = strcmp(normalize_blanks(plain), "()") == 0;
        free(plain);
        if (empty) return 0;
    }
    int code;
    if (type == 1) {
        if (eventCollector().karaokeState == 2) {
            code = ME_KARAOKE_LYRIC;
            // For "@TMy Song", the entry holds the code, then "@T", so the title starts at entry +
            // 3. Several "@T" lines are joined with blanks. karaokeTitlePresent was fixed when
            // read_smf began, so a title known before the file was read is left alone, while one
            // gathered from this file keeps growing.
            if (!S.smf.karaokeTitlePresent && strncmp(entry + 1, "@T", 2) == 0 && currentSongInfo())
                currentSongInfo()->karaokeTitle = join_text(currentSongInfo()->karaokeTitle, entry + 3);
        } else if (chorus_params()->chorusTextState == 1) {
            code = ME_CHORUS_TEXT;
        } else {
            code = ME_TEXT;
        }
    } else if (type == 5) {
        code = ME_LYRIC;
    } else {
        code = ME_MARKER;
    }
    entry[0] = static_cast<char>(code);
    ev.code = static_cast<uint8_t>(code);
    ev.stamp = tick;
    collect_event(ev);
    return 0;
}

int textMeta(ByteReader &in, int type, int32_t length, int32_t tick) {
    const bool first = isFirstTrack();
    // peek leaves the bytes in the reader, so the branch chosen below still has to consume them.
    // The karaoke check must come before becomesEvent is computed, as it can change karaokeState
    // for this very text.
    if (type == 1) noteKaraokeText(in.peek(static_cast<size_t>(length)), length);
    // Loop markers count in every track, though only the first track's markers become events.
    if (type == 6) note_loop_marker(tick, in.peek(static_cast<size_t>(length)), length);
    const bool becomesEvent =
        type == 5 ||
        (type == 1 && (playerSettings().traceTextMeta || eventCollector().karaokeState == 2 ||
                       chorus_params()->chorusTextState == 1)) ||
        (type == 6 && first);
    // Texts that become events return here and never reach the song info code below. With
    // traceTextMeta on, for example, firstText is not filled from this file.
    if (becomesEvent) return textEvent(in, type, length, tick);

    SongInfo *info = currentSongInfo();
    if (type == 3 && first) {
        if (info && !info->sequenceName) {
            char *name = read_text_meta(in, type, length, "Sequence: ", true);
            // An empty or unreadable first name still fills sequenceName, so later names in the
            // first track are only reported. firstText below behaves differently: it stays null
            // after an empty text, and the next text gets its chance.
            info->sequenceName = name ? normalize_blanks(name) : safe_strdup("");
        } else {
            free(read_text_meta(in, type, length, "Sequence: ", false));
        }
        return 0;
    }
    if (type == 1 && first && info && !info->firstText) {
        char *text = read_text_meta(in, type, length, "Text: ", true);
        if (text) info->firstText = normalize_blanks(text);
        return 0;
    }
    free(read_text_meta(in, type, length, kMetaLabels[type <= 7 ? type : 0], false));
    return 0;
}

// The time signature; the denominator is a power of two up to 2^7.
int timeSignature(ByteReader &in, int32_t length, int32_t tick) {
    // 2^7 is 128, the largest power of two that fits the event's 8-bit data field; 2^8 would be
    // stored as 0.
    constexpr int kMaxDenominatorPower = 7;
    if (length != 4) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Invalid time signature");
        in.skip(static_cast<size_t>(length));
        return 0;
    }
    uint8_t b[4];
    if (!in.read(b, 4)) {
        reportEndOfData(in);
        return -1;
    }
    // The four bytes are already consumed, so a rejected signature only loses its events and
    // reading continues at the next delta time.
    if (b[0] == 0 || b[1] > kMaxDenominatorPower) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Invalid time signature");
        return 0;
    }
    const int n = b[0], denominator = 1 << b[1], c = b[2], q = b[3];
    // One signature needs two events, told apart by the channel field: 0 carries the fraction, 1
    // the clocks and 32nds. The bytes 6, 3, 36, 8 give 6/8 as data 6 and 8 in the first event,
    // then 36 and 8 in the second.
    SeqEvent ev = {tick, ME_TIMESIG, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(denominator)};
    collect_event(ev);
    ev = SeqEvent{tick, ME_TIMESIG, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(q)};
    collect_event(ev);
    ctlMessage(MSG_INFO, LV_NOISY, "Time signature: %d/%d %d clock %d q.n.", n, denominator, c, q);
    SongInfo *info = currentSongInfo();
    // A numerator of -1 means none has been recorded yet, so the song info keeps the first valid
    // signature while later ones only become events.
    if (info && info->timeSigNumerator == -1) {
        info->timeSigNumerator = n;
        info->timeSigDenominator = denominator;
        info->timeSigClocks = c;
        info->timeSig32nds = q;
    }
    return 0;
}

// One meta event; 1 at the end of the track, -1 on a read error, 0 otherwise.
int metaEvent(ByteReader &in, int type, int32_t length, int32_t tick, uint64_t endPosition) {
    const size_t len = static_cast<size_t>(length);
    switch (type) {
    case 0x00:
        if (length == 2) {
            uint8_t b[2];
            if (!in.read(b, 2)) {
                reportEndOfData(in);
                return -1;
            }
            ctlMessage(MSG_INFO, LV_DEBUG, "(Sequence Number %02x %02x)", b[0], b[1]);
        } else {
            ctlMessage(MSG_INFO, LV_DEBUG, "(Sequence Number len=%d)", length);
            in.skip(len);
        }
        return 0;
    case 0x20:
        if (length == 1) {
            int v = in.byte();
            if (v < 0) {
                reportEndOfData(in);
                return -1;
            }
            ctlMessage(MSG_INFO, LV_DEBUG, "(MIDI channel prefix %d)", v);
        } else {
            in.skip(len);
        }
        return 0;
    case 0x21:
        if (length == 1) {
            int v = in.byte();
            if (v < 0) {
                reportEndOfData(in);
                return -1;
            }
            // Only the low four bits count. The port is folded into the channel at the next status
            // byte, so data bytes under running status stay on the old port until then.
            eventCollector().port = v & 0x0F;
            ctlMessage(MSG_INFO, LV_DEBUG, "(MIDI port number %d)", eventCollector().port);
        } else {
            in.skip(len);
        }
        return 0;
    case 0x2F:
        // Moves to the end the chunk header declared, so that the next track header is read from
        // the right place even when bytes follow the end-of-track event. If reading has already
        // passed that point, nothing is skipped.
        if (in.consumed() < endPosition) in.skip(static_cast<size_t>(endPosition - in.consumed()));
        return 1;
    case 0x51: {
        // Three bytes whatever length the event claims.
        uint8_t t[3];
        if (!in.read(t, 3)) {
            reportEndOfData(in);
            return -1;
        }
        // The 24-bit tempo is spread over three byte fields, with the low byte in the channel.
        // 500000 microseconds per quarter note is 07 A1 20 in the file and becomes channel 0x20,
        // data1 0x07, data2 0xA1.
        SeqEvent ev = {tick, ME_TEMPO, t[2], t[0], t[1]};
        collect_event(ev);
        return 0;
    }
    case 0x54:
        ctlMessage(MSG_INFO, LV_DEBUG, "(SMPTE Offset meta event)");
        in.skip(len);
        return 0;
    case 0x58:
        return timeSignature(in, length, tick);
    case 0x59:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Key Signature meta event)");
        in.skip(len);
        return 0;
    case 0x7F:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Sequencer-Specific meta event, length %ld)", static_cast<long>(length));
        in.skip(len);
        return 0;
    default:
        if (type >= 0x01 && type <= 0x0F) return textMeta(in, type, length, tick);
        ctlMessage(MSG_INFO, LV_DEBUG, "(Meta event type 0x%02x, length %ld)", type, static_cast<long>(length));
        in.skip(len);
        return 0;
    }
}

// System common and real-time messages inside a track carry nothing we keep.
void systemMessage(ByteReader &in, int nibble) {
    // The nibble is the low half of an 0xFn status. 0xF0, 0xF7 and 0xFF are handled earlier by
    // read_track_chunk. Messages with data bytes must skip them here, or they would be read as the
    // next delta time.
    switch (nibble) {
    case 0x2:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Sys Com Song Position Pntr)");
        in.skip(2);
        break;
    case 0x3:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Sys Com Song Select(Song #))");
        in.skip(1);
        break;
    case 0x6:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Sys Com tune request)");
        break;
    case 0x8:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Sys real time timing clock)");
        break;
    case 0xA:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Sys real time start)");
        break;
    case 0xB:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Sys real time continue)");
        break;
    case 0xC:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Sys real time stop)");
        break;
    case 0xE:
        ctlMessage(MSG_INFO, LV_DEBUG, "(Sys real time active sensing)");
        break;
    default:
        ctlMessage(MSG_ERROR, LV_NORMAL, "*** Can't happen: status 0x%02X channel 0x%02X", 7, nibble);
        break;
    }
}

}  // namespace

// Works in place, as the output never gets ahead of the input. Tabs and line ends count as blanks,
// runs shrink to one, and both ends are trimmed: "  a\t\n b " becomes "a b".
char *normalize_blanks(char *text) {
    if (!text) return text;
    char *out = text;
    bool blank = true;  // drops leading blanks
    for (const char *p = text; *p; ++p) {
        char c = *p;
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        if (c == ' ') {
            if (blank) continue;
            blank = true;
        } else {
            blank = false;
        }
        *out++ = c;
    }
    // Runs were already reduced to one blank, so at most one can be left at the end.
    if (out > text && out[-1] == ' ') --out;
    *out = '\0';
    return text;
}

// Takes over `old` and returns the string to keep in its place: `old` itself, or a new one after
// freeing it. The caller must store the result and not use its former pointer. "My" and "Song"
// give "My Song", 2 + 4 characters plus a blank and the zero byte.
char *join_text(char *old, const char *addition) {
    if (!addition) return old;
    if (!old) return safe_strdup(addition);
    if (!*addition) return old;
    const size_t a = strlen(old), b = strlen(addition);
    char *joined = static_cast<char *>(safe_large_malloc(a + b + 2));
    memcpy(joined, old, a);
    joined[a] = ' ';
    memcpy(joined + a + 1, addition, b + 1);
    free(old);
    return joined;
}

// Each byte adds seven bits, high bits first, and a clear top bit ends the number: 0x81 0x48 gives
// (1 << 7) | 0x48 = 200. Four bytes hold at most 28 bits, so a valid value is never negative and
// callers can treat any negative result as failure.
int32_t read_varlen(ByteReader &in) {
    InputState &S = inputState();
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = in.byte();
        if (c < 0) {
            reportEndOfData(in);
            return -1;
        }
        value = (value << 7) | (c & 0x7F);
        if (!(c & 0x80)) return value;
    }
    ctlMessage(MSG_ERROR, LV_NORMAL, "%s: Illigal Variable-length quantity format.", S.smf.fileName);
    return -2;
}

// Returns 0 once the end-of-track event is met; any other result makes read_smf stop reading
// tracks. Events collected before a failure are not taken back here.
int read_track_chunk(ByteReader &in, int32_t trackNumber, int32_t fromStart) {
    InputState &S = inputState();
    int64_t tick = begin_track(trackNumber, fromStart);
    // Lyrics found in the first track end with it.
    if (S.smf.firstTrackKaraoke == 2 && trackNumber >= 1) eventCollector().karaokeState = 3;
    uint8_t header[8];
    for (;;) {
        if (!in.read(header, 8)) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: Can't read track header.", S.smf.fileName);
            return -1;
        }
        if (memcmp(header, "MTrk", 4) == 0) break;
        // The SMF format lets other chunk types stand before and between the
        // tracks and tells readers to pass over them; they are no tracks.
        // Bytes that are no chunk type at all are damage.
        if (!isChunkType(header)) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: Corrupt MIDI file.", S.smf.fileName);
            return -2;
        }
        const uint32_t length = be32(header + 4);
        ctlMessage(MSG_INFO, LV_DEBUG, "(Skipping chunk %.4s, length %lu)", reinterpret_cast<const char *>(header),
                   static_cast<unsigned long>(length));
        in.skip(length);
    }
    // Only the end-of-track event uses this position. The loop below does not stop at it, so a
    // track whose declared length is too short is still read up to its end-of-track event. The sum
    // is 64 bits wide because the length alone can fill 32.
    const uint64_t endPosition = in.consumed() + be32(header + 4);

    int runningKind = 0;  // note off on channel 0
    int runningChannel = 0;
    for (;;) {
        // Checked before each event, so a collector that has run over its limit ends the track
        // instead of being fed the rest of the file.
        if (eventCollector().overflowed) return -1;
        const int32_t delta = read_varlen(in);
        if (delta < 0) return -1;
        tick += delta;
        // The tick is kept in 64 bits so that a sum past the 32-bit range can be seen here, before
        // it is narrowed for the event stamp.
        if (tick > INT32_MAX) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: MIDI track too long: tick count out of range.", S.smf.fileName);
            return -1;
        }
        const int32_t now = static_cast<int32_t>(tick);
        const int status = in.byte();
        if (status < 0) {
            reportEndOfData(in);
            return -1;
        }

        // Exclusive and meta events leave runningKind and runningChannel alone, so a data byte
        // after them continues the channel message that came before.
        if (status == 0xF0 || status == 0xF7) {
            const int32_t length = read_varlen(in);
            if (length < 0) return -1;
            const int r = read_sysex(now, status, length, in);
            if (r != 0) return r;
            continue;
        }
        if (status == 0xFF) {
            const int type = in.byte();
            if (type < 0) {
                reportEndOfData(in);
                return -1;
            }
            const int32_t length = read_varlen(in);
            if (length < 0) return -1;
            const int r = metaEvent(in, type, length, now, endPosition);
            if (r < 0) return -1;
            if (r > 0) return 0;
            continue;
        }

        int first;
        if (status & 0x80) {
            // The port forms the upper four bits of the channel: status 0x93 on port 1 gives
            // channel 19.
            runningChannel = (status & 0x0F) | (eventCollector().port << 4);
            // Drops the top bit and the channel, so 0x8n becomes 0, 0x9n becomes 1, 0xEn becomes 6
            // and 0xFn becomes 7.
            runningKind = (status >> 4) & 7;
            first = 0;
            if (runningKind != 7) {
                first = in.byte();
                if (first < 0) {
                    reportEndOfData(in);
                    return -1;
                }
                first &= 0x7F;
            }
        } else {
            // With no top bit set, the byte read as a status is itself the first data byte, and
            // the last kind and channel still apply.
            first = status & 0x7F;
        }

        const uint8_t chan = static_cast<uint8_t>(runningChannel);
        const uint8_t a = static_cast<uint8_t>(first);
        int second = 0;
        // Programs (4) and channel pressure (5) have a single data byte, and system messages (7)
        // read their own. Taking a second byte for those would swallow the next delta time.
        if (runningKind == 0 || runningKind == 1 || runningKind == 2 || runningKind == 3 || runningKind == 6) {
            second = in.byte();
            if (second < 0) {
                reportEndOfData(in);
                return -1;
            }
        }
        const uint8_t b = static_cast<uint8_t>(second & 0x7F);
        SeqEvent ev = {now, ME_NONE, chan, a, 0};
        switch (runningKind) {
        case 0:
            ev.code = ME_NOTEOFF;
            ev.data2 = b;
            break;
        case 1:
            // A note on with velocity 0 is a note off by MIDI convention, which lets files use
            // running status for both.
            ev.code = b == 0 ? ME_NOTEOFF : ME_NOTEON;
            ev.data2 = b;
            break;
        case 2:
            ev.code = ME_KEYPRESSURE;
            ev.data2 = b;
            break;
        case 3:
            // The controller value goes to the table unmasked; it limits it to 127.
            collect_controller(now, chan, a, second);
            // Controllers are collected by the call above, so the unfinished ME_NONE event must
            // not reach collect_event. System messages below leave the same way.
            continue;
        case 4:
            ev.code = ME_PROGRAM;
            break;
        case 5:
            ev.code = ME_CHANNEL_PRESSURE;
            break;
        case 6:
            ev.code = ME_PITCHWHEEL;
            ev.data2 = b;
            break;
        default:
            systemMessage(in, runningChannel & 0x0F);
            continue;
        }
        collect_event(ev);
    }
}

// Returns 1 only when the header is unusable. A track that fails later has been reported, but the
// result is still 0, so what was collected before the damage can be used. The song info may be
// null throughout.
int read_smf(ByteReader &in, const char *fileName) {
    InputState &S = inputState();
    S.smf.fileName = fileName ? fileName : "";
    SongInfo *info = currentSongInfo();
    if (info && info->kindCode == SONG_KIND_UNKNOWN) info->kindCode = SONG_KIND_SMF;
    S.smf.karaokeTitlePresent = info && info->karaokeTitle;
    S.smf.firstTrackKaraoke = 0;

    // These ten bytes are the header length, format, track count and division. The four-byte chunk
    // type before them must already have been taken from the reader.
    uint8_t header[10];
    if (!in.read(header, 10)) {
        reportNotMidi(in);
        return 1;
    }
    const uint32_t headerLength = be32(header);
    const int32_t format = be16(header + 4);
    const int32_t tracks = be16(header + 6);
    const int16_t rawDivision = be16(header + 8);
    // A negative division is SMPTE time: frames per second times ticks per frame.
    int32_t division = rawDivision;
    // The high byte is the negated frame rate and the low byte the ticks per frame. 0xE728 splits
    // into -25 and 40, which gives 25 * 40 = 1000 ticks per second.
    if (rawDivision < 0) division = -static_cast<int8_t>(rawDivision >> 8) * (rawDivision & 0xFF);

    if (headerLength > 6) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: MIDI file header size %lu bytes", S.smf.fileName,
                   static_cast<unsigned long>(headerLength));
        // A header may be longer than the six bytes known here. The rest must be passed over, or
        // the search for the first track would start inside it.
        in.skip(headerLength - 6);
    }
    if (format < 0 || format > 2) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: Unknown MIDI file format %d", S.smf.fileName, format);
        return 1;
    }
    // Besides a plain zero, this catches SMPTE divisions with zero ticks per frame, whose product
    // is 0.
    if (division <= 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: Invalid MIDI file division %d", S.smf.fileName, division);
        return 1;
    }
    ctlMessage(MSG_INFO, LV_VERBOSE, "Format: %d  Tracks: %d  Divisions: %d", format, tracks, division);
    S.smf.format = format;
    if (info) {
        info->format = static_cast<int16_t>(format);
        info->trackCount = static_cast<int16_t>(tracks);
        info->division = division;
        const long start = in.startPosition();
        const uint64_t at = in.consumed() + static_cast<uint64_t>(start);
        // The field has 16 bits, so an offset that is unknown or above 32767 is recorded as -1.
        info->firstTrackOffset = start >= 0 && at <= INT16_MAX ? static_cast<int16_t>(at) : -1;
    }

    if (format == 0) {
        read_track_chunk(in, 0, 1);
    } else {
        // Format 1 tracks sound together and each starts from the beginning. For format 2 the flag
        // is 0, leaving begin_track to place each sequence. The first failing track ends the loop,
        // because the position of the next header is then no longer known.
        for (int32_t t = 0; t < tracks; ++t)
            if (read_track_chunk(in, t, format == 1) != 0) break;
    }
    if (in.capped())
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: only the first %lu bytes of the file were read", S.smf.fileName,
                   static_cast<unsigned long>(ByteReader::kStreamCap));
    return 0;
}
