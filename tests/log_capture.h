// Collects the texts of the message channel while a test runs.
#pragma once

#include <string>
#include <vector>

#include "host/control.h"
#include "kestrune.h"

struct LoggedMessage {
    int32_t kind;
    int32_t level;
    std::string text;
};

class LogCapture {
public:
    LogCapture() {
        messages().clear();
        savedVerbosity_ = ctl->verbosity;
        ctl->verbosity = LV_DEBUG_SILLY;
        kestruneSetOnLog(collect);
    }
    ~LogCapture() {
        kestruneSetOnLog(nullptr);
        ctl->verbosity = savedVerbosity_;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static std::vector<LoggedMessage> &messages() {
        static std::vector<LoggedMessage> m;
        return m;
    }
    // Messages whose text equals `text` exactly.
    int count(const std::string &text) const {
        int n = 0;
        for (const auto &m : messages())
            if (m.text == text) n++;
        return n;
    }
    // Messages whose text contains `part`.
    int countContaining(const std::string &part) const {
        int n = 0;
        for (const auto &m : messages())
            if (m.text.find(part) != std::string::npos) n++;
        return n;
    }
    const LoggedMessage *find(const std::string &text) const {
        for (const auto &m : messages())
            if (m.text == text) return &m;
        return nullptr;
    }
    // Texts of one kind (any level when level < 0).
    std::vector<std::string> texts(int kind, int level = -1) const {
        std::vector<std::string> out;
        for (const auto &m : messages())
            if (m.kind == kind && (level < 0 || m.level == level)) out.push_back(m.text);
        return out;
    }
    const std::vector<LoggedMessage> &lines() const { return messages(); }
    void clear() { messages().clear(); }
    std::string all() const {
        std::string s;
        for (const auto &m : messages()) s += m.text + "\n";
        return s;
    }

private:
    static void KESTRUNE_CALL collect(int32_t kind, int32_t level, const char *text) {
        messages().push_back(LoggedMessage{kind, level, text});
    }
    int32_t savedVerbosity_ = 0;
};
