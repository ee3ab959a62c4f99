// The one capture of the message channel for every test: the texts (kind,
// level, text) that reach the public log callback while a LogCapture lives.
// It needs only the public header, so unit tests, hosts of the shared library
// and the Windows test programs use the same capture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrune.h"
#include "test_lock.h"

struct LoggedMessage {
    int32_t kind;
    int32_t level;
    std::string text;
};

class LogCapture {
public:
    using SetOnLog = void(KESTRUNE_CALL *)(KestruneOnLog callback);
    // Sets the channel's verbosity and returns the one it had. The unit
    // tests' main fills it, so that a capture there sees every level; a host
    // of the shared library cannot reach the verbosity and captures what the
    // run's options let through.
    using VerbositySetter = int32_t (*)(int32_t level);
    static VerbositySetter &verbositySetter() {
        static VerbositySetter f = nullptr;
        return f;
    }
    static constexpr int32_t kEveryLevel = 4;  // LV_DEBUG_SILLY

    // Every level, where the verbosity can be raised; or the levels the
    // channel lets through as it is set (tests of the verbosity itself).
    enum class Levels { Every, AsSet };

    // setOnLog: the library's export, or the same export found by name in a
    // library loaded at run time. Captures nest: the newest one collects, and
    // the one before it resumes when it ends.
    explicit LogCapture(Levels levels = Levels::Every, SetOnLog setOnLog = kestruneSetOnLog)
        : setOnLog_(setOnLog), raised_(levels == Levels::Every && verbositySetter()) {
        {
            TestLockHold hold(lock());
            previous_ = current();
            current() = this;
        }
        if (raised_) savedVerbosity_ = verbositySetter()(kEveryLevel);
        setOnLog_(&LogCapture::collect);
    }
    ~LogCapture() {
        if (!previous_) setOnLog_(nullptr);
        if (raised_) verbositySetter()(savedVerbosity_);
        TestLockHold hold(lock());
        current() = previous_;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Everything captured so far, in order.
    std::vector<LoggedMessage> lines() const {
        TestLockHold hold(lock());
        return lines_;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const LoggedMessage &m : lines()) out.push_back(m.text);
        return out;
    }
    // Texts of one kind (any level when level < 0).
    std::vector<std::string> texts(int32_t kind, int32_t level = -1) const {
        std::vector<std::string> out;
        for (const LoggedMessage &m : lines())
            if (m.kind == kind && (level < 0 || m.level == level)) out.push_back(m.text);
        return out;
    }
    // The ERROR and FATAL texts, in order.
    std::vector<std::string> problems() const {
        std::vector<std::string> out;
        for (const LoggedMessage &m : lines())
            if (m.kind == KESTRUNE_LOG_ERROR || m.kind == KESTRUNE_LOG_FATAL) out.push_back(m.text);
        return out;
    }
    // Messages whose text equals `text` exactly (of one kind, when given).
    int count(const std::string &text) const { return count(-1, text); }
    int count(int32_t kind, const std::string &text) const {
        int n = 0;
        for (const LoggedMessage &m : lines())
            if (m.text == text && (kind < 0 || m.kind == kind)) n++;
        return n;
    }
    bool has(const std::string &text) const { return count(text) > 0; }
    bool has(int32_t kind, const std::string &text) const { return count(kind, text) > 0; }
    // Messages whose text contains `part`, or begins with `prefix`.
    int countContaining(const std::string &part) const {
        int n = 0;
        for (const LoggedMessage &m : lines())
            if (m.text.find(part) != std::string::npos) n++;
        return n;
    }
    bool hasPrefix(const std::string &prefix) const {
        for (const LoggedMessage &m : lines())
            if (m.text.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
    // The first message with this text, if one came.
    std::optional<LoggedMessage> find(const std::string &text) const {
        for (const LoggedMessage &m : lines())
            if (m.text == text) return m;
        return std::nullopt;
    }
    bool empty() const { return lines().empty(); }
    void clear() {
        TestLockHold hold(lock());
        lines_.clear();
    }
    // Every message as "kind: text" lines, for failure output.
    std::string all() const {
        std::string s;
        for (const LoggedMessage &m : lines()) s += std::to_string(m.kind) + ": " + m.text + "\n";
        return s;
    }

private:
    static TestLock &lock() {
        static TestLock l;
        return l;
    }
    static LogCapture *&current() {
        static LogCapture *c = nullptr;
        return c;
    }
    static void KESTRUNE_CALL collect(int32_t kind, int32_t level, const char *text) {
        TestLockHold hold(lock());
        if (current()) current()->lines_.push_back(LoggedMessage{kind, level, text ? text : ""});
    }

    SetOnLog setOnLog_;
    bool raised_;
    LogCapture *previous_ = nullptr;
    int32_t savedVerbosity_ = 0;
    std::vector<LoggedMessage> lines_;
};
