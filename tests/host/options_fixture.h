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
#include "log_capture.h"
#include "output/output.h"
#include "wrd/wrd.h"

struct OptionsFixture : ::testing::Test {
    // At the verbosity each test sets: the tests compare whole message lists.
    LogCapture log{LogCapture::Levels::AsSet};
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
    }

    void TearDown() override {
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
