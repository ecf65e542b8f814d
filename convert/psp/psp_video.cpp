#include "convert/psp/psp_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

struct Grab {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    ~Grab()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

PspPicture scale_to_rgb(const AVFrame *frame, int width, int height)
{
    PspPicture p;
    if (frame->format == AV_PIX_FMT_NONE || frame->width <= 0 || frame->height <= 0)
        return p;
    SwsContext *sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     width, height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
        return p;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint8_t *dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {width * 3, 0, 0, 0};
    const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
    sws_freeContext(sws);
    if (rows != height)
        return p;
    p.width = width;
    p.height = height;
    p.rgb = std::move(rgb);
    return p;
}

enum class Step { Again, Found, Stop };

// Takes the decoder's waiting pictures; a key picture ends the search.
Step receive(Grab &g, int width, int height, PspPicture *out)
{
    for (;;) {
        const int rc = avcodec_receive_frame(g.codec, g.frame);
        if (rc == AVERROR(EAGAIN))
            return Step::Again;
        if (rc < 0)
            return Step::Stop;  // an error, or the end after draining
        if (g.frame->key_frame) {
            *out = scale_to_rgb(g.frame, width, height);
            av_frame_unref(g.frame);
            return Step::Found;
        }
        av_frame_unref(g.frame);
    }
}

}  // namespace

PspPicture psp_grab_first_frame(int width, int height, const std::string &path, int *length)
{
    if (length)
        *length = 0;
    PspPicture picture;
    if (width <= 0 || height <= 0)
        return picture;
    Grab g;
    // A listed file is a local file, whatever it holds: no other protocol may be reached from it
    // (a playlist named .mp4 must not open network addresses).
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    const int opened = avformat_open_input(&g.format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return picture;
    g.format->flags |= AVFMT_FLAG_GENPTS;
    if (avformat_find_stream_info(g.format, nullptr) < 0)
        return picture;
    if (length && g.format->duration != AV_NOPTS_VALUE && g.format->duration > 0)
        *length = static_cast<int>(g.format->duration / AV_TIME_BASE);

    int stream = -1;
    for (unsigned i = 0; i < g.format->nb_streams; ++i)
        if (g.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream = static_cast<int>(i);
            break;
        }
    if (stream < 0)
        return picture;
    const AVCodec *decoder = avcodec_find_decoder(g.format->streams[stream]->codecpar->codec_id);
    if (!decoder || !(g.codec = avcodec_alloc_context3(decoder)) ||
        avcodec_parameters_to_context(g.codec, g.format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(g.codec, decoder, nullptr) < 0)
        return picture;
    g.packet = av_packet_alloc();
    g.frame = av_frame_alloc();
    if (!g.packet || !g.frame)
        return picture;

    // A packet that yields no picture yet (a decoder holding pictures back for reordering or for
    // its threads answers "again") does not end the search: only a key picture, an error or the
    // end of the file after draining does.
    Step step = Step::Again;
    while (step == Step::Again && av_read_frame(g.format, g.packet) >= 0) {
        if (g.packet->stream_index == stream) {
            int rc = avcodec_send_packet(g.codec, g.packet);
            if (rc == AVERROR(EAGAIN)) {
                // The decoder's output is full: take it, then hand the packet in again.
                step = receive(g, width, height, &picture);
                if (step == Step::Again)
                    rc = avcodec_send_packet(g.codec, g.packet);
            }
            if (step == Step::Again)
                step = rc < 0 ? Step::Stop : receive(g, width, height, &picture);
        }
        av_packet_unref(g.packet);
    }
    if (step == Step::Again && avcodec_send_packet(g.codec, nullptr) >= 0)
        receive(g, width, height, &picture);
    return picture;
}
