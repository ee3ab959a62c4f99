// The host control interface ('D'): posted host commands become player
// commands, control events become host messages, and the message channel's
// texts go to the host's log callback (when one is set).
#include "host/host_interface.h"

#include <cstdio>
#include <cstring>

#include "core/control.h"
#include "host/host_run_state.h"
#include "host/host_state.h"
#include "host/playlist.h"
#include "host/startup.h"
#include "input/event_text.h"
#include "kestrune.h"
#include "output/output.h"

// The internal codes are the public ones: a host posts and hears the same numbers.
static_assert(CMD_NONE == KESTRUNE_CMD_NONE, "CMD_NONE");
static_assert(CMD_QUIT == KESTRUNE_CMD_QUIT, "CMD_QUIT");
static_assert(CMD_NEXT == KESTRUNE_CMD_NEXT, "CMD_NEXT");
static_assert(CMD_PREVIOUS == KESTRUNE_CMD_PREVIOUS, "CMD_PREVIOUS");
static_assert(CMD_SEEK_AHEAD == KESTRUNE_CMD_SEEK_AHEAD, "CMD_SEEK_AHEAD");
static_assert(CMD_SEEK_BACK == KESTRUNE_CMD_SEEK_BACK, "CMD_SEEK_BACK");
static_assert(CMD_SEEK_TO == KESTRUNE_CMD_SEEK_TO, "CMD_SEEK_TO");
static_assert(CMD_PAUSE_TOGGLE == KESTRUNE_CMD_PAUSE_TOGGLE, "CMD_PAUSE_TOGGLE");
static_assert(CMD_RESTART == KESTRUNE_CMD_RESTART, "CMD_RESTART");
static_assert(CMD_PREVIOUS_FILE == KESTRUNE_CMD_PREVIOUS_FILE, "CMD_PREVIOUS_FILE");
static_assert(CMD_VOLUME_DELTA == KESTRUNE_CMD_VOLUME_DELTA, "CMD_VOLUME_DELTA");
static_assert(CMD_SKIP_FILE == KESTRUNE_CMD_SKIP_FILE, "CMD_SKIP_FILE");
static_assert(CMD_SONG_END == KESTRUNE_CMD_SONG_END, "CMD_SONG_END");
static_assert(CMD_KEY_RAISE == KESTRUNE_CMD_KEY_RAISE, "CMD_KEY_RAISE");
static_assert(CMD_KEY_LOWER == KESTRUNE_CMD_KEY_LOWER, "CMD_KEY_LOWER");
static_assert(CMD_TEMPO_FASTER == KESTRUNE_CMD_TEMPO_FASTER, "CMD_TEMPO_FASTER");
static_assert(CMD_TEMPO_SLOWER == KESTRUNE_CMD_TEMPO_SLOWER, "CMD_TEMPO_SLOWER");
static_assert(CMD_VOICES_ADD == KESTRUNE_CMD_VOICES_ADD, "CMD_VOICES_ADD");
static_assert(CMD_VOICES_REMOVE == KESTRUNE_CMD_VOICES_REMOVE, "CMD_VOICES_REMOVE");
static_assert(CMD_DRUM_TOGGLE == KESTRUNE_CMD_DRUM_TOGGLE, "CMD_DRUM_TOGGLE");
static_assert(CMD_RELOAD == KESTRUNE_CMD_RELOAD, "CMD_RELOAD");
static_assert(CMD_RATE_CHANGE_AT_LOAD == KESTRUNE_CMD_RATE_CHANGE_AT_LOAD, "CMD_RATE_CHANGE_AT_LOAD");
static_assert(CMD_RESYNC == KESTRUNE_CMD_RESYNC, "CMD_RESYNC");
static_assert(CMD_RATE_CHANGE == KESTRUNE_CMD_RATE_CHANGE, "CMD_RATE_CHANGE");
static_assert(CMD_OUTPUT_SWITCH == KESTRUNE_CMD_OUTPUT_SWITCH, "CMD_OUTPUT_SWITCH");
static_assert(CMD_STOP_FILE == KESTRUNE_CMD_STOP_FILE, "CMD_STOP_FILE");
// sendHost passes these numbers to the host's callback as they are, with no translation table, so
// a value changed on one side alone has to stop the build here.
static_assert(HOST_MSG_FILE_NAME == KESTRUNE_MSG_FILE_NAME, "HOST_MSG_FILE_NAME");
static_assert(HOST_MSG_LOAD_RESULT == KESTRUNE_MSG_LOAD_RESULT, "HOST_MSG_LOAD_RESULT");
static_assert(HOST_MSG_TOTAL_TIME == KESTRUNE_MSG_TOTAL_TIME, "HOST_MSG_TOTAL_TIME");
static_assert(HOST_MSG_PLAY_END == KESTRUNE_MSG_PLAY_END, "HOST_MSG_PLAY_END");
static_assert(HOST_MSG_TEMPO == KESTRUNE_MSG_TEMPO, "HOST_MSG_TEMPO");
static_assert(HOST_MSG_BEAT == KESTRUNE_MSG_BEAT, "HOST_MSG_BEAT");
static_assert(HOST_MSG_CURRENT_TIME == KESTRUNE_MSG_CURRENT_TIME, "HOST_MSG_CURRENT_TIME");
static_assert(HOST_MSG_VOICES == KESTRUNE_MSG_VOICES, "HOST_MSG_VOICES");
static_assert(HOST_MSG_NOTE == KESTRUNE_MSG_NOTE, "HOST_MSG_NOTE");
static_assert(HOST_MSG_AMPLIFICATION == KESTRUNE_MSG_AMPLIFICATION, "HOST_MSG_AMPLIFICATION");
static_assert(HOST_MSG_PROGRAM == KESTRUNE_MSG_PROGRAM, "HOST_MSG_PROGRAM");
static_assert(HOST_MSG_VOLUME == KESTRUNE_MSG_VOLUME, "HOST_MSG_VOLUME");
static_assert(HOST_MSG_EXPRESSION == KESTRUNE_MSG_EXPRESSION, "HOST_MSG_EXPRESSION");
static_assert(HOST_MSG_PAN == KESTRUNE_MSG_PAN, "HOST_MSG_PAN");
static_assert(HOST_MSG_SUSTAIN == KESTRUNE_MSG_SUSTAIN, "HOST_MSG_SUSTAIN");
static_assert(HOST_MSG_PITCH_BEND == KESTRUNE_MSG_PITCH_BEND, "HOST_MSG_PITCH_BEND");
static_assert(HOST_MSG_MODULATION == KESTRUNE_MSG_MODULATION, "HOST_MSG_MODULATION");
static_assert(HOST_MSG_CHORUS == KESTRUNE_MSG_CHORUS, "HOST_MSG_CHORUS");
static_assert(HOST_MSG_REVERB == KESTRUNE_MSG_REVERB, "HOST_MSG_REVERB");
static_assert(HOST_MSG_LYRIC == KESTRUNE_MSG_LYRIC, "HOST_MSG_LYRIC");
static_assert(HOST_MSG_REFRESH == KESTRUNE_MSG_REFRESH, "HOST_MSG_REFRESH");
static_assert(HOST_MSG_RESET == KESTRUNE_MSG_RESET, "HOST_MSG_RESET");
static_assert(HOST_MSG_RESERVED_22 == KESTRUNE_MSG_RESERVED_22, "HOST_MSG_RESERVED_22");
static_assert(HOST_MSG_PAUSE == KESTRUNE_MSG_PAUSE, "HOST_MSG_PAUSE");
static_assert(HOST_MSG_LCD == KESTRUNE_MSG_LCD, "HOST_MSG_LCD");
static_assert(HOST_MSG_VOICE_LIMIT == KESTRUNE_MSG_VOICE_LIMIT, "HOST_MSG_VOICE_LIMIT");
static_assert(HOST_MSG_DRUM_PART == KESTRUNE_MSG_DRUM_PART, "HOST_MSG_DRUM_PART");
static_assert(HOST_MSG_COUNT == KESTRUNE_MSG_COUNT, "HOST_MSG_COUNT");
static_assert(MSG_INFO == KESTRUNE_LOG_INFO, "MSG_INFO");
static_assert(MSG_WARNING == KESTRUNE_LOG_WARNING, "MSG_WARNING");
static_assert(MSG_ERROR == KESTRUNE_LOG_ERROR, "MSG_ERROR");
static_assert(MSG_FATAL == KESTRUNE_LOG_FATAL, "MSG_FATAL");
static_assert(MSG_TEXT == KESTRUNE_LOG_TEXT, "MSG_TEXT");
static_assert(LV_NORMAL == KESTRUNE_LEVEL_NORMAL, "LV_NORMAL");
static_assert(LV_VERBOSE == KESTRUNE_LEVEL_VERBOSE, "LV_VERBOSE");
static_assert(LV_NOISY == KESTRUNE_LEVEL_NOISY, "LV_NOISY");
static_assert(LV_DEBUG == KESTRUNE_LEVEL_DEBUG, "LV_DEBUG");
static_assert(LV_DEBUG_SILLY == KESTRUNE_LEVEL_DEBUG_SILLY, "LV_DEBUG_SILLY");


namespace {

// Compared in hostEvent with the first byte of a lyric event's text, which tells the kind of text.
constexpr int kMeKaraokeLyric = 57;  // ME_KARAOKE_LYRIC
// fmt gets only a pointer and takes this as the buffer's size, so a buffer handed to it must hold
// at least this many bytes.
constexpr size_t kHostTextSize = 256;


int32_t hostOpen(int32_t, int32_t) {
    ctl()->opened = 1;
    return 0;
}

void hostClose() {
    fflush(stdout);
    fflush(stderr);
    ctl()->opened = 0;
}

// Declared ahead because the hostInterface table needs its address before the definition at the
// end of the namespace.
int32_t hostPassPlayingList(int32_t count, char **files);

// Takes a command and its value from the mailbox and returns the command code. *value is written
// only for the commands listed in the switch; for the others it keeps what the caller had in it,
// so the caller must look at the code before using it.
int32_t hostRead(int32_t *value) {
    int32_t v = 0;
    int32_t cmd = host::takeMailbox(&v);
    switch (cmd) {
    // The sign is kept and only the unit changes: at an output rate of 44100, a posted 10 becomes
    // 441000.
    case CMD_SEEK_AHEAD:
    case CMD_SEEK_BACK:
    case CMD_SEEK_TO:
        // The host gives seconds; the engine counts samples.
        *value = static_cast<int32_t>(static_cast<int64_t>(v) * outputRate());
        break;
    // These values pass through unchanged, in the unit the host posted.
    case CMD_VOLUME_DELTA:
    case CMD_KEY_RAISE:
    case CMD_TEMPO_FASTER:
    case CMD_TEMPO_SLOWER:
    case CMD_VOICES_ADD:
    case CMD_VOICES_REMOVE:
    case CMD_DRUM_TOGGLE:
    case 24:
    case 25:
    // Rate changes and resync carry their value too: the play driver reads it.
    case CMD_RATE_CHANGE_AT_LOAD:
    case CMD_RESYNC:
    case CMD_RATE_CHANGE:
        *value = v;
        break;
    // Lowering the key is handed on as a negative amount: a posted 2 becomes -2. INT32_MIN has no
    // positive counterpart in 32 bits and negating it would overflow, so it becomes INT32_MAX.
    case CMD_KEY_LOWER:
        *value = v == INT32_MIN ? INT32_MAX : -v;
        break;
    default:
        break;
    }
    return cmd;
}

// Turns the variable arguments into a va_list for ctlMessageV. The result is held in r because
// va_end must run before the return.
int32_t hostMessage(int32_t kind, int32_t level, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int32_t r = ctlMessageV(kind, level, fmt, ap);
    va_end(ap);
    return r;
}

// The last gate before the host: a negative number means there is nothing to send, and a missing
// callback or a switched-off message drops it silently. The callback runs inside this call, and
// hostEvent's text lives on its stack, so a host that wants to keep the text must copy it before
// returning.
void sendHost(int32_t number, const char *text) {
    KestruneOnMessage cb = host::messageCallback();
    if (number >= 0 && cb && host::messageSwitchOn(number)) cb(number, text);
}

void hostEvent(ControlEvent *ev);

// The initialisers are positional, so their order must follow the fields of ControlInterface.
const ControlInterface hostInterface = {
    "dll interface", 'D', 1, 0, 0, 0, hostOpen, hostClose, hostPassPlayingList, hostRead, hostMessage, hostEvent,
};

// Formats into the 256-byte host text buffer; longer texts are cut at 255 characters.
void fmt(char *buf, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void fmt(char *buf, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, kHostTextSize, format, ap);
    va_end(ap);
}

// Cuts the value to its low 32 bits before widening it, so a parameter holding 0xFFFFFFFF prints
// as -1 and not as 4294967295 where intptr_t has 64 bits. The result is a long to match %ld.
long asLong(intptr_t v) { return static_cast<long>(static_cast<int32_t>(v)); }

// Translates one control event into a message number and a text, and sends them at the single exit
// below the switch. Only EV_PLAY_TIME can send an additional message on its way. A number still at
// -1 there means that nothing goes out.
void hostEvent(ControlEvent *ev) {
    char text[kHostTextSize];
    // Messages that carry only a number, such as HOST_MSG_PLAY_END, go out with this empty string,
    // not with a null pointer.
    memset(text, 0, sizeof text);
    int32_t number = -1;
    // Asked before formatting just to save the work for a message nobody wants; sendHost checks
    // the switch again.
    auto on = [](int32_t n) { return host::messageSwitchOn(n); };
    // Joins the first two parameters with a colon: 3 and 100 give "3:100".
    auto pair = [&](int32_t n) {
        number = n;
        if (on(n)) fmt(text, "%ld:%ld", asLong(ev->param1), asLong(ev->param2));
    };
    // Takes the value as an argument because some events send a computed value or their second
    // parameter.
    auto single = [&](int32_t n, intptr_t v) {
        number = n;
        if (on(n)) fmt(text, "%ld", asLong(v));
    };
    switch (ev->type) {
    case EV_FILE_LOADING:
        // With negative verbosity and no trace the number stays -1, so the host hears no file
        // name.
        if (ctl()->verbosity >= 0 || ctl()->trace) {
            number = HOST_MSG_FILE_NAME;
            const char *name = reinterpret_cast<const char *>(ev->param1);
            if (on(number)) fmt(text, "%s", name ? name : "");
        }
        break;
    case EV_FILE_LOADED:
        single(HOST_MSG_LOAD_RESULT, ev->param1);
        break;
    case EV_PLAY_BEGIN:
        // Samples divided by the rate give whole seconds, rounded down: at 44100, 441000 samples
        // give "10" and 44099 give "0".
        if (ctl()->trace) single(HOST_MSG_TOTAL_TIME, static_cast<int32_t>(ev->param1) / outputRate());
        break;
    case EV_PLAY_FINISH:
        number = HOST_MSG_PLAY_END;
        break;
    case EV_TEMPO_CHANGE:
        single(HOST_MSG_TEMPO, ev->param1);
        break;
    case EV_BEAT_STEP:
        single(HOST_MSG_BEAT, ev->param1);
        break;
    case EV_PLAY_TIME: {
        int32_t secs = static_cast<int32_t>(ev->param1);
        int32_t tracer = currentTracerId();
        // The event may come several times within a second; comparing with the last second sent
        // lets the time go out once per change.
        if (ctl()->trace && tracer != 'w' && secs != hostRunState().lastSentTime) {
            // Stored even when the message is switched off, so a host that switches it on in
            // mid-second first hears the next change.
            hostRunState().lastSentTime = secs;
            if (on(HOST_MSG_CURRENT_TIME)) {
                fmt(text, "%ld", static_cast<long>(secs));
                sendHost(HOST_MSG_CURRENT_TIME, text);
            }
            memset(text, 0, sizeof text);
        }
        // The voice count shares the event but not the conditions above: it is sent even without
        // trace or a new second.
        single(HOST_MSG_VOICES, ev->param2);
        break;
    }
    case EV_NOTE_STATE:
        number = HOST_MSG_NOTE;
        if (on(number))
            fmt(text, "%ld:%ld:%ld:%ld", asLong(ev->param1), asLong(ev->param2), asLong(ev->param3),
                asLong(ev->param4));
        break;
    case EV_AMPLIFICATION:
        single(HOST_MSG_AMPLIFICATION, ev->param1);
        break;
    case EV_PROGRAM_CHANGE: {
        number = HOST_MSG_PROGRAM;
        // The pointer travels in an integer parameter. A null name prints as an empty field, which
        // keeps the colons in place, as in "0:5::1".
        const char *name = reinterpret_cast<const char *>(ev->param3);
        if (on(number))
            fmt(text, "%ld:%ld:%s:%ld", asLong(ev->param1), asLong(ev->param2), name ? name : "",
                asLong(ev->param4));
        break;
    }
    case EV_CHANNEL_VOLUME:
        pair(HOST_MSG_VOLUME);
        break;
    case EV_CHANNEL_EXPRESSION:
        pair(HOST_MSG_EXPRESSION);
        break;
    case EV_CHANNEL_PAN:
        pair(HOST_MSG_PAN);
        break;
    case EV_CHANNEL_SUSTAIN:
        pair(HOST_MSG_SUSTAIN);
        break;
    case EV_CHANNEL_PITCH_BEND:
        pair(HOST_MSG_PITCH_BEND);
        break;
    case EV_CHANNEL_MODULATION:
        pair(HOST_MSG_MODULATION);
        break;
    case EV_CHANNEL_CHORUS:
        pair(HOST_MSG_CHORUS);
        break;
    case EV_CHANNEL_REVERB:
        pair(HOST_MSG_REVERB);
        break;
    case EV_LYRIC_TEXT: {
        const char *s = event_text(static_cast<int32_t>(ev->param1));
        // Without a text the number is still -1, so nothing is sent.
        if (!s) break;
        number = HOST_MSG_LYRIC;
        if (!on(number)) break;
        // Steps over the kind byte in front of the text. An empty string has no such byte, and
        // stepping on would pass its terminating NUL.
        const char *t = s[0] ? s + 1 : s;
        if (static_cast<unsigned char>(s[0]) == kMeKaraokeLyric) {
            // Karaoke markers are not part of the words: "/Hello" and "\Hello" become "Hello", and
            // "@TTitle" becomes "Title". Other "@" texts stay whole.
            if (t[0] == '/' || t[0] == '\\')
                t += 1;
            else if (t[0] == '@' && (t[1] == 'L' || t[1] == 'T'))
                t += 2;
        }
        fmt(text, "%s", t);
        break;
    }
    case EV_REFRESH:
        number = HOST_MSG_REFRESH;
        break;
    case EV_RESET:
        number = HOST_MSG_RESET;
        break;
    case EV_RESERVED_21:
        number = HOST_MSG_RESERVED_22;
        break;
    case EV_PAUSE_STATE:
        pair(HOST_MSG_PAUSE);
        break;
    case EV_LCD_TEXT:
        single(HOST_MSG_LCD, ev->param1);
        break;
    case EV_VOICE_LIMIT:
        single(HOST_MSG_VOICE_LIMIT, ev->param1);
        break;
    case EV_DRUM_PART:
        pair(HOST_MSG_DRUM_PART);
        break;
    default:
        break;
    }
    sendHost(number, text);
}

int32_t hostPassPlayingList(int32_t count, char **files) { return passPlayingList(count, files); }

}  // namespace

// The null entry marks the end, so the list can be walked without a count.
const ControlInterface *const ctl_list[] = {&hostInterface, nullptr};
// -1 differs from a playing time of 0, so the first second of a song is sent. Without the reset, a
// song that starts at the second last sent would have its first time message held back.
void ctlResetHostState() { hostRunState().lastSentTime = -1; }

// Points to the same static table as the first entry of ctl_list; the caller must not free it.
const ControlInterface *hostControlInterface() { return &hostInterface; }
