/*
 * Writes encoded packets into the container in the one-thread run's order: Write writes one result
 * at once, and Loop, the staged run's thread, holds early results until their number is next.
 */
#include "convert/engine/muxer.h"

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void Muxer::Open(AVFormatContext *container)
{
    container_ = container;
    waiting_.clear();
    next_ = 0;
    error_ = 0;
    busy_ = 0;
}

void Muxer::Close()
{
    container_ = nullptr;
    waiting_.clear();
}

int Muxer::Write(EncodedRequest &done)
{
    const Clock::time_point t0 = Clock::now();
    int err = 0;
    for (PacketPtr &p : done.packets)
        if ((err = av_interleaved_write_frame(container_, p.get())) < 0)
            break;
    // A write failure wins over the encoder's own; positive values return as 0.
    if (err >= 0)
        err = done.error;
    busy_ += std::chrono::duration<double>(Clock::now() - t0).count();
    return err < 0 ? err : 0;
}

void Muxer::Loop(EncodePipeline &pipeline)
{
    EncodedRequest r;
    while (pipeline.encoded.pop(r)) {
        waiting_.push_back(std::move(r));
        // Every result now next in line is written, so one arrival can release several held ones.
        for (;;) {
            auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                   [this](const EncodedRequest &w) { return w.number == next_; });
            if (it == waiting_.end())
                break;
            const int err = Write(*it);
            waiting_.erase(it);
            ++next_;
            // The first failure is kept for error() and the pipeline aborted; results still held
            // are not written.
            if (err < 0) {
                error_ = err;
                pipeline.Abort();
                return;
            }
        }
    }
}
