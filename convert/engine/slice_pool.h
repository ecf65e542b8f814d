#pragma once
// The encoder's slice threads on a pool of our own (common/slice_pool.h), in place of the library's.
//
// The MPEG encoders hand their slice contexts to `execute` several times per picture (motion
// estimation, variance, encoding). Which lane runs which job does not matter to the output: every
// job has a slice context of its own, as with the library's pool, so the bytes are those of any
// other schedule.

#include <memory>

#include "common/slice_pool.h"
#include "convert/engine/thread_budget.h"

struct AVCodecContext;

// The slice jobs of an opened encoder moved onto a SlicePool of the lanes the thread budget gives,
// for as long as the video encoder stage holds it: the context's execute and execute2 are ours from Take
// until Release, which puts the library's back. The library's own pool stays as it was, idle.
class EncoderSlicePool
{
public:
    EncoderSlicePool() = default;
    ~EncoderSlicePool() { Release(); }
    EncoderSlicePool(const EncoderSlicePool &) = delete;
    EncoderSlicePool &operator=(const EncoderSlicePool &) = delete;

    // Only for an encoder opened with slice threads, its slices on `share`'s lanes (at most one per
    // slice); any other context is left as it is. False when it was left.
    bool Take(AVCodecContext *c, const LaneShare &share);
    // Before the context is freed.
    void Release();
    // After a picture's encoding: its slice calls are over until the next picture.
    void Rest()
    {
        if (pool_)
            pool_->Rest();
    }

private:
    AVCodecContext *c_ = nullptr;
    std::unique_ptr<SlicePool> pool_;
    int (*execute_)(AVCodecContext *, int (*)(AVCodecContext *, void *), void *, int *, int, int) = nullptr;
    int (*execute2_)(AVCodecContext *, int (*)(AVCodecContext *, void *, int, int), void *, int *,
                     int) = nullptr;
    void *opaque_ = nullptr;
};
