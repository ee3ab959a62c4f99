// A host steering the player while it plays through the sound device: a song
// in real time, pause, seek, quit, next and previous file, volume, key and
// tempo, a run without any device, and repeated runs. Only the public API is
// used, through a table of its functions, so the same scenarios run in the
// Linux device tests (linked) and in a Windows host that loads kestrune.dll
// by name under wine. Each scenario builds its songs, runs the player, and
// returns what it saw with the wall-clock figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "kestrune.h"
#include "log_capture.h"
#include "test_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>

#include <thread>
#endif

namespace device_scenarios {

// The exported functions the scenarios call.
struct Api {
    int32_t(KESTRUNE_CALL *play)(const char *commandLine);
    void(KESTRUNE_CALL *control)(int32_t command, int32_t value);
    uint32_t(KESTRUNE_CALL *playing)();
    void(KESTRUNE_CALL *setOnMessage)(KestruneOnMessage callback);
    void(KESTRUNE_CALL *setOnLog)(KestruneOnLog callback);
    int32_t(KESTRUNE_CALL *result)();
};

// Where the scenarios write their songs, and the configuration to name.
struct Env {
    std::string dir;     // an existing folder, without a trailing separator
    char separator;      // of the folder's path
    std::string config;  // the configuration file (-c)
    std::string file(const std::string &name) const { return dir + separator + name; }
};

// The null sink of the test sound server starts playing only after a delay
// of its own; a device reopened after a discard may take it again.
constexpr double kDeviceStartDelay = 2.5;

inline void sleepMs(unsigned ms) {
#ifdef _WIN32
    Sleep(ms);
#else
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
#endif
}

// A second host thread that runs one function to its end.
class HostThread {
public:
    HostThread(void (*body)(void *), void *arg) : body_(body), arg_(arg) {
#ifdef _WIN32
        handle_ = CreateThread(nullptr, 0, &HostThread::trampoline, this, 0, nullptr);
#else
        thread_ = std::thread([this] { body_(arg_); });
#endif
    }
    ~HostThread() { join(); }
    void join() {
#ifdef _WIN32
        if (handle_) {
            WaitForSingleObject(handle_, INFINITE);
            CloseHandle(handle_);
            handle_ = nullptr;
        }
#else
        if (thread_.joinable()) thread_.join();
#endif
    }
    HostThread(const HostThread &) = delete;
    HostThread &operator=(const HostThread &) = delete;

private:
    void (*body_)(void *);
    void *arg_;
#ifdef _WIN32
    HANDLE handle_ = nullptr;
    static DWORD WINAPI trampoline(LPVOID self) {
        HostThread *t = static_cast<HostThread *>(self);
        t->body_(t->arg_);
        return 0;
    }
#else
    std::thread thread_;
#endif
};

// What a scenario found: a failure stops it; figures are kept for the report.
struct Outcome {
    bool ok = true;
    std::string detail;
    void fail(const std::string &why) {
        if (ok) detail += "FAILED: " + why + "\n";
        ok = false;
    }
    void figure(const std::string &text) { detail += text + "\n"; }
    bool check(bool condition, const std::string &why) {
        if (!condition) fail(why);
        return condition;
    }
};

inline std::string format(const char *fmt, double a, double b = 0, double c = 0) {
    char buf[256];
    snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

struct Message {
    int number;
    std::string text;
    double at;  // seconds since the session began
};

// What the host callbacks saw, with the time each message arrived.
class Session {
public:
    // A failed outcome gets the run's warnings and errors when the session ends.
    Session(const Api &api, Outcome &outcome)
        : api_(api), outcome_(outcome), start_(Clock::now()), log_(LogCapture::Levels::AsSet, api.setOnLog) {
        current() = this;
        api_.setOnMessage(&Session::onMessage);
    }
    ~Session() {
        waitIdle(30);
        api_.setOnMessage(nullptr);
        current() = nullptr;
        if (getenv("KESTRUNE_SCENARIO_DUMP")) {
            for (const Message &m : messages_)
                if (m.number != KESTRUNE_MSG_REFRESH && m.number != KESTRUNE_MSG_NOTE)
                    outcome_.figure(format("  %7.3f msg ", m.at) + std::to_string(m.number) + " [" + m.text + "]");
        }
        if (outcome_.ok) return;
        for (const LoggedMessage &l : log_.lines())
            if (l.kind != KESTRUNE_LOG_INFO) outcome_.figure("  log " + std::to_string(l.kind) + ": " + l.text);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    double now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    int start(const std::string &line) { return api_.play(line.c_str()); }
    void post(int32_t command, int32_t value = 0) { api_.control(command, value); }
    bool playing() const { return api_.playing() != 0; }
    int32_t result() const { return api_.result(); }

    // Waits until the run has ended; false when `seconds` passed first.
    bool waitIdle(double seconds) const {
        const double end = now() + seconds;
        while (api_.playing() != 0) {
            if (now() > end) return false;
            sleepMs(2);
        }
        return true;
    }

    // The index of the first message from `from` on that satisfies `pred`,
    // waiting up to `seconds` for it; -1 when none came.
    template <class P> int waitFor(int from, P pred, double seconds) {
        const double end = now() + seconds;
        for (;;) {
            lock_.enter();
            for (size_t i = static_cast<size_t>(from); i < messages_.size(); i++) {
                if (pred(messages_[i])) {
                    lock_.leave();
                    return static_cast<int>(i);
                }
            }
            lock_.leave();
            if (now() > end) return -1;
            sleepMs(2);
        }
    }
    int waitFor(int from, int number, const std::string &text, double seconds) {
        return waitFor(from, [&](const Message &m) { return m.number == number && m.text == text; }, seconds);
    }
    // The first time message from `from` on showing at least `seconds` played.
    int waitForTime(int from, int seconds, double deadline) {
        return waitFor(from, [&](const Message &m) { return m.number == KESTRUNE_MSG_CURRENT_TIME && atoi(m.text.c_str()) >= seconds; },
                       deadline);
    }

    int count() {
        lock_.enter();
        int n = static_cast<int>(messages_.size());
        lock_.leave();
        return n;
    }
    std::vector<Message> messages() {
        lock_.enter();
        std::vector<Message> copy = messages_;
        lock_.leave();
        return copy;
    }
    const LogCapture &log() const { return log_; }
    Message at(int index) {
        lock_.enter();
        Message m = messages_[static_cast<size_t>(index)];
        lock_.leave();
        return m;
    }
    // The messages of one number from `from` on.
    std::vector<Message> of(int number, int from = 0) {
        std::vector<Message> out;
        std::vector<Message> all = messages();
        for (size_t i = static_cast<size_t>(from); i < all.size(); i++)
            if (all[i].number == number) out.push_back(all[i]);
        return out;
    }

private:
    using Clock = std::chrono::steady_clock;
    static Session *&current() {
        static Session *s = nullptr;
        return s;
    }
    static void KESTRUNE_CALL onMessage(int32_t number, const char *text) {
        Session *s = current();
        if (!s) return;
        double t = s->now();
        s->lock_.enter();
        s->messages_.push_back(Message{number, text ? text : "", t});
        s->lock_.leave();
    }

    Api api_;
    Outcome &outcome_;
    Clock::time_point start_;
    TestLock lock_;
    std::vector<Message> messages_;
    LogCapture log_;
};


// ---- songs ----------------------------------------------------------------

inline void putVarLength(std::string &out, uint32_t v) {
    unsigned char bytes[5];
    int n = 0;
    bytes[n++] = static_cast<unsigned char>(v & 0x7F);
    while (v >>= 7) bytes[n++] = static_cast<unsigned char>(0x80 | (v & 0x7F));
    while (n > 0) out += static_cast<char>(bytes[--n]);
}

// A Standard MIDI File of `seconds` seconds at 120 beats per minute (480
// ticks per beat): program `program` on channel 0, a note `key` every half
// second lasting 0.4 s, and the end of the track at `seconds`.
inline std::string songBytes(int seconds, int program, int key) {
    std::string t;
    auto ev = [&](uint32_t delta, std::initializer_list<int> bytes) {
        putVarLength(t, delta);
        for (int b : bytes) t += static_cast<char>(b);
    };
    ev(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    ev(0, {0xC0, program});
    ev(0, {0xB0, 0x07, 100});
    const uint32_t half = 480, length = 384, end = static_cast<uint32_t>(seconds) * 960;
    uint32_t now = 0;
    for (uint32_t on = 0; on + half <= end; on += half) {
        ev(on - now, {0x90, key, 100});
        ev(length, {0x80, key, 0});
        now = on + length;
    }
    // A controller at the very end, so that the song lasts exactly `seconds`.
    ev(end - now, {0xB0, 0x07, 100});
    ev(0, {0xFF, 0x2F, 0x00});
    std::string f = "MThd";
    const unsigned char header[] = {0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
    f.append(reinterpret_cast<const char *>(header), sizeof header);
    f += "MTrk";
    const uint32_t n = static_cast<uint32_t>(t.size());
    f += static_cast<char>(n >> 24);
    f += static_cast<char>((n >> 16) & 0xFF);
    f += static_cast<char>((n >> 8) & 0xFF);
    f += static_cast<char>(n & 0xFF);
    return f + t;
}

inline std::string writeSong(const Env &env, const std::string &name, int seconds, int key = 60) {
    const std::string path = env.file(name);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return "";
    const std::string bytes = songBytes(seconds, 0, key);
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok ? path : "";
}

// The command line of a run through the sound device, with tracing (the
// play time reported as it is heard).
inline std::string deviceLine(const Env &env, const std::vector<std::string> &songs, const std::string &extra = "") {
    std::string line = "kestrune -Od -iDt";
    line += " -A 70 -p 64 -c \"" + env.config + "\"";
    if (!extra.empty()) line += " " + extra;
    for (const std::string &s : songs) line += " \"" + s + "\"";
    return line;
}

inline int timeOf(const Message &m) { return atoi(m.text.c_str()); }

// ---- scenarios --------------------------------------------------------------

// A 4-second song plays in real time: the play time advances with the wall
// clock, and the run lasts at least as long as the song.
inline Outcome realTime(const Api &api, const Env &env) {
    Outcome o;
    const std::string song = writeSong(env, "real-time.mid", 4);
    if (!o.check(!song.empty(), "cannot write the song")) return o;
    Session s(api, o);
    const double t0 = s.now();
    if (!o.check(s.start(deviceLine(env, {song})) == 0, "the run did not start")) return o;
    if (!o.check(s.waitIdle(30), "the run did not end within 30 s")) return o;
    const double wall = s.now() - t0;
    o.check(s.result() == 0, "run result " + std::to_string(s.result()));
    o.check(s.waitFor(0, KESTRUNE_MSG_TOTAL_TIME, "4", 0) >= 0, "no total time of 4 s");
    // From the first second on: when the time starts to count depends on
    // when the device starts to play.
    const int t1 = s.waitFor(0, KESTRUNE_MSG_CURRENT_TIME, "1", 0);
    const int t3 = s.waitFor(0, KESTRUNE_MSG_CURRENT_TIME, "3", 0);
    if (!o.check(t1 >= 0 && t3 >= 0, "the play time did not reach 3 s")) return o;
    const double paced = s.at(t3).at - s.at(t1).at;
    o.figure(format("real time: 4 s song, run took %.2f s; play time 1 s -> 3 s took %.2f s", wall, paced));
    o.check(paced > 1.6 && paced < 2.6, "the play time did not follow the wall clock");
    o.check(wall >= 4.0, "the song played faster than real time");
    o.check(wall < 4.0 + 1.0 + kDeviceStartDelay + 3.0, "the run took far longer than the song");
    o.check(s.waitFor(0, KESTRUNE_MSG_PLAY_END, "", 0) >= 0, "no play-end message");
    return o;
}

// Pausing stops the play time and reports the pause; resuming goes on from
// there. (The song is long enough to be still rendering when it is paused: the
// last seconds of a song, once rendered, play out whatever is asked.)
inline Outcome pause(const Api &api, const Env &env) {
    Outcome o;
    const std::string song = writeSong(env, "pause.mid", 14);
    Session s(api, o);
    if (!o.check(s.start(deviceLine(env, {song})) == 0, "the run did not start")) return o;
    const int one = s.waitForTime(0, 1, 15);
    if (!o.check(one >= 0, "the play time did not reach 1 s")) return o;
    const int before = s.count();
    const double posted = s.now();
    s.post(KESTRUNE_CMD_PAUSE_TOGGLE);
    const int paused = s.waitFor(before, [](const Message &m) { return m.number == KESTRUNE_MSG_PAUSE && m.text[0] == '1'; }, 3);
    if (!o.check(paused >= 0, "no pause message")) return o;
    const Message p = s.at(paused);
    const std::string position = p.text.substr(2);
    o.check(p.text == "1:1" || p.text == "1:2", "paused at " + p.text);
    sleepMs(1500);
    const int timesWhilePaused = static_cast<int>(s.of(KESTRUNE_MSG_CURRENT_TIME, paused).size());
    o.check(timesWhilePaused == 0, "the play time moved while paused");
    o.check(s.playing(), "the run ended while paused");
    const int resumeFrom = s.count();
    s.post(KESTRUNE_CMD_PAUSE_TOGGLE);
    const int resumed = s.waitFor(resumeFrom, KESTRUNE_MSG_PAUSE, "0:" + position, 3);
    o.check(resumed >= 0, "no resume message at " + position);
    // The position is reported again at once, then the time goes on.
    const int from = resumed < 0 ? resumeFrom : resumed;
    const int next = s.waitFor(from, [](const Message &m) { return m.number == KESTRUNE_MSG_CURRENT_TIME; }, 3);
    if (o.check(next >= 0, "no time message after resuming"))
        o.check(s.at(next).text == position, "resumed at " + s.at(next).text + " s, paused at " + position);
    const int onward = s.waitForTime(next < 0 ? from : next + 1, atoi(position.c_str()) + 1, 1.0 + kDeviceStartDelay + 2.0);
    if (o.check(onward >= 0, "the play time did not go on after resuming"))
        o.figure(format("pause: reported %.3f s after posting; held 1.5 s; one more second played %.2f s after resuming",
                        p.at - posted, s.at(onward).at - s.at(from).at));
    s.post(KESTRUNE_CMD_QUIT);
    o.check(s.waitIdle(10), "the run did not end after quit");
    o.check(s.result() == 0, "run result " + std::to_string(s.result()));
    return o;
}

// A seek to 11 s in a 14-second song: the first time message after the jump
// shows 11, and the play goes on from there.
inline Outcome seekTo(const Api &api, const Env &env) {
    Outcome o;
    const std::string song = writeSong(env, "seek.mid", 14);
    Session s(api, o);
    if (!o.check(s.start(deviceLine(env, {song})) == 0, "the run did not start")) return o;
    if (!o.check(s.waitForTime(0, 1, 15) >= 0, "the play time did not reach 1 s")) return o;
    const int before = s.count();
    const double posted = s.now();
    s.post(KESTRUNE_CMD_SEEK_TO, 11);
    // What was queued ahead is flushed first; the jump resets the channels.
    const int reset = s.waitFor(before, [](const Message &m) { return m.number == KESTRUNE_MSG_RESET; }, 3);
    if (!o.check(reset >= 0, "no reset after the seek")) return o;
    const int first = s.waitFor(reset, [](const Message &m) { return m.number == KESTRUNE_MSG_CURRENT_TIME; }, 3);
    if (!o.check(first >= 0, "no time message after the seek")) return o;
    o.check(s.at(first).text == "11", "the time after the seek is " + s.at(first).text);
    const double jumped = s.at(first).at - posted;
    const int later = s.waitForTime(first + 1, 12, 1.0 + kDeviceStartDelay + 2.0);
    if (o.check(later >= 0, "the play did not go on after the jump"))
        o.figure(format("seek: time 11 reported %.3f s after posting; 12 s reached %.2f s after the jump", jumped,
                        s.at(later).at - s.at(first).at));
    for (const Message &m : s.of(KESTRUNE_MSG_CURRENT_TIME, first))
        if (timeOf(m) < 11) o.fail("the time went back to " + m.text);
    o.check(jumped < 1.0, "the jump took too long");
    s.post(KESTRUNE_CMD_QUIT);
    o.check(s.waitIdle(10), "the run did not end after quit");
    o.check(s.result() == 0, "run result " + std::to_string(s.result()));
    return o;
}

// Quit ends the run within a fraction of a second.
inline Outcome quit(const Api &api, const Env &env) {
    Outcome o;
    const std::string song = writeSong(env, "quit.mid", 20);
    Session s(api, o);
    if (!o.check(s.start(deviceLine(env, {song})) == 0, "the run did not start")) return o;
    if (!o.check(s.waitForTime(0, 1, 15) >= 0, "the play time did not reach 1 s")) return o;
    const double posted = s.now();
    s.post(KESTRUNE_CMD_QUIT);
    const bool ended = s.waitIdle(10);
    const double took = s.now() - posted;
    o.figure(format("quit: the run ended %.3f s after the command", took));
    if (!o.check(ended, "the run did not end")) return o;
    o.check(took < 0.75, "quitting took too long");
    o.check(s.result() == 0, "run result " + std::to_string(s.result()));
    return o;
}

// A list of two songs: next goes to the second, previous-file back to the
// first, and "previous" within the first two seconds heard of a song goes
// back too.
inline Outcome nextPrevious(const Api &api, const Env &env) {
    Outcome o;
    const std::string a = writeSong(env, "list-a.mid", 10);
    const std::string b = writeSong(env, "list-b.mid", 10, 64);
    Session s(api, o);
    const double t0 = s.now();
    if (!o.check(s.start(deviceLine(env, {a, b})) == 0, "the run did not start")) return o;
    struct Step {
        const char *what;
        int32_t command;
        const std::string *expect;
        int atSeconds;
    } steps[] = {
        {"next", KESTRUNE_CMD_NEXT, &b, 0},
        {"previous file", KESTRUNE_CMD_PREVIOUS_FILE, &a, 0},
        {"next", KESTRUNE_CMD_NEXT, &b, 0},
        {"previous within 2 s", KESTRUNE_CMD_PREVIOUS, &a, 0},
    };
    int from = s.waitFor(0, KESTRUNE_MSG_FILE_NAME, a, 15);
    if (!o.check(from >= 0, "the first song did not start")) return o;
    std::string timings;
    for (const Step &st : steps) {
        if (!o.check(s.waitForTime(from, st.atSeconds, 15) >= 0, std::string("no play time before ") + st.what)) return o;
        const int before = s.count();
        const double posted = s.now();
        s.post(st.command);
        from = s.waitFor(before, KESTRUNE_MSG_FILE_NAME, *st.expect, 10);
        if (!o.check(from >= 0, std::string(st.what) + " did not load " + *st.expect)) return o;
        timings += format(" %.2f", s.at(from).at - posted);
    }
    s.post(KESTRUNE_CMD_QUIT);
    o.check(s.waitIdle(10), "the run did not end after quit");
    std::vector<std::string> order;
    for (const Message &m : s.of(KESTRUNE_MSG_FILE_NAME)) order.push_back(m.text == a ? "a" : m.text == b ? "b" : "?");
    std::string seen;
    for (const std::string &n : order) seen += n;
    o.check(seen == "ababa", "files played in the order " + seen);
    o.figure("next/previous: the next file was loading after (s):" + timings +
             format("; the whole run %.2f s", s.now() - t0));
    return o;
}

// Volume, key and tempo while playing: the amplification is reported, the
// notes sound two semitones higher, and the song runs twice as fast.
inline Outcome volumeKeyTempo(const Api &api, const Env &env) {
    Outcome o;
    const std::string song = writeSong(env, "steer.mid", 14);
    Session s(api, o);
    if (!o.check(s.start(deviceLine(env, {song})) == 0, "the run did not start")) return o;
    if (!o.check(s.waitForTime(0, 1, 15) >= 0, "the play time did not reach 1 s")) return o;

    int from = s.count();
    s.post(KESTRUNE_CMD_VOLUME_DELTA, 30);
    o.check(s.waitFor(from, KESTRUNE_MSG_AMPLIFICATION, "100", 3) >= 0, "no amplification 100 after +30");
    from = s.count();
    s.post(KESTRUNE_CMD_VOLUME_DELTA, 10000);
    o.check(s.waitFor(from, KESTRUNE_MSG_AMPLIFICATION, "800", 3) >= 0, "the amplification went past 800");
    s.post(KESTRUNE_CMD_VOLUME_DELTA, -730);

    from = s.count();
    s.post(KESTRUNE_CMD_KEY_RAISE, 2);
    const int raised = s.waitFor(from, [](const Message &m) { return m.number == KESTRUNE_MSG_NOTE && m.text.rfind("2:0:62:", 0) == 0; }, 5);
    o.check(raised >= 0, "no note sounded two semitones higher");
    for (const Message &m : s.of(KESTRUNE_MSG_NOTE, raised < 0 ? from : raised))
        if (m.text.rfind("2:0:60:", 0) == 0) o.fail("a note at the old key after the change: " + m.text);

    from = s.count();
    s.post(KESTRUNE_CMD_TEMPO_FASTER, 12);
    const int start = s.waitFor(from, [](const Message &m) { return m.number == KESTRUNE_MSG_RESET; }, 3);
    if (!o.check(start >= 0, "no resync after the tempo change")) return o;
    // Play time is song time: at twice the tempo it advances two seconds per
    // second. Measured from the second second after the change on (the
    // device starts again first).
    const int resumed = s.waitFor(start, [](const Message &m) { return m.number == KESTRUNE_MSG_CURRENT_TIME; }, 3);
    if (!o.check(resumed >= 0, "no time message after the tempo change")) return o;
    const int t = timeOf(s.at(resumed));
    const int a = s.waitForTime(resumed, t + 2, 10);
    const int b = s.waitForTime(resumed, t + 4, 10);
    if (!o.check(a >= 0 && b >= 0, "the play time did not go on after the tempo change")) return o;
    const double twoSongSeconds = s.at(b).at - s.at(a).at;
    o.figure(format("tempo: 2 s of the song played in %.2f s after 12 steps faster", twoSongSeconds));
    o.check(twoSongSeconds > 0.6 && twoSongSeconds < 1.5, "the tempo did not double");
    s.post(KESTRUNE_CMD_QUIT);
    o.check(s.waitIdle(10), "the run did not end after quit");
    return o;
}

inline bool isNoDeviceText(const std::string &t) {
    return t == "No audio devices present!" || t.rfind("Can't open audio device: ", 0) == 0;
}

// Without any sound device the driver fails to open, and the run ends with 2.
inline Outcome noDevice(const Api &api, const Env &env) {
    Outcome o;
    const std::string song = writeSong(env, "no-device.mid", 2);
    Session s(api, o);
    const double t0 = s.now();
    if (!o.check(s.start(deviceLine(env, {song})) == 0, "the run did not start")) return o;
    if (!o.check(s.waitIdle(20), "the run did not end")) return o;
    o.figure(format("no device: the run ended after %.2f s with result %.0f", s.now() - t0, s.result()));
    o.check(s.result() == 2, "run result " + std::to_string(s.result()));
    o.check(s.log().has(KESTRUNE_LOG_FATAL, "Couldn't open Windows audio driver (`d')"), "no fatal open message");
    bool deviceText = false;
    for (const std::string &text : s.log().texts(KESTRUNE_LOG_ERROR))
        if (isNoDeviceText(text)) deviceText = true;
    o.check(deviceText, "no message saying that there is no device");
    o.check(s.of(KESTRUNE_MSG_FILE_NAME).empty(), "a song was loaded");
    return o;
}

// Runs that start and quit one after the other through the device; as every
// other run starts to play, a second host thread changes the volume first.
inline Outcome repeatedRuns(const Api &api, const Env &env, int runs) {
    Outcome o;
    const std::string song = writeSong(env, "repeat.mid", 30);
    Session s(api, o);
    const double t0 = s.now();
    double slowest = 0;
    for (int i = 0; i < runs && o.ok; i++) {
        const int from = s.count();
        if (!o.check(s.start(deviceLine(env, {song})) == 0, "run " + std::to_string(i) + " did not start")) break;
        if (!o.check(s.waitFor(from, KESTRUNE_MSG_LOAD_RESULT, "0", 15) >= 0, "run " + std::to_string(i) + " loaded nothing"))
            break;
        if (i % 2) {
            // The second thread's steps, then the quit; the other runs quit at once.
            HostThread steer(
                [](void *a) {
                    const Api *p = static_cast<const Api *>(a);
                    for (int k = 0; k < 4; k++) p->control(KESTRUNE_CMD_VOLUME_DELTA, k % 2 ? -5 : 5);
                },
                const_cast<Api *>(&api));
            steer.join();
        }
        const double posted = s.now();
        s.post(KESTRUNE_CMD_QUIT);
        if (!o.check(s.waitIdle(10), "run " + std::to_string(i) + " did not end")) break;
        if (s.now() - posted > slowest) slowest = s.now() - posted;
        o.check(s.result() == 0, "run " + std::to_string(i) + " result " + std::to_string(s.result()));
        if (i % 2) o.check(s.of(KESTRUNE_MSG_AMPLIFICATION, from).size() >= 4, "the second thread's steps were lost");
    }
    o.figure(format("repeated runs: %.0f runs through the device in %.2f s; the slowest quit took %.3f s", runs,
                    s.now() - t0, slowest));
    // A quit posted while the device has not started playing yet waits for
    // the write the player is blocked in (the test sink starts late).
    o.check(slowest < 1.0 + kDeviceStartDelay, "a quit took too long");
    return o;
}

struct Scenario {
    const char *name;
    Outcome (*run)(const Api &, const Env &);
};

inline Outcome repeatedRunsSet(const Api &api, const Env &env) { return repeatedRuns(api, env, 8); }

// The scenarios that need the real-time device, in the order they run.
inline const std::vector<Scenario> &deviceScenarios() {
    static const std::vector<Scenario> list = {
        {"real-time", realTime}, {"pause", pause}, {"seek", seekTo}, {"quit", quit},
        {"next-previous", nextPrevious}, {"volume-key-tempo", volumeKeyTempo}, {"repeated-runs", repeatedRunsSet},
    };
    return list;
}

}  // namespace device_scenarios
