// The run's set-up and tear-down around the output's own parts: the options applied, the streams
// prepared through the header, the output committed or discarded, the run's resources freed, and
// what the user is told at the end of a run.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "convert/codec_log.h"
#include "convert/engine.h"
#include "convert/engine/output_setup.h"
#include "convert/frame_source.h"
#include "convert/run_result.h"
#include "common/host.h"

namespace {

const char *const kErrorCaption = "ERROR";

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

}  // namespace

ConversionEngine::ConversionEngine() = default;

FrameSource &ConversionEngine::src() { return frameSource ? *frameSource : session_frame_source(); }

std::string ConversionEngine::StatsFileName(const std::string &output, int stream_index)
{
    return OutputFile::StatsFileName(output, stream_index);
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
    o->runState = OptionsRunState::Applied;
}

bool ConversionEngine::OutputAllowed(ConvertOptions *o, const std::string &name)
{
    return OutputFile::Allowed(source, o->inputFileName, name, &o->errorDetail);
}

bool ConversionEngine::ShadowsSource(ConvertOptions *o, const std::string &name)
{
    return OutputFile::ShadowsSource(source, o->inputFileName, name, &o->errorDetail);
}

OutputSetup ConversionEngine::Setup(ConvertOptions *o)
{
    return OutputSetup(*o, outputFile_, source, [this](const char *text, unsigned type, const char *caption) {
        return PostMessageBox(text, type, caption);
    });
}

void ConversionEngine::OpenConvertOutput(ConvertOptions *o) { Setup(o).Open(container_, streams_); }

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

bool ConversionEngine::PrepareStreams(ConvertOptions *o)
{
    FrameSource &source = src();
    chromaFormat_ = source.chroma_format();
    preparedWidth_ = source.frame_width();
    preparedHeight_ = source.frame_height();
    OutputSetup setup = Setup(o);
    for (OutputStreamState &s : streams_) {
        if (!(s.isVideo ? PrepareVideoStream(o, s) : setup.PrepareAudioStream(s)))
            return false;
        if (!setup.PrepareStats(s))
            return false;
        if (s.isVideo)
            o->bitBufferSize = std::max(o->bitBufferSize, 4 * s.ctx->width * s.ctx->height);
    }
    codec_log_install_capture();
    if (!setup.OpenEncoders(streams_) || !setup.WriteHeader(container_.get()))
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
    if (!anyVideo && audioEncoder_.wroteSound())
        converted = true;
    if (!converted) {
        o->errorCode = CONVERR_NOTHING_CONVERTED;
        runFlag_ = 0;
        failed_ = true;
        return;
    }
    const int r = outputFile_.Commit(container_.get(), o->outputFileName);
    if (r < 0)
        WriteFailed(o, r);
}

void ConversionEngine::CloseConvertOutputs(ConvertOptions *o)
{
    container_.reset();
    // What was not committed belongs to a run that did not finish: an existing output stays as it was.
    outputFile_.Discard();
    o->runState = OptionsRunState::Closed;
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
    videoEncoder_.Close();
    audioEncoder_.Close();
    muxer_.Close();
    picturePrep_.Close();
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
    if (!o->errorCode && outputFile_.started() && !outputFile_.committed())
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
