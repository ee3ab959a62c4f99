// Shared by the configuration reader tests: a log capture and a clean
// instrument model, search path and SoundFont list for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "stream/file_search.h"
#include "host/config.h"
#include "core/control.h"
#include "core/settings.h"
#include "instruments/bank_maps.h"
#include "instruments/banks.h"
#include "instruments/soundfont_registry.h"
#include "kestrune.h"
#include "log_capture.h"

namespace configtest {

// Gives the configuration tests an empty starting point and a way to see what the reader logged.
// The tables, maps, font list and search path cleared here outlive a single read, so ConfigTest
// clears them before and after every test, and tests do so between reads. The captured log is not
// touched and needs its own clear.
inline void resetConfigState() {
    resetBankTables();
    freeMaps();
    freeSoundFontRegistry();
    clearPathList();
    playerSettings().defaultInstrumentFile[0] = '\0';
}

struct ConfigTest : ::testing::Test {
    LogCapture log;
    void SetUp() override { resetConfigState(); }
    void TearDown() override { resetConfigState(); }
    static int readText(const std::string &text) { return readConfigFile(text.c_str(), 1); }
    std::vector<std::string> errors() const { return log.texts(MSG_ERROR); }
    std::vector<std::string> warnings() const { return log.texts(MSG_WARNING); }
};

inline void writeFile(const std::string &path, const std::string &content) {
    FILE *f = fopen(path.c_str(), "wb");
    // ASSERT needs a void function and leaves only this helper, so the calling test goes on after
    // a failed open.
    ASSERT_NE(f, nullptr) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

}  // namespace configtest
