// Batches of jobs on several threads: every job runs exactly once whatever
// the thread limit, and what the jobs wrote is there when runJobs returns.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "common/parallel_jobs.h"

namespace {

struct Counts {
    std::vector<std::atomic<int>> runs;
    std::vector<long> results;  // written by the jobs without synchronisation
    explicit Counts(int n) : runs(static_cast<size_t>(n)), results(static_cast<size_t>(n), 0) {}
};

void countJob(void *context, int index) {
    auto *c = static_cast<Counts *>(context);
    c->runs[static_cast<size_t>(index)].fetch_add(1);
    long sum = 0;
    for (int i = 0; i <= index; i++) sum += i;
    c->results[static_cast<size_t>(index)] = sum;
}

TEST(ParallelJobs, EveryJobRunsOnceAndItsResultIsThereAfterwards) {
    for (int threads : {1, 2, 8, 64, 1000}) {
        for (int count : {0, 1, 3, 1000}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " jobs");
            Counts c(count);
            runJobs(count, countJob, &c, threads);
            for (int k = 0; k < count; k++) {
                ASSERT_EQ(c.runs[static_cast<size_t>(k)].load(), 1) << k;
                ASSERT_EQ(c.results[static_cast<size_t>(k)], static_cast<long>(k) * (k + 1) / 2) << k;
            }
        }
    }
}

}  // namespace
