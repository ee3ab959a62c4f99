// The golden scene renders to the same bits every time and on every build
// (the values below come from the Linux build; the Windows build must match).
#include <gtest/gtest.h>

#include "golden_scene.h"

namespace {

TEST(GoldenScene, RendersTheSameBits) {
    uint64_t stereo = golden::renderScene(false);
    uint64_t mono = golden::renderScene(true);
    EXPECT_EQ(golden::renderScene(false), stereo);  // nothing carries over between runs
    EXPECT_EQ(stereo, 0xf7de41e51103c55dull);
    EXPECT_EQ(mono, 0x76fbb89305d5b83dull);
}

TEST(GoldenScene, RendersTheSameBitsWithEffects) {
    const uint64_t plain = golden::renderScene(false);
    uint64_t stereo = golden::renderScene(false, true);
    uint64_t mono = golden::renderScene(true, true);
    EXPECT_EQ(golden::renderScene(false, true), stereo);
    EXPECT_EQ(stereo, 0xf79e200d9e9d14cdull);
    EXPECT_EQ(mono, 0x433f3fb509f00a16ull);
    // The plain scene is untouched by the effects scene before it.
    EXPECT_EQ(golden::renderScene(false), plain);
}

}  // namespace
