#include "common/slice_pool.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "common/cpu_features.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a lane spins before it sleeps, for the next call and for the call's last jobs: about
// what a sleep and a wake-up through the kernel cost, so that a wait that outlasts the spin costs
// at most twice the processor time sleeping at once would. The gap between the calls of one
// picture (the encoder's own work between motion estimation and encoding) is shorter; the gap
// between pictures, and most of the spread between the slices of one call, is longer: an owner
// that knows its picture is done lets the lanes sleep at once.
constexpr std::chrono::microseconds kSpin{25};
constexpr std::chrono::microseconds kCallSpin{25};
// The clock is read once per this many pauses while spinning.
constexpr int kPausesPerLook = 32;

constexpr int kCountBits = 16;
constexpr uint64_t kFieldMask = (uint64_t{1} << kCountBits) - 1;
constexpr int kMaxBatch = static_cast<int>(kFieldMask);

uint64_t ticket_of(uint32_t call, int count) { return uint64_t{call} << 32 | uint64_t(count) << kCountBits; }
// A band: the call, the band's end where a ticket has its count, its next job.
uint64_t band_of(uint32_t call, int begin, int end) { return ticket_of(call, end) | uint64_t(begin); }
uint32_t call_of(uint64_t t) { return static_cast<uint32_t>(t >> 32); }
int count_of(uint64_t t) { return static_cast<int>(t >> kCountBits & kFieldMask); }
int next_of(uint64_t t) { return static_cast<int>(t & kFieldMask); }

inline void pause()
{
#if QUONDREL_X86_SIMD
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until `ready` holds or `limit` has passed; whether it held.
template <class Ready>
bool spin_until(Ready ready, std::chrono::microseconds limit)
{
    const Clock::time_point until = Clock::now() + limit;
    for (;;) {
        for (int i = 0; i < kPausesPerLook; ++i) {
            if (ready())
                return true;
            pause();
        }
        if (Clock::now() >= until)
            return ready();
    }
}

}  // namespace

SlicePool::SlicePool(int lanes, bool spin)
    : spin_(spin ? kSpin : std::chrono::microseconds{0}),
      callSpin_(spin ? kCallSpin : std::chrono::microseconds{0})
{
    bands_ = std::make_unique<Band[]>(static_cast<size_t>(std::max(1, lanes)));
    try {
        for (int lane = 1; lane < lanes; ++lane)
            helpers_.emplace_back([this, lane] { Help(lane); });
    } catch (...) {
        // The helpers that did start are joined before the pool goes: a joinable thread must not
        // be destroyed.
        StopHelpers();
        throw;
    }
}

SlicePool::~SlicePool() { StopHelpers(); }

void SlicePool::StopHelpers()
{
    stop_.store(true);
    calls_.fetch_add(1);
    calls_.notify_all();
    for (std::thread &t : helpers_)
        t.join();
    helpers_.clear();
}

void SlicePool::Run(int count, Job job, void *context)
{
    for (int first = 0; first < count; first += kMaxBatch) {
        struct Offset {
            Job job;
            void *context;
            int first;
        } offset{job, context, first};
        const int n = std::min(kMaxBatch, count - first);
        if (first == 0 && n == count)
            RunBatch(n, job, context);
        else
            RunBatch(
                n,
                [](void *p, int i, int lane) {
                    const Offset &o = *static_cast<const Offset *>(p);
                    o.job(o.context, o.first + i, lane);
                },
                &offset);
    }
}

void SlicePool::Rest()
{
    callsPerRest_ = callsSinceRest_;
    callsSinceRest_ = 0;
    resting_.store(true, std::memory_order_relaxed);
}

void SlicePool::RunBatch(int count, Job job, void *context)
{
    if (helpers_.empty() || count == 1) {
        for (int i = 0; i < count; ++i)
            job(context, i, 0);
        return;
    }
    // Every job of the call before is done, so no lane reads these or counts into done_ now.
    job_ = job;
    context_ = context;
    count_ = count;
    done_.store(0, std::memory_order_relaxed);
    resting_.store(false, std::memory_order_relaxed);
    ++callsSinceRest_;
    lastCall_.store(callsPerRest_ > 0 && callsSinceRest_ >= callsPerRest_, std::memory_order_relaxed);
    const uint32_t call = ++call_;
    const int lanes = this->lanes();
    for (int i = 0; i < lanes; ++i)
        bands_[static_cast<size_t>(i)].ticket.store(band_of(call, count * i / lanes, count * (i + 1) / lanes),
                                                    std::memory_order_release);
    ticket_.store(ticket_of(call, count));
    calls_.store(call);
    // Paired with a helper counting itself asleep before it looks at the call again: either it sees
    // this call, or this sees it asleep.
    if (sleepingHelpers_.load() > 0)
        calls_.notify_all();
    Work(call, 0);
    const auto all_done = [&] { return done_.load(std::memory_order_acquire) == count; };
    if (spin_until(all_done, callSpin_))
        return;
    callerSleeping_.store(true);
    for (int done; (done = done_.load()) != count;)
        done_.wait(done);
    callerSleeping_.store(false);
}

void SlicePool::Work(uint32_t call, int lane)
{
    const int lanes = this->lanes();
    for (int k = 0; k < lanes; ++k) {
        std::atomic<uint64_t> &band = bands_[static_cast<size_t>((lane + k) % lanes)].ticket;
        for (;;) {
            uint64_t t = band.load(std::memory_order_acquire);
            for (;;) {
                // A later call: this one is over, every job of it done.
                if (call_of(t) != call)
                    return;
                if (next_of(t) >= count_of(t))
                    break;
                if (band.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
                    break;
            }
            if (next_of(t) >= count_of(t))
                break;
            const int count = count_;
            job_(context_, next_of(t), lane);
            // The caller may return and start the next call as soon as the count is full: nothing of
            // this call is read after it.
            if (done_.fetch_add(1) + 1 == count && callerSleeping_.load())
                done_.notify_one();
        }
    }
}

void SlicePool::Help(int lane)
{
    uint32_t seen = 0;
    // Woken on the call counter alone: a condition variable would hand its mutex from one woken
    // helper to the next, one more wake-up each.
    const auto called = [&] { return stop_.load() || calls_.load() != seen; };
    const auto call_over = [&] {
        const uint64_t t = ticket_.load();
        return call_of(t) != seen || done_.load() >= count_of(t) || stop_.load();
    };
    const auto called_or_resting = [&] { return called() || resting_.load(std::memory_order_relaxed); };
    for (;;) {
        // After the call predicted to be the last before a rest, nothing is worth spinning for.
        const bool last = lastCall_.load(std::memory_order_relaxed);
        if (!last)
            spin_until(call_over, callSpin_);
        if (last || !spin_until(called_or_resting, spin_) || !called()) {
            sleepingHelpers_.fetch_add(1);
            while (!called())
                calls_.wait(seen);
            sleepingHelpers_.fetch_sub(1);
        }
        if (stop_.load())
            return;
        seen = calls_.load();
        Work(seen, lane);
    }
}
