// BlockPool: carving, block sizes and the recycling of standard blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/block_pool.h"

namespace {

// Exercises how a pool carves pieces out of blocks and gives the blocks back. Recycled blocks are
// shared between pools, so the fixture frees them before and after each test; otherwise the counts
// would depend on which tests ran earlier. A test sets up a pool, takes segments, and calls
// reuseBlockPool before it looks at the recycled count.
struct BlockPoolTest : ::testing::Test {
    void SetUp() override { freeRecycledBlocks(); }
    void TearDown() override { freeRecycledBlocks(); }
};

}  // namespace

TEST_F(BlockPoolTest, PiecesAreRoundedToEightAndComeFromTheNewestBlock) {
    BlockPool pool;
    initBlockPool(&pool);
    auto *a = static_cast<char *>(newSegment(&pool, 1));
    auto *b = static_cast<char *>(newSegment(&pool, 13));
    auto *c = static_cast<char *>(newSegment(&pool, 8));
    // The 1-byte piece takes 8 bytes and the 13-byte piece takes 16.
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(pool.allocated, kPoolBlockSize);
    reuseBlockPool(&pool);
    EXPECT_EQ(pool.first, nullptr);
    EXPECT_EQ(pool.allocated, 0u);
}

TEST_F(BlockPoolTest, OlderBlocksAreNotSearchedForRoom) {
    BlockPool pool;
    initBlockPool(&pool);
    auto *first = static_cast<char *>(newSegment(&pool, 8000));
    auto *second = static_cast<char *>(newSegment(&pool, 500));  // does not fit: new block
    auto *third = static_cast<char *>(newSegment(&pool, 100));   // would fit in the first block
    EXPECT_EQ(pool.allocated, 2 * kPoolBlockSize);
    // 500 rounds up to 504, and the third piece follows directly in the newer block.
    EXPECT_EQ(third - second, 504);
    EXPECT_FALSE(third > first && third < first + 8192);
    reuseBlockPool(&pool);
    EXPECT_EQ(recycledBlockCount(), 2);
}

TEST_F(BlockPoolTest, OversizedRequestGetsItsOwnBlockWhichReleaseFrees) {
    BlockPool pool;
    initBlockPool(&pool);
    newSegment(&pool, 16);
    auto *big = static_cast<char *>(newSegment(&pool, 8193));
    memset(big, 0x5a, 8193);  // the whole piece is usable
    // 8193 rounds up to 8200, counted on top of the standard block that holds the first 16 bytes.
    EXPECT_EQ(pool.allocated, kPoolBlockSize + 8200);
    reuseBlockPool(&pool);
    // Only the standard block is kept for reuse.
    EXPECT_EQ(recycledBlockCount(), 1);
    EXPECT_EQ(freeRecycledBlocks(), 1);
    EXPECT_EQ(recycledBlockCount(), 0);
}

TEST_F(BlockPoolTest, ReleasedStandardBlocksServeTheNextPool) {
    BlockPool a, b;
    initBlockPool(&a);
    initBlockPool(&b);
    newSegment(&a, 100);
    // Does not fit beside the first piece, so the pool takes a second standard block.
    newSegment(&a, 8192);
    reuseBlockPool(&a);
    ASSERT_EQ(recycledBlockCount(), 2);
    newSegment(&b, 4000);
    EXPECT_EQ(recycledBlockCount(), 1);
    char *copy = poolStrdup(&b, "patch.pat");
    EXPECT_STREQ(copy, "patch.pat");
    reuseBlockPool(&b);
    // The block that b returns joins the one it never took: 1 + 1.
    EXPECT_EQ(freeRecycledBlocks(), 2);
}
