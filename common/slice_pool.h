#pragma once
// A small pool of lanes for batches of short jobs: an encoder's slices several times per picture,
// the video decoder's slices once per picture.
//
// Each batch is a handful of jobs of a fraction of a millisecond. A pool that puts its workers to
// sleep after every batch pays a wake-up through the kernel per batch on its caller's critical
// path, which on a virtual machine costs more than a small picture's jobs. Here a lane done with
// its jobs spins (with a pause) while the batch's other jobs still run and then for the next batch,
// each for about what a wake-up costs, before it sleeps: the batches within one picture mostly
// follow each other without a wake-up, and a lane never spends much more processor time waiting
// than a sleep would have cost. After the last batch of a picture nothing comes soon: the owner
// says so between pictures (Rest), and a lane done with the batch the owner's last picture says is
// the last sleeps at once instead of spinning for a batch that will not come. The owner turns
// spinning off where the lanes have no processor each.
// Sleeping and waking go through futexes on the counters themselves, so that waking the helpers is
// one system call rather than a mutex handed from one to the next.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class SlicePool
{
public:
    // One job: its number (0 .. count-1) and the lane running it (0 is the caller's; no two jobs
    // running at once share a lane).
    using Job = void (*)(void *context, int job, int lane);

    // `lanes` threads at work on a call: the caller and lanes-1 helpers, started here. Without
    // `spin` the lanes sleep as soon as they find nothing to do: the owner knows whether the
    // machine has a processor for each.
    SlicePool(int lanes, bool spin);
    // The helpers joined; no call may be running.
    ~SlicePool();
    SlicePool(const SlicePool &) = delete;
    SlicePool &operator=(const SlicePool &) = delete;

    int lanes() const { return static_cast<int>(helpers_.size()) + 1; }

    // Jobs 0 .. count-1 of `job`, each run once; returns when all are done. From one thread at a time.
    void Run(int count, Job job, void *context);
    // No call follows soon (the owner's picture is done): lanes waiting for one sleep now rather
    // than spin first. From the thread that calls Run, between calls. The calls from one rest to
    // the next are counted, and the lanes done with the call that count predicts to be the last
    // sleep at once too.
    void Rest();

private:
    void RunBatch(int count, Job job, void *context);
    // Ends and joins the helpers started so far.
    void StopHelpers();
    void Help(int lane);
    // Claims and runs the jobs of call `call` that are left, its own band's first; returns when
    // none is.
    void Work(uint32_t call, int lane);

    // The call in hand: its number and job count in one word.
    std::atomic<uint64_t> ticket_{0};
    // Each lane's band of the call's jobs: a run of neighbouring jobs it takes first, so that a lane
    // works on the same part of the picture call after call and finds what it reads in its own
    // cache; a lane done with its band takes what is left of the others'. Packed so that a lane sees
    // the call's number, the band's end and its next job in one word: a helper late for a call
    // cannot claim a job of the next.
    struct alignas(64) Band {
        std::atomic<uint64_t> ticket{0};
    };
    std::unique_ptr<Band[]> bands_;
    Job job_ = nullptr;  // written before the bands, read only by a lane that claimed a job
    void *context_ = nullptr;
    int count_ = 0;
    uint32_t call_ = 0;               // the caller's own count of calls
    std::atomic<uint32_t> calls_{0};  // the latest call, bumped once more at the end: what helpers sleep on
    std::atomic<int> done_{0};
    std::atomic<int> sleepingHelpers_{0};
    std::atomic<bool> callerSleeping_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> resting_{false};
    // The calls since the last rest and between the two before it (the caller's alone), and whether
    // the call in hand is predicted to be the last before a rest.
    int callsSinceRest_ = 0, callsPerRest_ = 0;
    std::atomic<bool> lastCall_{false};
    // How long a lane spins for the next call, and for the call's last jobs (none without spin).
    std::chrono::microseconds spin_, callSpin_;
    std::vector<std::thread> helpers_;
};
