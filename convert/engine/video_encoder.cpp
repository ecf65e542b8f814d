/*
 * Encodes the video stream's pictures, one request at a time. Open hands the encoder's slices to
 * the stage's pool where it can, Encode turns each request into packets and adds its time to the
 * busy seconds, and Close gives the library its slice threads back.
 */
#include "convert/engine/video_encoder.h"

#include <chrono>

#include "convert/engine/output_stream.h"
#include "convert/engine/picture_request.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void VideoEncoder::Open(OutputStreamState *stream, const LaneShare &slice_lanes)
{
    stream_ = stream;
    busy_ = 0;
    // A null stream, or an encoder without slice threads, leaves `splits_` false.
    splits_ = slices_.Take(stream ? stream->ctx : nullptr, slice_lanes);
}

void VideoEncoder::Close()
{
    slices_.Release();
    splits_ = false;
    stream_ = nullptr;
}

void VideoEncoder::Encode(EncodeRequest &q, EncodedRequest &done)
{
    done.number = q.number;
    // Without a stream the request is only numbered, for the muxer to match.
    if (!stream_)
        return;
    OutputStreamState &s = *stream_;
    const Clock::time_point t0 = Clock::now();
    if (q.kind == EncodeRequest::FLUSH) {
        done.error = encode_into_packets(s, nullptr, done.packets);
    } else {
        // Each repeat is stamped apart, and the first failure ends the repeats.
        for (int i = 0; i < q.repeats && !done.error; ++i) {
            stamp_picture_sending(s, q, i);
            done.error = encode_into_packets(s, q.picture.get(), done.packets);
        }
    }
    slices_.Rest();
    busy_ += std::chrono::duration<double>(Clock::now() - t0).count();
}

void VideoEncoder::Loop(BoundedQueue<EncodeRequest> &in, BoundedQueue<EncodedRequest> &out)
{
    run_encoder_stage(in, out, [this](EncodeRequest &q, EncodedRequest &done) { Encode(q, done); });
}
