// The options each profile and target preset sets must be ones a real encoder and container take:
// a few frames are encoded with them into a file, and ffprobe reads back what was asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "convert/profiles.h"

namespace {

std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

struct Stream {
    AVCodecContext *ctx = nullptr;
    AVStream *st = nullptr;
    int64_t next_pts = 0;
};

bool drain(AVFormatContext *oc, Stream &s)
{
    AVPacket *pkt = av_packet_alloc();
    int r;
    while ((r = avcodec_receive_packet(s.ctx, pkt)) >= 0) {
        av_packet_rescale_ts(pkt, s.ctx->time_base, s.st->time_base);
        pkt->stream_index = s.st->index;
        if (av_interleaved_write_frame(oc, pkt) < 0) {
            av_packet_free(&pkt);
            return false;
        }
    }
    av_packet_free(&pkt);
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

AVDictionary *defaults_of(const ConvertOptions &o)
{
    AVDictionary *d = nullptr;
    if (o.codecDefaults)
        av_dict_copy(&d, o.codecDefaults->dict(), 0);
    return d;
}

const AVCodec *encoder_for(const std::string &name, int id, AVCodecID container_default)
{
    if (!name.empty())
        if (const AVCodec *c = avcodec_find_encoder_by_name(name.c_str()))
            return c;
    return avcodec_find_encoder(id ? static_cast<AVCodecID>(id) : container_default);
}

// Encodes 8 pictures and their sound with the record's settings; returns "" or what went wrong.
std::string encode(const ConvertOptions &o, const std::string &path)
{
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, o.outputFormat, nullptr, path.c_str()) < 0)
        return "no container";
    Stream v, a;
    std::string error;
    struct Cleanup {
        AVFormatContext *&oc;
        Stream &v, &a;
        ~Cleanup()
        {
            if (oc && oc->pb)
                avio_closep(&oc->pb);
            avcodec_free_context(&v.ctx);
            avcodec_free_context(&a.ctx);
            avformat_free_context(oc);
        }
    } cleanup{oc, v, a};
    if (!o.videoDisabled) {
        const AVCodec *enc = encoder_for(o.videoCodecName, o.videoCodecId, oc->oformat->video_codec);
        if (!enc)
            return "no video encoder";
        const enum AVPixelFormat *fmts = enc->pix_fmts;
        for (int i = 0; !v.ctx; ++i) {
            const AVPixelFormat pf = fmts ? fmts[i] : (i == 0 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NONE);
            if (pf == AV_PIX_FMT_NONE)
                return "video encoder did not open";
            AVCodecContext *c = avcodec_alloc_context3(enc);
            c->width = o.frameWidth;
            c->height = o.frameHeight;
            c->time_base = AVRational{o.frameRateBase, o.frameRateNum};
            c->framerate = AVRational{o.frameRateNum, o.frameRateBase};
            c->pix_fmt = pf;
            c->bit_rate = o.videoBitrate;
            c->gop_size = o.gopSize;
            c->rc_max_rate = o.rcMaxRate;
            c->rc_min_rate = o.rcMinRate;
            c->rc_buffer_size = o.rcBufferSize;
            if (oc->oformat->flags & AVFMT_GLOBALHEADER)
                c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            AVDictionary *d = defaults_of(o);
            const int r = avcodec_open2(c, enc, &d);
            av_dict_free(&d);
            if (r < 0)
                avcodec_free_context(&c);
            else
                v.ctx = c;
        }
        v.st = avformat_new_stream(oc, nullptr);
        avcodec_parameters_from_context(v.st->codecpar, v.ctx);
        v.st->time_base = v.ctx->time_base;
    }
    {
        const AVCodec *enc = encoder_for(o.audioCodecName, o.audioCodecId, oc->oformat->audio_codec);
        if (!enc)
            return "no audio encoder";
        a.ctx = avcodec_alloc_context3(enc);
        a.ctx->sample_fmt = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        a.ctx->sample_rate = o.audioSampleRate;
        av_channel_layout_default(&a.ctx->ch_layout, o.audioChannels);
        a.ctx->bit_rate = o.audioBitrate;
        a.ctx->time_base = AVRational{1, o.audioSampleRate};
        if (avcodec_open2(a.ctx, enc, nullptr) < 0)
            return "audio encoder did not open";
        a.st = avformat_new_stream(oc, nullptr);
        avcodec_parameters_from_context(a.st->codecpar, a.ctx);
        a.st->time_base = a.ctx->time_base;
    }
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "output not opened";
    AVDictionary *mux = nullptr;
    const std::string name = oc->oformat->name;
    if (name == "mpeg" || name == "vcd" || name == "svcd" || name == "dvd" || name == "vob") {
        if (o.muxRate)
            av_dict_set_int(&mux, "muxrate", o.muxRate, 0);
        av_dict_set_int(&mux, "preload", static_cast<int64_t>(o.muxPreload * 1000000), 0);
    }
    if (o.muxPacketSize)
        oc->packet_size = static_cast<unsigned>(o.muxPacketSize);
    if (avformat_write_header(oc, &mux) < 0)
        error = "header not written";
    av_dict_free(&mux);

    AVFrame *f = av_frame_alloc();
    for (int i = 0; error.empty() && v.ctx && i < 8; ++i) {
        av_frame_unref(f);
        f->format = v.ctx->pix_fmt;
        f->width = v.ctx->width;
        f->height = v.ctx->height;
        av_frame_get_buffer(f, 0);
        for (int p = 0; p < 3 && f->data[p]; ++p)
            for (int y = 0; y < (p ? f->height / 2 : f->height); ++y)
                std::memset(f->data[p] + y * f->linesize[p], p ? 128 : 16 + 8 * i, f->linesize[p]);
        f->pts = v.next_pts++;
        if (avcodec_send_frame(v.ctx, f) < 0 || !drain(oc, v))
            error = "video not encoded";
    }
    const int fs = a.ctx->frame_size ? a.ctx->frame_size : 1024;
    const int64_t total = int64_t(o.audioSampleRate) * 8 * o.frameRateBase / o.frameRateNum;
    while (error.empty() && a.next_pts < total) {
        av_frame_unref(f);
        f->format = a.ctx->sample_fmt;
        f->nb_samples = fs;
        av_channel_layout_copy(&f->ch_layout, &a.ctx->ch_layout);
        f->sample_rate = a.ctx->sample_rate;
        av_frame_get_buffer(f, 0);
        av_samples_set_silence(f->extended_data, 0, fs, a.ctx->ch_layout.nb_channels, a.ctx->sample_fmt);
        f->pts = a.next_pts;
        a.next_pts += fs;
        if (avcodec_send_frame(a.ctx, f) < 0 || !drain(oc, a))
            error = "audio not encoded";
    }
    av_frame_free(&f);
    for (Stream *s : {&v, &a})
        if (s->ctx && error.empty()) {
            avcodec_send_frame(s->ctx, nullptr);
            if (!drain(oc, *s))
                error = "not flushed";
        }
    if (error.empty() && av_write_trailer(oc) < 0)
        error = "trailer not written";
    return error;
}

struct Probe {
    std::string text;
    bool has(const std::string &needle) const { return text.find(needle) != std::string::npos; }
};

Probe probe(const std::string &path)
{
    return Probe{run("ffprobe -v error -show_entries format=format_name:stream=codec_name,width,height,"
                     "r_frame_rate,sample_rate,channels -of flat '" + path + "' 2>&1")};
}

class Encodes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("quondrel-encode-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        convopt_set_default_output_folder(dir.string());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

struct Expect {
    const char *container, *vcodec, *acodec;
    int w, h;
    const char *rate;
    int sample_rate;
};

TEST_F(Encodes, EveryProfileOpensARealEncoderAndContainer)
{
    const Expect want[] = {
        {"avi", "msmpeg4v3", "mp3", 720, 480, "25/1", 44100},
        {"avi", "msmpeg4v3", "mp3", 720, 480, "25/1", 44100},
        {"mpeg", "mpeg1video", "mp2", 720, 480, "25/1", 44100},
        {"mpeg", "mpeg2video", "mp2", 720, 480, "25/1", 44100},
        {"mpeg", "mpeg1video", "mp2", 352, 240, "30000/1001", 44100},
        {"mpeg", "mpeg2video", "mp2", 480, 480, "30000/1001", 44100},
        {"mp3", nullptr, "mp3", 0, 0, nullptr, 44100},
    };
    for (int i = 0; i < kOutputProfileCount; ++i) {
        ConvertOptions o;
        convopt_init(&o);
        o.frameWidth = 720;
        o.frameHeight = 480;
        o.videoBitrate = 1150000;
        o.inputFileName = (dir / "VTS_01_0.IFO").string();
        output_profile_apply(&output_profiles[i], &o);
        const std::string label = output_profiles[i].displayName;
        ASSERT_EQ(encode(o, o.outputFileName), "") << label;
        const Probe p = probe(o.outputFileName);
        EXPECT_TRUE(p.has(std::string("format.format_name=\"") + want[i].container)) << label << "\n" << p.text;
        if (want[i].vcodec) {
            EXPECT_TRUE(p.has(std::string("codec_name=\"") + want[i].vcodec + "\"")) << label << "\n" << p.text;
            EXPECT_TRUE(p.has("width=" + std::to_string(want[i].w))) << label << "\n" << p.text;
            EXPECT_TRUE(p.has("height=" + std::to_string(want[i].h))) << label << "\n" << p.text;
            EXPECT_TRUE(p.has(std::string("r_frame_rate=\"") + want[i].rate + "\"")) << label << "\n" << p.text;
        } else {
            EXPECT_FALSE(p.has("width=")) << label << "\n" << p.text;
        }
        EXPECT_TRUE(p.has(std::string("codec_name=\"") + want[i].acodec + "\"")) << label << "\n" << p.text;
        EXPECT_TRUE(p.has("sample_rate=\"" + std::to_string(want[i].sample_rate) + "\"")) << label << "\n" << p.text;
        convopt_release(&o);
    }
}

TEST_F(Encodes, EveryTargetPresetOpensARealEncoderAndContainer)
{
    struct Target {
        const char *name, *ext, *container, *vcodec, *acodec;
        int w, h;
        const char *rate;
        int sample_rate;
    } targets[] = {
        {"pal-vcd", "mpg", "mpeg", "mpeg1video", "mp2", 352, 288, "25/1", 44100},
        {"ntsc-vcd", "mpg", "mpeg", "mpeg1video", "mp2", 352, 240, "30000/1001", 44100},
        {"film-vcd", "mpg", "mpeg", "mpeg1video", "mp2", 352, 240, "24000/1001", 44100},
        {"pal-svcd", "vob", "mpeg", "mpeg2video", "mp2", 480, 576, "25/1", 44100},
        {"ntsc-svcd", "vob", "mpeg", "mpeg2video", "mp2", 480, 480, "30000/1001", 44100},
        {"pal-dvd", "vob", "mpeg", "mpeg2video", "ac3", 720, 576, "25/1", 48000},
        {"ntsc-dvd", "vob", "mpeg", "mpeg2video", "ac3", 720, 480, "30000/1001", 48000},
        {"pal-dv", "dv", "dv", "dvvideo", "pcm_s16le", 720, 576, "25/1", 48000},
        {"ntsc-dv", "dv", "dv", "dvvideo", "pcm_s16le", 720, 480, "30000/1001", 48000},
    };
    for (const Target &t : targets) {
        ConvertOptions o;
        convopt_init(&o);
        o.frameWidth = 720;
        o.frameHeight = 480;
        convopt_apply_target(&o, t.name);
        ASSERT_EQ(o.errorFlag, 0) << t.name << ": " << o.errorText;
        // The Super Video CD preset keeps scan_offset as a named option; a run applies it.
        for (const _OPT_BLOCK &b : o.codecOptions)
            ASSERT_EQ(convopt_apply_codec_option(&o, b.name, b.value), 0) << t.name << " " << b.name;
        const std::string path = (dir / (std::string(t.name) + "." + t.ext)).string();
        ASSERT_EQ(encode(o, path), "") << t.name;
        const Probe p = probe(path);
        EXPECT_TRUE(p.has(std::string("format.format_name=\"") + t.container)) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has(std::string("codec_name=\"") + t.vcodec + "\"")) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has(std::string("codec_name=\"") + t.acodec + "\"")) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has("width=" + std::to_string(t.w))) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has("height=" + std::to_string(t.h))) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has(std::string("r_frame_rate=\"") + t.rate + "\"")) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has("sample_rate=\"" + std::to_string(t.sample_rate) + "\"")) << t.name << "\n" << p.text;
        convopt_release(&o);
    }
}

}  // namespace
