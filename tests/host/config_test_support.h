// Shared by the configuration reader tests: a log collector and a clean
// instrument model, search path and SoundFont list for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/file_search.h"
#include "host/config.h"
#include "host/control.h"
#include "host/settings.h"
#include "instruments/bank_maps.h"
#include "instruments/banks.h"
#include "instruments/soundfont_registry.h"
#include "kestrune.h"

namespace configtest {

struct LogLine {
    int kind;
    int level;
    std::string text;
};

inline std::vector<LogLine> &logLines() {
    static std::vector<LogLine> lines;
    return lines;
}

inline void KESTRUNE_CALL collectLog(int32_t kind, int32_t level, const char *text) {
    logLines().push_back({kind, level, text});
}

inline std::vector<std::string> textsOfKind(int kind) {
    std::vector<std::string> out;
    for (const LogLine &l : logLines())
        if (l.kind == kind) out.push_back(l.text);
    return out;
}

inline int countText(const std::string &text) {
    int n = 0;
    for (const LogLine &l : logLines())
        if (l.text == text) n++;
    return n;
}

inline void resetConfigState() {
    resetBankTables();
    freeMaps();
    freeSoundFontRegistry();
    clearPathList();
    playerSettings.defaultInstrumentFile[0] = '\0';
}

struct ConfigTest : ::testing::Test {
    int savedVerbosity = 0;
    void SetUp() override {
        resetConfigState();
        logLines().clear();
        savedVerbosity = ctl->verbosity;
        ctl->verbosity = LV_DEBUG_SILLY;
        kestruneSetOnLog(collectLog);
    }
    void TearDown() override {
        kestruneSetOnLog(nullptr);
        ctl->verbosity = savedVerbosity;
        resetConfigState();
    }
    static int readText(const std::string &text) { return readConfigFile(text.c_str(), 1); }
    static std::vector<std::string> errors() { return textsOfKind(MSG_ERROR); }
    static std::vector<std::string> warnings() { return textsOfKind(MSG_WARNING); }
};

inline void writeFile(const std::string &path, const std::string &content) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

}  // namespace configtest
