// Jobs spread over short-lived worker threads. The workers are detached, so
// the batch record they share is counted: the last one to let go of it,
// worker or caller, frees it, and nothing touches it after a worker has said
// it is done.
#include "common/parallel_jobs.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "common/alloc.h"
#include "platform/platform.h"

namespace {

// How long one wait for the workers lasts before it looks again.
constexpr uint32_t kWaitSliceMs = 1000;

struct Batch {
    JobFunc job;
    void *context;
    int count;
    std::atomic<int> next{0};
    std::atomic<int> holders{1};  // the caller and every started worker
    platform::Mutex lock;
    platform::CondVar done;
    int working = 0;  // workers not yet finished; guarded by lock
};

void release(Batch *b) {
    if (b->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        b->~Batch();
        free(b);
    }
}

void work(Batch *b) {
    for (int k = b->next.fetch_add(1, std::memory_order_relaxed); k < b->count;
         k = b->next.fetch_add(1, std::memory_order_relaxed))
        b->job(b->context, k);
}

void worker(void *arg) {
    auto *b = static_cast<Batch *>(arg);
    work(b);
    {
        platform::LockGuard g(b->lock);
        if (--b->working == 0) b->done.notifyAll();
    }
    release(b);
}

}  // namespace

void runJobs(int count, JobFunc job, void *context, int maxThreads) {
    if (count <= 0) return;
    int threads = platform::processorCount();
    if (threads > maxThreads) threads = maxThreads;
    if (threads > count) threads = count;
    if (threads <= 1) {
        for (int k = 0; k < count; k++) job(context, k);
        return;
    }
    auto *b = new (safe_malloc(sizeof(Batch))) Batch();
    b->job = job;
    b->context = context;
    b->count = count;
    int workers = threads - 1;
    b->working = workers;
    b->holders.store(1 + workers, std::memory_order_relaxed);
    for (int w = 0; w < workers; w++) {
        if (platform::startThread(worker, b) != 0) continue;
        // This worker never starts: the caller does its share.
        {
            platform::LockGuard g(b->lock);
            b->working--;
        }
        b->holders.fetch_sub(1, std::memory_order_relaxed);
    }
    work(b);
    {
        platform::LockGuard g(b->lock);
        while (b->working > 0) b->done.waitFor(b->lock, kWaitSliceMs);
    }
    release(b);
}
