// Shared set-up for the option and main-sequence tests: message capture,
// and putting the process-wide settings, drivers and interface back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/control.h"
#include "host/run_services.h"
#include "host/settings.h"
#include "host/startup_state.h"
#include "kestrune.h"
#include "output/output.h"
#include "wrd/wrd.h"

struct LoggedMessage {
    int kind;
    int level;
    std::string text;
};

inline std::vector<LoggedMessage> &loggedMessages() {
    static std::vector<LoggedMessage> messages;
    return messages;
}

inline void KESTRUNE_CALL collectLog(int32_t kind, int32_t level, const char *text) {
    loggedMessages().push_back({kind, level, text});
}

// Texts of the captured messages, in order.
inline std::vector<std::string> loggedTexts() {
    std::vector<std::string> out;
    for (const auto &m : loggedMessages()) out.push_back(m.text);
    return out;
}

inline bool logged(const std::string &text, int kind = -1) {
    for (const auto &m : loggedMessages())
        if (m.text == text && (kind < 0 || m.kind == kind)) return true;
    return false;
}

struct OptionsFixture : ::testing::Test {
    std::vector<OutputDriver> savedDrivers;
    ControlInterface savedInterface{};
    WrdTracer *savedTracer = nullptr;
    RunServices savedServices;
    int32_t (*savedPlayList)(int32_t, char **) = nullptr;

    void SetUp() override {
        for (OutputDriver **d = play_mode_list; *d; d++) savedDrivers.push_back(**d);
        savedInterface = *ctl;
        savedTracer = wrdt;
        savedServices = runServices;
        savedPlayList = ctlPlayListHook;
        resetPlayerSettings();
        resetStartupState();
        play_mode = nullptr;
        loggedMessages().clear();
        kestruneSetOnLog(collectLog);
    }

    void TearDown() override {
        kestruneSetOnLog(nullptr);
        size_t i = 0;
        for (OutputDriver **d = play_mode_list; *d; d++) **d = savedDrivers[i++];
        *ctl = savedInterface;
        wrdt = savedTracer;
        runServices = savedServices;
        ctlPlayListHook = savedPlayList;
        play_mode = nullptr;
        resetPlayerSettings();
        resetStartupState();
    }

    static OutputDriver *driver(int id) {
        for (OutputDriver **d = play_mode_list; *d; d++)
            if ((*d)->id == id) return *d;
        return nullptr;
    }
};
