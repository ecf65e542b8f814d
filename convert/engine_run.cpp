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
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "convert/clips.h"
#include "convert/encode_pipeline.h"
#include "convert/engine.h"
#include "convert/engine/prep_stage.h"
#include "convert/frame_source.h"
#include "common/host.h"
#include "dvdsource/streams.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds elapsed since `t`, as a double; every entry of `timings_` is summed from it.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

// ---- The encoders' side: on the worker in the one-thread run, else on the stages.

int ConversionEngine::EncodeFrame(OutputStreamState &s, const AVFrame *frame, PacketList *into)
{
    // Sends `frame` (null starts the drain) and takes every packet the encoder has ready. With
    // `into` the packets are queued for the mux stage; without it they are written at once, and
    // that writing time counts as mux rather than encode.
    const Clock::time_point t0 = Clock::now();
    double mux = 0;
    int r = avcodec_send_frame(s.ctx, frame);
    // A send after the drain has begun returns EOF; it counts as success, so a flush given twice
    // does not fail.
    if (r == AVERROR_EOF)
        r = 0;
    // The loop ends on the first error, or with r set to 0 once the encoder reports EAGAIN or EOF,
    // meaning no more packets for now.
    while (r >= 0) {
        PacketPtr pkt(av_packet_alloc());
        if (!pkt) {
            r = AVERROR(ENOMEM);
            break;
        }
        r = avcodec_receive_packet(s.ctx, pkt.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            r = 0;
            break;
        }
        if (r < 0)
            break;
        // In a first pass, the encoder's stats text is appended after each packet. A short write
        // ends with the errno of the failure, or EIO when errno is 0.
        if (s.statsFile && s.ctx->stats_out) {
            if (std::fputs(s.ctx->stats_out, s.statsFile) < 0 || std::ferror(s.statsFile)) {
                r = AVERROR(errno ? errno : EIO);
                break;
            }
        }
        // Packets leave in the stream's time base, not the codec's, whether they are queued or
        // written here.
        pkt->stream_index = s.stream->index;
        av_packet_rescale_ts(pkt.get(), s.ctx->time_base, s.stream->time_base);
        if (into) {
            into->push_back(std::move(pkt));
            continue;
        }
        const Clock::time_point m0 = Clock::now();
        // A failed write leaves r negative, which ends the loop and is returned.
        r = av_interleaved_write_frame(container_.get(), pkt.get());
        mux += since(m0);
    }
    (s.isVideo ? timings_.videoEncode : timings_.audioEncode) += since(t0) - mux;
    if (!into)
        timings_.mux += mux;
    return r < 0 ? r : 0;
}

// Builds one frame from at most `samples` FIFO samples, pts counted in samples by `syncCounter`. A
// fixed-size codec that cannot take a short last frame gets a full frame_size last frame. Example:
// frame_size 1152 with 300 left: size 1152, 300 read, 852 silent, and syncCounter advances by
// 1152.
int ConversionEngine::PutAudioFrame(OutputStreamState &s, int samples, bool last, PacketList *into)
{
    AVCodecContext *c = s.ctx;
    const bool fixed = c->frame_size > 1 && !(c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    int size = samples;
    if (last && fixed && !(c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
        size = c->frame_size;  // filled up with silence
    FramePtr f(av_frame_alloc());
    if (!f)
        return AVERROR(ENOMEM);
    f->format = c->sample_fmt;
    f->nb_samples = size;
    f->sample_rate = c->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    const int r = av_frame_get_buffer(f.get(), 0);
    if (r < 0)
        return r;
    // A read may give fewer samples than asked, or a negative count; silence then fills the frame
    // from the first sample that was not read.
    const int got = av_audio_fifo_read(s.fifo, reinterpret_cast<void **>(f->extended_data), samples);
    if (got < size)
        av_samples_set_silence(f->extended_data, std::max(got, 0), size - std::max(got, 0),
                               c->ch_layout.nb_channels, c->sample_fmt);
    f->pts = s.syncCounter;
    s.syncCounter += size;
    return EncodeFrame(s, f.get(), into);
}

// Takes interleaved 16-bit stereo input (two values per frame, four bytes), resamples it into the
// FIFO, then encodes what the FIFO can give. Delta is where the clock says output should be, with
// clock read as microseconds times the rate, minus the samples already encoded or waiting.
int ConversionEngine::EncodeSound(OutputStreamState &s, int64_t clock, const int16_t *samples, int frames,
                                  PacketList *into)
{
    AVCodecContext *c = s.ctx;
    const int rate = c->sample_rate;
    const int channels = c->ch_layout.nb_channels;
    const Clock::time_point t0 = Clock::now();
    const int16_t *in = samples;
    int count = frames;
    const double delta = static_cast<double>(clock) * 0.000001 * rate - static_cast<double>(s.syncCounter) -
                         static_cast<double>(av_audio_fifo_size(s.fifo));
    // Drift over 50 samples. At the run's start the gap is closed at once, by dropping input or
    // adding silence. Later it is only nudged, by resampler compensation.
    if (std::fabs(delta) > 50) {
        if (audioStartPending_) {
            // The gap in input frames at 44100 Hz. Example: rate 48000, delta -4800 gives d -4410,
            // so 4410 input frames are dropped.
            int64_t d = static_cast<int64_t>(std::trunc(delta * 44100 / rate));
            if (d < 0) {
                // No more than the whole input is dropped. Dropping ends the start alignment; an
                // input dropped whole produces nothing.
                d = std::max<int64_t>(d, -count);
                in += -d * 2;
                count += static_cast<int>(d);
                audioStartPending_ = 0;
                if (count == 0)
                    return 0;
            } else {
                // At most 32768 sample frames of silence at once; the rest follows later.
                if (d + count <= 32768)
                    audioStartPending_ = 0;
                else
                    d = std::max<int64_t>(32768 - count, 0);
                // Builds a buffer of d silent frames followed by the input. Example: count 1000
                // and d 40000: d becomes 31768, the pending flag stays set, and the next call
                // measures the remaining gap again.
                audioInput_.assign(static_cast<size_t>(d + count) * 2, 0);
                if (count)
                    std::memcpy(audioInput_.data() + d * 2, in, static_cast<size_t>(count) * 4);
                in = audioInput_.data();
                count += static_cast<int>(d);
            }
        } else {
            // Later drift is corrected by at most 2 samples, spread over `rate` output samples.
            const int comp = static_cast<int>(std::clamp(std::trunc(delta), -2.0, 2.0));
            swr_set_compensation(s.resampler, comp, rate);
        }
    }
    if (count == 0)
        return 0;  // no input: a null input would drain the resampler
    // An upper bound on the output of `count` input frames. The buffer is sized for at least one
    // sample so the size and fill calls always get a valid count.
    const int room = swr_get_out_samples(s.resampler, count);
    if (room < 0)
        return 0;
    uint8_t *planes[8] = {};
    int ls = 0;
    const int size = av_samples_get_buffer_size(&ls, channels, std::max(room, 1), c->sample_fmt, 1);
    if (size < 0)
        return 0;
    // `audioOut_` only grows and is reused from call to call; `planes` holds up to 8 channel
    // pointers into it.
    if (audioOut_.size() < static_cast<size_t>(size))
        audioOut_.resize(static_cast<size_t>(size));
    av_samples_fill_arrays(planes, &ls, audioOut_.data(), channels, std::max(room, 1), c->sample_fmt, 1);
    const uint8_t *inp[1] = {reinterpret_cast<const uint8_t *>(in)};
    const int got = swr_convert(s.resampler, planes, room, inp, count);
    timings_.audioEncode += since(t0);
    // A conversion error produces no sound but is not returned as a failure.
    if (got < 0)
        return 0;
    if (got > 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void **>(planes), got) < got)
        return AVERROR(ENOMEM);
    // A fixed-size codec takes only whole frame_size frames; the remainder waits in the FIFO for
    // the next call or for the last frame. Other codecs take the whole FIFO at once.
    const bool fixed = c->frame_size > 1 && !(c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    int r = 0;
    if (fixed) {
        while (r == 0 && av_audio_fifo_size(s.fifo) >= c->frame_size)
            r = PutAudioFrame(s, c->frame_size, false, into);
    } else if (av_audio_fifo_size(s.fifo) > 0) {
        r = PutAudioFrame(s, av_audio_fifo_size(s.fifo), false, into);
    }
    return r;
}

// Each popped request yields exactly one EncodedRequest with the same number, so the mux stage
// sees no gaps. A picture is encoded `repeats` times with pts firstPts, firstPts+1 and so on.
// After a failure, later requests pass on empty.
void ConversionEngine::VideoStage(OutputStreamState &s)
{
    EncodeRequest q;
    bool broken = false;  // after a failure requests are only passed on, emptied
    while (pipeline_->video.pop(q)) {
        EncodedRequest done;
        done.number = q.number;
        if (!broken && q.kind == EncodeRequest::FLUSH) {
            done.error = EncodeFrame(s, nullptr, &done.packets);
        } else if (!broken) {
            for (int i = 0; i < q.repeats && !done.error; ++i) {
                q.picture->pts = q.firstPts + i;
                q.picture->quality = static_cast<int>(s.quality);
                done.error = EncodeFrame(s, q.picture.get(), &done.packets);
            }
        }
        broken = broken || done.error;
        // Resetting the request releases its picture before a push that may block.
        q = EncodeRequest{};  // the picture freed before waiting for the muxer
        // A failed push (the queue closed or aborted) ends the stage.
        if (!pipeline_->encoded.push(std::move(done)))
            break;
    }
}

// One request acts on every audio stream that needs encoding. SOUND and SOUND_RESET apply to all
// of them; SOUND_LAST and FLUSH apply only to `q.stream`. The first error ends the request's work
// for the remaining streams.
void ConversionEngine::AudioStage()
{
    EncodeRequest q;
    bool broken = false;
    while (pipeline_->audio.pop(q)) {
        EncodedRequest done;
        done.number = q.number;
        for (OutputStreamState &s : streams_) {
            if (broken || done.error || s.isVideo || !s.encodingNeeded)
                continue;
            if (q.kind == EncodeRequest::SOUND) {
                done.error =
                    EncodeSound(s, q.clock, q.pcm.data(), static_cast<int>(q.pcm.size() / 2), &done.packets);
            } else if (q.kind == EncodeRequest::SOUND_RESET) {
                av_audio_fifo_reset(s.fifo);
            } else if (q.kind == EncodeRequest::SOUND_LAST && q.stream == &s) {
                const int left = av_audio_fifo_size(s.fifo);
                if (left > 0)
                    done.error = PutAudioFrame(s, left, true, &done.packets);
            } else if (q.kind == EncodeRequest::FLUSH && q.stream == &s) {
                done.error = EncodeFrame(s, nullptr, &done.packets);
            }
        }
        broken = broken || done.error;
        if (!pipeline_->encoded.push(std::move(done)))
            break;
    }
}

// Results from the video and audio stages arrive in any order. Each is held until its number is
// `next`, then written. The search repeats after each write to release a run of consecutive
// numbers. Example: arrivals 1, 2, 0 write nothing until 0 arrives, then write 0, 1 and 2.
void ConversionEngine::MuxStage()
{
    AVFormatContext *oc = container_.get();
    // Requests finished ahead of their turn, by number.
    std::vector<EncodedRequest> waiting;
    int64_t next = 0;
    EncodedRequest r;
    while (pipeline_->encoded.pop(r)) {
        waiting.push_back(std::move(r));
        for (;;) {
            auto it = std::find_if(waiting.begin(), waiting.end(),
                                   [next](const EncodedRequest &w) { return w.number == next; });
            if (it == waiting.end())
                break;
            const Clock::time_point m0 = Clock::now();
            int err = 0;
            for (PacketPtr &p : it->packets)
                if ((err = av_interleaved_write_frame(oc, p.get())) < 0)
                    break;
            // A packet write error takes precedence over the stage's own error for that request.
            if (err >= 0)
                err = it->error;
            timings_.mux += since(m0);
            waiting.erase(it);
            ++next;
            // The first error is kept for StopStages, and the abort stops every stage; nothing
            // further is written.
            if (err < 0) {
                pipeline_->error = err;
                pipeline_->Abort();
                return;
            }
        }
    }
}

// ---- The worker's side of encoding.

bool ConversionEngine::WriteFailed(ConvertOptions *o, int err)
{
    // The reason text is kept in `errorDetail` and also shown in the box.
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, reason, sizeof reason);
    o->errorDetail = reason;
    char text[1024];
    std::snprintf(text, sizeof text, "Error while writing \"%s\": %s", o->outputFileName.c_str(), reason);
    PostMessageBox(text, MB_OK, "ERROR");
    o->errorCode = CONVERR_WRITE;
    // `runFlag_` 0 ends the clip loops, and `failed_` keeps the trailer and the commit from
    // running. Returning false lets callers return this call directly.
    runFlag_ = 0;
    failed_ = true;
    return false;
}

bool ConversionEngine::SendFrame(ConvertOptions *o, OutputStreamState &s, const AVFrame *frame)
{
    // The one-thread path: packets are written straight to the container.
    const int r = EncodeFrame(s, frame, nullptr);
    return r < 0 ? WriteFailed(o, r) : true;
}

bool ConversionEngine::Submit(bool to_video, EncodeRequest &&request)
{
    // Every request takes the next number before it is queued, so numbers rise across both queues
    // from 0, as MuxStage requires. With a preparation stage, pictures go through it.
    request.number = pipeline_->nextNumber++;
    if (to_video && prepStage_)
        return prepStage_->PassOn(std::move(request));
    return (to_video ? pipeline_->video : pipeline_->audio).push(std::move(request));
}

OutputStreamState *ConversionEngine::VideoStream()
{
    // The last video stream that needs encoding, or null when there is none.
    OutputStreamState *vs = nullptr;
    for (OutputStreamState &s : streams_)
        if (s.isVideo && s.encodingNeeded)
            vs = &s;
    return vs;
}

// The staged run's picture: copied once into a frame of its own (the copy the encoder made itself of
// a frame without buffers), seen by the tap, then queued.
bool ConversionEngine::SubmitPicture(ConvertOptions *o, OutputStreamState &s, uint8_t *const planes[4],
                                     const int linesizes[4], int repeats)
{
    // The copy goes into a frame of its own because the queued picture outlives this call, while
    // the source planes do not.
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return WriteFailed(o, AVERROR(ENOMEM));
    const Clock::time_point t0 = Clock::now();
    const int r = picturePrep_.CopyToPooledFrame(planes, linesizes, frame.get());
    timings_.prepare += since(t0);
    if (r < 0)
        return WriteFailed(o, r);
    EncodeRequest q;
    q.kind = EncodeRequest::PICTURE;
    q.firstPts = s.syncCounter;
    q.repeats = repeats;
    // The tap sees the frame once per repeat, with the pts it will get. The counters advance by
    // `repeats` here, while VideoStage sets the pts again from `firstPts`.
    for (int i = 0; i < repeats; ++i) {
        frame->pts = s.syncCounter;
        frame->quality = static_cast<int>(s.quality);
        if (videoTap)
            videoTap(frame.get());
        ++s.syncCounter;
        ++s.frameCount;
    }
    q.picture = std::move(frame);
    return Submit(true, std::move(q));
}

bool ConversionEngine::EncodeVideoFrame(ConvertOptions *o, DecodedFrame &pic, int width, int height)
{
    OutputStreamState *vs = VideoStream();
    // Without a video stream to encode, pictures are ignored and the run goes on.
    if (!vs)
        return true;
    if (prepStage_) {
        // The preparation stage takes its number straight from `nextNumber`, bypassing Submit. A
        // negative result fails the run with a box; zero ends the feeding without one.
        const int r = prepStage_->Hand(pic, width, height, chromaFormat_, o->deinterlace, clock_,
                                       pipeline_->nextNumber++);
        return r < 0 ? WriteFailed(o, r) : r > 0;
    }
    OutputStreamState &s = *vs;
    AVCodecContext *c = s.ctx;
    // How many output frames this picture is sent as; zero sends none.
    const int n = conv_frames_to_send(clock_, c->time_base.num, c->time_base.den, s.syncCounter);
    if (n == 0)
        return true;
    const Clock::time_point t0 = Clock::now();
    uint8_t *out[4];
    int outLs[4];
    const bool prepared = picturePrep_.Prepare(pic, width, height, out, outLs);
    timings_.prepare += since(t0);
    // A picture that cannot be prepared is skipped, not treated as a failure.
    if (!prepared)
        return true;
    if (pipeline_)
        return SubmitPicture(o, s, out, outLs, n);

    // Sent without buffers: the encoder copies what it keeps, and the planes are the session's.
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return WriteFailed(o, AVERROR(ENOMEM));
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    for (int p = 0; p < 4; ++p) {
        frame->data[p] = out[p];
        frame->linesize[p] = outLs[p];
    }
    bool ok = true;
    // The same frame is sent n times, each with the next pts; the first failed send ends the loop
    // after the counters advance.
    for (int i = 0; i < n && ok; ++i) {
        frame->pts = s.syncCounter;
        frame->quality = static_cast<int>(s.quality);
        if (videoTap)
            videoTap(frame.get());
        ok = SendFrame(o, s, frame.get());
        ++s.syncCounter;
        ++s.frameCount;
    }
    return ok;
}

bool ConversionEngine::EncodeAudioSamples(ConvertOptions *o, const int16_t *samples, int frames)
{
    // With stages and no audio thread there is no sound stream, so there is nothing to do. The
    // samples are copied because the caller's buffer is reused for the next frame.
    if (pipeline_) {
        if (!pipeline_->audioThread.joinable())
            return true;
        EncodeRequest q;
        q.kind = EncodeRequest::SOUND;
        q.clock = clock_;
        if (frames > 0)
            q.pcm.assign(samples, samples + static_cast<size_t>(frames) * 2);
        return Submit(false, std::move(q));
    }
    // One-thread path: each audio stream resamples and encodes the same input.
    for (OutputStreamState &s : streams_) {
        if (s.isVideo || !s.encodingNeeded)
            continue;
        const int r = EncodeSound(s, clock_, samples, frames, nullptr);
        if (r < 0)
            return WriteFailed(o, r);
    }
    return true;
}

// A clip starts: what the FIFOs hold of the one before is dropped.
bool ConversionEngine::ResetSound()
{
    // The reset travels the audio queue, so it comes after the previous clip's sound has been
    // handled.
    if (pipeline_) {
        if (!pipeline_->audioThread.joinable())
            return true;
        EncodeRequest q;
        q.kind = EncodeRequest::SOUND_RESET;
        return Submit(false, std::move(q));
    }
    for (OutputStreamState &s : streams_)
        if (s.fifo)
            av_audio_fifo_reset(s.fifo);
    return true;
}

// The sound left in the FIFOs as last frames, then every encoder drained, stream by stream.
bool ConversionEngine::FlushEncoders(ConvertOptions *o)
{
    // Each audio stream's SOUND_LAST is queued before any FLUSH; both go through the audio queue,
    // so the last sound is encoded before the drain. The video flush goes through the video queue.
    if (pipeline_) {
        for (OutputStreamState &s : streams_)
            if (s.encodingNeeded && !s.isVideo) {
                EncodeRequest q;
                q.kind = EncodeRequest::SOUND_LAST;
                q.stream = &s;
                if (!Submit(false, std::move(q)))
                    return false;
            }
        for (OutputStreamState &s : streams_)
            if (s.encodingNeeded) {
                EncodeRequest q;
                q.kind = EncodeRequest::FLUSH;
                q.stream = &s;
                if (!Submit(s.isVideo, std::move(q)))
                    return false;
            }
        return true;
    }
    for (OutputStreamState &s : streams_) {
        if (!s.encodingNeeded || s.isVideo)
            continue;
        // One-thread path: the FIFO's remainder goes out as a last frame, then every encoder is
        // drained with a null frame.
        const int left = av_audio_fifo_size(s.fifo);
        const int r = left > 0 ? PutAudioFrame(s, left, true, nullptr) : 0;
        if (r < 0)
            return WriteFailed(o, r);
    }
    for (OutputStreamState &s : streams_)
        if (s.encodingNeeded && !SendFrame(o, s, nullptr))
            return false;
    return true;
}

// ---- The run, step by step.

// The checked clips, merged into disjoint ranges.
void ConversionEngine::MergeClips()
{
    // Without clips, `merged_` stays empty and the run converts nothing.
    merged_.clear();
    if (!clips)
        return;
    _Array<_CLIP_INFO> merged(16);
    // Without a source the timeline's duration is 0.
    const ClipTimeline timeline{title, source ? source->duration : 0.0, sourceLoaded.load()};
    MergeCheckedClips(*clips, &merged, timeline);
    for (int32_t i = 0; i < merged.count; ++i)
        merged_.push_back(merged[i]);
}

void ConversionEngine::PreparePreview()
{
    // Three planes of width times height in one buffer; negative sizes count as 0. The geometry
    // cache is reset to -1, so the first preview always computes it.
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
    // Without a source, rate index 2 is used. `totalFrames_` comes from the summed seconds, while
    // `askedFrames_` sums frames clip by clip, so the two can differ by rounding.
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
    // The first sound of the run is aligned to the clock once (see EncodeSound).
    audioStartPending_ = 1;
    currentPosition_ = merged_.empty() ? 0 : merged_[0].startPosition;
    runFlag_ = 1;
}

// The encoders and the muxer on threads of their own, once the header is written.
void ConversionEngine::StartStages(EncodePipeline &stages, PrepStage &preparation)
{
    // `pipeline_` is set first, because EncodeVideoFrame, EncodeAudioSamples and the others choose
    // the staged path by it. A preparation stage starts only when it is worthwhile for this
    // preparation.
    pipeline_ = &stages;
    OutputStreamState *video = VideoStream();
    if (video && PrepStage::Worthwhile(picturePrep_)) {
        prepStage_ = &preparation;
        preparation.Start(picturePrep_, *video, videoTap);
    }
    bool sound = false;
    for (const OutputStreamState &s : streams_)
        sound = sound || (!s.isVideo && s.encodingNeeded);
    if (video)
        stages.videoThread = std::thread([this, video] { VideoStage(*video); });
    // The audio thread exists only for sound to encode; the sound functions test its joinable
    // state to know this. The mux thread always runs.
    if (sound)
        stages.audioThread = std::thread([this] { AudioStage(); });
    stages.muxThread = std::thread([this] { MuxStage(); });
}

// The stages drained (or, when `drain` is false, dropped) and joined; a failure of theirs ends the
// run with its box. False when the run failed.
bool ConversionEngine::StopStages(ConvertOptions *o, bool drain)
{
    // Order matters. The input queues are closed and the encoder stages joined before `encoded` is
    // closed, so the mux stage writes everything they pushed and only then ends.
    EncodePipeline &stages = *pipeline_;
    if (!drain)
        stages.Abort();
    if (prepStage_)
        timings_.prepare += prepStage_->Finish();
    prepStage_ = nullptr;
    stages.video.close();
    stages.audio.close();
    if (stages.videoThread.joinable())
        stages.videoThread.join();
    if (stages.audioThread.joinable())
        stages.audioThread.join();
    stages.encoded.close();
    stages.muxThread.join();
    pipeline_ = nullptr;
    // A stage's error gets a box only when the run has not already shown one.
    if (stages.error < 0 && !failed_)
        return WriteFailed(o, stages.error);
    // False when the stages were told to drop their work or a stage failed.
    return drain && !stages.failed;
}

void ConversionEngine::SeekClip(const _CLIP_INFO &clip)
{
    FrameSource &source_ = src();
    currentPosition_ = clip.startPosition;
    const Clock::time_point s0 = Clock::now();
    // Seeks are retried up to 1000 times until the source reports loaded, with bulk reading set on
    // each try.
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
    // 256 is unity gain, since the product is shifted right by 8 bits. Example: sample 20000 at
    // volume 512 gives 40000, clamped to 32767. The result points into `scaledPcm_` and stays
    // valid until the next call.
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
    // A preview is posted every `previewInterval` frames of the clip; 0 turns it off. Without a
    // preview buffer or a scaler, only the text is sent, with null planes.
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
        // A picture size that av_image_check_size rejects ends the run as failed; no box is shown
        // here.
        if (!audioOnly &&
            av_image_check_size(static_cast<unsigned>(w), static_cast<unsigned>(h), 0, nullptr) < 0) {
            runFlag_ = 0;
            failed_ = true;
            break;
        }
        // A frame counts as a picture only when its luma plane is present.
        const bool withPicture = !audioOnly && pic.y;
        const Clock::time_point p0 = Clock::now();
        // The preparation stage's hand-over copy is deinterlaced instead.
        if (o->deinterlace && withPicture && !prepStage_)
            picturePrep_.Deinterlace(pic, w, h, chromaFormat_);
        // `count` is the number of 16-bit values; the encoders are given count/2 stereo frames.
        pcm = ApplyVolume(pcm, count);
        timings_.prepare += since(p0);
        if (withPicture && !EncodeVideoFrame(o, pic, w, h))
            break;
        if (!EncodeAudioSamples(o, pcm, count / 2))
            break;
        clipSamples += count / 2;
        // The clock advances one output frame for each decoded frame, even for sound alone.
        clock_ += conv_frame_clock_step(rateIndex_);
        if (withPicture)
            ShowPreview(pic, w, h, clipIndex);
        ++framesDone_;
        ++clipIndex;
        ReportProgress(clipIndex, clipStartFrames);
        // Stop is checked only after the frame has been fully handed on and counted.
        if (stopRequested)
            break;
    }
    // Sound alone keeps the clip's length when the source ends early (a VOB cut short): silence in
    // place of the rest, as lost sound inside the title gets. A clip that gave nothing stays empty.
    if (soundOnly_ && !sourceLoaded && runFlag_ && !stopRequested && clipIndex > 0 &&
        clipIndex < clipFrames && !(pipeline_ && pipeline_->failed))
        FillClipWithSilence(clipIndex, clipFrames, clipStartFrames, clipSamples);
    // False only for Stop; failures end the clip loop through `runFlag_` and the stage's failed
    // flag instead.
    return !stopRequested;
}

// Each missing frame adds enough silence to bring the clip's sample total to round((i+1) * 44100 /
// frame rate). Example: 25 fps gives 1764 per frame; at clipIndex 10 with 17000 samples sent, upTo
// is 19404, so 2404 silent frames are added.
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
    // Ends on Stop, on a cleared `runFlag_`, or when a stage has failed.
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
    // A failed trailer shows its box and stops here, before the statistics files are closed.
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
            // The first failed close shows one box and skips the remaining files.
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
            // The range is reset to the frames done, so the bar reads full.
            reporter->progress_range(framesDone_);
            reporter->progress(framesDone_, lastPosition_);
        }
        reporter->run_state(RunState::Complete, nullptr);
    }
}

void ConversionEngine::RunConversion()
{
    ConvertOptions *o = options;
    // Per-run state is reset before anything is opened; the output and the streams must be ready
    // before the stages start.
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
    PrepStage preparation(stages);
    if (!serial)
        StartStages(stages, preparation);
    // An output without pictures needs none decoded: the session reads the sound alone for the run
    // (each clip begins with a seek, so it starts clean) and reads pictures again afterwards for the
    // preview.
    FrameSource &from = src();
    const int modeBefore = from.stream_mode();
    // The local flag also requires the session to be decoding pictures and sound, so that it can
    // be restored. `soundOnly_` instead requires at least one sound stream and no video stream.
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
    // Without a drain the stages are aborted; their own failure also cancels the trailer.
    if (pipeline_)
        flushed = StopStages(o, flushed) && flushed;
    if (flushed && !abandonRequested)
        WriteTrailer(o);
    RunCleanup(o);
    // An abandoned run sends no end report.
    if (!abandonRequested)
        ReportRunEnd(o);
}
