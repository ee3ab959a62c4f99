// Checked allocation: requests that cannot be right end the run, not the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/alloc.h"
#include "common/run_abort.h"
#include "common/message.h"
#include "log_capture.h"

// Checks the allocation wrappers with sizes at both ends. A request of 5000000 bytes through the
// ordinary calls has to throw RunAborted with status 10 and log a single fatal text. The large
// variant accepts the same size, and a request for zero bytes still yields a pointer that can be
// freed.
TEST(CheckedAllocation, FiveMegabytesIsABugAndEndsTheRun) {
    LogCapture log;
    struct Case {
        const char *what;
        void *(*call)(size_t);
    } cases[] = {
        {"malloc", [](size_t n) { return safe_malloc(n); }},
        {"realloc", [](size_t n) { return safe_realloc(nullptr, n); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases write to one record, so without this the second would find two fatal texts.
        log.clear();
        // Differs from 10, so a call that returns without throwing fails the check below.
        int status = -1;
        try {
            c.call(5000000);
        } catch (const RunAborted &a) {
            status = a.status;
        }
        EXPECT_EQ(status, 10);
        auto fatal = log.texts(MSG_FATAL);
        ASSERT_EQ(fatal.size(), 1u);
        EXPECT_EQ(fatal[0], "Strange, I feel like allocating 5000000 bytes. This must be a bug.");
    }
    resetAllocFailures();
}

TEST(CheckedAllocation, LargeVariantHasNoSuchLimitAndZeroCountsAsOne) {
    void *big = safe_large_malloc(5000000);
    ASSERT_NE(big, nullptr);
    free(big);
    void *none = safe_malloc(0);
    ASSERT_NE(none, nullptr);
    free(none);
    char *copy = safe_strdup("drumset.cfg");
    EXPECT_STREQ(copy, "drumset.cfg");
    free(copy);
}
