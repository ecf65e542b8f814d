#pragma once
// The muxer stage: the container's writes, and in the staged run the order they are made in. The
// encoders finish their requests at their own pace; the muxer writes the packets of a request only
// after those of every request numbered before it, so that the file is the one the one-thread run
// writes, whatever the timing.

#include <cstdint>
#include <vector>

#include "convert/encode_pipeline.h"

struct AVFormatContext;

class Muxer
{
public:
    // The container written to; the order, the failure and the busy seconds from zero.
    void Open(AVFormatContext *container);
    void Close();

    // The packets of `done` written in their order, then its encoder's failure told: 0 or the first
    // AVERROR. The one-thread run calls it for each request as the encoder gives it back.
    int Write(EncodedRequest &done);
    // The staged run's thread: the finished requests of `pipeline` written in number order until the
    // queue closes. The first failure is kept (error()) and aborts the pipeline.
    void Loop(EncodePipeline &pipeline);

    // The first failure of the staged run, in request order: read once the thread is joined.
    int error() const { return error_; }
    double busySeconds() const { return busy_; }

private:
    AVFormatContext *container_ = nullptr;
    std::vector<EncodedRequest> waiting_;  // finished ahead of their turn
    int64_t next_ = 0;                     // the number of the request to write next
    int error_ = 0;
    double busy_ = 0;
};
