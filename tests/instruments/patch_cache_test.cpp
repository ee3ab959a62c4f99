// Patch cache: bucket of a name, matching on every value, and flushing with a kept node.
#include <gtest/gtest.h>

#include <cstdlib>

#include "instruments/patch_cache.h"

namespace {

// The two samples point at one buffer but only the first has ownsPcm set, so freeing by pointer
// alone would release the block twice. calloc leaves every field not set here at zero. Tests that
// store the result in the cache do not free it themselves.
Instrument *makeInstrument() {
    auto *ip = static_cast<Instrument *>(calloc(1, sizeof(Instrument)));
    ip->kind = INSTR_PATCH;
    ip->sampleCount = 2;
    ip->samples = static_cast<Sample *>(calloc(2, sizeof(Sample)));
    ip->samples[0].pcm = static_cast<int16_t *>(calloc(8, sizeof(int16_t)));
    ip->samples[0].ownsPcm = 1;
    ip->samples[1].pcm = ip->samples[0].pcm;  // shared data is freed once
    ip->samples[1].ownsPcm = 0;
    return ip;
}

// All six values unset. Tests copy this and change one field, so a lookup differs from a stored
// node in that value alone.
const PatchOverrides kUnset{-1, -1, -1, -1, -1, -1};

// The cache outlives a single test, so each one ends with a flush that keeps nothing; otherwise
// nodes would leak into the next test's lookups and counts.
struct PatchCacheTest : ::testing::Test {
    void TearDown() override { patchCacheFlush(nullptr); }
};

}  // namespace

TEST_F(PatchCacheTest, BucketIsTheByteSumMaskedTo7Bits) {
    EXPECT_EQ(patchCacheBucket(""), 0);
    EXPECT_EQ(patchCacheBucket("a"), 'a' & 0x7F);
    // 97 + 98 = 195, which masks to 67; the two 0xff bytes below sum to 510 and mask to 126.
    EXPECT_EQ(patchCacheBucket("ab"), ('a' + 'b') & 0x7F);
    EXPECT_EQ(patchCacheBucket("\xff\xff"), (0xff + 0xff) & 0x7F);
}

TEST_F(PatchCacheTest, FindNeedsTheNameAndAllSixValues) {
    Instrument *a = makeInstrument();
    Instrument *b = makeInstrument();
    PatchOverrides loud = kUnset;
    loud.amp = 150;
    patchCacheStore("piano.pat", kUnset, a);
    patchCacheStore("piano.pat", loud, b);
    ASSERT_NE(patchCacheFind("piano.pat", kUnset), nullptr);
    EXPECT_EQ(patchCacheFind("piano.pat", kUnset)->instrument, a);
    EXPECT_EQ(patchCacheFind("piano.pat", loud)->instrument, b);
    // Neither stored node has tailStrip set, so the matching name must not be enough.
    PatchOverrides other = kUnset;
    other.tailStrip = 1;
    EXPECT_EQ(patchCacheFind("piano.pat", other), nullptr);
    EXPECT_EQ(patchCacheFind("organ.pat", kUnset), nullptr);
}

TEST_F(PatchCacheTest, CollidingNamesAreBothFound) {
    // "ab" and "ba" have the same byte sum, so they share a bucket.
    ASSERT_EQ(patchCacheBucket("ab"), patchCacheBucket("ba"));
    Instrument *a = makeInstrument();
    Instrument *b = makeInstrument();
    patchCacheStore("ab", kUnset, a);
    patchCacheStore("ba", kUnset, b);
    EXPECT_EQ(patchCacheFind("ab", kUnset)->instrument, a);
    EXPECT_EQ(patchCacheFind("ba", kUnset)->instrument, b);
}

// "ab" and "ba" share bucket 67, "x.pat" falls in 107 and "default.pat" in 88, so the flush has to
// empty a chain of two, a chain of one, and spare a node elsewhere.
TEST_F(PatchCacheTest, FlushKeepsTheNodeOfTheKeptInstrumentAlone) {
    Instrument *keep = makeInstrument();
    patchCacheStore("ab", kUnset, makeInstrument());
    patchCacheStore("default.pat", kUnset, keep);
    patchCacheStore("ba", kUnset, makeInstrument());
    patchCacheStore("x.pat", kUnset, makeInstrument());
    patchCacheFlush(keep);
    int nodes = 0;
    // Walks every chain, so a node left behind in any bucket is counted.
    for (PatchCacheNode *head : patchCache())
        for (PatchCacheNode *n = head; n; n = n->next) nodes++;
    EXPECT_EQ(nodes, 1);
    PatchCacheNode *n = patchCacheFind("default.pat", kUnset);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->instrument, keep);
    EXPECT_EQ(n->next, nullptr);
    EXPECT_EQ(patchCache()[patchCacheBucket("default.pat")], n);
}

// The markers are pointer values that stand in a slot instead of an instrument, so they must not
// be dereferenced or freed. Passing means getting through the calls without a crash.
TEST(FreeInstrumentTest, MarkersAndNullAreIgnored) {
    freeInstrument(nullptr);
    freeInstrument(INSTR_TO_LOAD);
    freeInstrument(INSTR_FAILED);
    freeInstrument(makeInstrument());
}
