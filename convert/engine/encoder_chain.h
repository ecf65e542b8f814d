#pragma once
// The encoders and the muxer of a run, linked: the worker hands them numbered requests, which the
// one-thread run encodes and writes at once and the staged run queues for the video encoder, the
// audio encoder and the muxer, each on a thread of its own. Where the staged run's pictures are
// scaled or converted, the preparation stage (prep_stage.h) stands between the worker and the video
// encoder. The run starts and stops the chain; what crosses to the stages goes through the queues of
// encode_pipeline.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "convert/encode_pipeline.h"
#include "convert/engine/audio_encoder.h"
#include "convert/engine/muxer.h"
#include "convert/engine/prep_stage.h"
#include "convert/engine/thread_budget.h"
#include "convert/engine/video_encoder.h"

struct AVFormatContext;
struct AVFrame;
struct OutputStreamState;
class PicturePreparer;
struct DecodedFrame;

class EncoderChain
{
public:
    // A request that could not be queued: the pipeline was aborted by a stage's failure, which is
    // told once the stages are joined.
    static constexpr int kAborted = 1;

    // The video encoder's slices on `slice_lanes`.
    explicit EncoderChain(const LaneShare &slice_lanes) : sliceLanes_(slice_lanes) {}
    ~EncoderChain();
    EncoderChain(const EncoderChain &) = delete;
    EncoderChain &operator=(const EncoderChain &) = delete;

    // The stages opened over the output's streams and its container (its header written); `staged`
    // starts their threads, with the preparation stage over `prep` (the video stream's preparer,
    // the stage's until Stop; `tap` sees every picture sent) where it is worth one.
    void Start(std::vector<OutputStreamState> &streams, AVFormatContext *container, bool staged,
               PicturePreparer *prep = nullptr, const std::function<void(const AVFrame *)> &tap = {});
    // The staged run's queues drained (or, when `drain` is false, dropped) and its threads joined.
    // True when everything given was written; `error` the stages' first failure, or 0.
    bool Stop(bool drain, int &error);
    // What the stages took over freed.
    void Close();

    bool staged() const { return pipeline_ != nullptr; }
    // The staged run prepares its pictures on the preparation stage: the worker hands them over
    // as decoded (HandPicture).
    bool prepares() const { return prepStage_ != nullptr; }
    // A stage of the staged run failed: the worker feeds no more.
    bool failed() const { return pipeline_ && pipeline_->failed; }
    OutputStreamState *videoStream() const { return video_.stream(); }
    // The video encoder splits its pictures over lanes of its own.
    bool videoSplits() const { return video_.splits(); }
    bool hasSound() const { return audio_.active(); }
    bool wroteSound() const { return audio_.wroteSound(); }

    // Each returns 0, an AVERROR of the one-thread run's encoding or writing, or kAborted.
    int Deliver(bool to_video, EncodeRequest &&request);
    // Returns once the video queue would take a picture without waiting: a picture made into a
    // pooled frame before that would wait there, holding one more of the pool's pictures.
    int AwaitVideoRoom();
    // A decoded picture for the preparation stage, taken at the run's `clock`: copied (deinterlaced
    // with `deinterlace`) into a hand-over buffer, `pic` then pointing into the copy until the next.
    int HandPicture(DecodedFrame &pic, int width, int height, int chroma_format, bool deinterlace,
                    int64_t clock);
    // Sound at the run's `clock`; in the one-thread run straight from the caller's buffer.
    int Sound(int64_t clock, const int16_t *samples, int frames);
    // A clip starts: the sound waiting from the one before dropped.
    int ResetSound();
    // The sound left as last frames, then every encoder drained, stream by stream.
    int Flush(std::vector<OutputStreamState> &streams);

    double videoSeconds() const { return video_.busySeconds(); }
    double audioSeconds() const { return audio_.busySeconds(); }
    double muxSeconds() const { return muxer_.busySeconds(); }
    // The preparation stage's busy seconds, with the worker's copies; read after Stop.
    double prepareSeconds() const { return prepareSeconds_; }

private:
    LaneShare sliceLanes_;
    VideoEncoder video_;
    AudioEncoder audio_;
    Muxer muxer_;
    std::unique_ptr<EncodePipeline> pipeline_;  // the staged run's queues and threads
    std::unique_ptr<PrepStage> prepStage_;      // over pipeline_, where the run's pictures are scaled
    double prepareSeconds_ = 0;
};
