// The golden scene renders to the same bits every time and on every build
// (the values below come from the Linux build; the Windows build must match).
#include <gtest/gtest.h>

#include "golden_scene.h"

namespace {

TEST(GoldenScene, RendersTheSameBits) {
    uint64_t stereo = golden::renderScene(false);
    uint64_t mono = golden::renderScene(true);
    EXPECT_EQ(golden::renderScene(false), stereo);  // nothing carries over between runs
    EXPECT_EQ(stereo, 0x8226f05b24bd1e8full);
    EXPECT_EQ(mono, 0xaf91b264918af053ull);
}

TEST(GoldenScene, RendersTheSameBitsWithEffects) {
    uint64_t stereo = golden::renderScene(false, true);
    uint64_t mono = golden::renderScene(true, true);
    EXPECT_EQ(golden::renderScene(false, true), stereo);
    EXPECT_EQ(stereo, 0x25ace449fa5b038aull);
    EXPECT_EQ(mono, 0x77299345918db4d2ull);
    // The plain scene is untouched by the effects scene before it.
    EXPECT_EQ(golden::renderScene(false), 0x8226f05b24bd1e8full);
}

}  // namespace
