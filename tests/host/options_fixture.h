// Shared set-up for the option and main-sequence tests: message capture,
// and putting the process-wide settings, drivers and interface back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/control.h"
#include "core/settings.h"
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
    WrdTracer savedTracer = {};

    void SetUp() override {
        for (OutputDriver **d = play_mode_list; *d; d++) savedDrivers.push_back(**d);
        savedInterface = *ctl;
        savedTracer = *wrdt();
        resetPlayerSettings();
        resetStartupState();
        play_mode = nullptr;
    }

    void TearDown() override {
        size_t i = 0;
        for (OutputDriver **d = play_mode_list; *d; d++) **d = savedDrivers[i++];
        *ctl = savedInterface;
        chooseWrdTracer(&savedTracer);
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
