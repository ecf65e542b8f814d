#include "convert/engine/run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
}

#include "common/host.h"
#include "convert/clips.h"
#include "convert/codec_log.h"
#include "convert/engine/loss_notice.h"
#include "convert/engine/output_setup.h"
#include "convert/engine/picture_request.h"
#include "convert/frame_source.h"
#include "convert/run_result.h"
#include "dvdsource/streams.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

const char *const kErrorCaption = "ERROR";

}  // namespace

void ConversionRun::FailureBox(const char *text)
{
    // The run's failure has had its box: the end of the run shows no second one.
    result_.failureBoxShown = true;
    control_.MessageBox(text, MB_OK, kErrorCaption, BoxKind::Failure);
}

FrameSource &ConversionRun::src()
{
    return seams_.frameSource ? *seams_.frameSource : session_frame_source();
}

void ConversionRun::ApplyConvertOptions()
{
    // The run's own copy: what applying changes (the pad colour, the matrices, the codec defaults)
    // and the set-up's result code stay the run's.
    options_ = *inputs_.options;
    ConvertOptions *o = &options_;
    o->errorCode = 0;
    o->errorDetail.clear();
    result_ = RunResult{};
    skippedAtStart_ = src().skipped_sectors();
    pictureGapsAtStart_ = src().picture_gaps();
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

OutputSetup ConversionRun::Setup()
{
    return OutputSetup(options_, outputFile_, inputs_.source, budget_.encoderSlices,
                       [this](const char *text) { FailureBox(text); });
}

void ConversionRun::OpenConvertOutput() { Setup().Open(container_, streams_); }

bool ConversionRun::PrepareVideoStream(OutputStreamState &s)
{
    AVCodecContext *c = s.ctx;
    const int sw = preparedWidth_, sh = preparedHeight_;
    const PictureBands b{options_.cropTop, options_.cropBottom, options_.cropLeft, options_.cropRight,
                         options_.padTop,  options_.padBottom,  options_.padLeft,  options_.padRight};
    if (!conv_bands_valid(sw, sh, b)) {
        FailureBox("Pad and crop bands must not be negative, and the crop must leave a picture.");
        options_.errorCode = CONVERR_BANDS;
        return false;
    }
    if (!(options_.aspectRatio > 0) && inputs_.title)
        c->sample_aspect_ratio = source_sample_aspect(*inputs_.title, sw, sh, c->width, c->height, b);
    const PictureMode mode = conv_picture_mode(sw, sh, c->width, c->height, b);
    if (const char *refused = picturePrep_.Open(options_, c, mode, sw, sh, chromaFormat_)) {
        FailureBox(refused);
        return false;
    }
    s.encodingNeeded = 1;
    return true;
}

bool ConversionRun::PrepareStreams()
{
    FrameSource &source = src();
    chromaFormat_ = source.chroma_format();
    preparedWidth_ = source.frame_width();
    preparedHeight_ = source.frame_height();
    OutputSetup setup = Setup();
    for (OutputStreamState &s : streams_) {
        if (!(s.isVideo ? PrepareVideoStream(s) : setup.PrepareAudioStream(s)))
            return false;
        if (!setup.PrepareStats(s))
            return false;
        if (s.isVideo)
            options_.bitBufferSize = std::max(options_.bitBufferSize, 4 * s.ctx->width * s.ctx->height);
    }
    codec_log_install_capture();
    if (!setup.OpenEncoders(streams_) || !setup.WriteHeader(container_.get()))
        return false;
    codec_log_restore_saved();
    ui_forget_error_once();
    return true;
}

void ConversionRun::CommitOutput()
{
    // A run that wrote no picture (or, without video, no sound) leaves no file: the clips lay past
    // the title's end, or every picture was lost.
    bool anyVideo = false, converted = false;
    for (const OutputStreamState &s : streams_) {
        anyVideo = anyVideo || s.isVideo;
        if (s.isVideo && s.frameCount > 0)
            converted = true;
    }
    if (!anyVideo && chain_.wroteSound())
        converted = true;
    if (!converted) {
        // Sound alone from clips that could be sought, and the chosen track gave none: that is
        // what is wrong, not the clips.
        const int64_t sound = src().sound_frames();
        const bool noSound = soundOnly_ && soughtAClip_ && sound >= 0 && sound == soundAtStart_;
        options_.errorCode = noSound ? CONVERR_NO_SOUND : CONVERR_NOTHING_CONVERTED;
        // Every picture lost to a disc that could not be read: say how much of it.
        const int64_t unread = src().skipped_sectors() - skippedAtStart_;
        if (unread > 0)
            options_.errorDetail =
                std::to_string(unread) + (unread == 1 ? " sector" : " sectors") + " could not be read";
        runFlag_ = 0;
        failed_ = true;
        return;
    }
    const int r = outputFile_.Commit(container_.get(), options_.outputFileName);
    if (r < 0)
        WriteFailed(r);
}

void ConversionRun::CloseConvertOutputs()
{
    container_.reset();
    // What was not committed belongs to a run that did not finish: an existing output stays as it was.
    outputFile_.Discard();
    options_.runState = OptionsRunState::Closed;
}

void ConversionRun::RunCleanup()
{
    src().set_bulk_read(0);
    // The stages first: the video encoder stage gives its encoder's slice threads back before the
    // encoder is freed.
    chain_.Close();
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
    CloseConvertOutputs();
    previewBuffer_.clear();
    previewBuffer_.shrink_to_fit();
    runFlag_ = 0;
}

void ConversionRun::ReportRunEnd()
{
    // A run that stopped short without a result code of its own (a picture of impossible size, an
    // allocation that failed while preparing) is a failure all the same.
    if (!options_.errorCode && failed_)
        options_.errorCode = CONVERR_WRITE;
    if (!options_.errorCode && outputFile_.started() && !outputFile_.committed())
        options_.errorCode = CONVERR_WRITE;
    SettleResult();
    if (options_.errorCode) {
        if (!result_.failureBoxShown)
            FailureBox(conversion_failure_text(options_.outputFileName, result_).c_str());
        return;
    }
    convopt_clear_error(&options_);
    const std::string notice = loss_notice_text(result_.losses);
    if (!notice.empty())
        control_.MessageBox(notice.c_str(), MB_OK | MB_ICONWARNING, "Information", BoxKind::Notice);
}

void ConversionRun::SettleResult()
{
    result_.errorCode = options_.errorCode;
    result_.errorDetail = options_.errorDetail;
    result_.losses = Losses();
}

// The counts of what the run lost, against what it was asked for.
RunLosses ConversionRun::Losses()
{
    RunLosses l;
    l.skippedSectors = src().skipped_sectors() - skippedAtStart_;
    l.pictureGaps = src().picture_gaps() - pictureGapsAtStart_;
    // Silence the source put where its sound was lost, in an output that has sound: lost even
    // when the run was stopped afterwards.
    if (writesSound_)
        l.silenceSeconds = std::max(src().sound_gap_seconds() - gapAtStart_, 0.0);
    if (!control_.stopRequested()) {
        const double rate = conv_output_frame_rate(rateIndex_);
        l.missingSeconds = std::max(askedFrames_ - framesDone_, 0) / rate;
        if (soundOnly_)
            l.missingSeconds += fillSeconds_;
    }
    l.missingSeconds += l.silenceSeconds;
    const int64_t sound = src().sound_frames();
    l.soundOnly = soundOnly_;
    l.soundLost = writesSound_ && !soundOnly_ && framesDone_ > 0 && sound >= 0 && sound == soundAtStart_;
    l.sectorsPerSecond = title_sectors_per_second(inputs_.title);
    return l;
}

// ---- The worker's side of encoding.

bool ConversionRun::WriteFailed(int err)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, reason, sizeof reason);
    options_.errorDetail = reason;
    char text[1024];
    std::snprintf(text, sizeof text, "Error while writing \"%s\": %s", options_.outputFileName.c_str(),
                  reason);
    FailureBox(text);
    options_.errorCode = CONVERR_WRITE;
    runFlag_ = 0;
    failed_ = true;
    return false;
}

bool ConversionRun::Delivered(int result)
{
    if (result < 0)
        return WriteFailed(result);
    return result == 0;
}

// The one place a prepared picture leaves the worker: encoded and written at once in the one-thread
// run, queued for the video encoder in the staged run.
bool ConversionRun::HandPictureToVideo(EncodeRequest &&picture)
{
    return Delivered(chain_.Deliver(true, std::move(picture)));
}

bool ConversionRun::EncodeVideoFrame(DecodedFrame &pic, int width, int height)
{
    OutputStreamState *vs = chain_.videoStream();
    if (!vs)
        return true;
    if (chain_.prepares())
        return Delivered(chain_.HandPicture(pic, width, height, chromaFormat_, options_.deinterlace, clock_));
    // The staged run's encoder, on a thread of its own, gets a frame of its own: the planes are the
    // preparer's or the session's, used again for the next picture. The frame is made once the
    // encoder has room for it.
    if (const int r = chain_.AwaitVideoRoom(); r != 0)
        return Delivered(r);
    const Clock::time_point t0 = Clock::now();
    EncodeRequest q;
    const int made = make_picture_request(*vs, picturePrep_, pic, width, height, clock_, chain_.staged(),
                                          seams_.videoTap, q);
    timings_.prepare += since(t0);
    if (made < 0)
        return WriteFailed(made);
    return made == 0 || HandPictureToVideo(std::move(q));
}

bool ConversionRun::EncodeAudioSamples(const int16_t *samples, int frames)
{
    return Delivered(chain_.Sound(clock_, samples, frames));
}

// ---- The run, step by step.

// The checked clips, merged into disjoint ranges.
void ConversionRun::MergeClips()
{
    merged_.clear();
    if (!inputs_.clips)
        return;
    _Array<_CLIP_INFO> merged(16);
    MergeCheckedClips(*inputs_.clips, &merged, timeline());
    for (int32_t i = 0; i < merged.count; ++i)
        merged_.push_back(merged[i]);
}

void ConversionRun::PreparePreview()
{
    previewPlaneSize_ =
        static_cast<size_t>(std::max(inputs_.previewWidth, 0)) * std::max(inputs_.previewHeight, 0);
    const size_t n = previewPlaneSize_;
    previewBuffer_.assign(n * 3, 0);
    previewPlanes_ =
        PreviewPlanes{previewBuffer_.data(), previewBuffer_.data() + n, previewBuffer_.data() + 2 * n};
    previewGeometryFor_[0] = previewGeometryFor_[1] = previewGeometryFor_[2] = -1;
}

// The frames the merged clips give, for the progress bar, and the run's counters from zero.
void ConversionRun::ReportProgressRange()
{
    rateIndex_ = inputs_.source ? inputs_.source->target_rate_index : 2;
    titleEnd_ = timeline_end(timeline());
    askedFrames_ = 0;
    for (const _CLIP_INFO &c : merged_)
        askedFrames_ += clip_frame_count(c, titleEnd_, rateIndex_);
    fillSeconds_ = 0;
    totalFrames_ = askedFrames_;
    if (control_.reporter())
        control_.reporter()->progress_range(totalFrames_);
    framesDone_ = 0;
    lastPosition_ = 0;
    titleFrames_ = conv_seconds_to_frames(titleEnd_, rateIndex_);
    clock_ = 0;
    soughtAClip_ = false;
    currentPosition_ = merged_.empty() ? 0 : merged_[0].startPosition;
    runFlag_ = 1;
}

// The stages drained (or, when `drain` is false, dropped) and joined; a failure of theirs ends the
// run with its box. False when the run failed.
bool ConversionRun::StopStages(bool drain)
{
    int error = 0;
    const bool whole = chain_.Stop(drain, error);
    if (error < 0 && !failed_)
        return WriteFailed(error);
    return whole;
}

ClipTimeline ConversionRun::timeline() const
{
    return ClipTimeline{inputs_.title, inputs_.source ? inputs_.source->duration : 0.0,
                        control_.sourceLoaded()};
}

// Decoding starts at or before the clip's first picture: a seek lands on the first I picture after
// its sector, which may lie past the clip's start; the pictures before it are dropped as they come.
void ConversionRun::SeekClip(const _CLIP_INFO &clip)
{
    FrameSource &source_ = src();
    currentPosition_ = clip.startPosition;
    const Clock::time_point s0 = Clock::now();
    const auto seek = [&](int32_t position) {
        currentPosition_ = position;
        for (int tries = 0; tries < 1000; ++tries) {
            control_.SetSourceLoaded(source_.seek(currentPosition_));
            source_.set_bulk_read(1);
            if (control_.sourceLoaded())
                break;
        }
        return control_.sourceLoaded();
    };
    // A clip whose start maps to no sector is sought there all the same: the seek fails, and says so.
    if (clip.startPosition < 0)
        seek(clip.startPosition);
    else
        clip_seek_at_or_before(timeline(), clip_start_time(clip), clip.startPosition, seek,
                               [&] { return source_.start_time(); });
    soughtAClip_ = soughtAClip_ || control_.sourceLoaded();
    timings_.decode += since(s0);
}

// Volume in 64 bits: the spin edit has no upper bound.
const int16_t *ConversionRun::ApplyVolume(const int16_t *pcm, int count)
{
    const int volume = options_.volume;
    if (count <= 0 || volume == 256)
        return pcm;
    scaledPcm_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int64_t v = (static_cast<int64_t>(pcm[i]) * volume + 128) >> 8;
        scaledPcm_[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
    return scaledPcm_.data();
}

// Only the pictures that are posted are scaled for the preview.
void ConversionRun::ShowPreview(const DecodedFrame &pic, int w, int h, int clipIndex)
{
    if (!inputs_.previewInterval || clipIndex % inputs_.previewInterval != 0)
        return;
    if (previewPlaneSize_ && seams_.scaler) {
        if (previewGeometryFor_[0] != w || previewGeometryFor_[1] != h ||
            previewGeometryFor_[2] != chromaFormat_) {
            previewGeometry_ =
                ComputePreviewGeometry(w, h, chromaFormat_, inputs_.previewWidth, inputs_.previewHeight);
            previewGeometryFor_[0] = w;
            previewGeometryFor_[1] = h;
            previewGeometryFor_[2] = chromaFormat_;
        }
        seams_.scaler(previewPlanes_, pic, previewGeometry_);
    }
    char text[64];
    std::snprintf(text, sizeof text, "Converting frame %d / %d", framesDone_, totalFrames_);
    if (control_.reporter())
        control_.reporter()->show_frame(previewPlaneSize_ ? &previewPlanes_ : nullptr, inputs_.previewWidth,
                                        inputs_.previewHeight, text);
}

void ConversionRun::ReportProgress(int clipIndex, int clipStartFrames)
{
    // A title shorter than one output frame has position 0, not a division by zero.
    const int position =
        titleFrames_ > 0 ? static_cast<int>(int64_t(clipIndex + clipStartFrames) * 500 / titleFrames_) : 0;
    lastPosition_ = position;
    if (control_.reporter())
        control_.reporter()->progress(framesDone_, position);
}

// One clip, picture by picture: decoded, prepared, handed to the encoders, previewed, counted.
// False when the run ends here (Stop).
bool ConversionRun::ConvertClip(const _CLIP_INFO &clip)
{
    FrameSource &source_ = src();
    SeekClip(clip);
    if (!Delivered(chain_.ResetSound()))
        return false;
    const int clipFrames = clip_frame_count(clip, titleEnd_, rateIndex_);
    const int clipStartFrames = clip_first_frame(clip, rateIndex_);
    // A source that tells each frame's title time ends the clip by time, at its first frame at or
    // after the end; one that does not, by the count of frames the clip's seconds hold.
    constexpr double kSlack = 1e-6;
    const bool timed = source_.start_time() >= 0;
    const double start = clip_start_time(clip);
    const double end = titleEnd_ > 0 ? std::min(clip_end_time(clip), titleEnd_) : clip_end_time(clip);
    int clipIndex = 0;
    int64_t clipSamples = 0;
    // A stage that failed stops the feeding at once; its box follows once the stages are joined.
    while (control_.sourceLoaded() && runFlag_ && (timed || clipIndex < clipFrames) && !chain_.failed()) {
        DecodedFrame pic;
        int w = 0, h = 0, count = 0;
        const int16_t *pcm = nullptr;
        const Clock::time_point d0 = Clock::now();
        const int loaded = source_.next_frame(&pic, &w, &h, &pcm, &count);
        timings_.decode += since(d0);
        control_.SetSourceLoaded(loaded);
        if (!loaded)
            break;
        if (timed) {
            const double t = source_.frame_title_time();
            // Frames before the clip's start were decoded only to reach it: dropped whole, picture
            // and sound, before anything is prepared or encoded.
            if (t >= 0 && t < start - kSlack) {
                if (control_.stopRequested())
                    break;
                continue;
            }
            if (t >= end - kSlack)
                break;
        }
        const bool audioOnly = source_.stream_mode() == STREAM_AUDIO_ONLY;
        if (!audioOnly &&
            av_image_check_size(static_cast<unsigned>(w), static_cast<unsigned>(h), 0, nullptr) < 0) {
            runFlag_ = 0;
            failed_ = true;
            break;
        }
        const bool withPicture = !audioOnly && pic.y;
        const Clock::time_point p0 = Clock::now();
        // The preparation stage's hand-over copy is deinterlaced instead.
        if (options_.deinterlace && withPicture && !chain_.prepares())
            picturePrep_.Deinterlace(pic, w, h, chromaFormat_);
        pcm = ApplyVolume(pcm, count);
        timings_.prepare += since(p0);
        if (withPicture && !EncodeVideoFrame(pic, w, h))
            break;
        if (!EncodeAudioSamples(pcm, count / 2))
            break;
        clipSamples += count / 2;
        clock_ += conv_frame_clock_step(rateIndex_);
        if (withPicture)
            ShowPreview(pic, w, h, clipIndex);
        ++framesDone_;
        ++clipIndex;
        ReportProgress(clipIndex, clipStartFrames);
        if (control_.stopRequested())
            break;
    }
    // Sound alone keeps the clip's length when the source ends early (a VOB cut short): silence in
    // place of the rest, as lost sound inside the title gets. A clip that gave nothing stays empty.
    // A whole title (its pictures ran to the cells' end, within the frame the cells' count may
    // hold beyond them, they being timed in whole frames of the disc's clock) ends with its
    // pictures.
    int fillTo = clipFrames;
    const double picturesEnd = source_.pictures_end_time();
    if (titleEnd_ > 0 && end >= titleEnd_ - kSlack && picturesEnd >= 0 &&
        picturesEnd >= titleEnd_ - 1.5 / conv_output_frame_rate(rateIndex_)) {
        // Up to the last frame that ends within half a frame of the pictures' end, as the session
        // hands sound alone out.
        const double frames = (picturesEnd - start) * conv_output_frame_rate(rateIndex_);
        fillTo = std::min(fillTo, static_cast<int>(std::max(std::floor(frames + 0.5 + kSlack), 0.0)));
    }
    if (soundOnly_ && !control_.sourceLoaded() && runFlag_ && !control_.stopRequested() && clipIndex > 0 &&
        clipIndex < fillTo && !chain_.failed())
        FillClipWithSilence(clipIndex, fillTo, clipStartFrames, clipSamples);
    return !control_.stopRequested();
}

void ConversionRun::FillClipWithSilence(int clipIndex, int clipFrames, int clipStartFrames,
                                        int64_t clipSamples)
{
    constexpr double kSoundRate = 44100;
    const double perFrame = kSoundRate / conv_output_frame_rate(rateIndex_);
    std::vector<int16_t> silence;
    for (; clipIndex < clipFrames && runFlag_ && !control_.stopRequested(); ++clipIndex) {
        const int64_t upTo = std::llround((clipIndex + 1) * perFrame);
        const int frames = static_cast<int>(std::max<int64_t>(upTo - clipSamples, 0));
        silence.assign(static_cast<size_t>(frames) * 2, 0);
        if (!EncodeAudioSamples(silence.data(), frames))
            return;
        clipSamples += frames;
        fillSeconds_ += frames / kSoundRate;
        clock_ += conv_frame_clock_step(rateIndex_);
        ++framesDone_;
        ReportProgress(clipIndex + 1, clipStartFrames);
    }
}

void ConversionRun::ConvertClips()
{
    for (size_t ci = 0; ci < merged_.size() && runFlag_; ++ci) {
        if (chain_.failed())
            break;
        if (!ConvertClip(merged_[ci]))
            break;
    }
}

// The trailer, the statistics files closed, the file closed and checked, then "Convert complete".
void ConversionRun::WriteTrailer()
{
    AVFormatContext *oc = container_.get();
    int r = av_write_trailer(oc);
    if (r < 0) {
        WriteFailed(r);
        return;
    }
    for (OutputStreamState &s : streams_)
        if (s.encodingNeeded && s.ctx)
            av_freep(&s.ctx->stats_in);
    for (OutputStreamState &s : streams_)
        if (s.statsFile) {
            r = std::fclose(s.statsFile);
            s.statsFile = nullptr;
            if (r != 0) {
                WriteFailed(AVERROR(errno ? errno : EIO));
                break;
            }
        }
    if (!failed_)
        CommitOutput();
    if (!failed_ && control_.reporter()) {
        // A run that went to its end ends with the bar full: frames it lost to damage are told by
        // its notice, not by a bar stopped short beside "Convert complete". Stop leaves the bar
        // where the run stopped.
        if (framesDone_ != totalFrames_ && !control_.stopRequested()) {
            control_.reporter()->progress_range(framesDone_);
            control_.reporter()->progress(framesDone_, lastPosition_);
        }
        control_.reporter()->run_state(RunState::Complete, nullptr);
    }
}

RunResult ConversionRun::Run()
{
    failed_ = false;
    writesSound_ = soundOnly_ = false;
    timings_ = ConversionTimings{};
    MergeClips();
    PreparePreview();
    ApplyConvertOptions();
    OpenConvertOutput();
    if (options_.errorCode || !PrepareStreams()) {
        RunCleanup();
        ReportRunEnd();
        return result_;
    }
    ReportProgressRange();
    chain_.Start(streams_, container_.get(), !seams_.serial, &picturePrep_, seams_.videoTap);
    // An output without pictures needs none decoded: the session reads the sound alone for the run
    // (each clip begins with a seek, so it starts clean) and reads pictures again afterwards for the
    // preview.
    FrameSource &from = src();
    const int modeBefore = from.stream_mode();
    writesSound_ =
        std::any_of(streams_.begin(), streams_.end(), [](const OutputStreamState &s) { return !s.isVideo; });
    soundOnly_ = writesSound_ && std::none_of(streams_.begin(), streams_.end(),
                                              [](const OutputStreamState &s) { return s.isVideo; });
    // A session that decodes pictures too is switched to sound alone, and back after the run.
    const bool readSoundAlone = soundOnly_ && modeBefore == STREAM_VIDEO_AUDIO;
    if (readSoundAlone)
        from.set_stream_mode(STREAM_AUDIO_ONLY);
    // The decoder's slices on lanes of their own in the staged run, where the worker's decoding
    // would be its longest stage. The one-thread run stays on its one thread.
    if (chain_.staged()) {
        const LaneShare lanes = budget_.decoderBeside(chain_.videoSplits());
        from.set_slice_lanes(lanes.lanes, lanes.spin);
    }
    ConvertClips();
    from.set_slice_lanes(0, false);
    if (readSoundAlone)
        from.set_stream_mode(modeBefore);
    // A run that ended well or by Stop drains the encoders; the stages finish what they were given
    // (or drop it after a failure) before the trailer.
    // A dropped run drains nothing: the clean-up removes what it wrote.
    bool flushed = runFlag_ && !failed_ && !control_.abandonRequested() && Delivered(chain_.Flush(streams_));
    if (chain_.staged())
        flushed = StopStages(flushed) && flushed;
    timings_.videoEncode += chain_.videoSeconds();
    timings_.audioEncode += chain_.audioSeconds();
    timings_.mux += chain_.muxSeconds();
    timings_.prepare += chain_.prepareSeconds();
    if (flushed && !control_.abandonRequested())
        WriteTrailer();
    RunCleanup();
    // A dropped run tells the user nothing.
    if (control_.abandonRequested())
        SettleResult();
    else
        ReportRunEnd();
    return result_;
}
