#pragma once
// The preparation stage of the staged run: pictures scaled or converted for the video encoder on a
// thread of its own, while the worker decodes the next. The worker copies each decoded picture
// (deinterlacing it on the way when asked) into one of the stage's few hand-over buffers, since the
// session's planes are good only until the next picture; the stage makes the video encoder's
// request of it (picture_request.h: prepared with the video stream's PicturePreparer, counted
// against the stream's clock, shown to the tap), gives the buffer back and queues the request under
// the worker's number. From Start to Finish the stage owns the video stream's picture counters.
//
// Only where preparing is more than a copy (PrepStage::Worthwhile): a picture kept as decoded or
// cropped, or padded only, costs the worker less than the hand-over copy would, so those runs
// prepare inline as the one-thread run does.

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "convert/encode_pipeline.h"
#include "dvdsource/frame.h"

class PicturePreparer;
struct OutputStreamState;

// A decoded picture in a buffer of its own: packed planes of the picture's size.
struct HandoverPicture {
    std::vector<uint8_t> planes;
    DecodedFrame picture;  // points into `planes`
    int width = 0, height = 0;
};

class PrepStage
{
public:
    // Two: the worker fills one while the stage prepares the other. A third bought no speed and
    // costs a source picture's size (half a megabyte at 720x480).
    static constexpr int kHandoverBuffers = 2;

    // Whether the pictures `prep` makes are worth a stage: it scales or converts them.
    static bool Worthwhile(const PicturePreparer &prep);

    explicit PrepStage(EncodePipeline &pipeline) : pipeline_(pipeline) {}
    // A stage still running is aborted with the whole pipeline and joined.
    ~PrepStage();
    PrepStage(const PrepStage &) = delete;
    PrepStage &operator=(const PrepStage &) = delete;

    // The thread started over the video stream `video` and its preparer, which are the stage's until
    // Finish. `tap` (may be empty) sees every picture sent, in order.
    void Start(PicturePreparer &prep, OutputStreamState &video,
               const std::function<void(const AVFrame *)> &tap);
    bool running() const { return thread_.joinable(); }

    // Worker side. The picture copied (deinterlaced with `deinterlace`) into a free hand-over buffer,
    // waiting for one, and queued under `number`; `pic` then points into the copy, which stays as it
    // is until the next Hand. 1, 0 once the pipeline is aborted, or an AVERROR.
    int Hand(DecodedFrame &pic, int width, int height, int chroma_format, bool deinterlace, int64_t clock,
             int64_t number);
    // A request for the video encoder that is not a picture, queued behind the pictures handed.
    bool PassOn(EncodeRequest &&request);
    // No more requests: the stage finishes what it holds (or drops it, aborted) and is joined. The
    // busy seconds of preparation: the stage's and the worker's copies (not their waits).
    double Finish();

private:
    void Loop();
    // The prepared picture queued for the video encoder; an empty request when it is not sent.
    bool Prepare(HandoverPicture &handed, int64_t number, int64_t clock);

    EncodePipeline &pipeline_;
    PicturePreparer *prep_ = nullptr;
    OutputStreamState *video_ = nullptr;
    std::function<void(const AVFrame *)> tap_;
    HandoverPicture buffers_[kHandoverBuffers];
    // The buffers the worker may fill; a buffer taken is the worker's until queued, then the stage's.
    BoundedQueue<HandoverPicture *> free_{kHandoverBuffers};
    std::thread thread_;
    double busy_ = 0;         // the stage's own: read after the join
    double handSeconds_ = 0;  // the worker's
};
