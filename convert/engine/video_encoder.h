#pragma once
// The video encoder stage: the video stream's codec context and its statistics file, used by one
// thread at a time. The one-thread run hands it each request inline; the staged run gives it a
// thread of its own that takes the requests from a queue and passes what it made on to the muxer.

#include "convert/encode_pipeline.h"
#include "convert/engine/slice_pool.h"
#include "convert/engine/thread_budget.h"

struct OutputStreamState;

class VideoEncoder
{
public:
    // The stream it encodes (null: the output has no pictures), and its busy seconds from zero. An
    // encoder with slice threads runs its slices on the stage's own pool of `slice_lanes` from here.
    void Open(OutputStreamState *stream, const LaneShare &slice_lanes);
    // Before the stream's encoder is freed: the encoder's own slice threads back, the pool joined.
    void Close();
    OutputStreamState *stream() const { return stream_; }
    // Its encoder splits each picture over the stage's lanes.
    bool splits() const { return splits_; }

    // A PICTURE request sent `repeats` times, or a FLUSH; the packets and the first failure into `done`.
    void Encode(EncodeRequest &request, EncodedRequest &done);
    // The staged run's thread: every request of `in` until it is closed, each result pushed to `out`.
    // After a failure the requests are only numbered through, so that the muxer still finds each.
    void Loop(BoundedQueue<EncodeRequest> &in, BoundedQueue<EncodedRequest> &out);

    double busySeconds() const { return busy_; }

private:
    OutputStreamState *stream_ = nullptr;
    double busy_ = 0;
    bool splits_ = false;
    EncoderSlicePool slices_;
};
