// Drives the library through its public header only, as a host program does:
// start a run with a command line, collect the callback messages and log
// texts, post commands, wait for the run to end with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestrune.h"
#include "log_capture.h"

namespace it {

struct Message {
    int number;
    std::string text;
};

class HostSession {
public:
    HostSession() {
        std::lock_guard<std::mutex> g(lock());
        messages().clear();
        kestruneSetOnMessage(&HostSession::onMessage);
    }
    ~HostSession() {
        waitIdle(std::chrono::seconds(30));
        onEachMessage() = nullptr;
        kestruneSetOnMessage(nullptr);
    }
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // Starts a run; returns what kestrunePlay returned.
    int start(const std::string &line) { return kestrunePlay(line.c_str()); }

    // Waits until no run is in progress; false when the deadline passed first.
    static bool waitIdle(std::chrono::milliseconds deadline) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (kestrunePlaying() != 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Runs a command line to its end; returns the run's result, or -100 - the
    // start refusal, or -1 when the run did not end within the deadline.
    int run(const std::string &line, std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
        int r = start(line);
        if (r != 0) return -100 - r;
        if (!waitIdle(deadline)) return -1;
        return kestruneGetResult();
    }

    // Waits until a message satisfying `pred` arrived; false on deadline.
    template <class P> bool waitFor(P pred, std::chrono::milliseconds deadline) {
        auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(lock());
                for (const Message &m : messages())
                    if (pred(m)) return true;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Called on the player's thread for every host message, after it is
    // recorded (a host may post commands from there).
    static std::function<void(const Message &)> &onEachMessage() {
        static std::function<void(const Message &)> f;
        return f;
    }

    std::vector<Message> messagesCopy() const {
        std::lock_guard<std::mutex> g(lock());
        return messages();
    }
    std::vector<std::string> texts(int number) const {
        std::vector<std::string> out;
        for (const Message &m : messagesCopy())
            if (m.number == number) out.push_back(m.text);
        return out;
    }
    // The log texts of the session's runs.
    LogCapture &log() { return log_; }
    std::string allLogs() const { return log_.all(); }

private:
    static std::mutex &lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<Message> &messages() {
        static std::vector<Message> v;
        return v;
    }
    LogCapture log_;

    static void KESTRUNE_CALL onMessage(int32_t n, const char *text) {
        Message m{n, text ? text : ""};
        {
            std::lock_guard<std::mutex> g(lock());
            messages().push_back(m);
        }
        if (onEachMessage()) onEachMessage()(m);
    }
};

// Runs a program with a shell command line; returns its exit status and
// fills *out with standard output and standard error together.
int runProgram(const std::string &command, std::string *out);

}  // namespace it
