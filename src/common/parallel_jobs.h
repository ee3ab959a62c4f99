// Running a batch of independent jobs on several processors at once: the
// calling thread works too and returns when every job has run.
#pragma once

// One job: `index` is its number in the batch. A job runs on any thread, so
// it must not report messages, allocate through the checked allocation
// functions (which may end the run) or touch state another job touches.
using JobFunc = void (*)(void *context, int index);

// Runs job(context, k) for every k in [0, count) on at most `maxThreads`
// threads (the calling one included; no more than the processors there are).
// Where no thread can be started the calling thread runs them all.
void runJobs(int count, JobFunc job, void *context, int maxThreads);
