// Collects the texts of the message channel while a test runs.
#pragma once

#include <string>
#include <vector>

#include "host/control.h"
#include "kestrune.h"

// Records log messages in one list shared by the whole test program. Constructing a LogCapture
// empties the list, raises the verbosity and installs the callback; destroying it removes the
// callback and restores the verbosity. With a single list and a single callback, captures must not
// overlap in time.
struct LogLine {
    int kind;
    int level;
    std::string text;
};

class LogCapture {
public:
    LogCapture() {
        lines().clear();
        savedVerbosity_ = ctl->verbosity;
        ctl->verbosity = LV_DEBUG_SILLY;
        kestruneSetOnLog(collect);
    }
    ~LogCapture() {
        kestruneSetOnLog(nullptr);
        ctl->verbosity = savedVerbosity_;
    }
    // A copy's destructor would remove the callback while the original still needs it.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Static because the callback receives no object to write to.
    static std::vector<LogLine> &lines() {
        static std::vector<LogLine> l;
        return l;
    }
    // Texts of one kind (any level when level < 0).
    std::vector<std::string> texts(int kind, int level = -1) const {
        std::vector<std::string> out;
        for (const auto &l : lines())
            if (l.kind == kind && (level < 0 || l.level == level)) out.push_back(l.text);
        return out;
    }
    void clear() { lines().clear(); }

private:
    static void KESTRUNE_CALL collect(int32_t kind, int32_t level, const char *text) {
        lines().push_back({kind, level, text});
    }
    int savedVerbosity_;
};
