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
#include "output/fresh_output_part.h"
#include "output/output.h"
#include "wrd/wrd.h"

struct OptionsFixture : ::testing::Test {
    // At the verbosity each test sets: the tests compare whole message lists.
    LogCapture log{LogCapture::Levels::AsSet};
    FreshOutputPart output;  // the driver records as a new player has them
    ControlInterface savedInterface{};
    WrdTracer savedTracer = {};

    void SetUp() override {
        savedInterface = *ctl();
        savedTracer = *wrdt();
        resetPlayerSettings();
        resetStartupState();
    }

    void TearDown() override {
        *ctl() = savedInterface;
        chooseWrdTracer(&savedTracer);
        resetPlayerSettings();
        resetStartupState();
    }

    static OutputDriver *driver(int id) {
        for (OutputDriver **d = play_mode_list(); *d; d++)
            if ((*d)->id == id) return *d;
        return nullptr;
    }
};
