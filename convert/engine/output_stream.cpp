/*
 * Sends one frame, or a drain when it is null, to a stream's encoder and collects each packet it
 * returns, retimed for the muxer.
 */
#include "convert/engine/output_stream.h"

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

int encode_into_packets(OutputStreamState &s, const AVFrame *frame, PacketList &into)
{
    int r = avcodec_send_frame(s.ctx, frame);
    // An encoder already drained answers EOF to another drain; that is no failure, and the loop
    // below then ends at the receive's own EOF.
    if (r == AVERROR_EOF)
        r = 0;
    while (r >= 0) {
        PacketPtr pkt(av_packet_alloc());
        if (!pkt) {
            r = AVERROR(ENOMEM);
            break;
        }
        r = avcodec_receive_packet(s.ctx, pkt.get());
        // EAGAIN means the encoder wants more input, EOF that it is fully drained; neither is an
        // error.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            r = 0;
            break;
        }
        if (r < 0)
            break;
        if (s.statsFile && s.ctx->stats_out) {
            if (std::fputs(s.ctx->stats_out, s.statsFile) < 0 || std::ferror(s.statsFile)) {
                // A failed write may leave errno at 0, so EIO is reported then.
                r = AVERROR(errno ? errno : EIO);
                break;
            }
        }
        pkt->stream_index = s.stream->index;
        // Packets come stamped in the encoder's time base; the muxer takes the stream's.
        av_packet_rescale_ts(pkt.get(), s.ctx->time_base, s.stream->time_base);
        into.push_back(std::move(pkt));
    }
    return r < 0 ? r : 0;
}
