// The default instrument set: the KESTRUNE.CFG the build puts next to the
// kestrune program reads cleanly, fills bank 0 and drum set 0, and every
// patch it names opens along the search path it sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "stream/file_search.h"
#include "host/config.h"
#include "core/control.h"
#include "instruments/banks.h"
#include "instruments/default_instrument.h"
#include "kestrune.h"
#include "log_capture.h"

TEST(DefaultSetTest, BuiltConfigurationFindsEveryPatch) {
    std::string cfg = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    resetBankTables();
    clearPathList();
    {
        LogCapture log;
        EXPECT_EQ(readConfigFile(cfg.c_str(), 0), 0);
        EXPECT_TRUE(log.problems().empty()) << log.all();
    }
    ASSERT_EQ(pathListCount(), 1);
    EXPECT_NE(std::string(pathListEntry(0)).find("instruments"), std::string::npos) << pathListEntry(0);

    int tones = 0, drums = 0;
    for (int isDrum = 0; isDrum < 2; isDrum++) {
        for (const ToneBankEntry &e : findBank(isDrum, 0)->slots) {
            if (!e.fileName) continue;
            (isDrum ? drums : tones)++;
            OpenedFile *f = openFile(e.fileName, 1, 0);
            EXPECT_NE(f, nullptr) << e.fileName;
            if (f) closeFile(f);
        }
    }
    EXPECT_EQ(tones, 72);
    EXPECT_EQ(drums, 56);
    resetBankTables();
    clearPathList();
}

TEST(DefaultSetTest, FirstStartClearsTheSpecialPatches) {
    specialPatches()[7] = static_cast<SpecialPatch *>(calloc(1, sizeof(SpecialPatch)));
    clearAllSpecialPatches();
    EXPECT_EQ(specialPatches()[7], nullptr);
}
