/*
 * Moves an opened encoder's slice jobs onto a SlicePool of our own. Take saves the context's
 * execute, execute2 and opaque, points opaque at the pool and installs the two functions below,
 * which find the pool through opaque and run each job on one of its lanes. Release puts the saved
 * three back and frees the pool, so it must come before the context is freed.
 */
#include "convert/engine/slice_pool.h"

#include <algorithm>
#include <exception>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Job `job` gets `arg` advanced by job × size bytes: with size 64, job 2 gets arg + 128.
int execute_on_pool(AVCodecContext *c, int (*func)(AVCodecContext *, void *), void *arg, int *ret, int count,
                    int size)
{
    struct Call {
        AVCodecContext *c;
        int (*func)(AVCodecContext *, void *);
        char *arg;
        int *ret;
        int size;
    } call{c, func, static_cast<char *>(arg), ret, size};
    // The pool comes from opaque, which Take pointed at it.
    static_cast<SlicePool *>(c->opaque)->Run(
        count,
        [](void *p, int job, int) {
            const Call &k = *static_cast<const Call *>(p);
            const int r = k.func(k.c, k.arg + static_cast<ptrdiff_t>(job) * k.size);
            if (k.ret)
                k.ret[job] = r;
        },
        &call);
    return 0;
}

// Every job gets the same `arg`, with its index and the lane running it.
int execute2_on_pool(AVCodecContext *c, int (*func)(AVCodecContext *, void *, int, int), void *arg, int *ret,
                     int count)
{
    struct Call {
        AVCodecContext *c;
        int (*func)(AVCodecContext *, void *, int, int);
        void *arg;
        int *ret;
    } call{c, func, arg, ret};
    static_cast<SlicePool *>(c->opaque)->Run(
        count,
        [](void *p, int job, int lane) {
            const Call &k = *static_cast<const Call *>(p);
            const int r = k.func(k.c, k.arg, job, lane);
            if (k.ret)
                k.ret[job] = r;
        },
        &call);
    return 0;
}

}  // namespace

bool EncoderSlicePool::Take(AVCodecContext *c, const LaneShare &share)
{
    Release();
    // A decoder, a context without slice threads or one with a single thread keeps the library's
    // own.
    if (!c || !av_codec_is_encoder(c->codec) || !(c->active_thread_type & FF_THREAD_SLICE) ||
        c->thread_count < 2)
        return false;
    try {
        // The lanes are kept within 1 and the context's threads: a share of 4 with thread_count 2
        // gives 2.
        pool_ = std::make_unique<SlicePool>(std::clamp(share.lanes, 1, c->thread_count), share.spin);
    } catch (const std::exception &) {
        // No threads to be had: the library's own slice threads go on as they were.
        return false;
    }
    // Saved before they are replaced, for Release to restore.
    c_ = c;
    execute_ = c->execute;
    execute2_ = c->execute2;
    opaque_ = c->opaque;
    c->opaque = pool_.get();
    c->execute = execute_on_pool;
    c->execute2 = execute2_on_pool;
    return true;
}

void EncoderSlicePool::Release()
{
    // Nothing taken: nothing to restore. Take relies on this when it calls it first.
    if (!c_)
        return;
    c_->execute = execute_;
    c_->execute2 = execute2_;
    c_->opaque = opaque_;
    c_ = nullptr;
    pool_.reset();
}
