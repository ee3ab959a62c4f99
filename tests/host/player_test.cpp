// Players keep their state apart: each thread works for the player bound to
// it, and a thread with no binding works for the default player.
#include <gtest/gtest.h>

#include <thread>

#include "core/control.h"
#include "core/settings.h"
#include "host/player.h"

TEST(Player, SettingsAndInterfaceBelongToTheBoundPlayer) {
    const int32_t defaultAmp = playerSettings().amplification;
    const int32_t defaultVerbosity = ctl()->verbosity;
    Player a, b;
    {
        PlayerBinding bind(a.parts);
        playerSettings().amplification = 300;
        ctl()->verbosity = 2;
        {
            PlayerBinding inner(b.parts);
            EXPECT_EQ(playerSettings().amplification, 70);
            EXPECT_EQ(ctl(), &b.core.ownInterface);
            playerSettings().amplification = 150;
        }
        // The inner binding ended: the thread works for `a` again.
        EXPECT_EQ(playerSettings().amplification, 300);
        EXPECT_EQ(ctl()->verbosity, 2);
    }
    EXPECT_EQ(b.core.settings.amplification, 150);
    EXPECT_NE(b.core.ownInterface.verbosity, 2);
    // Unbound again: the default player, untouched.
    EXPECT_EQ(playerSettings().amplification, defaultAmp);
    EXPECT_EQ(ctl()->verbosity, defaultVerbosity);
}

TEST(Player, EachThreadWorksForItsOwnBinding) {
    Player a, b;
    int32_t seenA = 0, seenB = 0;
    std::thread ta([&] {
        PlayerBinding bind(a.parts);
        playerSettings().amplification = 11;
        seenA = playerSettings().amplification;
    });
    std::thread tb([&] {
        PlayerBinding bind(b.parts);
        playerSettings().amplification = 22;
        seenB = playerSettings().amplification;
    });
    ta.join();
    tb.join();
    EXPECT_EQ(seenA, 11);
    EXPECT_EQ(seenB, 22);
    EXPECT_EQ(a.core.settings.amplification, 11);
    EXPECT_EQ(b.core.settings.amplification, 22);
}
