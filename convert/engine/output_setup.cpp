/*
 * Builds the output container of a run and readies its encoders, reporting each failure through
 * o->errorCode (with o->errorDetail or a box message where there is more to say) rather than a
 * return value the caller could miss. Open resets the OutputFile, chooses the format, allocates
 * the container and hands it to the caller's ContainerPtr at once, adds the video and then the
 * audio stream, sets metadata and opens the temporary file. The caller then prepares each stream
 * (PrepareStats for two-pass files, PrepareAudioStream for the FIFO and resampler) before
 * OpenEncoders, because the pass flags and stats_in are read when an encoder opens. WriteHeader
 * comes last, since the streams' codec parameters are only filled in by OpenEncoders.
 */
#include "convert/engine/output_setup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "convert/engine/output_file.h"
#include "convert/run_result.h"
#include "common/host.h"

namespace {

// The slices make the library's slice threads, one each; the video encoder stage runs them on its
// own lanes.
void use_slice_threads(AVCodecContext *c, const AVCodec *codec, int slices)
{
    // Video encoders without slice-thread support, and every audio encoder, keep the library's own
    // thread settings; with support and encoderSlices_ 4, the encoder gets four slice threads.
    if (codec->type != AVMEDIA_TYPE_VIDEO || !(codec->capabilities & AV_CODEC_CAP_SLICE_THREADS))
        return;
    c->thread_count = slices;
    c->thread_type = FF_THREAD_SLICE;
}

// Any other stored number gives NONE, which AddVideoStream replaces with the encoder's first
// listed format, or with planar 4:2:0 when there is no list.
AVPixelFormat stored_pixel_format(int v)
{
    // The stored numbers of the old library: 0 planar 4:2:0, 15 its full-range twin.
    switch (v) {
    case 0:
        return AV_PIX_FMT_YUV420P;
    case 15:
        return AV_PIX_FMT_YUVJ420P;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// A name is honoured only when it leads to an encoder of the chosen id, so an audio encoder's name
// on the video stream falls back to the default encoder for the id; null when neither exists,
// which OpenEncoders reports.
const AVCodec *encoder_of(const std::string &name, AVCodecID id)
{
    if (!name.empty())
        if (const AVCodec *c = avcodec_find_encoder_by_name(name.c_str()))
            if (c->id == id)
                return c;
    return avcodec_find_encoder(id);
}

// The named options of the record that apply to this kind of stream, into the encoder's open.
void copy_named_options(const ConvertOptions *o, int media_flag, AVDictionary **into)
{
    // Without a defaults record nothing is copied, even when option names are listed.
    if (!o->codecDefaults)
        return;
    const AVClass *cls = avcodec_get_class();
    for (const std::string &name : o->codecOptionNames) {
        // The fake-object search finds the option on the codec class, and in its child classes,
        // without needing an opened context.
        const AVOption *opt =
            av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ | AV_OPT_SEARCH_CHILDREN);
        // Both bits must be set: an audio-only option is skipped for the video stream. A listed
        // name with no value in the record adds nothing.
        const int want = media_flag | AV_OPT_FLAG_ENCODING_PARAM;
        if (!opt || (opt->flags & want) != want)
            continue;
        if (const AVDictionaryEntry *e = av_dict_get(o->codecDefaults->dict(), name.c_str(), nullptr, 0))
            av_dict_set(into, e->key, e->value, 0);
    }
}

// A value equal to `off` is left out, so the encoder keeps its own default and encoders without
// the option get no "not found" warning. "%.9g" gives "0.5" for 0.5 and "236" for 236.0.
void set_if(AVDictionary **d, const char *key, double value, double off)
{
    if (value != off) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9g", value);
        av_dict_set(d, key, buf, 0);
    }
}

// Exact name matches only; just these formats get muxrate and preload in WriteHeader.
bool is_mpeg_ps(const AVOutputFormat *f)
{
    static const char *const names[] = {"mpeg", "vcd", "svcd", "dvd", "vob"};
    for (const char *n : names)
        if (std::strcmp(f->name, n) == 0)
            return true;
    return false;
}

// The time is written in UTC, and the fractional part is always zero.
std::string iso_time(int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
    return buf;
}

// Absent texts become empty strings, which Open leaves out of the metadata; longer ones keep their
// first 511 bytes.
std::string cut(const std::optional<std::string> &s) { return s ? s->substr(0, 511) : std::string(); }

// Options gone from the library without a replacement: said in the codec log when set, once per run.
void say_options_gone(const ConvertOptions *o)
{
    // Any value other than 999999 counts as set.
    if (o->intraQuantBias != 999999 || o->interQuantBias != 999999)
        av_log(nullptr, AV_LOG_WARNING, "Quantiser bias is not available in FFmpeg 5.1; ignored.\n");
    if (o->meThreshold)
        av_log(nullptr, AV_LOG_WARNING,
               "Motion estimation threshold is not available in FFmpeg 5.1; ignored.\n");
    if (o->mbThreshold)
        av_log(nullptr, AV_LOG_WARNING, "Macroblock threshold is not available in FFmpeg 5.1; ignored.\n");
    // Methods 2 to 4 index kGone from zero: method 3 names "log". Methods 1 and 6 are mapped in
    // AddVideoStream.
    if (o->meMethod >= 2 && o->meMethod <= 4) {
        static const char *const kGone[] = {"full", "log", "phods"};
        av_log(nullptr, AV_LOG_WARNING,
               "Motion estimation method \"%s\" is not available in FFmpeg 5.1; the encoder's own is used.\n",
               kGone[o->meMethod - 2]);
    }
}

// What the video and audio streams share: the stream, the encoder (the record's codec id, else the
// one the output format suggests for the file name; by name where the record names one), its
// context, the global-header flag and the record's named options of this kind. Null, with the
// error code set, when the stream or the context cannot be made; a stream whose context failed is
// still kept, so that tear-down frees what it holds.
OutputStreamState *add_encoder_stream(AVFormatContext *oc, std::vector<OutputStreamState> &streams,
                                      ConvertOptions *o, AVMediaType type, int codec_id,
                                      const std::string &codec_name)
{
    // On failure nothing is pushed, so `streams` and the container's streams stay in step.
    AVStream *st = avformat_new_stream(oc, nullptr);
    if (!st) {
        o->errorCode = CONVERR_ADD_STREAM;
        return nullptr;
    }
    OutputStreamState s;
    s.stream = st;
    s.streamIndex = st->index;
    s.isVideo = type == AVMEDIA_TYPE_VIDEO;
    // The format's guess from the file name is used only when the record's codec id is 0.
    AVCodecID id = av_guess_codec(oc->oformat, nullptr, o->outputFileName.c_str(), nullptr, type);
    if (codec_id)
        id = static_cast<AVCodecID>(codec_id);
    s.codec = encoder_of(codec_name, id);
    s.ctx = avcodec_alloc_context3(s.codec);
    // The returned pointer stays valid only until the next push_back, so each Add*Stream method
    // finishes with its stream before the next is added.
    streams.push_back(s);
    OutputStreamState &added = streams.back();
    AVCodecContext *c = added.ctx;
    if (!c) {
        o->errorCode = CONVERR_ADD_STREAM;
        return nullptr;
    }
    c->codec_type = type;
    c->codec_id = id;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The options wait in openOptions until OpenEncoders passes a copy of them to the open.
    copy_named_options(o, type == AVMEDIA_TYPE_VIDEO ? AV_OPT_FLAG_VIDEO_PARAM : AV_OPT_FLAG_AUDIO_PARAM,
                       &added.openOptions);
    return &added;
}

}  // namespace

// Example: 4:3 title, 720x576 source and output, no crop or pad: 4*576*720*576 over 3*720*720*576
// is 16/15. Any missing aspect or an empty cropped or padded area gives 0/1.
AVRational source_sample_aspect(const DvdTitle &title, int sw, int sh, int ew, int eh, const PictureBands &b)
{
    const int64_t cw = sw - b.cropLeft - b.cropRight, ch = sh - b.cropTop - b.cropBottom;
    const int64_t vw = ew - b.padLeft - b.padRight, vh = eh - b.padTop - b.padBottom;
    if (title.display_aspect_x <= 0 || title.display_aspect_y <= 0 || sw <= 0 || sh <= 0 || cw <= 0 ||
        ch <= 0 || vw <= 0 || vh <= 0)
        return AVRational{0, 1};
    // Source samples are (x / y) x (sh / sw); the scaling widens them by (cw / vw) / (ch / vh).
    const double num = static_cast<double>(title.display_aspect_x) * sh * cw * vh;
    const double den = static_cast<double>(title.display_aspect_y) * sw * vw * ch;
    return av_d2q(num / den, 255);
}

// Keeps pointers and references only: the options, the file and the source must outlive this
// object.
OutputSetup::OutputSetup(ConvertOptions &options, OutputFile &file, const SourceSettings *source,
                         int encoder_slices, FailureBox box)
    : o_(&options), file_(file), source_(source), encoderSlices_(encoder_slices), box_(std::move(box))
{}

// Reset comes first so that an earlier run's temporaries are removed even when this run fails at
// once.
void OutputSetup::Open(ContainerPtr &container, std::vector<OutputStreamState> &streams)
{
    ConvertOptions *o = o_;
    file_.Reset();
    if (o->outputFileName.empty()) {
        o->errorCode = CONVERR_NO_OUTPUT_NAME;
        return;
    }
    // The guessed format is stored back into the options, so a later run of the same record skips
    // the guess.
    if (!o->outputFormat) {
        o->outputFormat = av_guess_format(nullptr, o->outputFileName.c_str(), nullptr);
        if (!o->outputFormat) {
            o->errorCode = CONVERR_NO_CONTAINER;
            return;
        }
    }
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, o->outputFormat, nullptr, o->outputFileName.c_str()) < 0 || !oc) {
        o->errorCode = CONVERR_NO_CONTAINER;
        return;
    }
    // Registered at once so that every later failure closes it through the clean-up.
    container.reset(oc);

    const AVOutputFormat *f = oc->oformat;
    // Video is added only when the format has a default video codec or the record names one; a
    // video failure returns before audio is tried.
    if (!o->videoDisabled && (f->video_codec != AV_CODEC_ID_NONE || o->videoCodecId)) {
        AddVideoStream(oc, streams);
        if (o->errorCode)
            return;
    }
    if (!o->audioDisabled && (f->audio_codec != AV_CODEC_ID_NONE || o->audioCodecId))
        AddAudioStream(oc, streams);
    if (oc->nb_streams == 0) {
        o->errorCode = CONVERR_NO_STREAM;
        return;
    }
    if (o->timestamp)
        av_dict_set(&oc->metadata, "creation_time", iso_time(o->timestamp).c_str(), 0);
    const std::pair<const char *, std::string> texts[] = {{"title", cut(o->title)},
                                                          {"artist", cut(o->author)},
                                                          {"copyright", cut(o->copyright)},
                                                          {"comment", cut(o->comment)}};
    for (const auto &t : texts)
        if (!t.second.empty())
            av_dict_set(&oc->metadata, t.first, t.second.c_str(), 0);
    // Formats that write numbered files need a number pattern in the name.
    if ((f->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(o->outputFileName.c_str())) {
        o->errorCode = CONVERR_NEED_NUMBER;
        return;
    }
    if (ffm_nopts)
        oc->flags |= AVFMT_FLAG_BITEXACT;
    // Formats that write no file get no OutputFile; otherwise the name length, the source checks
    // and the temporary file are each checked in that order, before anything is written.
    if (!(f->flags & AVFMT_NOFILE)) {
        const std::string &name = o->outputFileName;
        if (const int err = output_name_error(name)) {
            o->errorDetail = std::strerror(err);
            av_log(nullptr, AV_LOG_ERROR, "Output \"%s\" cannot be created: %s\n", name.c_str(),
                   o->errorDetail.c_str());
            o->errorCode = CONVERR_OPEN_OUTPUT;
            return;
        }
        if (!OutputFile::Allowed(source_, o->inputFileName, name, &o->errorDetail)) {
            o->errorCode = CONVERR_OPEN_OUTPUT;
            return;
        }
        // An existing file is replaced without a question, read-only or not. Always a plain file:
        // "pipe:1" or "http://..." are names, not protocols, here.
        if (!file_.Open(name, oc, &o->errorDetail)) {
            o->errorCode = CONVERR_OPEN_OUTPUT;
            return;
        }
    }
    // Zero and negative sizes both become 0.
    oc->packet_size = static_cast<unsigned>(o->muxPacketSize > 0 ? o->muxPacketSize : 0);
    // Both as the old library took them: a 32-bit float times a million, truncated (0.7 gives 699999).
    oc->max_delay = static_cast<int>(static_cast<double>(0.7f) * 1000000);
}

void OutputSetup::AddVideoStream(AVFormatContext *oc, std::vector<OutputStreamState> &streams)
{
    ConvertOptions *o = o_;
    OutputStreamState *added =
        add_encoder_stream(oc, streams, o, AVMEDIA_TYPE_VIDEO, o->videoCodecId, o->videoCodecName);
    if (!added)
        return;
    OutputStreamState &v = *added;
    AVCodecContext *c = v.ctx;

    c->bit_rate = o->videoBitrate;
    c->bit_rate_tolerance = o->videoBitrateTolerance;
    // Intra-only output means a GOP size of 0.
    c->gop_size = o->intraOnly ? 0 : o->gopSize;
    // 118 is the library's quantiser-to-lambda factor (FF_QP2LAMBDA): qscale 5 gives a
    // global_quality of 590. sameQuality sets the flag even when videoQscale is 0.
    if (o->videoQscale != 0 || o->sameQuality) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = static_cast<int>(118 * o->videoQscale);
        v.quality = 118 * o->videoQscale;
    }
    // The context frees its matrices: each gets its own copy.
    if (o->intraMatrix) {
        c->intra_matrix = static_cast<uint16_t *>(av_malloc(64 * sizeof(uint16_t)));
        std::memcpy(c->intra_matrix, o->intraMatrix->data(), 64 * sizeof(uint16_t));
    }
    if (o->interMatrix) {
        c->inter_matrix = static_cast<uint16_t *>(av_malloc(64 * sizeof(uint16_t)));
        std::memcpy(c->inter_matrix, o->interMatrix->data(), 64 * sizeof(uint16_t));
    }
    // A bFrames of 0 leaves the encoder's default count.
    if (o->bFrames)
        c->max_b_frames = o->bFrames;
    c->qmin = o->qmin;
    c->qmax = o->qmax;
    c->mb_lmin = o->mbLmin;
    c->mb_lmax = o->mbLmax;
    c->max_qdiff = o->maxQdiff;
    c->qblur = o->qblur;
    c->qcompress = o->qcompress;
    c->rc_max_rate = o->rcMaxRate;
    c->rc_min_rate = o->rcMinRate;
    c->rc_buffer_size = o->rcBufferSize;
    // A buffer of 4000 starts 3000 full.
    c->rc_initial_buffer_occupancy = o->rcBufferSize * 3 / 4;
    c->i_quant_factor = o->iQuantFactor;
    c->b_quant_factor = o->bQuantFactor;
    c->i_quant_offset = o->iQuantOffset;
    c->b_quant_offset = o->bQuantOffset;
    // The library counts DC precision above 8 bits: 8 gives 0 and 10 gives 2.
    c->intra_dc_precision = o->dcPrecision - 8;
    c->me_range = o->meRange;
    if (o->psnr)
        c->flags |= AV_CODEC_FLAG_PSNR;
    // What moved to the MPEG encoders' private options, only where it differs from their defaults
    // (other encoders such as libxvid lack them).
    AVDictionary **d = &v.openOptions;
    // In each call, the last argument is the value treated as not set.
    set_if(d, "lmin", o->lmin, 236);
    set_if(d, "lmax", o->lmax, 3658);
    set_if(d, "qsquish", o->qsquish, 0);
    if (o->rcEquation && !o->rcEquation->empty())
        av_dict_set(d, "rc_eq", o->rcEquation->c_str(), 0);
    set_if(d, "rc_init_cplx", o->rcInitialComplexity, 0);
    set_if(d, "mepre", o->preMe, 0);
    set_if(d, "mepc", o->mePenaltyCompensation, 256);
    set_if(d, "sc_threshold", o->scThreshold, 0);
    set_if(d, "skip_threshold", o->frameSkipThreshold, 0);
    set_if(d, "skip_factor", o->frameSkipFactor, 0);
    set_if(d, "skip_exp", o->frameSkipExp, 0);
    // Other methods keep the encoder's own choice; 2 to 4 are only warned about.
    if (o->meMethod == 1)
        av_dict_set(d, "motion_est", "zero", 0);
    else if (o->meMethod == 6)
        av_dict_set(d, "motion_est", "xone", 0);
    say_options_gone(o);

    // The time base is the inverse of the frame rate: 25/1 gives 1/25. An encoder with a fixed
    // list uses the listed rate nearest to the wanted one.
    AVRational tb{o->frameRateBase, o->frameRateNum};
    if (v.codec && v.codec->supported_framerates) {
        const AVRational want{o->frameRateNum, o->frameRateBase};
        const int idx = av_find_nearest_q_idx(want, v.codec->supported_framerates);
        tb = av_inv_q(v.codec->supported_framerates[idx]);
    }
    c->time_base = tb;
    c->framerate = av_inv_q(tb);
    // Pads are added to the frame: 704 wide with 8 on each side gives 720.
    c->width = o->frameWidth + o->padLeft + o->padRight;
    c->height = o->frameHeight + o->padTop + o->padBottom;
    // Example: aspect 4/3 at 720x576 gives 1.3333 * 576 / 720, stored as 16/15. A zero width or a
    // non-positive result leaves 0/1 (unknown).
    if (o->frameWidth > 0)
        c->sample_aspect_ratio = av_d2q(double(o->aspectRatio) * o->frameHeight / o->frameWidth, 255);
    if (c->sample_aspect_ratio.num <= 0 || c->sample_aspect_ratio.den <= 0)
        c->sample_aspect_ratio = AVRational{0, 1};
    c->pix_fmt = stored_pixel_format(o->pixelFormat);
    if (v.codec && v.codec->pix_fmts) {
        bool listed = false;
        for (const AVPixelFormat *p = v.codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            listed = listed || *p == c->pix_fmt;
        if (!listed)
            c->pix_fmt = v.codec->pix_fmts[0];
    }
    if (c->pix_fmt == AV_PIX_FMT_NONE)
        c->pix_fmt = AV_PIX_FMT_YUV420P;

    // Entries are "start,end,q" separated by '/'. A positive q fixes the quantiser; otherwise
    // -q/100 is the quality factor, so "0,99,-80" gives 0.8 over frames 0 to 99.
    if (o->rcOverrideText && !o->rcOverrideText->empty()) {
        std::vector<RcOverride> list;
        const std::string &text = *o->rcOverrideText;
        size_t at = 0;
        // An empty entry, such as one after a trailing '/', fails the scan, and the whole run
        // stops with CONVERR_RC_OVERRIDE.
        while (at <= text.size()) {
            const size_t slash = text.find('/', at);
            const std::string entry =
                text.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            RcOverride r{};
            int q = 0;
            if (std::sscanf(entry.c_str(), "%d,%d,%d", &r.start_frame, &r.end_frame, &q) != 3) {
                o->errorCode = CONVERR_RC_OVERRIDE;
                return;
            }
            if (q > 0) {
                r.qscale = q;
                r.quality_factor = 1.0f;
            } else {
                r.qscale = 0;
                r.quality_factor = -q / 100.0f;
            }
            list.push_back(r);
            if (slash == std::string::npos)
                break;
            at = slash + 1;
        }
        // The context frees rc_override itself, so it must get a buffer from the library's
        // allocator.
        c->rc_override = static_cast<RcOverride *>(av_malloc_array(list.size(), sizeof(RcOverride)));
        std::memcpy(c->rc_override, list.data(), list.size() * sizeof(RcOverride));
        c->rc_override_count = static_cast<int>(list.size());
    }
    // Pass 1 writes statistics; any other non-zero pass reads them.
    if (o->pass == 1)
        c->flags |= AV_CODEC_FLAG_PASS1;
    else if (o->pass)
        c->flags |= AV_CODEC_FLAG_PASS2;
}

void OutputSetup::AddAudioStream(AVFormatContext *oc, std::vector<OutputStreamState> &streams)
{
    ConvertOptions *o = o_;
    OutputStreamState *added =
        add_encoder_stream(oc, streams, o, AVMEDIA_TYPE_AUDIO, o->audioCodecId, o->audioCodecName);
    if (!added)
        return;
    OutputStreamState &a = *added;
    AVCodecContext *c = a.ctx;
    const AVCodecID id = c->codec_id;
    c->bit_rate = o->audioBitrate;
    // Any value above -99999 counts as set.
    if (o->audioQscale > -99999.0f) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = static_cast<int>(118 * o->audioQscale);
    }
    // More than two channels are kept only for AC-3 and DTS; MP2 asked for 6 gets 2.
    const int channels =
        (o->audioChannels < 3 || id == AV_CODEC_ID_AC3 || id == AV_CODEC_ID_DTS) ? o->audioChannels : 2;
    // The layout is cleared before the default is set, and a count of 0 leaves it empty, which
    // PrepareAudioStream turns into a resampler failure.
    av_channel_layout_uninit(&c->ch_layout);
    if (channels > 0)
        av_channel_layout_default(&c->ch_layout, channels);
    c->sample_rate = o->audioSampleRate;
    // A sample rate of 0 gives a time base of 1/1 instead of a division by zero.
    c->time_base = AVRational{1, o->audioSampleRate > 0 ? o->audioSampleRate : 1};
    // The encoder's first sample format; 16-bit when there is no encoder (its lookup fails later).
    c->sample_fmt = a.codec && a.codec->sample_fmts ? a.codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
}

bool OutputSetup::PrepareStats(OutputStreamState &s)
{
    ConvertOptions *o = o_;
    // Streams without a pass flag need no statistics.
    if (!(s.ctx->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
        return true;
    const std::string name = OutputFile::StatsFileName(o->outputFileName, s.streamIndex);
    if (s.ctx->flags & AV_CODEC_FLAG_PASS1) {
        // Written beside its name and renamed over it with the output, as the output itself is; a
        // name that could not take the rename is refused now, before a picture is encoded.
        int err = output_name_error(name);
        if (!err) {
            s.statsFile = file_.CreateStats(name);
            // CreateStats may fail without setting errno; EIO then stands in so that the detail is
            // never empty.
            err = s.statsFile ? 0 : errno ? errno : EIO;
        }
        if (err) {
            o->errorDetail = std::strerror(err);
            box_("Can't create log filename.");
            o->errorCode = CONVERR_STATS_FILE;
            return false;
        }
        return true;
    }
    // The second pass reads the file the first pass's commit renamed into place.
    char *text = nullptr;
    const int failed = OutputFile::ReadStats(name, &text);
    if (failed) {
        if (failed == CONVERR_STATS_FILE && errno)
            o->errorDetail = std::strerror(errno);
        box_(failed == CONVERR_STATS_MEMORY ? "Could not allocate log buffer" : "Can't create log filename.");
        o->errorCode = failed;
        return false;
    }
    // The buffer comes from the library's allocator, so the context can free it with the rest of
    // its state.
    s.ctx->stats_in = text;
    return true;
}

bool OutputSetup::PrepareAudioStream(OutputStreamState &s)
{
    ConvertOptions *o = o_;
    AVCodecContext *c = s.ctx;
    // The FIFO holds samples in the encoder's format and channel count, one channel when the
    // layout is empty, with room for 65536 per channel to begin with.
    s.fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels > 0 ? c->ch_layout.nb_channels : 1,
                                 65536);
    if (!s.fifo)
        return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The resampler always takes stereo 16-bit 44100 Hz input and turns it into the encoder's
    // layout, format and rate.
    int r = c->ch_layout.nb_channels > 0
                ? swr_alloc_set_opts2(&s.resampler, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo,
                                      AV_SAMPLE_FMT_S16, 44100, 0, nullptr)
                : AVERROR(EINVAL);
    const int n = c->ch_layout.nb_channels;
    if (r >= 0 && (n == 1 || n == 6)) {
        // Mono as the mean of both sides; six channels as L, R, their mean in the centre and
        // silence in the LFE and surrounds (the library's own leaves the centre empty).
        double m[12] = {};
        if (n == 1) {
            m[0] = m[1] = 0.5;
        } else {
            m[0] = 1;
            m[3] = 1;
            m[4] = m[5] = 0.5;
        }
        r = swr_set_matrix(s.resampler, m, 2);
    }
    // Initialising only with a positive rate keeps a zero rate from reaching swr_init.
    if (r >= 0 && c->sample_rate > 0)
        r = swr_init(s.resampler);
    else if (r >= 0)
        r = AVERROR(EINVAL);
    if (r < 0) {
        box_("Can't resample.  Aborting.\n");
        o->errorCode = CONVERR_RESAMPLER;
        return false;
    }
    // Audio streams are marked for encoding only here; OpenEncoders skips every stream left
    // unmarked.
    s.encodingNeeded = 1;
    return true;
}

bool OutputSetup::OpenEncoders(std::vector<OutputStreamState> &streams)
{
    ConvertOptions *o = o_;
    for (OutputStreamState &s : streams) {
        if (!s.encodingNeeded)
            continue;
        if (!s.codec) {
            char text[64];
            std::snprintf(text, sizeof text, "Can't found the codec \"%d\"",
                          static_cast<int>(s.ctx->codec_id));
            box_(text);
            o->errorCode = CONVERR_NO_ENCODER;
            return false;
        }
        use_slice_threads(s.ctx, s.codec, encoderSlices_);
        AVDictionary *d = nullptr;
        // A copy is opened, so openOptions stays intact and "debug" can be added on every open.
        av_dict_copy(&d, s.openOptions, 0);
        av_dict_set(&d, "debug", "pict", 0);
        const int r = avcodec_open2(s.ctx, s.codec, &d);
        // Entries the encoder did not use are still in the dictionary after the open; each is
        // warned about, not treated as a failure.
        for (const AVDictionaryEntry *e = nullptr; (e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX));)
            av_log(s.ctx, AV_LOG_WARNING, "Option %s not found for encoder %s.\n", e->key, s.codec->name);
        av_dict_free(&d);
        if (r < 0) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Error while opening codec \"%s\"  - maybe incorrect parameters such as bit_rate, "
                          "rate, width or height",
                          s.codec->name);
            box_(text);
            o->errorCode = CONVERR_OPEN_ENCODER;
            return false;
        }
        // The stream's codec parameters are copied only after the open, once the encoder has
        // filled in its extradata and final settings.
        if (avcodec_parameters_from_context(s.stream->codecpar, s.ctx) < 0) {
            o->errorCode = CONVERR_OPEN_ENCODER;
            return false;
        }
        // This is only the time base the stream asks for; the muxer may still change it in
        // avformat_write_header.
        s.stream->time_base = s.ctx->time_base;
        if (s.isVideo) {
            s.stream->avg_frame_rate = av_inv_q(s.ctx->time_base);
            // Containers that keep the shape in their own headers (AVI) read it from the stream.
            s.stream->sample_aspect_ratio = s.ctx->sample_aspect_ratio;
        }
    }
    return true;
}

bool OutputSetup::WriteHeader(AVFormatContext *oc)
{
    ConvertOptions *o = o_;
    AVDictionary *mux = nullptr;
    if (is_mpeg_ps(oc->oformat)) {
        // A muxRate of 0 leaves the muxer's own rate.
        if (o->muxRate)
            av_dict_set_int(&mux, "muxrate", o->muxRate, 0);
        // Preload is given in seconds and passed in microseconds: 0.5 gives 500000.
        av_dict_set_int(&mux, "preload", static_cast<int64_t>(static_cast<double>(o->muxPreload) * 1000000),
                        0);
    }
    const int r = avformat_write_header(oc, &mux);
    // Options the muxer did not take are left in the dictionary and freed here without a warning.
    av_dict_free(&mux);
    if (r < 0) {
        box_("Could not write header for output file (incorrect codec parameters ?)");
        o->errorCode = CONVERR_WRITE_HEADER;
        return false;
    }
    return true;
}
