// After start-up every service and hook this build provides is installed, and
// the parts it does not contain yet stay honestly empty.
#include "host/wiring.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Wiring, EveryProvidedEntryIsInstalledAndEveryOtherStaysEmpty) {
    installServices();
    std::set<std::string> names;
    for (const WiringEntry &e : wiringEntries()) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name << " is listed twice";
        if (e.provided)
            EXPECT_TRUE(e.filled) << e.name << " is provided by this build but start-up does not install it";
        else
            EXPECT_FALSE(e.filled) << e.name << " is installed but still listed as not in this build";
    }
    // The hooks through which a lower layer calls up, and no others.
    const std::set<std::string> expected = {
        "songReaderHooks.moduleKind", "songReaderHooks.importModule", "songReaderHooks.readWrdScript",
        "playDriverHooks.writeMidiFile", "ctlDeferEventHook",        "instrumentLoadedHook",
        "outputSongHook",              "patchPreResampleHook",
    };
    EXPECT_EQ(names, expected);
}

}  // namespace
