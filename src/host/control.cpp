// The host control interface ('D'): posted host commands become player
// commands, control events become host messages, and the message channel's
// texts go to the host's log callback (when one is set).
#include "host/control.h"

#include <cstdio>
#include <cstring>

#include "host/host_state.h"

void (*ctlDeferEventHook)(const ControlEvent *ev) = nullptr;
const char *(*ctlLyricTextHook)(int32_t id) = nullptr;
int32_t (*ctlWrdTracerIdHook)() = nullptr;
int32_t (*ctlOutputRateHook)() = nullptr;
int32_t (*ctlPlayListHook)(int32_t, char **) = nullptr;

namespace {

constexpr int kMeKaraokeLyric = 57;  // ME_KARAOKE_LYRIC
constexpr size_t kHostTextSize = 256;

int32_t gLastSentTime = -1;

int32_t outputRate() {
    int32_t r = ctlOutputRateHook ? ctlOutputRateHook() : 0;
    return r > 0 ? r : 44100;
}

int32_t hostOpen(int32_t, int32_t) {
    ctl->opened = 1;
    return 0;
}

void hostClose() {
    fflush(stdout);
    fflush(stderr);
    ctl->opened = 0;
}

int32_t hostPassPlayingList(int32_t count, char **files);

int32_t hostRead(int32_t *value) {
    int32_t v = 0;
    int32_t cmd = host::takeMailbox(&v);
    switch (cmd) {
    case CMD_SEEK_AHEAD:
    case CMD_SEEK_BACK:
    case CMD_SEEK_TO:
        // The host gives seconds; the engine counts samples.
        *value = static_cast<int32_t>(static_cast<int64_t>(v) * outputRate());
        break;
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
    case CMD_KEY_LOWER:
        *value = v == INT32_MIN ? INT32_MAX : -v;
        break;
    default:
        break;
    }
    return cmd;
}

int32_t hostMessage(int32_t kind, int32_t level, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int32_t r = ctlMessageV(kind, level, fmt, ap);
    va_end(ap);
    return r;
}

void sendHost(int32_t number, const char *text) {
    KestruneOnMessage cb = host::messageCallback();
    if (number >= 0 && cb && host::messageSwitchOn(number)) cb(number, text);
}

void hostEvent(ControlEvent *ev);

ControlInterface hostInterface = {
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

long asLong(intptr_t v) { return static_cast<long>(static_cast<int32_t>(v)); }

void hostEvent(ControlEvent *ev) {
    char text[kHostTextSize];
    memset(text, 0, sizeof text);
    int32_t number = -1;
    auto on = [](int32_t n) { return host::messageSwitchOn(n); };
    auto pair = [&](int32_t n) {
        number = n;
        if (on(n)) fmt(text, "%ld:%ld", asLong(ev->param1), asLong(ev->param2));
    };
    auto single = [&](int32_t n, intptr_t v) {
        number = n;
        if (on(n)) fmt(text, "%ld", asLong(v));
    };
    switch (ev->type) {
    case EV_FILE_LOADING:
        if (ctl->verbosity >= 0 || ctl->trace) {
            number = HOST_MSG_FILE_NAME;
            const char *name = reinterpret_cast<const char *>(ev->param1);
            if (on(number)) fmt(text, "%s", name ? name : "");
        }
        break;
    case EV_FILE_LOADED:
        single(HOST_MSG_LOAD_RESULT, ev->param1);
        break;
    case EV_PLAY_BEGIN:
        if (ctl->trace) single(HOST_MSG_TOTAL_TIME, static_cast<int32_t>(ev->param1) / outputRate());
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
        int32_t tracer = ctlWrdTracerIdHook ? ctlWrdTracerIdHook() : 0;
        if (ctl->trace && tracer != 'w' && secs != gLastSentTime) {
            gLastSentTime = secs;
            if (on(HOST_MSG_CURRENT_TIME)) {
                fmt(text, "%ld", static_cast<long>(secs));
                sendHost(HOST_MSG_CURRENT_TIME, text);
            }
            memset(text, 0, sizeof text);
        }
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
        const char *s = ctlLyricTextHook ? ctlLyricTextHook(static_cast<int32_t>(ev->param1)) : nullptr;
        if (!s) break;
        number = HOST_MSG_LYRIC;
        if (!on(number)) break;
        const char *t = s[0] ? s + 1 : s;
        if (static_cast<unsigned char>(s[0]) == kMeKaraokeLyric) {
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

int32_t hostPassPlayingList(int32_t count, char **files) {
    return ctlPlayListHook ? ctlPlayListHook(count, files) : 0;
}

}  // namespace

ControlInterface *ctl_list[] = {&hostInterface, nullptr};
ControlInterface *ctl = &hostInterface;

int32_t ctlMessageV(int32_t kind, int32_t level, const char *format, va_list ap) {
    // The host interface never passes message texts on as host messages; the
    // log extension hands them to the host when it asked for them.
    KestruneOnLog log = host::logCallback();
    if (!log || level > ctl->verbosity) return 0;
    char text[2048];
    vsnprintf(text, sizeof text, format, ap);
    log(kind, level, text);
    return 0;
}

int32_t ctlMessage(int32_t kind, int32_t level, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int32_t r = ctlMessageV(kind, level, format, ap);
    va_end(ap);
    return r;
}

void ctlSendEventNow(ControlEvent *ev) { ctl->event(ev); }

void ctlSendEvent(int32_t type, int32_t defer, intptr_t param1, intptr_t param2) {
    ControlEvent ev{type, param1, param2, 0, 0};
    if (defer && ctl->trace && ctlDeferEventHook) {
        ctlDeferEventHook(&ev);
        return;
    }
    ctl->event(&ev);
}

void ctlResetHostState() { gLastSentTime = -1; }

bool isTerminalResult(int32_t rc) {
    return rc == CMD_QUIT || rc == CMD_NEXT || rc == CMD_PREVIOUS_FILE || rc == CMD_SKIP_FILE || rc == CMD_SONG_END ||
           rc == CMD_STOP_FILE || rc == -1;
}

CtlOptions ctlSaveOptions() { return CtlOptions{ctl->verbosity, ctl->trace, ctl->flags}; }

void ctlRestoreOptions(const CtlOptions &o) {
    ctl->verbosity = o.verbosity;
    ctl->trace = o.trace;
    ctl->flags = o.flags;
}
