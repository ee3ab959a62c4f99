// Jobs spread over worker threads started for one batch: each thread, the
// caller's included, takes the next job number until none is left, and the
// caller waits until every worker has ended, so nothing of the batch runs
// after runJobs returns (not even a worker's way out of its thread).
#include "common/parallel_jobs.h"

#include <atomic>

#include "platform/platform.h"

namespace {

// More workers than this never pay for their start on one instrument.
constexpr int kMostThreads = 64;

struct Batch {
    JobFunc job;
    void *context;
    int count;
    std::atomic<int> next{0};
};

void work(void *arg) {
    auto *b = static_cast<Batch *>(arg);
    for (int k = b->next.fetch_add(1, std::memory_order_relaxed); k < b->count;
         k = b->next.fetch_add(1, std::memory_order_relaxed))
        b->job(b->context, k);
}

}  // namespace

void runJobs(int count, JobFunc job, void *context, int maxThreads) {
    if (count <= 0) return;
    int threads = platform::processorCount();
    if (threads > maxThreads) threads = maxThreads;
    if (threads > count) threads = count;
    if (threads > kMostThreads) threads = kMostThreads;
    Batch b;
    b.job = job;
    b.context = context;
    b.count = count;
    platform::JoinableThread *workers[kMostThreads];
    int started = 0;
    // A worker that cannot be started leaves its share to the others.
    for (int w = 1; w < threads; w++)
        if (platform::JoinableThread *t = platform::startJoinableThread(work, &b)) workers[started++] = t;
    work(&b);
    for (int w = 0; w < started; w++) platform::joinThread(workers[w]);
}
