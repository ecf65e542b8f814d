// The conversion run: the clip loop, per-frame picture preparation and encoding, the flush of the
// encoders and the end of the output.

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
#include "convert/engine.h"
#include "convert/frame_source.h"
#include "dvdsource/host.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

AVPixelFormat source_format(int chroma_format)
{
    return chroma_format == 2   ? AV_PIX_FMT_YUV422P
           : chroma_format == 3 ? AV_PIX_FMT_YUV444P
                                : AV_PIX_FMT_YUV420P;
}

int chroma_width(int width, int chroma_format) { return chroma_format == 3 ? width : (width + 1) / 2; }
int chroma_height(int height, int chroma_format) { return chroma_format == 1 ? (height + 1) / 2 : height; }

// Packed planes of a picture of `fmt` inside `buffer`.
bool fill_packed(std::vector<uint8_t> &buffer, uint8_t *data[4], int linesize[4], AVPixelFormat fmt, int w,
                 int h)
{
    const int size = av_image_get_buffer_size(fmt, w, h, 1);
    if (size < 0)
        return false;
    if (buffer.size() < static_cast<size_t>(size))
        buffer.resize(static_cast<size_t>(size));
    return av_image_fill_arrays(data, linesize, buffer.data(), fmt, w, h, 1) >= 0;
}

}  // namespace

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

bool ConversionEngine::SendFrame(ConvertOptions *o, OutputStreamState &s, const AVFrame *frame)
{
    const Clock::time_point t0 = Clock::now();
    int r = avcodec_send_frame(s.ctx, frame);
    if (r < 0 && r != AVERROR_EOF)
        return WriteFailed(o, r);
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return WriteFailed(o, AVERROR(ENOMEM));
    AVFormatContext *oc = o->outputFiles[0];
    double mux = 0;
    bool ok = true;
    for (;;) {
        r = avcodec_receive_packet(s.ctx, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            ok = WriteFailed(o, r);
            break;
        }
        if (s.statsFile && s.ctx->stats_out) {
            if (std::fputs(s.ctx->stats_out, s.statsFile) < 0 || std::ferror(s.statsFile)) {
                ok = WriteFailed(o, AVERROR(errno ? errno : EIO));
                break;
            }
        }
        pkt->stream_index = s.stream->index;
        av_packet_rescale_ts(pkt, s.ctx->time_base, s.stream->time_base);
        const Clock::time_point m0 = Clock::now();
        r = av_interleaved_write_frame(oc, pkt);
        mux += since(m0);
        if (r < 0) {
            ok = WriteFailed(o, r);
            break;
        }
    }
    av_packet_free(&pkt);
    timings_.mux += mux;
    timings_.encode += since(t0) - mux;
    return ok;
}

bool ConversionEngine::EncodeVideoFrame(ConvertOptions *o, const DecodedFrame &pic, int width, int height)
{
    OutputStreamState *vs = nullptr;
    for (OutputStreamState &s : streams_)
        if (s.isVideo && s.encodingNeeded)
            vs = &s;
    if (!vs)
        return true;
    OutputStreamState &s = *vs;
    AVCodecContext *c = s.ctx;
    const int n = conv_frames_to_send(clock_, c->time_base.num, c->time_base.den, s.syncCounter);
    if (n == 0)
        return true;

    const Clock::time_point t0 = Clock::now();
    const AVPixelFormat srcFmt = source_format(chromaFormat_);
    const bool viaTemporary = s.mode == PICTURE_PAD || s.mode == PICTURE_RESCALE;
    const AVPixelFormat target = viaTemporary ? AV_PIX_FMT_YUV420P : c->pix_fmt;
    uint8_t *data[4] = {pic.y, pic.u, pic.v, nullptr};
    int linesize[4] = {width, chroma_width(width, chromaFormat_), chroma_width(width, chromaFormat_), 0};
    if (srcFmt != target) {
        uint8_t *cd[4];
        int cl[4];
        formatConverter_ = sws_getCachedContext(formatConverter_, width, height, srcFmt, width, height,
                                                target, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!formatConverter_ || !fill_packed(convertBuffer_, cd, cl, target, width, height))
            return true;  // this picture is skipped
        sws_scale(formatConverter_, data, linesize, 0, height, cd, cl);
        std::copy(cd, cd + 4, data);
        std::copy(cl, cl + 4, linesize);
    }

    uint8_t *out[4] = {data[0], data[1], data[2], nullptr};
    int outLs[4] = {linesize[0], linesize[1], linesize[2], 0};
    const bool sizeChanged = width != preparedWidth_ || height != preparedHeight_;
    if (viaTemporary || sizeChanged) {
        if (!s.tmpPicture) {
            // A picture of another size than the one the stream was prepared for is scaled into the
            // picture area like a rescaled one.
            s.tmpPicture = av_frame_alloc();
            if (!s.tmpPicture || av_image_alloc(s.tmpPicture->data, s.tmpPicture->linesize, c->width,
                                                c->height, AV_PIX_FMT_YUV420P, 1) < 0)
                return true;
            const int values[3] = {o->padY, o->padCb, o->padCr};
            for (int p = 0; p < 3; ++p)
                std::memset(s.tmpPicture->data[p], values[p],
                            static_cast<size_t>(s.tmpPicture->linesize[p]) *
                                (p ? (c->height + 1) / 2 : c->height));
            s.padTop = o->padTop;
            s.padBottom = o->padBottom;
            s.padLeft = o->padLeft;
            s.padRight = o->padRight;
        }
        uint8_t **tmp = s.tmpPicture->data;
        const int *tls = s.tmpPicture->linesize;
        uint8_t *dst[4] = {tmp[0] + s.padTop * tls[0] + s.padLeft,
                           tmp[1] + (s.padTop >> 1) * tls[1] + (s.padLeft >> 1),
                           tmp[2] + (s.padTop >> 1) * tls[2] + (s.padLeft >> 1), nullptr};
        if (sizeChanged || s.mode == PICTURE_RESCALE) {
            const uint8_t *from[4] = {data[0], data[1], data[2], nullptr};
            SwsContext *scaler = s.rescaler;
            if (sizeChanged) {
                finalConverter_ = sws_getCachedContext(finalConverter_, width, height, AV_PIX_FMT_YUV420P,
                                                       c->width - s.padLeft - s.padRight,
                                                       c->height - s.padTop - s.padBottom, AV_PIX_FMT_YUV420P,
                                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
                scaler = finalConverter_;
            } else {
                from[0] += s.cropTop * linesize[0] + s.cropLeft;
                from[1] += (s.cropTop >> 1) * linesize[1] + (s.cropLeft >> 1);
                from[2] += (s.cropTop >> 1) * linesize[2] + (s.cropLeft >> 1);
            }
            if (!scaler)
                return true;
            const int rows = sizeChanged ? height : height - s.cropTop - o->cropBottom;
            sws_scale(scaler, from, linesize, 0, rows, dst, tls);
        } else {
            // Pad mode: the picture row by row into the middle of the temporary one.
            const int rows = c->height - s.padTop - s.padBottom;
            for (int p = 0; p < 3; ++p) {
                const int r = p ? rows >> 1 : rows;
                for (int y = 0; y < r; ++y)
                    std::memcpy(dst[p] + y * tls[p], data[p] + y * linesize[p],
                                static_cast<size_t>(linesize[p]));
            }
        }
        if (s.padTop || s.padBottom || s.padLeft || s.padRight) {
            const PadColour colour{o->padY, o->padCb, o->padCr};
            FillPadBorders(tmp, tls, colour, s.padRight, s.padLeft, s.padBottom, s.padTop, c->height);
        }
        std::copy(tmp, tmp + 3, out);
        std::copy(tls, tls + 3, outLs);
        if (c->pix_fmt != AV_PIX_FMT_YUV420P) {
            uint8_t *fd[4];
            int fl[4];
            SwsContext *conv =
                sws_getCachedContext(nullptr, c->width, c->height, AV_PIX_FMT_YUV420P, c->width, c->height,
                                     c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!conv || !fill_packed(finalBuffer_, fd, fl, c->pix_fmt, c->width, c->height)) {
                sws_freeContext(conv);
                return true;
            }
            sws_scale(conv, out, outLs, 0, c->height, fd, fl);
            sws_freeContext(conv);
            std::copy(fd, fd + 4, out);
            std::copy(fl, fl + 4, outLs);
        }
    } else if (s.mode == PICTURE_CROP) {
        const int hs = target == AV_PIX_FMT_YUV444P ? 0 : 1;
        const int vs2 = (target == AV_PIX_FMT_YUV420P || target == AV_PIX_FMT_YUVJ420P) ? 1 : 0;
        out[0] += s.cropTop * outLs[0] + s.cropLeft;
        out[1] += (s.cropTop >> vs2) * outLs[1] + (s.cropLeft >> hs);
        out[2] += (s.cropTop >> vs2) * outLs[2] + (s.cropLeft >> hs);
    }
    timings_.encode += since(t0);

    // Sent without buffers: the encoder copies what it keeps, and the planes are the session's.
    AVFrame *frame = av_frame_alloc();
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
    for (int i = 0; i < n && ok; ++i) {
        frame->pts = s.syncCounter;
        frame->quality = static_cast<int>(s.quality);
        if (videoTap)
            videoTap(frame);
        ok = SendFrame(o, s, frame);
        ++s.syncCounter;
        ++s.frameCount;
    }
    av_frame_free(&frame);
    return ok;
}

bool ConversionEngine::PutAudioFrame(ConvertOptions *o, OutputStreamState &s, int samples, bool last)
{
    AVCodecContext *c = s.ctx;
    const bool fixed = c->frame_size > 1 && !(c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    int size = samples;
    if (last && fixed && !(c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
        size = c->frame_size;  // filled up with silence
    AVFrame *f = av_frame_alloc();
    if (!f)
        return WriteFailed(o, AVERROR(ENOMEM));
    f->format = c->sample_fmt;
    f->nb_samples = size;
    f->sample_rate = c->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    int r = av_frame_get_buffer(f, 0);
    if (r >= 0) {
        const int got = av_audio_fifo_read(s.fifo, reinterpret_cast<void **>(f->extended_data), samples);
        if (got < size)
            av_samples_set_silence(f->extended_data, std::max(got, 0), size - std::max(got, 0),
                                   c->ch_layout.nb_channels, c->sample_fmt);
        f->pts = s.syncCounter;
        s.syncCounter += size;
    }
    const bool ok = r >= 0 ? SendFrame(o, s, f) : WriteFailed(o, r);
    av_frame_free(&f);
    return ok;
}

bool ConversionEngine::EncodeAudioSamples(ConvertOptions *o, const int16_t *samples, int frames)
{
    for (OutputStreamState &s : streams_) {
        if (s.isVideo || !s.encodingNeeded)
            continue;
        AVCodecContext *c = s.ctx;
        const int rate = c->sample_rate;
        const int channels = c->ch_layout.nb_channels;
        const Clock::time_point t0 = Clock::now();
        const int16_t *in = samples;
        int count = frames;
        const double delta = CurrentPtsSeconds() * rate - static_cast<double>(s.syncCounter) -
                             static_cast<double>(av_audio_fifo_size(s.fifo));
        if (std::fabs(delta) > 50) {
            if (audioStartPending_) {
                int64_t d = static_cast<int64_t>(std::trunc(delta * 44100 / rate));
                if (d < 0) {
                    d = std::max<int64_t>(d, -count);
                    in += -d * 2;
                    count += static_cast<int>(d);
                    audioStartPending_ = 0;
                    if (count == 0)
                        return true;
                } else {
                    // At most 32768 sample frames of silence at once; the rest follows later.
                    if (d + count <= 32768)
                        audioStartPending_ = 0;
                    else
                        d = std::max<int64_t>(32768 - count, 0);
                    audioInput_.assign(static_cast<size_t>(d + count) * 2, 0);
                    if (count)
                        std::memcpy(audioInput_.data() + d * 2, in, static_cast<size_t>(count) * 4);
                    in = audioInput_.data();
                    count += static_cast<int>(d);
                }
            } else {
                const int comp = static_cast<int>(std::clamp(std::trunc(delta), -2.0, 2.0));
                swr_set_compensation(s.resampler, comp, rate);
            }
        }
        if (count == 0)
            continue;  // no input: a null input would drain the resampler
        const int room = swr_get_out_samples(s.resampler, count);
        if (room < 0)
            continue;
        uint8_t *planes[8] = {};
        int ls = 0;
        const int size = av_samples_get_buffer_size(&ls, channels, std::max(room, 1), c->sample_fmt, 1);
        if (size < 0)
            continue;
        if (audioOut_.size() < static_cast<size_t>(size))
            audioOut_.resize(static_cast<size_t>(size));
        av_samples_fill_arrays(planes, &ls, audioOut_.data(), channels, std::max(room, 1), c->sample_fmt, 1);
        const uint8_t *inp[1] = {reinterpret_cast<const uint8_t *>(in)};
        const int got = swr_convert(s.resampler, planes, room, inp, count);
        timings_.encode += since(t0);
        if (got < 0)
            continue;
        if (got > 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void **>(planes), got) < got)
            return WriteFailed(o, AVERROR(ENOMEM));
        const bool fixed = c->frame_size > 1 && !(c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        if (fixed) {
            while (av_audio_fifo_size(s.fifo) >= c->frame_size)
                if (!PutAudioFrame(o, s, c->frame_size, false))
                    return false;
        } else if (av_audio_fifo_size(s.fifo) > 0) {
            if (!PutAudioFrame(o, s, av_audio_fifo_size(s.fifo), false))
                return false;
        }
    }
    return true;
}

bool ConversionEngine::FlushEncoders(ConvertOptions *o)
{
    for (OutputStreamState &s : streams_) {
        if (!s.encodingNeeded || s.isVideo)
            continue;
        const int left = av_audio_fifo_size(s.fifo);
        if (left > 0 && !PutAudioFrame(o, s, left, true))
            return false;
    }
    for (OutputStreamState &s : streams_)
        if (s.encodingNeeded && !SendFrame(o, s, nullptr))
            return false;
    return true;
}

void ConversionEngine::RunConversion()
{
    ConvertOptions *o = options;
    failed_ = false;
    timings_ = ConversionTimings{};
    const int rateIndex = source ? source->target_rate_index : 2;
    const double duration = source ? source->duration : 0.0;

    // 1. The checked clips, merged into disjoint ranges.
    merged_.clear();
    if (clips) {
        _Array<_CLIP_INFO> merged(16);
        const ClipTimeline timeline{title, duration, sourceLoaded.load()};
        MergeCheckedClips(*clips, &merged, timeline);
        for (int32_t i = 0; i < merged.count; ++i)
            merged_.push_back(merged[i]);
    }
    // 2. Preview planes.
    const size_t planeSize = static_cast<size_t>(std::max(previewWidth, 0)) * std::max(previewHeight, 0);
    previewBuffer_.assign(planeSize * 3, 0);
    previewPlanes_ = PreviewPlanes{previewBuffer_.data(), previewBuffer_.data() + planeSize,
                                   previewBuffer_.data() + 2 * planeSize};
    previewGeometryFor_[0] = previewGeometryFor_[1] = previewGeometryFor_[2] = -1;

    // 3, 4. Options, output, streams, encoders, header.
    ApplyConvertOptions(o);
    OpenConvertOutput(o);
    if (o->errorCode || !PrepareStreams(o)) {
        RunCleanup(o);
        ReportRunEnd(o);
        return;
    }
    // 5, 6.
    double seconds = 0;
    for (const _CLIP_INFO &c : merged_)
        seconds += clip_run_seconds(c, duration);
    const int totalFrames = conv_seconds_to_frames(seconds, rateIndex);
    if (reporter)
        reporter->progress_range(totalFrames);
    int framesDone = 0;
    const int titleFrames = conv_seconds_to_frames(duration, rateIndex);
    clock_ = 0;
    audioStartPending_ = 1;
    currentPosition_ = merged_.empty() ? 0 : merged_[0].startPosition;
    runFlag_ = 1;
    FrameSource &source_ = src();
    std::vector<int16_t> scaled;

    // 7. The clip loop.
    for (size_t ci = 0; ci < merged_.size() && runFlag_; ++ci) {
        const _CLIP_INFO &clip = merged_[ci];
        int clipIndex = 0;
        currentPosition_ = clip.startPosition;
        const Clock::time_point s0 = Clock::now();
        for (int tries = 0; tries < 1000; ++tries) {
            SetSourceLoaded(source_.seek(currentPosition_));
            source_.set_bulk_read(1);
            if (sourceLoaded)
                break;
        }
        timings_.decode += since(s0);
        for (OutputStreamState &s : streams_)
            if (s.fifo)
                av_audio_fifo_reset(s.fifo);
        const int clipFrames = conv_seconds_to_frames(clip_run_seconds(clip, duration), rateIndex);
        const int clipStartFrames = conv_seconds_to_frames(static_cast<double>(clip.startSecond), rateIndex);

        while (sourceLoaded && runFlag_ && clipIndex < clipFrames) {
            DecodedFrame pic;
            int w = 0, h = 0, count = 0;
            const int16_t *pcm = nullptr;
            const Clock::time_point d0 = Clock::now();
            const int loaded = source_.next_frame(&pic, &w, &h, &pcm, &count);
            timings_.decode += since(d0);
            SetSourceLoaded(loaded);
            if (!loaded)
                break;
            const bool audioOnly = source_.stream_mode() == 3;
            if (!audioOnly &&
                av_image_check_size(static_cast<unsigned>(w), static_cast<unsigned>(h), 0, nullptr) < 0) {
                runFlag_ = 0;
                failed_ = true;
                break;
            }
            const Clock::time_point p0 = Clock::now();
            // Deinterlacing into a buffer of our own; a picture it refuses goes out as decoded.
            if (o->deinterlace && !audioOnly && pic.y) {
                const int cw = chroma_width(w, chromaFormat_), ch = chroma_height(h, chromaFormat_);
                deinterlaceBuffer_.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
                uint8_t *dst[3] = {deinterlaceBuffer_.data(), deinterlaceBuffer_.data() + size_t(w) * h,
                                   deinterlaceBuffer_.data() + size_t(w) * h + size_t(cw) * ch};
                const int dls[3] = {w, cw, cw};
                const uint8_t *srcp[3] = {pic.y, pic.u, pic.v};
                if (conv_deinterlace(dst, dls, srcp, dls, chromaFormat_, w, h) == 0) {
                    pic.y = dst[0];
                    pic.u = dst[1];
                    pic.v = dst[2];
                }
            }
            // Volume in 64 bits: the spin edit has no upper bound.
            if (count > 0 && o->volume != 256) {
                scaled.resize(static_cast<size_t>(count));
                for (int i = 0; i < count; ++i) {
                    const int64_t v = (static_cast<int64_t>(pcm[i]) * o->volume + 128) >> 8;
                    scaled[static_cast<size_t>(i)] =
                        static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
                }
                pcm = scaled.data();
            }
            timings_.encode += since(p0);
            if (!audioOnly && pic.y && !EncodeVideoFrame(o, pic, w, h))
                break;
            if (!EncodeAudioSamples(o, pcm, count / 2))
                break;
            clock_ += conv_frame_clock_step(rateIndex);
            // Only the pictures that are posted are scaled for the preview.
            if (previewInterval && !audioOnly && pic.y && clipIndex % previewInterval == 0) {
                if (planeSize && scaler) {
                    if (previewGeometryFor_[0] != w || previewGeometryFor_[1] != h ||
                        previewGeometryFor_[2] != chromaFormat_) {
                        previewGeometry_ =
                            ComputePreviewGeometry(w, h, chromaFormat_, previewWidth, previewHeight);
                        previewGeometryFor_[0] = w;
                        previewGeometryFor_[1] = h;
                        previewGeometryFor_[2] = chromaFormat_;
                    }
                    scaler(previewPlanes_, pic, previewGeometry_);
                }
                char text[64];
                std::snprintf(text, sizeof text, "Converting frame %d / %d", framesDone, totalFrames);
                if (reporter)
                    reporter->show_frame(planeSize ? &previewPlanes_ : nullptr, previewWidth, previewHeight,
                                         text);
            }
            ++framesDone;
            ++clipIndex;
            // A title shorter than one output frame has position 0, not a division by zero.
            const int position =
                titleFrames > 0 ? static_cast<int>(int64_t(clipIndex + clipStartFrames) * 500 / titleFrames)
                                : 0;
            if (reporter)
                reporter->progress(framesDone, position);
            if (stopRequested)
                break;
        }
        if (stopRequested)
            break;
    }

    // 8-10. Flush, trailer, encoders closed, file closed and checked, then "Convert complete".
    if (runFlag_ && !failed_ && FlushEncoders(o)) {
        AVFormatContext *oc = o->outputFiles[0];
        int r = av_write_trailer(oc);
        if (r < 0) {
            WriteFailed(o, r);
        } else {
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
            if (!failed_ && reporter)
                reporter->run_state(1, nullptr);
        }
    }
    // 11.
    RunCleanup(o);
    ReportRunEnd(o);
}
