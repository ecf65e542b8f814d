/*
 * Makes swscale contexts that carry a thread count and runs one scale through the frame interface
 * on planes the caller owns. threaded_scale lends the source and destination planes to two
 * short-lived AVFrames without copying them, taking each frame's size and format back from the
 * options stored in the context. So a scaler must come from threaded_scaler_create, or have the
 * same options set, and the planes must match the size and format it was made for.
 */
#include "convert/threaded_scaler.h"

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Frees a frame on every return path of threaded_scale, including after only one of the two frames
// was lent; freeing a frame also drops its buf[0], whose free callback does nothing.
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// The scaler takes references to the frames it is given; planes that belong to someone else are
// lent through a buffer that frees nothing, so that nothing is copied.
void free_nothing(void *, uint8_t *) {}

bool lend(AVFrame *f, const uint8_t *const planes[4], const int linesizes[4], int width, int height,
          AVPixelFormat format)
{
    // One static byte backs every lent buffer, so each frame counts as reference-counted without
    // an allocation; the byte itself is never read, since data[] points at the lent planes.
    static uint8_t anchor;
    f->buf[0] = av_buffer_create(&anchor, 1, free_nothing, nullptr, 0);
    if (!f->buf[0])
        return false;
    // All four entries are copied as given, so the caller's unused planes and linesizes pass
    // through unchanged.
    for (int p = 0; p < 4; ++p) {
        f->data[p] = const_cast<uint8_t *>(planes[p]);
        f->linesize[p] = linesizes[p];
    }
    f->width = width;
    f->height = height;
    f->format = format;
    return true;
}

// The return code is not checked: when the option cannot be read, v stays 0.
int64_t option(SwsContext *c, const char *name)
{
    int64_t v = 0;
    av_opt_get_int(c, name, 0, &v);
    return v;
}

}  // namespace

SwsContext *threaded_scaler_create(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH,
                                   AVPixelFormat dstFmt, int flags, int threads)
{
    SwsContext *c = sws_alloc_context();
    if (!c)
        return nullptr;
    // All options are set before sws_init_context; any refusal frees the context, so the caller
    // gets either a fully initialised scaler or null.
    if (av_opt_set_int(c, "srcw", srcW, 0) < 0 || av_opt_set_int(c, "srch", srcH, 0) < 0 ||
        av_opt_set_int(c, "src_format", srcFmt, 0) < 0 || av_opt_set_int(c, "dstw", dstW, 0) < 0 ||
        av_opt_set_int(c, "dsth", dstH, 0) < 0 || av_opt_set_int(c, "dst_format", dstFmt, 0) < 0 ||
        av_opt_set_int(c, "sws_flags", flags, 0) < 0 || av_opt_set_int(c, "threads", threads, 0) < 0 ||
        sws_init_context(c, nullptr, nullptr) < 0) {
        sws_freeContext(c);
        return nullptr;
    }
    return c;
}

bool threaded_scale(SwsContext *scaler, const uint8_t *const src[4], const int srcLinesize[4],
                    uint8_t *const dst[4], const int dstLinesize[4])
{
    FramePtr in(av_frame_alloc()), out(av_frame_alloc());
    if (!in || !out)
        return false;
    // The sizes and formats come from the scaler itself, so the caller passes only planes and
    // linesizes; a failed lend returns false and the frame pointers free whatever was made.
    if (!lend(in.get(), src, srcLinesize, static_cast<int>(option(scaler, "srcw")),
              static_cast<int>(option(scaler, "srch")),
              static_cast<AVPixelFormat>(option(scaler, "src_format"))) ||
        !lend(out.get(), dst, dstLinesize, static_cast<int>(option(scaler, "dstw")),
              static_cast<int>(option(scaler, "dsth")),
              static_cast<AVPixelFormat>(option(scaler, "dst_format"))))
        return false;
    // The scaled picture is written straight into the caller's dst planes through out's data
    // pointers; any negative result from the library is a failure.
    return sws_scale_frame(scaler, out.get(), in.get()) >= 0;
}
