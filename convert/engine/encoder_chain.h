#pragma once
// The encoders and the muxer of a run, linked: the worker hands them numbered requests, which the
// one-thread run encodes and writes at once and the staged run queues for the video encoder, the
// audio encoder and the muxer, each on a thread of its own. The run starts and stops the chain; what
// crosses to the stages goes through the queues of encode_pipeline.h.

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/encode_pipeline.h"
#include "convert/engine/audio_encoder.h"
#include "convert/engine/muxer.h"
#include "convert/engine/video_encoder.h"

struct AVFormatContext;
struct OutputStreamState;

class EncoderChain
{
public:
    // A request that could not be queued: the pipeline was aborted by a stage's failure, which is
    // told once the stages are joined.
    static constexpr int kAborted = 1;

    EncoderChain() = default;
    ~EncoderChain();
    EncoderChain(const EncoderChain &) = delete;
    EncoderChain &operator=(const EncoderChain &) = delete;

    // The stages opened over the output's streams and its container (its header written); `staged`
    // starts their threads.
    void Start(std::vector<OutputStreamState> &streams, AVFormatContext *container, bool staged);
    // The staged run's queues drained (or, when `drain` is false, dropped) and its threads joined.
    // True when everything given was written; `error` the stages' first failure, or 0.
    bool Stop(bool drain, int &error);
    // What the stages took over freed.
    void Close();

    bool staged() const { return pipeline_ != nullptr; }
    // A stage of the staged run failed: the worker feeds no more.
    bool failed() const { return pipeline_ && pipeline_->failed; }
    OutputStreamState *videoStream() const { return video_.stream(); }
    bool hasSound() const { return audio_.active(); }
    bool wroteSound() const { return audio_.wroteSound(); }

    // Each returns 0, an AVERROR of the one-thread run's encoding or writing, or kAborted.
    int Deliver(bool to_video, EncodeRequest &&request);
    // Sound at the run's `clock`; in the one-thread run straight from the caller's buffer.
    int Sound(int64_t clock, const int16_t *samples, int frames);
    // A clip starts: the sound waiting from the one before dropped.
    int ResetSound();
    // The sound left as last frames, then every encoder drained, stream by stream.
    int Flush(std::vector<OutputStreamState> &streams);

    double videoSeconds() const { return video_.busySeconds(); }
    double audioSeconds() const { return audio_.busySeconds(); }
    double muxSeconds() const { return muxer_.busySeconds(); }

private:
    VideoEncoder video_;
    AudioEncoder audio_;
    Muxer muxer_;
    std::unique_ptr<EncodePipeline> pipeline_;  // the staged run's queues and threads
};
