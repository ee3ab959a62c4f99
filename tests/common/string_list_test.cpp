// StringList: building lists of names and turning them into arrays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/block_pool.h"
#include "common/string_list.h"
#include "common/message.h"
#include "log_capture.h"

// Fills a list, turns it into one null-terminated pointer array and checks that this leaves the
// list empty; the other tests convert an empty list and add to a full one. The tests that add
// entries end with freeRecycledBlocks, once conversion or deleteStringList has emptied the list.
TEST(StringList, ThreeEntriesBecomeFourPointersEndingWithNull) {
    StringList list;
    initStringList(&list);
    ASSERT_NE(addToStringList(&list, "one.mid", 7), nullptr);
    ASSERT_NE(addToStringList(&list, "two.midXXXX", 7), nullptr);  // only the given length
    ASSERT_NE(addToStringList(&list, "", 0), nullptr);
    EXPECT_EQ(list.count, 3u);
    int count = -1;
    char **array = stringListToArray(&list, &count);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(array[0], "one.mid");
    // Seven characters plus the terminator take 8 bytes, hence the distance of 8 checked below.
    EXPECT_STREQ(array[1], "two.mid");
    EXPECT_STREQ(array[2], "");
    EXPECT_EQ(array[3], nullptr);
    // One block holds the texts back to back.
    EXPECT_EQ(array[1], array[0] + 8);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.head, nullptr);
    freeStringArray(array);
    freeRecycledBlocks();
}

TEST(StringList, EmptyListGivesNull) {
    StringList list;
    initStringList(&list);
    // Starts at -1 so that the 0 below proves the count is written even when null is returned.
    int count = -1;
    EXPECT_EQ(stringListToArray(&list, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(StringList, FullListRefusesMoreNamesWithAMessage) {
    LogCapture log;
    StringList list;
    initStringList(&list);
    ASSERT_NE(addToStringList(&list, "a", -1), nullptr);
    list.count = kStringListMaxCount;  // as if it had been filled
    EXPECT_EQ(addToStringList(&list, "b", -1), nullptr);
    EXPECT_EQ(list.count, kStringListMaxCount);
    EXPECT_EQ(log.texts(MSG_ERROR).size(), 1u);
    deleteStringList(&list);
    freeRecycledBlocks();
}
