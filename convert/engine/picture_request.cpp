/*
 * Builds the video encoder's request for one decoded picture. The clock decides how many times the
 * picture is sent, and the preparer makes its planes. The planes are then copied into a pooled
 * frame or lent to the frame as they are. Each sending is stamped and shown to the tap. The
 * stream's counters move only once a request is made.
 */
#include "convert/engine/picture_request.h"

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "convert/engine/output_stream.h"
#include "convert/engine/picture_prep.h"
#include "convert/picture_ops.h"

int make_picture_request(OutputStreamState &video, PicturePreparer &prep, const DecodedFrame &pic, int width,
                         int height, int64_t clock, bool own_frame, const PictureTap &tap,
                         EncodeRequest &request)
{
    const AVCodecContext *c = video.ctx;
    // Zero means the picture is dropped against the clock, before any preparing.
    const int n = conv_frames_to_send(clock, c->time_base.num, c->time_base.den, video.syncCounter);
    if (n == 0)
        return 0;
    uint8_t *out[4];
    int outLs[4];
    if (!prep.Prepare(pic, width, height, out, outLs))
        return 0;
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return AVERROR(ENOMEM);
    if (own_frame) {
        if (const int r = prep.CopyToPooledFrame(out, outLs, frame.get()); r < 0)
            return r;
    } else {
        // A lent frame takes the encoder context's format and size; only the plane pointers come
        // from the preparer.
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
        for (int p = 0; p < 4; ++p) {
            frame->data[p] = out[p];
            frame->linesize[p] = outLs[p];
        }
    }
    request = EncodeRequest{};
    request.kind = EncodeRequest::PICTURE;
    // For example, with syncCounter 10 and n 3 the tap sees pts 10, 11 and 12, and the counter
    // ends at 13.
    request.firstPts = video.syncCounter;
    request.repeats = n;
    request.picture = std::move(frame);
    if (tap)
        for (int i = 0; i < n; ++i) {
            stamp_picture_sending(video, request, i);
            tap(request.picture.get());
        }
    // Every return of 0 or an error leaves both counters as they were.
    video.syncCounter += n;
    video.frameCount += n;
    return 1;
}

void stamp_picture_sending(const OutputStreamState &video, EncodeRequest &request, int i)
{
    request.picture->pts = request.firstPts + i;
    request.picture->quality = static_cast<int>(video.quality);
}
