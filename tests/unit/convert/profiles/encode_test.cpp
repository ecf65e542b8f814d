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
#include <libavutil/pixdesc.h>
}

#include "convert/engine.h"
#include "convert/profiles.h"
#include "support/fixtures.h"
#include "support/synthetic_source.h"

namespace {

// Pairs an encoder context with the output stream it feeds. next_pts counts in the encoder's time
// base, so it counts frames for video and samples for audio.
struct Stream {
    AVCodecContext *ctx = nullptr;
    AVStream *st = nullptr;
    int64_t next_pts = 0;
};

// Pulls every packet the encoder has ready, rescales its timestamps from the codec's time base to
// the stream's, and hands it to the interleaving muxer. The result is true only when the encoder
// stops with EAGAIN (it wants more input) or EOF (it was flushed and is empty). Any other receive
// error, or a failed write, gives false. The packet is freed on both paths.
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

// Returns a fresh copy of the record's codecDefaults, or null when there are none. The caller owns
// it and must free it. avcodec_open2 swaps the dictionary for the entries it did not use, so each
// open attempt needs its own copy.
AVDictionary *defaults_of(const ConvertOptions &o)
{
    AVDictionary *d = nullptr;
    if (o.codecDefaults)
        av_dict_copy(&d, o.codecDefaults->dict(), 0);
    return d;
}

// A codec name wins when it resolves to an encoder. Otherwise the numeric id is used, and id 0
// falls back to the container's default codec. For example, an empty name with id 0 in an AVI
// container gives that muxer's video_codec.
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
    // With a null outputFormat, libavformat guesses the container from the file name's extension.
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, o.outputFormat, nullptr, path.c_str()) < 0)
        return "no container";
    Stream v, a;
    std::string error;
    // Holds references rather than copies, so on any early return it frees whatever contexts were
    // set by then. The file is closed only if it was opened. It is declared after oc, v and a, so
    // it is destroyed first, while its references are still valid.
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
    // With video disabled no video stream is made, and v.ctx stays null, which the frame and flush
    // loops check.
    if (!o.videoDisabled) {
        const AVCodec *enc = encoder_for(o.videoCodecName, o.videoCodecId, oc->oformat->video_codec);
        if (!enc)
            return "no video encoder";
        // The encoder's pixel formats are tried in its own order until one opens. An encoder that
        // lists none gets a single try with planar 4:2:0. Reaching the AV_PIX_FMT_NONE terminator
        // means every format failed.
        const enum AVPixelFormat *fmts = enc->pix_fmts;
        for (int i = 0; !v.ctx; ++i) {
            const AVPixelFormat pf = fmts ? fmts[i] : (i == 0 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NONE);
            if (pf == AV_PIX_FMT_NONE)
                return "video encoder did not open";
            AVCodecContext *c = avcodec_alloc_context3(enc);
            c->width = o.frameWidth;
            c->height = o.frameHeight;
            // The time base is the inverse of the frame rate, so pts advance by one per frame. At
            // 30000/1001 fps the time base is 1001/30000.
            c->time_base = AVRational{o.frameRateBase, o.frameRateNum};
            c->framerate = AVRational{o.frameRateNum, o.frameRateBase};
            c->pix_fmt = pf;
            c->bit_rate = o.videoBitrate;
            c->gop_size = o.gopSize;
            c->rc_max_rate = o.rcMaxRate;
            c->rc_min_rate = o.rcMinRate;
            c->rc_buffer_size = o.rcBufferSize;
            // Must be set before avcodec_open2. Containers that want global headers then get the
            // encoder's stream headers as extradata in the context, not inside packets.
            if (oc->oformat->flags & AVFMT_GLOBALHEADER)
                c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            AVDictionary *d = defaults_of(o);
            // A fresh context is made per attempt because a context that failed to open is freed,
            // not reused.
            const int r = avcodec_open2(c, enc, &d);
            av_dict_free(&d);
            if (r < 0)
                avcodec_free_context(&c);
            else
                v.ctx = c;
        }
        // Parameters are copied only after the open succeeds, so any extradata the encoder
        // produced goes with them. The stream's time base is only a request. avformat_write_header
        // may change it, which is why drain rescales each packet.
        v.st = avformat_new_stream(oc, nullptr);
        avcodec_parameters_from_context(v.st->codecpar, v.ctx);
        v.st->time_base = v.ctx->time_base;
    }
    {
        // Every record gets an audio stream. Even the audio-only profile is checked for one.
        const AVCodec *enc = encoder_for(o.audioCodecName, o.audioCodecId, oc->oformat->audio_codec);
        if (!enc)
            return "no audio encoder";
        a.ctx = avcodec_alloc_context3(enc);
        // Takes the first sample format the encoder lists, or signed 16-bit when it lists none.
        a.ctx->sample_fmt = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        a.ctx->sample_rate = o.audioSampleRate;
        // Gives the default layout for the channel count, e.g. 2 gives stereo.
        av_channel_layout_default(&a.ctx->ch_layout, o.audioChannels);
        a.ctx->bit_rate = o.audioBitrate;
        // One tick per sample, so audio pts count samples.
        a.ctx->time_base = AVRational{1, o.audioSampleRate};
        // Audio opens without the record's codecDefaults, which go to the video encoder only.
        if (avcodec_open2(a.ctx, enc, nullptr) < 0)
            return "audio encoder did not open";
        a.st = avformat_new_stream(oc, nullptr);
        avcodec_parameters_from_context(a.st->codecpar, a.ctx);
        a.st->time_base = a.ctx->time_base;
    }
    // The header is written through oc->pb, so the file must be open before avformat_write_header.
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "output not opened";
    AVDictionary *mux = nullptr;
    const std::string name = oc->oformat->name;
    // The MPEG program-stream muxers take muxrate and preload as private options. Other containers
    // get an empty dictionary. preload is in microseconds, so a muxPreload of 0.5 seconds becomes
    // 500000. A muxRate of 0 leaves the muxer's own rate.
    if (name == "mpeg" || name == "vcd" || name == "svcd" || name == "dvd" || name == "vob") {
        if (o.muxRate)
            av_dict_set_int(&mux, "muxrate", o.muxRate, 0);
        av_dict_set_int(&mux, "preload", static_cast<int64_t>(o.muxPreload * 1000000), 0);
    }
    // Set on the context itself and for any container, e.g. 2324 for the Video CD profile. Zero
    // keeps the muxer's default.
    if (o.muxPacketSize)
        oc->packet_size = static_cast<unsigned>(o.muxPacketSize);
    // A header failure is recorded rather than returned. The loops below then do nothing, and the
    // dictionary is still freed.
    if (avformat_write_header(oc, &mux) < 0)
        error = "header not written";
    // avformat_write_header leaves the unused entries in mux, so it must be freed here in every
    // case.
    av_dict_free(&mux);

    AVFrame *f = av_frame_alloc();
    // Eight frames are sent. The error check stops the loop at the first failure.
    for (int i = 0; error.empty() && v.ctx && i < 8; ++i) {
        av_frame_unref(f);
        f->format = v.ctx->pix_fmt;
        f->width = v.ctx->width;
        f->height = v.ctx->height;
        av_frame_get_buffer(f, 0);
        // Luma is set to 16 + 8 × i, from 16 up to 72, so each frame differs. Chroma is grey at
        // 128. Chroma planes get height / 2 rows, the 4:2:0 count. Whole linesize rows are
        // written, padding included. The data[p] check stops at formats with fewer than three
        // planes.
        for (int p = 0; p < 3 && f->data[p]; ++p)
            for (int y = 0; y < (p ? f->height / 2 : f->height); ++y)
                std::memset(f->data[p] + y * f->linesize[p], p ? 128 : 16 + 8 * i, f->linesize[p]);
        f->pts = v.next_pts++;
        if (avcodec_send_frame(v.ctx, f) < 0 || !drain(oc, v))
            error = "video not encoded";
    }
    // A frame_size of 0 means the encoder takes any number of samples per frame, so 1024 are sent
    // each time.
    const int fs = a.ctx->frame_size ? a.ctx->frame_size : 1024;
    // The number of samples that span eight video frames. At 44100 Hz and 25/1 this is 44100 × 8 ×
    // 1 / 25 = 14112. At 48000 Hz and 30000/1001 it is 48000 × 8 × 1001 / 30000 = 12812,
    // truncated. It is computed from the frame rate even when video is disabled.
    const int64_t total = int64_t(o.audioSampleRate) * 8 * o.frameRateBase / o.frameRateNum;
    // Whole frames are sent until next_pts reaches total, so the last frame may overshoot. With
    // 1152-sample frames and a total of 14112, 13 frames are sent, which is 14976 samples.
    while (error.empty() && a.next_pts < total) {
        av_frame_unref(f);
        f->format = a.ctx->sample_fmt;
        f->nb_samples = fs;
        av_channel_layout_copy(&f->ch_layout, &a.ctx->ch_layout);
        f->sample_rate = a.ctx->sample_rate;
        av_frame_get_buffer(f, 0);
        // The sound is silence; only its format, rate and count matter to the probe.
        av_samples_set_silence(f->extended_data, 0, fs, a.ctx->ch_layout.nb_channels, a.ctx->sample_fmt);
        f->pts = a.next_pts;
        a.next_pts += fs;
        if (avcodec_send_frame(a.ctx, f) < 0 || !drain(oc, a))
            error = "audio not encoded";
    }
    av_frame_free(&f);
    // A null frame puts each opened encoder into flush mode, and drain then empties it to EOF. The
    // video entry is skipped when video was disabled.
    for (Stream *s : {&v, &a})
        if (s->ctx && error.empty()) {
            avcodec_send_frame(s->ctx, nullptr);
            if (!drain(oc, *s))
                error = "not flushed";
        }
    // The trailer is written only when every step before it succeeded.
    if (error.empty() && av_write_trailer(oc) < 0)
        error = "trailer not written";
    return error;
}

// Holds ffprobe's whole output. has is a plain substring search, so an expectation may be a prefix
// of a longer value.
struct Probe {
    std::string text;
    bool has(const std::string &needle) const { return text.find(needle) != std::string::npos; }
};

// Prints the container's name and each stream's codec, size, rate, sample rate and channels in
// flat form. Strings are quoted and numbers are not, so a line looks like
// format.format_name="mpeg" or width=352. Errors go to the same text through 2>&1. The path is
// wrapped in single quotes for the shell.
Probe probe(const std::string &path)
{
    return Probe{testfx::run_command(
                     "ffprobe -v error -show_entries format=format_name:stream=codec_name,width,height,"
                     "r_frame_rate,sample_rate,channels -of flat '" +
                     path + "' 2>&1")
                     .out};
}

// Each test process gets its own temporary folder, named with its pid, and removes it afterwards.
class Encodes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("quondrel-encode-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // Profiles that build an output name from the input file place it in this folder, so the
        // encoded files land in dir.
        convopt_set_default_output_folder(dir.string());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// ffprobe's expected view of one profile's output. A null vcodec means no video stream should be
// present, and then w, h and rate are unused.
struct Expect {
    const char *container, *vcodec, *acodec;
    int w, h;
    const char *rate;
    int sample_rate;
};

TEST_F(Encodes, EveryProfileOpensARealEncoderAndContainer)
{
    // Indexed by profile row, so the entries follow the order of output_profiles.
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
        // Size and bitrate are set before the profile is applied, which may replace them, as the
        // Video CD row's 352x240 shows. The IFO input name gives the base name that
        // output_profile_apply puts in the default folder.
        o.frameWidth = 720;
        o.frameHeight = 480;
        o.videoBitrate = 1150000;
        o.inputFileName = (dir / "VTS_01_0.IFO").string();
        output_profile_apply(&output_profiles[i], &o);
        const std::string label = output_profiles[i].displayName;
        ASSERT_EQ(encode(o, o.outputFileName), "") << label;
        const Probe p = probe(o.outputFileName);
        // The expected container name has no closing quote, so a format name that merely begins
        // with it also matches.
        EXPECT_TRUE(p.has(std::string("format.format_name=\"") + want[i].container)) << label << "\n"
                                                                                     << p.text;
        if (want[i].vcodec) {
            EXPECT_TRUE(p.has(std::string("codec_name=\"") + want[i].vcodec + "\"")) << label << "\n"
                                                                                     << p.text;
            EXPECT_TRUE(p.has("width=" + std::to_string(want[i].w))) << label << "\n" << p.text;
            EXPECT_TRUE(p.has("height=" + std::to_string(want[i].h))) << label << "\n" << p.text;
            EXPECT_TRUE(p.has(std::string("r_frame_rate=\"") + want[i].rate + "\"")) << label << "\n"
                                                                                     << p.text;
        } else {
            // The audio-only profile must leave no width line at all, meaning no video stream was
            // written.
            EXPECT_FALSE(p.has("width=")) << label << "\n" << p.text;
        }
        EXPECT_TRUE(p.has(std::string("codec_name=\"") + want[i].acodec + "\"")) << label << "\n" << p.text;
        EXPECT_TRUE(p.has("sample_rate=\"" + std::to_string(want[i].sample_rate) + "\"")) << label << "\n"
                                                                                          << p.text;
        convopt_release(&o);
    }
}

TEST_F(Encodes, EveryTargetPresetOpensARealEncoderAndContainer)
{
    // One preset with the file extension used for its output and what ffprobe should report.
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
        // A preset that fails leaves errorFlag set and errorText saying why.
        ASSERT_EQ(o.errorFlag, 0) << t.name << ": " << o.errorText;
        // The Super Video CD preset keeps scan_offset as a named option; a run applies it.
        for (const _OPT_BLOCK &b : o.codecOptions)
            ASSERT_EQ(convopt_apply_codec_option(&o, b.name, b.value), 0) << t.name << " " << b.name;
        // The output is named after the target with the preset's extension. When the record's
        // outputFormat is null, encode guesses the container from this extension.
        const std::string path = (dir / (std::string(t.name) + "." + t.ext)).string();
        ASSERT_EQ(encode(o, path), "") << t.name;
        const Probe p = probe(path);
        EXPECT_TRUE(p.has(std::string("format.format_name=\"") + t.container)) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has(std::string("codec_name=\"") + t.vcodec + "\"")) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has(std::string("codec_name=\"") + t.acodec + "\"")) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has("width=" + std::to_string(t.w))) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has("height=" + std::to_string(t.h))) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has(std::string("r_frame_rate=\"") + t.rate + "\"")) << t.name << "\n" << p.text;
        EXPECT_TRUE(p.has("sample_rate=\"" + std::to_string(t.sample_rate) + "\"")) << t.name << "\n"
                                                                                    << p.text;
        convopt_release(&o);
    }
}

// The same records opened through the engine to the header, as a run opens them.
struct EngineOpen {
    // Frames for the run come from this synthetic source at 720x480.
    SyntheticSource source;
    WorkerControl control;
    ConversionSeams seams;
    // Declared after control and seams, because members are built in declaration order and run
    // binds both when it is constructed.
    ConversionRun run{control, seams};
    std::string error;
    // The steps run in the order a conversion uses. The inputs are taken first, then the frame
    // source is set, then the options are applied, and then the output is opened. PrepareStreams
    // is reached only when errorCode is still 0. On failure, error carries the code.
    explicit EngineOpen(ConvertOptions *o)
    {
        source.width = 720;
        source.height = 480;
        run.TakeInputs({o});
        seams.frameSource = &source;
        run.ApplyConvertOptions();
        run.OpenConvertOutput();
        if (run.options().errorCode || !run.PrepareStreams())
            error = "set-up failed with " + std::to_string(run.options().errorCode);
    }
    // RunCleanup releases what the run opened, whether set-up succeeded or not.
    ~EngineOpen() { run.RunCleanup(); }
    // Returns the first stream context of the given media type, or null when the run has none.
    const AVCodecContext *ctx(AVMediaType type) const
    {
        for (const OutputStreamState &s : run.streams())
            if (s.ctx && s.ctx->codec_type == type)
                return s.ctx;
        return nullptr;
    }
    std::string opt(const void *obj, const char *name) const
    {
        uint8_t *v = nullptr;
        if (av_opt_get(const_cast<void *>(obj), name, AV_OPT_SEARCH_CHILDREN, &v) < 0)
            return "<none>";
        std::string r = reinterpret_cast<char *>(v);
        av_free(v);
        return r;
    }
};

// Checks that the contexts the engine opened carry the record's values. Its ASSERTs return only
// from this function, not from the calling test.
void expect_opened(const EngineOpen &e, const ConvertOptions &o, const std::string &label)
{
    ASSERT_EQ(e.error, "") << label;
    // When the run has a video context the record must have video enabled, and when it has none
    // the record must have video disabled.
    if (const AVCodecContext *v = e.ctx(AVMEDIA_TYPE_VIDEO)) {
        EXPECT_FALSE(o.videoDisabled) << label;
        EXPECT_EQ(v->width, o.frameWidth) << label;
        EXPECT_EQ(v->height, o.frameHeight) << label;
        EXPECT_EQ(av_cmp_q(v->time_base, AVRational{o.frameRateBase, o.frameRateNum}), 0) << label;
        // The record asks for planar 4:2:0; an encoder without it takes its first format.
        EXPECT_EQ(v->pix_fmt, avcodec_find_encoder(v->codec_id)->id == AV_CODEC_ID_DVVIDEO
                                  ? v->codec->pix_fmts[0]
                                  : AV_PIX_FMT_YUV420P)
            << label;
        EXPECT_EQ(v->bit_rate, o.videoBitrate) << label;
        EXPECT_EQ(v->rc_max_rate, o.rcMaxRate) << label;
        EXPECT_EQ(v->gop_size, o.gopSize) << label;
        if (!o.videoCodecName.empty()) {
            EXPECT_STREQ(v->codec->name, o.videoCodecName.c_str()) << label;
        }
    } else {
        EXPECT_TRUE(o.videoDisabled) << label;
    }
    const AVCodecContext *a = e.ctx(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr) << label;
    EXPECT_EQ(a->sample_rate, o.audioSampleRate) << label;
    EXPECT_EQ(av_cmp_q(a->time_base, AVRational{1, o.audioSampleRate}), 0) << label;
    EXPECT_EQ(a->ch_layout.nb_channels, o.audioChannels) << label;
    // The engine, like encode, takes the first sample format the encoder lists.
    EXPECT_EQ(a->sample_fmt, a->codec->sample_fmts[0]) << label;
    if (!(a->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {  // PCM's rate is its own
        EXPECT_EQ(a->bit_rate, o.audioBitrate) << label;
    }
}

// Opens each profile through the engine rather than through encode, with the same record set-up as
// the first test.
TEST_F(Encodes, EveryProfileOpensThroughTheEngine)
{
    for (int i = 0; i < kOutputProfileCount; ++i) {
        ConvertOptions o;
        convopt_init(&o);
        o.frameWidth = 720;
        o.frameHeight = 480;
        o.videoBitrate = 1150000;
        o.inputFileName = (dir / "VTS_01_0.IFO").string();
        output_profile_apply(&output_profiles[i], &o);
        const std::string label = output_profiles[i].displayName;
        {
            EngineOpen e(&o);
            expect_opened(e, o, label);
            // Row 4 is the Video CD profile. Its packet size, mux rate and preload must reach the
            // container's context.
            if (i == 4) {
                const AVFormatContext *oc = e.run.container();
                EXPECT_EQ(oc->packet_size, 2324u);
                EXPECT_EQ(e.opt(oc, "muxrate"), "1411200");
                EXPECT_EQ(e.opt(oc, "preload"), "439999");
            }
            // Row 5 is the Super Video CD profile. Its named scan_offset option must be set on the
            // video encoder.
            if (i == 5) {
                EXPECT_EQ(e.opt(e.ctx(AVMEDIA_TYPE_VIDEO), "scan_offset"), "true");
            }
        }
        convopt_release(&o);
    }
}

TEST_F(Encodes, EveryTargetPresetOpensThroughTheEngine)
{
    const char *targets[][2] = {{"pal-vcd", "mpg"},  {"ntsc-vcd", "mpg"},  {"film-vcd", "mpg"},
                                {"pal-svcd", "vob"}, {"ntsc-svcd", "vob"}, {"pal-dvd", "vob"},
                                {"ntsc-dvd", "vob"}, {"pal-dv", "dv"},     {"ntsc-dv", "dv"}};
    for (const auto &t : targets) {
        ConvertOptions o;
        convopt_init(&o);
        o.frameWidth = 720;
        o.frameHeight = 480;
        convopt_apply_target(&o, t[0]);
        // Each preset gets an output name in dir with its extension, as encode's callers give one
        // above.
        o.outputFileName = (dir / (std::string(t[0]) + "." + t[1])).string();
        {
            EngineOpen e(&o);
            expect_opened(e, o, t[0]);
        }
        convopt_release(&o);
    }
}

TEST_F(Encodes, EveryContextFieldReachesTheEncoder)
{
    ConvertOptions o;
    convopt_init(&o);
    // The input name gives the profile an output name in dir.
    o.inputFileName = (dir / "VTS_01_0.IFO").string();
    output_profile_apply(output_profile_find("MPEG-2 Video Format"), &o);
    o.frameWidth = 720;
    o.frameHeight = 480;
    o.videoBitrate = 5000000;
    o.videoBitrateTolerance = 3000000;
    o.gopSize = 15;
    o.videoQscale = 4;
    std::string intra, inter;
    for (int i = 0; i < 64; ++i) {
        // intra holds 8 through 71 and inter holds 16 through 79, so their last entries are 71 and
        // 79.
        intra += (i ? "," : "") + std::to_string(8 + i);
        inter += (i ? "," : "") + std::to_string(16 + i);
    }
    o.intraMatrixText = intra;
    o.interMatrixText = inter;
    o.bFrames = 2;
    o.qmin = 3;
    o.qmax = 20;
    o.lmin = 300;
    o.lmax = 3000;
    o.mbLmin = 310;
    o.mbLmax = 3100;
    o.qsquish = 1;
    o.maxQdiff = 5;
    o.qblur = 0.25f;
    o.qcompress = 0.75f;
    o.rcEquation = "tex^qComp";
    o.rcMaxRate = 8000000;
    o.rcMinRate = 1000000;
    o.rcBufferSize = 1835008;
    o.rcInitialComplexity = 100;
    o.iQuantFactor = -0.5f;
    o.iQuantOffset = 0.25f;
    o.bQuantFactor = 1.5f;
    o.bQuantOffset = 1.75f;
    o.intraQuantBias = 10;
    o.meThreshold = 5;
    o.mbThreshold = 6;
    o.dcPrecision = 9;
    o.scThreshold = 10;
    o.meRange = 16;
    o.mePenaltyCompensation = 200;
    o.frameSkipThreshold = 1;
    o.frameSkipFactor = 2;
    o.frameSkipExp = 3;
    o.psnr = 1;
    o.meMethod = 1;
    o.preMe = 1;
    // Two overrides separated by '/', each written as start,end,q. The expectations below show how
    // q is read. A positive q sets qscale, so 2 gives qscale 2 with quality_factor 1.0. A negative
    // q sets quality_factor to −q / 100, so −50 gives 0.5 with qscale 0.
    o.rcOverrideText = "0,100,2/101,200,-50";
    // Static because the callback is a capture-free lambda, which av_log_set_callback needs as a
    // plain function pointer. Cleared first so that a repeated run of the test starts empty.
    static std::vector<std::string> lines;
    lines.clear();
    // Keeps warnings and errors only. vsnprintf cuts each message to 511 characters.
    av_log_set_callback([](void *, int level, const char *fmt, va_list args) {
        if (level > AV_LOG_WARNING)
            return;
        char line[512];
        std::vsnprintf(line, sizeof line, fmt, args);
        lines.push_back(line);
    });
    {
        EngineOpen e(&o);
        // The default logger is restored before any ASSERT can return from the test, so a failure
        // never leaves the capturing callback installed.
        av_log_set_callback(av_log_default_callback);
        ASSERT_EQ(e.error, "");
        const AVCodecContext *c = e.ctx(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->bit_rate, 5000000);
        EXPECT_EQ(c->bit_rate_tolerance, 3000000);
        EXPECT_EQ(c->gop_size, 15);
        EXPECT_TRUE(c->flags & AV_CODEC_FLAG_QSCALE);
        // A videoQscale of 4 becomes lambda units: 4 × FF_QP2LAMBDA, which is 118, gives 472.
        EXPECT_EQ(c->global_quality, 472);
        ASSERT_NE(c->intra_matrix, nullptr);
        ASSERT_NE(c->inter_matrix, nullptr);
        EXPECT_EQ(c->intra_matrix[63], 71);
        EXPECT_EQ(c->inter_matrix[63], 79);
        EXPECT_EQ(c->max_b_frames, 2);
        EXPECT_EQ(c->qmin, 3);
        EXPECT_EQ(c->qmax, 20);
        EXPECT_EQ(e.opt(c, "lmin"), "300");
        EXPECT_EQ(e.opt(c, "lmax"), "3000");
        EXPECT_EQ(c->mb_lmin, 310);
        EXPECT_EQ(c->mb_lmax, 3100);
        EXPECT_EQ(std::atof(e.opt(c, "qsquish").c_str()), 1.0);
        EXPECT_EQ(c->max_qdiff, 5);
        EXPECT_FLOAT_EQ(c->qblur, 0.25f);
        EXPECT_FLOAT_EQ(c->qcompress, 0.75f);
        EXPECT_EQ(e.opt(c, "rc_eq"), "tex^qComp");
        EXPECT_EQ(c->rc_max_rate, 8000000);
        EXPECT_EQ(c->rc_min_rate, 1000000);
        EXPECT_EQ(c->rc_buffer_size, 1835008);
        // The initial occupancy expected is three quarters of the buffer: 1835008 × 3 / 4 =
        // 1376256.
        EXPECT_EQ(c->rc_initial_buffer_occupancy, 1835008 * 3 / 4);
        EXPECT_EQ(std::atof(e.opt(c, "rc_init_cplx").c_str()), 100.0);
        EXPECT_FLOAT_EQ(c->i_quant_factor, -0.5f);
        EXPECT_FLOAT_EQ(c->i_quant_offset, 0.25f);
        EXPECT_FLOAT_EQ(c->b_quant_factor, 1.5f);
        EXPECT_FLOAT_EQ(c->b_quant_offset, 1.75f);
        // A dcPrecision of 9 is expected as 1, i.e. the value minus 8.
        EXPECT_EQ(c->intra_dc_precision, 1);
        EXPECT_EQ(e.opt(c, "sc_threshold"), "10");
        EXPECT_EQ(c->me_range, 16);
        EXPECT_EQ(e.opt(c, "mepc"), "200");
        EXPECT_EQ(e.opt(c, "skip_threshold"), "1");
        EXPECT_EQ(e.opt(c, "skip_factor"), "2");
        EXPECT_EQ(e.opt(c, "skip_exp"), "3");
        EXPECT_TRUE(c->flags & AV_CODEC_FLAG_PSNR);
        EXPECT_EQ(e.opt(c, "motion_est"), "0");  // the value of the constant "zero"
        EXPECT_EQ(e.opt(c, "mepre"), "1");
        ASSERT_EQ(c->rc_override_count, 2);
        EXPECT_EQ(c->rc_override[0].start_frame, 0);
        EXPECT_EQ(c->rc_override[0].end_frame, 100);
        EXPECT_EQ(c->rc_override[0].qscale, 2);
        EXPECT_FLOAT_EQ(c->rc_override[0].quality_factor, 1.0f);
        EXPECT_EQ(c->rc_override[1].start_frame, 101);
        EXPECT_EQ(c->rc_override[1].end_frame, 200);
        EXPECT_EQ(c->rc_override[1].qscale, 0);
        EXPECT_FLOAT_EQ(c->rc_override[1].quality_factor, 0.5f);
    }
    int gone = 0;
    for (const std::string &l : lines)
        gone += l.find("not available in FFmpeg 5.1") != std::string::npos;
    // Exactly three of the record's settings must draw that warning while the engine opens.
    EXPECT_EQ(gone, 3);
    convopt_release(&o);
}

}  // namespace
