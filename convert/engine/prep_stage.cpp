#include "convert/engine/prep_stage.h"

#include <chrono>
#include <cstring>

#include "convert/engine/picture_prep.h"
#include "convert/engine/picture_request.h"
#include "convert/picture_ops.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

bool PrepStage::Worthwhile(const PicturePreparer &prep) { return prep.Transforms(); }

PrepStage::~PrepStage()
{
    if (running()) {
        pipeline_.Abort();
        Finish();
    }
}

void PrepStage::Start(PicturePreparer &prep, OutputStreamState &video,
                      const std::function<void(const AVFrame *)> &tap)
{
    prep_ = &prep;
    video_ = &video;
    tap_ = tap;
    for (HandoverPicture &b : buffers_)
        free_.push(&b);
    thread_ = std::thread([this] { Loop(); });
}

int PrepStage::Hand(DecodedFrame &pic, int w, int h, int chroma_format, bool deinterlace, int64_t clock,
                    int64_t number)
{
    HandoverPicture *b = nullptr;
    if (!free_.pop(b))
        return 0;
    const Clock::time_point t0 = Clock::now();
    const int cw = chroma_format == 3 ? w : (w + 1) / 2;
    const int ch = chroma_format == 1 ? (h + 1) / 2 : h;
    const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(cw) * ch;
    // Sized once for the run's pictures: no allocation per picture.
    if (b->planes.size() < luma + 2 * chroma)
        b->planes.resize(luma + 2 * chroma);
    uint8_t *dst[3] = {b->planes.data(), b->planes.data() + luma, b->planes.data() + luma + chroma};
    const int dls[3] = {w, cw, cw};
    const uint8_t *src[3] = {pic.y, pic.u, pic.v};
    // The deinterlacer writes the copy; a picture it refuses goes as decoded, as on the worker.
    if (!deinterlace || conv_deinterlace(dst, dls, src, dls, chroma_format, w, h) != 0) {
        std::memcpy(dst[0], src[0], luma);
        std::memcpy(dst[1], src[1], chroma);
        std::memcpy(dst[2], src[2], chroma);
    }
    handSeconds_ += since(t0);
    pic.y = dst[0];
    pic.u = dst[1];
    pic.v = dst[2];
    b->picture = pic;
    b->width = w;
    b->height = h;
    PrepareRequest q;
    q.picture = b;
    q.number = number;
    q.clock = clock;
    return pipeline_.prepare.push(std::move(q)) ? 1 : 0;
}

bool PrepStage::PassOn(EncodeRequest &&request)
{
    PrepareRequest q;
    q.number = request.number;
    q.passOn = std::move(request);
    return pipeline_.prepare.push(std::move(q));
}

double PrepStage::Finish()
{
    pipeline_.prepare.close();
    if (thread_.joinable())
        thread_.join();
    return busy_ + handSeconds_;
}

void PrepStage::Loop()
{
    PrepareRequest q;
    while (pipeline_.prepare.pop(q)) {
        const bool ok =
            q.picture ? Prepare(*q.picture, q.number, q.clock) : pipeline_.video.push(std::move(q.passOn));
        if (!ok)
            break;
    }
    // A worker waiting for a buffer is not left waiting once the stage is gone.
    free_.abort();
}

bool PrepStage::Prepare(HandoverPicture &handed, int64_t number, int64_t clock)
{
    const Clock::time_point t0 = Clock::now();
    EncodeRequest q;
    const int made = make_picture_request(*video_, *prep_, handed.picture, handed.width, handed.height, clock,
                                          true, tap_, q);
    // The copy is read: the worker may fill it again.
    free_.push(&handed);
    busy_ += since(t0);
    if (made <= 0) {
        // A number the muxer waits for: an empty request, or the failure it ends the run with.
        EncodedRequest done;
        done.number = number;
        done.error = made;
        return pipeline_.encoded.push(std::move(done));
    }
    q.number = number;
    return pipeline_.video.push(std::move(q));
}
