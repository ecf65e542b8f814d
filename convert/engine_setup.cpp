// Conversion set-up and tear-down: the output container with its streams, the per-stream state
// (picture mode, resampler, FIFO, two-pass statistics), the encoders and the header; the output
// and statistics written into temporary files beside their names and renamed over them once the
// run has finished its file; what the user is told at the end of a run.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "convert/codec_log.h"
#include "convert/engine.h"
#include "convert/frame_source.h"
#include "convert/run_result.h"
#include "dvdsource/host.h"
#include "platform/discnames.h"

namespace {

const char *const kErrorCaption = "ERROR";

// Encoders that can split a picture into slices do so on this many threads. The number is fixed,
// not taken from the machine, because it shapes the bitstream: a title converts to the same bytes on
// every computer and in the one-thread run of the stages alike.
constexpr int kEncoderSliceThreads = 4;

void use_slice_threads(AVCodecContext *c, const AVCodec *codec)
{
    if (codec->type != AVMEDIA_TYPE_VIDEO || !(codec->capabilities & AV_CODEC_CAP_SLICE_THREADS))
        return;
    c->thread_count = kEncoderSliceThreads;
    c->thread_type = FF_THREAD_SLICE;
}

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
    if (!o->codecDefaults)
        return;
    const AVClass *cls = avcodec_get_class();
    for (const std::string &name : o->codecOptionNames) {
        const AVOption *opt =
            av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ | AV_OPT_SEARCH_CHILDREN);
        const int want = media_flag | AV_OPT_FLAG_ENCODING_PARAM;
        if (!opt || (opt->flags & want) != want)
            continue;
        if (const AVDictionaryEntry *e = av_dict_get(o->codecDefaults->dict(), name.c_str(), nullptr, 0))
            av_dict_set(into, e->key, e->value, 0);
    }
}

void set_if(AVDictionary **d, const char *key, double value, double off)
{
    if (value != off) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9g", value);
        av_dict_set(d, key, buf, 0);
    }
}

bool is_mpeg_ps(const AVOutputFormat *f)
{
    static const char *const names[] = {"mpeg", "vcd", "svcd", "dvd", "vob"};
    for (const char *n : names)
        if (std::strcmp(f->name, n) == 0)
            return true;
    return false;
}

std::string iso_time(int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
    return buf;
}

std::string cut(const std::optional<std::string> &s) { return s ? s->substr(0, 511) : std::string(); }

// Options gone from the library without a replacement: said in the codec log when set, once per run.
void say_options_gone(const ConvertOptions *o)
{
    if (o->intraQuantBias != 999999 || o->interQuantBias != 999999)
        av_log(nullptr, AV_LOG_WARNING, "Quantiser bias is not available in FFmpeg 5.1; ignored.\n");
    if (o->meThreshold)
        av_log(nullptr, AV_LOG_WARNING,
               "Motion estimation threshold is not available in FFmpeg 5.1; ignored.\n");
    if (o->mbThreshold)
        av_log(nullptr, AV_LOG_WARNING, "Macroblock threshold is not available in FFmpeg 5.1; ignored.\n");
    if (o->meMethod >= 2 && o->meMethod <= 4) {
        static const char *const kGone[] = {"full", "log", "phods"};
        av_log(nullptr, AV_LOG_WARNING,
               "Motion estimation method \"%s\" is not available in FFmpeg 5.1; the encoder's own is used.\n",
               kGone[o->meMethod - 2]);
    }
}

std::string folder_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// A file-size limit sends SIGXFSZ, which ends the process unless ignored; ignored, the write fails
// with EFBIG and the run ends with its box like any other write failure.
void ignore_file_size_signal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// A new file beside `name` ("NAME.tmp-XXXXXX"), created exclusively; its descriptor, or -1 with
// errno set. A name near the folder's length limit has its temporary name shortened, not refused:
// the temporary name only has to differ from every other. A regular file being replaced lends the
// new one its permission bits (a private file stays private, from the first byte on), writable for
// its owner as a replaced read-only file is; otherwise it gets the mode a new file gets.
int create_temporary_beside(const std::string &name, std::string *temp)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static const char kMark[] = ".tmp-";
    constexpr size_t kSuffix = sizeof kMark - 1 + 6;
    const size_t slash = name.find_last_of('/');
    const size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = name;
    const long limit = pathconf(folder_of(name).c_str(), _PC_NAME_MAX);
    const size_t longest = limit > 0 ? static_cast<size_t>(limit) : static_cast<size_t>(NAME_MAX);
    if (longest > kSuffix && name.size() - baseStart + kSuffix > longest) {
        size_t keep = longest - kSuffix;
        // Not inside a UTF-8 sequence, so that the temporary name still reads as text.
        while (keep > 0 && (static_cast<unsigned char>(name[baseStart + keep]) & 0xC0) == 0x80)
            --keep;
        stem = name.substr(0, baseStart + keep);
    }
    struct stat replaced;
    const bool keepMode = lstat(name.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int tries = 0; tries < 100; ++tries) {
        std::string candidate = stem + kMark;
        for (int i = 0; i < 6; ++i)
            candidate += kLetters[pick() % (sizeof kLetters - 1)];
        const int fd =
            open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode ? 0600 : 0666);
        if (fd >= 0) {
            if (keepMode && fchmod(fd, (replaced.st_mode & 0777) | S_IWUSR) != 0) {
                const int err = errno;
                close(fd);
                unlink(candidate.c_str());
                errno = err;
                return -1;
            }
            *temp = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// The container's writes on the temporary file's descriptor. The engine keeps the last errno so
// that the failure can name the system's reason ("File too large").
struct OutputSink {
    int fd;
    int *lastErrno;
};

int sink_write(void *opaque, uint8_t *buf, int size)
{
    const OutputSink *sink = static_cast<const OutputSink *>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = write(sink->fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *sink->lastErrno = n < 0 ? errno : EIO;
            return AVERROR(*sink->lastErrno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

int64_t sink_seek(void *opaque, int64_t offset, int whence)
{
    const OutputSink *sink = static_cast<const OutputSink *>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat sb;
        return fstat(sink->fd, &sb) == 0 ? static_cast<int64_t>(sb.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(sink->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// Frees the container's I/O context made over a temporary file (not the descriptor).
void free_sink_io(AVIOContext **pb)
{
    if (!*pb)
        return;
    delete static_cast<OutputSink *>((*pb)->opaque);
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
}

// Every file of the folders that hold the source (the title set's IFO, BUP and VOBs, the disc's
// VIDEO_TS files, other title sets): the output must be none of them, whatever name leads to it.
bool is_file_of_folder(const std::string &folder, const struct stat &out)
{
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return false;
    bool found = false;
    while (const dirent *e = readdir(d)) {
        struct stat sb;
        if (fstatat(dirfd(d), e->d_name, &sb, 0) == 0 && sb.st_dev == out.st_dev && sb.st_ino == out.st_ino) {
            found = !S_ISDIR(sb.st_mode);
            if (found)
                break;
        }
    }
    closedir(d);
    return found;
}

// The title's sectors per second of playing time; 0 when unknown.
double sectors_per_second(const DvdTitle *title)
{
    if (!title)
        return 0;
    double sectors = 0, seconds = 0;
    for (int32_t i = 0; i < title->cell_count; ++i) {
        sectors += static_cast<double>(title->cells[i].last_sector) - title->cells[i].first_sector + 1;
        seconds += title->cells[i].duration;
    }
    return seconds > 0 ? sectors / seconds : 0;
}

// The samples' shape that shows the source's display aspect in the output: the source picture
// (sw x sh) cropped by the bands and scaled into the encoder's picture (ew x eh) less its pads; pads
// add samples of the same shape. 0/1 (not said) when the source's aspect is not known.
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

}  // namespace

ConversionEngine::ConversionEngine() = default;

FrameSource &ConversionEngine::src() { return frameSource ? *frameSource : session_frame_source(); }

std::string ConversionEngine::StatsFileName(const std::string &output, int stream_index)
{
    return output + ".ffmpeg2pass-" + std::to_string(stream_index) + ".log";
}

void ConversionEngine::ApplyConvertOptions(ConvertOptions *o)
{
    o->errorCode = 0;
    o->errorDetail.clear();
    errorBoxShown_ = false;
    skippedAtStart_ = src().skipped_sectors();
    soundAtStart_ = src().sound_frames();
    gapAtStart_ = src().sound_gap_seconds();
    // From here to the header, what the library and the options say goes to the codec log, where
    // the user looks: the options it no longer has are said while they are applied.
    codec_log_install_capture();
    const PadColour c = conv_pad_colour(o->padColor);
    o->padY = c.y;
    o->padCb = c.cb;
    o->padCr = c.cr;
    const auto parse = [o](std::optional<QuantMatrix> &m, const std::optional<std::string> &text) {
        m.reset();
        if (!text)
            return;
        QuantMatrix q{};
        // A malformed matrix leaves the codec's own; the run shows nothing about it.
        if (convopt_parse_matrix(o, q.data(), text->c_str()))
            m = q;
        else
            convopt_clear_error(o);
    };
    parse(o->intraMatrix, o->intraMatrixText);
    parse(o->interMatrix, o->interMatrixText);
    for (const _OPT_BLOCK &b : std::vector<_OPT_BLOCK>(o->codecOptions))
        if (convopt_apply_codec_option(o, b.name, b.value) < 0) {
            // Not an error of the run: the option is left out, and the job keeps no stale error.
            av_log(nullptr, AV_LOG_WARNING, "%s", o->errorText.c_str());
            convopt_clear_error(o);
        }
    o->runState = 1;
}

bool ConversionEngine::OutputAllowed(ConvertOptions *o, const std::string &name)
{
    struct stat out;
    const bool exists = stat(name.c_str(), &out) == 0;
    if (exists && !S_ISREG(out.st_mode)) {
        av_log(nullptr, AV_LOG_ERROR, "Output \"%s\" is not a regular file; it is left as it is.\n",
               name.c_str());
        o->errorDetail = "it is not a regular file";
        return false;
    }
    return !ShadowsSource(o, name);
}

bool ConversionEngine::ShadowsSource(ConvertOptions *o, const std::string &name)
{
    struct stat out;
    const bool exists = stat(name.c_str(), &out) == 0;
    std::vector<std::string> sources;
    if (source) {
        if (source->source_path[0])
            sources.emplace_back(source->source_path);
        for (int i = 0; i < source->part_count && i < 20; ++i)
            if (source->part_paths[i])
                sources.emplace_back(source->part_paths[i]);
    }
    if (!o->inputFileName.empty())
        sources.push_back(o->inputFileName);
    const std::string outFolder = folder_of(name);
    const std::string base = name.substr(name.find_last_of('/') + 1);
    struct stat outFolderStat;
    const bool outFolderKnown = stat(outFolder.c_str(), &outFolderStat) == 0;
    for (const std::string &s : sources) {
        struct stat in;
        const bool same =
            exists && stat(s.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
        if (same || (exists && is_file_of_folder(folder_of(s), out))) {
            av_log(nullptr, AV_LOG_ERROR,
                   "Output \"%s\" is a file of the source \"%s\"; it is left as it is.\n", name.c_str(),
                   s.c_str());
            o->errorDetail = "it is a file of the source's folder";
            return true;
        }
        // The disc's files are looked up without regard to case: "vts_01_1.vob" beside
        // "VTS_01_1.VOB" would be read in its place by every later conversion of the disc. A folder
        // that holds no source has no disc files to shadow.
        const std::string resolved = disc_resolve_path(s);
        const std::string inFolder = folder_of(resolved);
        struct stat inFolderStat;
        if (outFolderKnown && stat(resolved.c_str(), &in) == 0 &&
            stat(inFolder.c_str(), &inFolderStat) == 0 && inFolderStat.st_dev == outFolderStat.st_dev &&
            inFolderStat.st_ino == outFolderStat.st_ino && disc_name_taken(inFolder, base)) {
            av_log(nullptr, AV_LOG_ERROR,
                   "Output \"%s\" would be taken for a disc file of the source \"%s\"; it is not written.\n",
                   name.c_str(), s.c_str());
            o->errorDetail = "its name is that of a disc file of the source's folder";
            return true;
        }
    }
    return false;
}

bool ConversionEngine::CreateTemporaryOutput(ConvertOptions *o, AVFormatContext *oc)
{
    // The old file, or whatever a link there points to, is never touched: the finished file is
    // renamed over the name itself.
    outputFd_ = create_temporary_beside(o->outputFileName, &outputTemp_);
    if (outputFd_ < 0) {
        o->errorDetail = std::strerror(errno);
        av_log(nullptr, AV_LOG_ERROR, "Output \"%s\" could not be created: %s\n", o->outputFileName.c_str(),
               o->errorDetail.c_str());
        return false;
    }
    constexpr int kBufferSize = 32768;
    uint8_t *buffer = static_cast<uint8_t *>(av_malloc(kBufferSize));
    OutputSink *sink = buffer ? new OutputSink{outputFd_, &outputErrno_} : nullptr;
    oc->pb =
        sink ? avio_alloc_context(buffer, kBufferSize, 1, sink, nullptr, &sink_write, &sink_seek) : nullptr;
    if (!oc->pb) {
        delete sink;
        av_free(buffer);
        o->errorDetail = std::strerror(ENOMEM);
        return false;
    }
    // Left to itself the muxer empties the buffer after every packet, a write call for each few
    // hundred bytes of sound; the buffer is emptied when full and at the end instead, and a failed
    // write still ends the run there.
    oc->flush_packets = 0;
    outputStarted_ = true;
    return true;
}

void ConversionEngine::OpenConvertOutput(ConvertOptions *o)
{
    ignore_file_size_signal();
    outputTemp_.clear();
    outputFd_ = -1;
    outputErrno_ = 0;
    outputCommitted_ = false;
    outputStarted_ = false;
    statsTemps_.clear();
    if (o->outputFileName.empty()) {
        o->errorCode = CONVERR_NO_OUTPUT_NAME;
        return;
    }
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
    o->outputFiles[o->outputFileCount++] = oc;

    const AVOutputFormat *f = oc->oformat;
    if (!o->videoDisabled && (f->video_codec != AV_CODEC_ID_NONE || o->videoCodecId)) {
        AddVideoStream(o);
        if (o->errorCode)
            return;
    }
    if (!o->audioDisabled && (f->audio_codec != AV_CODEC_ID_NONE || o->audioCodecId))
        AddAudioStream(o);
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
    if ((f->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(o->outputFileName.c_str())) {
        o->errorCode = CONVERR_NEED_NUMBER;
        return;
    }
    if (ffm_nopts)
        oc->flags |= AVFMT_FLAG_BITEXACT;
    if (!(f->flags & AVFMT_NOFILE)) {
        const std::string &name = o->outputFileName;
        if (!OutputAllowed(o, name)) {
            o->errorCode = CONVERR_OPEN_OUTPUT;
            return;
        }
        // An existing file is replaced without a question, read-only or not. Always a plain file:
        // "pipe:1" or "http://..." are names, not protocols, here.
        if (!CreateTemporaryOutput(o, oc)) {
            o->errorCode = CONVERR_OPEN_OUTPUT;
            return;
        }
    }
    oc->packet_size = static_cast<unsigned>(o->muxPacketSize > 0 ? o->muxPacketSize : 0);
    // Both as the old library took them: a 32-bit float times a million, truncated (0.7 gives 699999).
    oc->max_delay = static_cast<int>(static_cast<double>(0.7f) * 1000000);
}

namespace {

// What the video and audio streams share: the stream, the encoder (the record's codec id, else the
// one the output format suggests for the file name; by name where the record names one), its
// context, the global-header flag and the record's named options of this kind. Null, with the
// error code set, when the stream or the context cannot be made; a stream whose context failed is
// still kept, so that tear-down frees what it holds.
OutputStreamState *add_encoder_stream(std::vector<OutputStreamState> &streams, ConvertOptions *o,
                                      AVMediaType type, int codec_id, const std::string &codec_name)
{
    AVFormatContext *oc = o->outputFiles[0];
    AVStream *st = avformat_new_stream(oc, nullptr);
    if (!st) {
        o->errorCode = CONVERR_ADD_STREAM;
        return nullptr;
    }
    OutputStreamState s;
    s.stream = st;
    s.streamIndex = st->index;
    s.isVideo = type == AVMEDIA_TYPE_VIDEO;
    AVCodecID id = av_guess_codec(oc->oformat, nullptr, o->outputFileName.c_str(), nullptr, type);
    if (codec_id)
        id = static_cast<AVCodecID>(codec_id);
    s.codec = encoder_of(codec_name, id);
    s.ctx = avcodec_alloc_context3(s.codec);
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
    copy_named_options(o, type == AVMEDIA_TYPE_VIDEO ? AV_OPT_FLAG_VIDEO_PARAM : AV_OPT_FLAG_AUDIO_PARAM,
                       &added.openOptions);
    return &added;
}

}  // namespace

void ConversionEngine::AddVideoStream(ConvertOptions *o)
{
    OutputStreamState *added =
        add_encoder_stream(streams_, o, AVMEDIA_TYPE_VIDEO, o->videoCodecId, o->videoCodecName);
    if (!added)
        return;
    OutputStreamState &v = *added;
    AVCodecContext *c = v.ctx;

    c->bit_rate = o->videoBitrate;
    c->bit_rate_tolerance = o->videoBitrateTolerance;
    c->gop_size = o->intraOnly ? 0 : o->gopSize;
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
    c->rc_initial_buffer_occupancy = o->rcBufferSize * 3 / 4;
    c->i_quant_factor = o->iQuantFactor;
    c->b_quant_factor = o->bQuantFactor;
    c->i_quant_offset = o->iQuantOffset;
    c->b_quant_offset = o->bQuantOffset;
    c->intra_dc_precision = o->dcPrecision - 8;
    c->me_range = o->meRange;
    if (o->psnr)
        c->flags |= AV_CODEC_FLAG_PSNR;
    // What moved to the MPEG encoders' private options, only where it differs from their defaults
    // (other encoders such as libxvid lack them).
    AVDictionary **d = &v.openOptions;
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
    if (o->meMethod == 1)
        av_dict_set(d, "motion_est", "zero", 0);
    else if (o->meMethod == 6)
        av_dict_set(d, "motion_est", "xone", 0);
    say_options_gone(o);

    AVRational tb{o->frameRateBase, o->frameRateNum};
    if (v.codec && v.codec->supported_framerates) {
        const AVRational want{o->frameRateNum, o->frameRateBase};
        const int idx = av_find_nearest_q_idx(want, v.codec->supported_framerates);
        tb = av_inv_q(v.codec->supported_framerates[idx]);
    }
    c->time_base = tb;
    c->framerate = av_inv_q(tb);
    c->width = o->frameWidth + o->padLeft + o->padRight;
    c->height = o->frameHeight + o->padTop + o->padBottom;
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

    if (o->rcOverrideText && !o->rcOverrideText->empty()) {
        std::vector<RcOverride> list;
        const std::string &text = *o->rcOverrideText;
        size_t at = 0;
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
        c->rc_override = static_cast<RcOverride *>(av_malloc_array(list.size(), sizeof(RcOverride)));
        std::memcpy(c->rc_override, list.data(), list.size() * sizeof(RcOverride));
        c->rc_override_count = static_cast<int>(list.size());
    }
    if (o->pass == 1)
        c->flags |= AV_CODEC_FLAG_PASS1;
    else if (o->pass)
        c->flags |= AV_CODEC_FLAG_PASS2;
}

void ConversionEngine::AddAudioStream(ConvertOptions *o)
{
    OutputStreamState *added =
        add_encoder_stream(streams_, o, AVMEDIA_TYPE_AUDIO, o->audioCodecId, o->audioCodecName);
    if (!added)
        return;
    OutputStreamState &a = *added;
    AVCodecContext *c = a.ctx;
    const AVCodecID id = c->codec_id;
    c->bit_rate = o->audioBitrate;
    if (o->audioQscale > -99999.0f) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = static_cast<int>(118 * o->audioQscale);
    }
    const int channels =
        (o->audioChannels < 3 || id == AV_CODEC_ID_AC3 || id == AV_CODEC_ID_DTS) ? o->audioChannels : 2;
    av_channel_layout_uninit(&c->ch_layout);
    if (channels > 0)
        av_channel_layout_default(&c->ch_layout, channels);
    c->sample_rate = o->audioSampleRate;
    c->time_base = AVRational{1, o->audioSampleRate > 0 ? o->audioSampleRate : 1};
    // The encoder's first sample format; 16-bit when there is no encoder (its lookup fails later).
    c->sample_fmt = a.codec && a.codec->sample_fmts ? a.codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
}

bool ConversionEngine::PrepareStats(ConvertOptions *o, OutputStreamState &s)
{
    if (!(s.ctx->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
        return true;
    const std::string name = StatsFileName(o->outputFileName, s.streamIndex);
    if (s.ctx->flags & AV_CODEC_FLAG_PASS1) {
        // Written beside its name and renamed over it with the output, as the output itself is.
        std::string temp;
        const int fd = create_temporary_beside(name, &temp);
        s.statsFile = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (fd >= 0 && !s.statsFile)
            close(fd);
        if (fd >= 0)
            statsTemps_.emplace_back(temp, name);
        if (!s.statsFile) {
            PostMessageBox("Can't create log filename.", MB_OK, kErrorCaption);
            o->errorCode = CONVERR_STATS_FILE;
            return false;
        }
        return true;
    }
    FILE *f = std::fopen(name.c_str(), "r");
    if (!f) {
        PostMessageBox("Can't create log filename.", MB_OK, kErrorCaption);
        o->errorCode = CONVERR_STATS_FILE;
        return false;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::rewind(f);
    char *buf = size >= 0 ? static_cast<char *>(av_malloc(static_cast<size_t>(size) + 1)) : nullptr;
    if (!buf) {
        std::fclose(f);
        PostMessageBox("Could not allocate log buffer", MB_OK, kErrorCaption);
        o->errorCode = CONVERR_STATS_MEMORY;
        return false;
    }
    const size_t got = std::fread(buf, 1, static_cast<size_t>(size), f);
    std::fclose(f);
    if (got != static_cast<size_t>(size)) {
        av_free(buf);
        PostMessageBox("Can't create log filename.", MB_OK, kErrorCaption);
        o->errorCode = CONVERR_STATS_FILE;
        return false;
    }
    buf[size] = '\0';
    s.ctx->stats_in = buf;
    return true;
}

bool ConversionEngine::PrepareAudioStream(ConvertOptions *o, OutputStreamState &s)
{
    AVCodecContext *c = s.ctx;
    s.fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels > 0 ? c->ch_layout.nb_channels : 1,
                                 65536);
    if (!s.fifo)
        return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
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
    if (r >= 0 && c->sample_rate > 0)
        r = swr_init(s.resampler);
    else if (r >= 0)
        r = AVERROR(EINVAL);
    if (r < 0) {
        PostMessageBox("Can't resample.  Aborting.\n", MB_OK, kErrorCaption);
        o->errorCode = CONVERR_RESAMPLER;
        return false;
    }
    s.encodingNeeded = 1;
    return true;
}

bool ConversionEngine::PrepareVideoStream(ConvertOptions *o, OutputStreamState &s)
{
    AVCodecContext *c = s.ctx;
    const int sw = preparedWidth_, sh = preparedHeight_;
    const PictureBands b{o->cropTop, o->cropBottom, o->cropLeft, o->cropRight,
                         o->padTop,  o->padBottom,  o->padLeft,  o->padRight};
    if (!conv_bands_valid(sw, sh, b)) {
        PostMessageBox("Pad and crop bands must not be negative, and the crop must leave a picture.", MB_OK,
                       kErrorCaption);
        o->errorCode = CONVERR_BANDS;
        return false;
    }
    if (!(o->aspectRatio > 0) && title)
        c->sample_aspect_ratio = source_sample_aspect(*title, sw, sh, c->width, c->height, b);
    const PictureMode mode = conv_picture_mode(sw, sh, c->width, c->height, b);
    if (const char *refused = picturePrep_.Open(*o, c, mode, sw, sh, chromaFormat_)) {
        PostMessageBox(refused, MB_OK, kErrorCaption);
        return false;
    }
    s.encodingNeeded = 1;
    return true;
}

bool ConversionEngine::OpenEncoders(ConvertOptions *o)
{
    for (OutputStreamState &s : streams_) {
        if (!s.encodingNeeded)
            continue;
        if (!s.codec) {
            char text[64];
            std::snprintf(text, sizeof text, "Can't found the codec \"%d\"",
                          static_cast<int>(s.ctx->codec_id));
            PostMessageBox(text, MB_OK, kErrorCaption);
            o->errorCode = CONVERR_NO_ENCODER;
            return false;
        }
        use_slice_threads(s.ctx, s.codec);
        AVDictionary *d = nullptr;
        av_dict_copy(&d, s.openOptions, 0);
        av_dict_set(&d, "debug", "pict", 0);
        const int r = avcodec_open2(s.ctx, s.codec, &d);
        for (const AVDictionaryEntry *e = nullptr; (e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX));)
            av_log(s.ctx, AV_LOG_WARNING, "Option %s not found for encoder %s.\n", e->key, s.codec->name);
        av_dict_free(&d);
        if (r < 0) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Error while opening codec \"%s\"  - maybe incorrect parameters such as bit_rate, "
                          "rate, width or height",
                          s.codec->name);
            PostMessageBox(text, MB_OK, kErrorCaption);
            o->errorCode = CONVERR_OPEN_ENCODER;
            return false;
        }
        if (avcodec_parameters_from_context(s.stream->codecpar, s.ctx) < 0) {
            o->errorCode = CONVERR_OPEN_ENCODER;
            return false;
        }
        s.stream->time_base = s.ctx->time_base;
        if (s.isVideo) {
            s.stream->avg_frame_rate = av_inv_q(s.ctx->time_base);
            // Containers that keep the shape in their own headers (AVI) read it from the stream.
            s.stream->sample_aspect_ratio = s.ctx->sample_aspect_ratio;
        }
    }
    return true;
}

bool ConversionEngine::WriteHeader(ConvertOptions *o)
{
    AVFormatContext *oc = o->outputFiles[0];
    AVDictionary *mux = nullptr;
    if (is_mpeg_ps(oc->oformat)) {
        if (o->muxRate)
            av_dict_set_int(&mux, "muxrate", o->muxRate, 0);
        av_dict_set_int(&mux, "preload", static_cast<int64_t>(static_cast<double>(o->muxPreload) * 1000000),
                        0);
    }
    const int r = avformat_write_header(oc, &mux);
    av_dict_free(&mux);
    if (r < 0) {
        PostMessageBox("Could not write header for output file (incorrect codec parameters ?)", MB_OK,
                       kErrorCaption);
        o->errorCode = CONVERR_WRITE_HEADER;
        return false;
    }
    return true;
}

bool ConversionEngine::PrepareStreams(ConvertOptions *o)
{
    FrameSource &source = src();
    chromaFormat_ = source.chroma_format();
    preparedWidth_ = source.frame_width();
    preparedHeight_ = source.frame_height();
    for (OutputStreamState &s : streams_) {
        if (!(s.isVideo ? PrepareVideoStream(o, s) : PrepareAudioStream(o, s)))
            return false;
        if (!PrepareStats(o, s))
            return false;
        if (s.isVideo)
            o->bitBufferSize = std::max(o->bitBufferSize, 4 * s.ctx->width * s.ctx->height);
    }
    codec_log_install_capture();
    if (!OpenEncoders(o) || !WriteHeader(o))
        return false;
    codec_log_restore_saved();
    ui_forget_error_once();
    return true;
}

void ConversionEngine::CommitOutput(ConvertOptions *o)
{
    // A run that wrote no picture (or, without video, no sound) leaves no file: the clips lay past
    // the title's end, or every picture was lost.
    bool anyVideo = false, converted = false;
    for (const OutputStreamState &s : streams_) {
        anyVideo = anyVideo || s.isVideo;
        if (s.isVideo && s.frameCount > 0)
            converted = true;
    }
    for (const OutputStreamState &s : streams_)
        if (!anyVideo && !s.isVideo && s.syncCounter > 0)
            converted = true;
    if (!converted) {
        o->errorCode = CONVERR_NOTHING_CONVERTED;
        runFlag_ = 0;
        failed_ = true;
        return;
    }
    AVFormatContext *oc = o->outputFiles[0];
    if (oc && oc->pb && outputFd_ >= 0) {
        avio_flush(oc->pb);
        const int r = oc->pb->error;
        free_sink_io(&oc->pb);
        if (r < 0) {
            WriteFailed(o, r);
            return;
        }
        const int fd = outputFd_;
        outputFd_ = -1;
        if (close(fd) != 0) {
            WriteFailed(o, AVERROR(errno));
            return;
        }
    }
    // The statistics first: an output in place always has its statistics beside it.
    for (const auto &[temp, name] : statsTemps_)
        if (rename(temp.c_str(), name.c_str()) != 0) {
            WriteFailed(o, AVERROR(errno));
            return;
        }
    statsTemps_.clear();
    if (!outputTemp_.empty() && rename(outputTemp_.c_str(), o->outputFileName.c_str()) != 0) {
        WriteFailed(o, AVERROR(errno));
        return;
    }
    outputTemp_.clear();
    outputCommitted_ = true;
}

void ConversionEngine::DiscardTemporaryFiles()
{
    if (outputFd_ >= 0)
        close(outputFd_);
    outputFd_ = -1;
    if (!outputTemp_.empty())
        unlink(outputTemp_.c_str());
    outputTemp_.clear();
    for (const auto &temp : statsTemps_)
        unlink(temp.first.c_str());
    statsTemps_.clear();
}

void ConversionEngine::CloseConvertOutputs(ConvertOptions *o)
{
    for (int i = 0; i < o->outputFileCount; ++i) {
        AVFormatContext *oc = o->outputFiles[i];
        if (oc && !(oc->oformat->flags & AVFMT_NOFILE) && oc->pb)
            free_sink_io(&oc->pb);
        avformat_free_context(oc);
        o->outputFiles[i] = nullptr;
    }
    o->outputFileCount = 0;
    // What was not committed belongs to a run that did not finish: an existing output stays as it was.
    DiscardTemporaryFiles();
    o->runState = 2;
}

void ConversionEngine::RunCleanup(ConvertOptions *o)
{
    src().set_bulk_read(0);
    for (OutputStreamState &s : streams_) {
        if (s.statsFile)
            std::fclose(s.statsFile);
        av_audio_fifo_free(s.fifo);
        swr_free(&s.resampler);
        if (s.ctx)
            av_freep(&s.ctx->stats_in);
        avcodec_free_context(&s.ctx);
        av_dict_free(&s.openOptions);
    }
    streams_.clear();
    picturePrep_.Close();
    av_frame_free(&audioFrame_);
    CloseConvertOutputs(o);
    previewBuffer_.clear();
    previewBuffer_.shrink_to_fit();
    runFlag_ = 0;
    previewAllowed = true;
}

void ConversionEngine::ReportRunEnd(ConvertOptions *o)
{
    // A run that stopped short without a result code of its own (a picture of impossible size, an
    // allocation that failed while preparing) is a failure all the same.
    if (!o->errorCode && failed_)
        o->errorCode = CONVERR_WRITE;
    if (!o->errorCode && outputStarted_ && !outputCommitted_)
        o->errorCode = CONVERR_WRITE;
    if (o->errorCode) {
        if (!errorBoxShown_)
            PostMessageBox(conversion_failure_text(*o).c_str(), MB_OK, kErrorCaption);
        return;
    }
    convopt_clear_error(o);
    const std::string notice = LossNotice();
    if (!notice.empty())
        PostMessageBox(notice.c_str(), MB_OK | MB_ICONWARNING, "Information");
}

std::string ConversionEngine::LossNotice()
{
    const int64_t skipped = src().skipped_sectors() - skippedAtStart_;
    // What the output lacks of what the clips asked for within the title: pictures, or for sound
    // alone, seconds of sound (the silence standing in for lost sound is no sound).
    double missing = 0;
    if (!stopRequested) {
        const double rate = OutputFrameRates[std::clamp(rateIndex_, 0, 4)];
        missing = std::max(askedFrames_ - framesDone_, 0) / rate;
        if (soundOnly_)
            missing += fillSeconds_ + std::max(src().sound_gap_seconds() - gapAtStart_, 0.0);
    }
    const int64_t sound = src().sound_frames();
    const bool soundLost =
        writesSound_ && !soundOnly_ && framesDone_ > 0 && sound >= 0 && sound == soundAtStart_;
    std::string text;
    char part[160];
    // Half a second lost is told whatever the cause; less only when damage was met on the way.
    if (skipped > 0 || missing >= 0.5) {
        text = "The source is damaged: ";
        if (skipped > 0) {
            std::snprintf(part, sizeof part, "%lld %s could not be read and %s skipped, ",
                          static_cast<long long>(skipped), skipped == 1 ? "sector" : "sectors",
                          skipped == 1 ? "was" : "were");
            text += part;
        }
        const char *what = soundOnly_ ? "of the title's sound are missing (silence in their place)"
                                      : "of the title are missing";
        if (missing >= 0.5) {
            // Rounded up: the notice never tells less than was lost.
            std::snprintf(part, sizeof part, "about %.1f seconds %s.", std::ceil(missing * 10 - 1e-6) / 10,
                          what);
        } else {
            // Too little for the count of pictures or sound to show; a single sector is a few
            // milliseconds of a title: say so rather than "about 0.0 seconds".
            const double rate = sectors_per_second(title);
            const double estimate = rate > 0 ? static_cast<double>(skipped) / rate : 0.0;
            if (estimate < 0.1)
                std::snprintf(part, sizeof part, "less than 0.1 seconds %s.", what);
            else if (estimate < 0.5)
                std::snprintf(part, sizeof part, "about %.1f seconds %s.", estimate, what);
            else
                std::snprintf(part, sizeof part, "less than 0.5 seconds %s.", what);
        }
        text += part;
    }
    if (soundLost) {
        if (!text.empty())
            text += "\n";
        text += "No sound was found for the chosen audio track: the output is silent.";
    }
    return text;
}
