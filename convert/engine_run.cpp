// The conversion run: the clip loop on the worker (decoding, picture operations, volume, preview,
// progress), the encoders and the muxer (on stages of their own, or on the worker in the one-thread
// run), the flush of the encoders and the end of the output.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "convert/clips.h"
#include "convert/encode_pipeline.h"
#include "convert/engine.h"
#include "convert/frame_source.h"
#include "common/host.h"
#include "dvdsource/streams.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

// ---- The worker's side of encoding.

bool ConversionEngine::WriteFailed(ConvertOptions *o, int err)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, reason, sizeof reason);
    o->errorDetail = reason;
    char text[1024];
    std::snprintf(text, sizeof text, "Error while writing \"%s\": %s", o->outputFileName.c_str(), reason);
    PostMessageBox(text, MB_OK, "ERROR");
    o->errorCode = CONVERR_WRITE;
    runFlag_ = 0;
    failed_ = true;
    return false;
}

// Numbered in the one-thread run's order either way: the staged run's muxer writes by the numbers.
bool ConversionEngine::Deliver(ConvertOptions *o, bool to_video, EncodeRequest &&request)
{
    if (pipeline_) {
        request.number = pipeline_->nextNumber++;
        return (to_video ? pipeline_->video : pipeline_->audio).push(std::move(request));
    }
    EncodedRequest done;
    if (to_video)
        videoEncoder_.Encode(request, done);
    else
        audioEncoder_.Encode(request, done);
    const int r = muxer_.Write(done);
    return r < 0 ? WriteFailed(o, r) : true;
}

OutputStreamState *ConversionEngine::VideoStream()
{
    OutputStreamState *vs = nullptr;
    for (OutputStreamState &s : streams_)
        if (s.isVideo && s.encodingNeeded)
            vs = &s;
    return vs;
}

bool ConversionEngine::HandPictureToVideo(ConvertOptions *o, EncodeRequest &&picture)
{
    return Deliver(o, true, std::move(picture));
}

bool ConversionEngine::EncodeVideoFrame(ConvertOptions *o, const DecodedFrame &pic, int width, int height)
{
    OutputStreamState *vs = VideoStream();
    if (!vs)
        return true;
    OutputStreamState &s = *vs;
    AVCodecContext *c = s.ctx;
    const int n = conv_frames_to_send(clock_, c->time_base.num, c->time_base.den, s.syncCounter);
    if (n == 0)
        return true;
    const Clock::time_point t0 = Clock::now();
    uint8_t *out[4];
    int outLs[4];
    const bool prepared = picturePrep_.Prepare(pic, width, height, out, outLs);
    timings_.prepare += since(t0);
    if (!prepared)
        return true;

    FramePtr frame(av_frame_alloc());
    if (!frame)
        return WriteFailed(o, AVERROR(ENOMEM));
    if (pipeline_) {
        // Copied once into a frame of its own (the copy the encoder makes itself of a frame without
        // buffers): the planes are the preparer's or the session's, used again for the next picture.
        const Clock::time_point c0 = Clock::now();
        const int r = picturePrep_.CopyToPooledFrame(out, outLs, frame.get());
        timings_.prepare += since(c0);
        if (r < 0)
            return WriteFailed(o, r);
    } else {
        // Sent without buffers: the encoder copies what it keeps before the call returns.
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
        for (int p = 0; p < 4; ++p) {
            frame->data[p] = out[p];
            frame->linesize[p] = outLs[p];
        }
    }
    EncodeRequest q;
    q.kind = EncodeRequest::PICTURE;
    q.firstPts = s.syncCounter;
    q.repeats = n;
    for (int i = 0; i < n; ++i) {
        frame->pts = s.syncCounter;
        frame->quality = static_cast<int>(s.quality);
        if (videoTap)
            videoTap(frame.get());
        ++s.syncCounter;
        ++s.frameCount;
    }
    q.picture = std::move(frame);
    return HandPictureToVideo(o, std::move(q));
}

bool ConversionEngine::EncodeAudioSamples(ConvertOptions *o, const int16_t *samples, int frames)
{
    if (!audioEncoder_.active())
        return true;
    if (pipeline_) {
        EncodeRequest q;
        q.kind = EncodeRequest::SOUND;
        q.clock = clock_;
        if (frames > 0)
            q.pcm.assign(samples, samples + static_cast<size_t>(frames) * 2);
        return Deliver(o, false, std::move(q));
    }
    // Inline, straight from the caller's buffer.
    EncodedRequest done;
    done.error = audioEncoder_.Sound(clock_, samples, frames, done.packets);
    const int r = muxer_.Write(done);
    return r < 0 ? WriteFailed(o, r) : true;
}

// A clip starts: what the FIFOs hold of the one before is dropped.
bool ConversionEngine::ResetSound()
{
    if (!audioEncoder_.active())
        return true;
    EncodeRequest q;
    q.kind = EncodeRequest::SOUND_RESET;
    return Deliver(options, false, std::move(q));
}

// The sound left in the FIFOs as last frames, then every encoder drained, stream by stream.
bool ConversionEngine::FlushEncoders(ConvertOptions *o)
{
    for (OutputStreamState &s : streams_)
        if (s.encodingNeeded && !s.isVideo) {
            EncodeRequest q;
            q.kind = EncodeRequest::SOUND_LAST;
            q.stream = &s;
            if (!Deliver(o, false, std::move(q)))
                return false;
        }
    for (OutputStreamState &s : streams_)
        if (s.encodingNeeded) {
            EncodeRequest q;
            q.kind = EncodeRequest::FLUSH;
            q.stream = &s;
            if (!Deliver(o, s.isVideo, std::move(q)))
                return false;
        }
    return true;
}

// ---- The run, step by step.

// The checked clips, merged into disjoint ranges.
void ConversionEngine::MergeClips()
{
    merged_.clear();
    if (!clips)
        return;
    _Array<_CLIP_INFO> merged(16);
    const ClipTimeline timeline{title, source ? source->duration : 0.0, sourceLoaded.load()};
    MergeCheckedClips(*clips, &merged, timeline);
    for (int32_t i = 0; i < merged.count; ++i)
        merged_.push_back(merged[i]);
}

void ConversionEngine::PreparePreview()
{
    previewPlaneSize_ = static_cast<size_t>(std::max(previewWidth, 0)) * std::max(previewHeight, 0);
    const size_t n = previewPlaneSize_;
    previewBuffer_.assign(n * 3, 0);
    previewPlanes_ =
        PreviewPlanes{previewBuffer_.data(), previewBuffer_.data() + n, previewBuffer_.data() + 2 * n};
    previewGeometryFor_[0] = previewGeometryFor_[1] = previewGeometryFor_[2] = -1;
}

// The frames the merged clips give, for the progress bar, and the run's counters from zero.
void ConversionEngine::ReportProgressRange()
{
    rateIndex_ = source ? source->target_rate_index : 2;
    const double duration = source ? source->duration : 0.0;
    double seconds = 0;
    askedFrames_ = 0;
    for (const _CLIP_INFO &c : merged_) {
        seconds += clip_run_seconds(c, duration);
        askedFrames_ += conv_seconds_to_frames(clip_run_seconds(c, duration), rateIndex_);
    }
    fillSeconds_ = 0;
    totalFrames_ = conv_seconds_to_frames(seconds, rateIndex_);
    if (reporter)
        reporter->progress_range(totalFrames_);
    framesDone_ = 0;
    lastPosition_ = 0;
    titleFrames_ = conv_seconds_to_frames(duration, rateIndex_);
    clock_ = 0;
    currentPosition_ = merged_.empty() ? 0 : merged_[0].startPosition;
    runFlag_ = 1;
}

// The stages opened over the output's streams and container; in the staged run, the encoders and
// the muxer on threads of their own, once the header is written.
void ConversionEngine::StartStages(EncodePipeline *stages)
{
    videoEncoder_.Open(VideoStream());
    audioEncoder_.Open(streams_);
    muxer_.Open(container_.get());
    pipeline_ = stages;
    if (!stages)
        return;
    if (videoEncoder_.stream())
        stages->videoThread =
            std::thread([this, stages] { videoEncoder_.Loop(stages->video, stages->encoded); });
    if (audioEncoder_.active())
        stages->audioThread =
            std::thread([this, stages] { audioEncoder_.Loop(stages->audio, stages->encoded); });
    stages->muxThread = std::thread([this, stages] { muxer_.Loop(*stages); });
}

// The stages drained (or, when `drain` is false, dropped) and joined; a failure of theirs ends the
// run with its box. False when the run failed.
bool ConversionEngine::StopStages(ConvertOptions *o, bool drain)
{
    EncodePipeline &stages = *pipeline_;
    if (!drain)
        stages.Abort();
    stages.video.close();
    stages.audio.close();
    if (stages.videoThread.joinable())
        stages.videoThread.join();
    if (stages.audioThread.joinable())
        stages.audioThread.join();
    stages.encoded.close();
    stages.muxThread.join();
    pipeline_ = nullptr;
    if (muxer_.error() < 0 && !failed_)
        return WriteFailed(o, muxer_.error());
    return drain && !stages.failed;
}

// Each stage's busy seconds, once it has done its last.
void ConversionEngine::AddStageTimings()
{
    timings_.videoEncode += videoEncoder_.busySeconds();
    timings_.audioEncode += audioEncoder_.busySeconds();
    timings_.mux += muxer_.busySeconds();
}

void ConversionEngine::SeekClip(const _CLIP_INFO &clip)
{
    FrameSource &source_ = src();
    currentPosition_ = clip.startPosition;
    const Clock::time_point s0 = Clock::now();
    for (int tries = 0; tries < 1000; ++tries) {
        SetSourceLoaded(source_.seek(currentPosition_));
        source_.set_bulk_read(1);
        if (sourceLoaded)
            break;
    }
    timings_.decode += since(s0);
}

// Volume in 64 bits: the spin edit has no upper bound.
const int16_t *ConversionEngine::ApplyVolume(const int16_t *pcm, int count)
{
    const int volume = options->volume;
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
void ConversionEngine::ShowPreview(const DecodedFrame &pic, int w, int h, int clipIndex)
{
    if (!previewInterval || clipIndex % previewInterval != 0)
        return;
    if (previewPlaneSize_ && scaler) {
        if (previewGeometryFor_[0] != w || previewGeometryFor_[1] != h ||
            previewGeometryFor_[2] != chromaFormat_) {
            previewGeometry_ = ComputePreviewGeometry(w, h, chromaFormat_, previewWidth, previewHeight);
            previewGeometryFor_[0] = w;
            previewGeometryFor_[1] = h;
            previewGeometryFor_[2] = chromaFormat_;
        }
        scaler(previewPlanes_, pic, previewGeometry_);
    }
    char text[64];
    std::snprintf(text, sizeof text, "Converting frame %d / %d", framesDone_, totalFrames_);
    if (reporter)
        reporter->show_frame(previewPlaneSize_ ? &previewPlanes_ : nullptr, previewWidth, previewHeight,
                             text);
}

void ConversionEngine::ReportProgress(int clipIndex, int clipStartFrames)
{
    // A title shorter than one output frame has position 0, not a division by zero.
    const int position =
        titleFrames_ > 0 ? static_cast<int>(int64_t(clipIndex + clipStartFrames) * 500 / titleFrames_) : 0;
    lastPosition_ = position;
    if (reporter)
        reporter->progress(framesDone_, position);
}

// One clip, picture by picture: decoded, prepared, handed to the encoders, previewed, counted.
// False when the run ends here (Stop).
bool ConversionEngine::ConvertClip(const _CLIP_INFO &clip)
{
    ConvertOptions *o = options;
    FrameSource &source_ = src();
    SeekClip(clip);
    if (!ResetSound())
        return false;
    const int clipFrames =
        conv_seconds_to_frames(clip_run_seconds(clip, source ? source->duration : 0.0), rateIndex_);
    const int clipStartFrames = conv_seconds_to_frames(static_cast<double>(clip.startSecond), rateIndex_);
    int clipIndex = 0;
    int64_t clipSamples = 0;
    // A stage that failed stops the feeding at once; its box follows once the stages are joined.
    while (sourceLoaded && runFlag_ && clipIndex < clipFrames && !(pipeline_ && pipeline_->failed)) {
        DecodedFrame pic;
        int w = 0, h = 0, count = 0;
        const int16_t *pcm = nullptr;
        const Clock::time_point d0 = Clock::now();
        const int loaded = source_.next_frame(&pic, &w, &h, &pcm, &count);
        timings_.decode += since(d0);
        SetSourceLoaded(loaded);
        if (!loaded)
            break;
        const bool audioOnly = source_.stream_mode() == STREAM_AUDIO_ONLY;
        if (!audioOnly &&
            av_image_check_size(static_cast<unsigned>(w), static_cast<unsigned>(h), 0, nullptr) < 0) {
            runFlag_ = 0;
            failed_ = true;
            break;
        }
        const bool withPicture = !audioOnly && pic.y;
        const Clock::time_point p0 = Clock::now();
        if (o->deinterlace && withPicture)
            picturePrep_.Deinterlace(pic, w, h, chromaFormat_);
        pcm = ApplyVolume(pcm, count);
        timings_.prepare += since(p0);
        if (withPicture && !EncodeVideoFrame(o, pic, w, h))
            break;
        if (!EncodeAudioSamples(o, pcm, count / 2))
            break;
        clipSamples += count / 2;
        clock_ += conv_frame_clock_step(rateIndex_);
        if (withPicture)
            ShowPreview(pic, w, h, clipIndex);
        ++framesDone_;
        ++clipIndex;
        ReportProgress(clipIndex, clipStartFrames);
        if (stopRequested)
            break;
    }
    // Sound alone keeps the clip's length when the source ends early (a VOB cut short): silence in
    // place of the rest, as lost sound inside the title gets. A clip that gave nothing stays empty.
    if (soundOnly_ && !sourceLoaded && runFlag_ && !stopRequested && clipIndex > 0 &&
        clipIndex < clipFrames && !(pipeline_ && pipeline_->failed))
        FillClipWithSilence(clipIndex, clipFrames, clipStartFrames, clipSamples);
    return !stopRequested;
}

void ConversionEngine::FillClipWithSilence(int clipIndex, int clipFrames, int clipStartFrames,
                                           int64_t clipSamples)
{
    constexpr double kSoundRate = 44100;
    const double perFrame = kSoundRate / OutputFrameRates[std::clamp(rateIndex_, 0, 4)];
    std::vector<int16_t> silence;
    for (; clipIndex < clipFrames && runFlag_ && !stopRequested; ++clipIndex) {
        const int64_t upTo = std::llround((clipIndex + 1) * perFrame);
        const int frames = static_cast<int>(std::max<int64_t>(upTo - clipSamples, 0));
        silence.assign(static_cast<size_t>(frames) * 2, 0);
        if (!EncodeAudioSamples(options, silence.data(), frames))
            return;
        clipSamples += frames;
        fillSeconds_ += frames / kSoundRate;
        clock_ += conv_frame_clock_step(rateIndex_);
        ++framesDone_;
        ReportProgress(clipIndex + 1, clipStartFrames);
    }
}

void ConversionEngine::ConvertClips()
{
    for (size_t ci = 0; ci < merged_.size() && runFlag_; ++ci) {
        if (pipeline_ && pipeline_->failed)
            break;
        if (!ConvertClip(merged_[ci]))
            break;
    }
}

// The trailer, the statistics files closed, the file closed and checked, then "Convert complete".
void ConversionEngine::WriteTrailer(ConvertOptions *o)
{
    AVFormatContext *oc = container_.get();
    int r = av_write_trailer(oc);
    if (r < 0) {
        WriteFailed(o, r);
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
                WriteFailed(o, AVERROR(errno ? errno : EIO));
                break;
            }
        }
    if (!failed_)
        CommitOutput(o);
    if (!failed_ && reporter) {
        // A run that went to its end ends with the bar full: frames it lost to damage are told by
        // its notice, not by a bar stopped short beside "Convert complete". Stop leaves the bar
        // where the run stopped.
        if (framesDone_ != totalFrames_ && !stopRequested) {
            reporter->progress_range(framesDone_);
            reporter->progress(framesDone_, lastPosition_);
        }
        reporter->run_state(RunState::Complete, nullptr);
    }
}

void ConversionEngine::RunConversion()
{
    ConvertOptions *o = options;
    failed_ = false;
    writesSound_ = soundOnly_ = false;
    timings_ = ConversionTimings{};
    MergeClips();
    PreparePreview();
    ApplyConvertOptions(o);
    OpenConvertOutput(o);
    if (o->errorCode || !PrepareStreams(o)) {
        RunCleanup(o);
        ReportRunEnd(o);
        return;
    }
    ReportProgressRange();
    EncodePipeline stages;
    StartStages(serial ? nullptr : &stages);
    // An output without pictures needs none decoded: the session reads the sound alone for the run
    // (each clip begins with a seek, so it starts clean) and reads pictures again afterwards for the
    // preview.
    FrameSource &from = src();
    const int modeBefore = from.stream_mode();
    const bool soundOnly =
        modeBefore == STREAM_VIDEO_AUDIO &&
        std::none_of(streams_.begin(), streams_.end(), [](const OutputStreamState &s) { return s.isVideo; });
    writesSound_ =
        std::any_of(streams_.begin(), streams_.end(), [](const OutputStreamState &s) { return !s.isVideo; });
    soundOnly_ = writesSound_ && std::none_of(streams_.begin(), streams_.end(),
                                              [](const OutputStreamState &s) { return s.isVideo; });
    if (soundOnly)
        from.set_stream_mode(STREAM_AUDIO_ONLY);
    ConvertClips();
    if (soundOnly)
        from.set_stream_mode(modeBefore);
    // A run that ended well or by Stop drains the encoders; the stages finish what they were given
    // (or drop it after a failure) before the trailer.
    // A dropped run drains nothing: the clean-up removes what it wrote.
    bool flushed = runFlag_ && !failed_ && !abandonRequested && FlushEncoders(o);
    if (pipeline_)
        flushed = StopStages(o, flushed) && flushed;
    AddStageTimings();
    if (flushed && !abandonRequested)
        WriteTrailer(o);
    RunCleanup(o);
    if (!abandonRequested)
        ReportRunEnd(o);
}
