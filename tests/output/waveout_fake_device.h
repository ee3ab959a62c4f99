// A wave-out device that lives in the test: it keeps what the driver queues,
// hands buffers back when the test says so, and runs a clock the test can
// stop or let run with every sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/waveout_driver.h"

// The driver reaches the fake through the function table from ops(), whose entries find the object
// through current(), so one device serves at a time and current() must be set before the driver
// makes a call. Open stores the callback, write records and queues a prepared buffer, and
// complete() or a reset takes buffers off the queue and passes them to that callback. The mutex m
// guards the records shared by the test's and the driver's threads, and waitUntil() lets a test
// wait for the driver's progress.
struct FakeWaveDevice {
    // Behaviour the test sets before opening.
    int deviceCount = 1;
    // A nonzero value in this or the next two fields is returned by the matching call, which then
    // records nothing.
    int openResult = 0;
    int prepareResult = 0;
    int writeResult = 0;
    bool resetReturnsBuffers = true;
    bool clockRunsWithSleeps = false;  // each sleep advances the clock by its length (at least 1 ms)
    platform::WaveCaps caps{};

    // What the driver did.
    std::mutex m;
    std::condition_variable changed;
    platform::WaveFormat format{};
    platform::WaveCallback callback = nullptr;
    void *context = nullptr;
    std::deque<platform::WaveBuffer *> queued;
    std::vector<uint32_t> lengths;
    std::vector<uintptr_t> users;
    // Holds the bytes of the accepted writes in order, and keeps them after their buffers have
    // gone back.
    std::string played;
    std::vector<uint32_t> sleeps;
    uint32_t clock = 1000;
    int opens = 0, closes = 0, refusedCloses = 0, resets = 0, prepares = 0, unprepares = 0;

    static FakeWaveDevice *&current() {
        static FakeWaveDevice *d = nullptr;
        return d;
    }

    // Hands back the `n` oldest queued buffers, as the device's thread does.
    void complete(size_t n) {
        std::vector<platform::WaveBuffer *> done;
        {
            std::lock_guard<std::mutex> g(m);
            // The empty check lets a caller ask for more buffers than are queued, which is what
            // completeAll() relies on with the largest size_t.
            while (n-- > 0 && !queued.empty()) {
                done.push_back(queued.front());
                queued.pop_front();
            }
        }
        // The callback runs with m released, because m is not recursive and a callback that called
        // the device again would deadlock.
        for (auto *b : done) callback(context, platform::WAVE_MSG_DONE, b);
        changed.notify_all();
    }
    void completeAll() { complete(static_cast<size_t>(-1)); }

    size_t queuedCount() {
        std::lock_guard<std::mutex> g(m);
        return queued.size();
    }
    size_t sleepCount() {
        std::lock_guard<std::mutex> g(m);
        return sleeps.size();
    }
    // Waits (up to 10 s) until `pred` holds, checked whenever the driver calls the device.
    bool waitUntil(const std::function<bool()> &pred) {
        // The predicate runs with m held, so it must read the fields directly; queuedCount() or
        // sleepCount() would lock m a second time. On a timeout the result is the predicate's last
        // value.
        std::unique_lock<std::mutex> l(m);
        return changed.wait_for(l, std::chrono::seconds(10), pred);
    }

    static const WaveOutDeviceOps &ops() {
        // The entries are matched to WaveOutDeviceOps by position, so their order must follow that
        // struct's.
        static const WaveOutDeviceOps o = {
            [] { return current()->deviceCount; },
            [](platform::WaveDevice **dev, const platform::WaveFormat &f, platform::WaveCallback cb, void *ctx) {
                FakeWaveDevice *d = current();
                std::lock_guard<std::mutex> g(d->m);
                if (d->openResult != 0) return d->openResult;
                d->format = f;
                d->callback = cb;
                d->context = ctx;
                d->opens++;
                *dev = reinterpret_cast<platform::WaveDevice *>(d);
                return 0;
            },
            [](platform::WaveDevice *, int *id) {
                *id = 3;
                return 0;
            },
            [](int id, platform::WaveCaps *c) {
                *c = current()->caps;
                // The requested id overwrites the one in caps, so the answer shows which device
                // was asked about, 3 if the driver passes on the id it was given.
                c->deviceId = id;
                return 0;
            },
            [](platform::WaveDevice *, platform::WaveBuffer *b) {
                FakeWaveDevice *d = current();
                std::lock_guard<std::mutex> g(d->m);
                if (d->prepareResult != 0) return d->prepareResult;
                d->prepares++;
                // The first header field serves as the prepared mark: unprepare clears it and
                // write refuses a buffer without it.
                b->header[0] = 1;
                return 0;
            },
            [](platform::WaveDevice *, platform::WaveBuffer *b) {
                FakeWaveDevice *d = current();
                std::lock_guard<std::mutex> g(d->m);
                for (auto *q : d->queued)
                    if (q == b) return static_cast<int>(platform::WAVE_ERR_STILLPLAYING);
                d->unprepares++;
                b->header[0] = 0;
                return 0;
            },
            [](platform::WaveDevice *, platform::WaveBuffer *b) {
                FakeWaveDevice *d = current();
                {
                    std::lock_guard<std::mutex> g(d->m);
                    if (d->writeResult != 0) return d->writeResult;
                    if (b->header[0] != 1) return static_cast<int>(platform::WAVE_ERR_UNPREPARED);
                    d->queued.push_back(b);
                    d->lengths.push_back(b->length);
                    d->users.push_back(b->user);
                    // The data is copied at once, so the record stays right when the driver
                    // refills the buffer.
                    d->played.append(b->data, b->length);
                }
                d->changed.notify_all();
                return 0;
            },
            [](platform::WaveDevice *) {
                FakeWaveDevice *d = current();
                {
                    std::lock_guard<std::mutex> g(d->m);
                    d->resets++;
                }
                // The lock above has ended by now because completeAll() takes m itself. With
                // resetReturnsBuffers false the buffers stay queued, and unprepare and close go on
                // refusing.
                if (d->resetReturnsBuffers) d->completeAll();
                return 0;
            },
            [](platform::WaveDevice *) {
                FakeWaveDevice *d = current();
                std::lock_guard<std::mutex> g(d->m);
                if (!d->queued.empty()) {
                    d->refusedCloses++;
                    return static_cast<int>(platform::WAVE_ERR_STILLPLAYING);
                }
                d->closes++;
                return 0;
            },
            [](uint32_t ms) {
                FakeWaveDevice *d = current();
                bool runs;
                {
                    std::lock_guard<std::mutex> g(d->m);
                    d->sleeps.push_back(ms);
                    runs = d->clockRunsWithSleeps;
                    // A sleep of 0 still adds 1 ms, so a loop that polls without a real delay
                    // reaches its time limit. From 1000, sleeps of 20 and 0 give 1021.
                    if (runs) d->clock += ms > 0 ? ms : 1;
                }
                d->changed.notify_all();
                // A stopped clock means the driver waits for the test: give the
                // test's thread the processor instead of spinning.
                if (!runs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [] {
                FakeWaveDevice *d = current();
                std::lock_guard<std::mutex> g(d->m);
                return d->clock;
            },
        };
        return o;
    }
};
