/*
 * Turns the run's 44.1 kHz interleaved stereo into encoded packets for every sound stream being
 * encoded. Each track gets the same input through SoundInto: the first sound is lined up with the
 * run's clock by cutting or padding with silence, later drift is evened out by the resampler's
 * compensation, and resampled samples wait in the track's FIFO until PutFrame makes encoder frames
 * of them. Last and then Flush end a stream, and Encode maps the staged run's requests onto these
 * calls.
 */
#include "convert/engine/audio_encoder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "convert/engine/output_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds elapsed since t; each timed call adds this to busy_.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// True when the encoder takes only frames of exactly frame_size samples: a size above 1 and no
// variable-frame-size capability.
bool fixed_frame_size(const AVCodecContext *c)
{
    return c->frame_size > 1 && !(c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
}

}  // namespace

void AudioEncoder::Open(std::vector<OutputStreamState> &streams)
{
    // Frees the tracks of any earlier run before taking the new ones.
    Close();
    for (OutputStreamState &s : streams) {
        if (s.isVideo || !s.encodingNeeded)
            continue;
        Track t;
        t.stream = &s;
        // Swapping with the new Track's nulls leaves the stream's resampler and FIFO null, so only
        // the track frees them (Close).
        std::swap(t.resampler, s.resampler);
        std::swap(t.fifo, s.fifo);
        tracks_.push_back(t);
    }
    startPending_ = true;
    busy_ = 0;
}

void AudioEncoder::Close()
{
    for (Track &t : tracks_) {
        av_audio_fifo_free(t.fifo);
        swr_free(&t.resampler);
    }
    tracks_.clear();
}

AudioEncoder::Track *AudioEncoder::find(const OutputStreamState *stream)
{
    for (Track &t : tracks_)
        if (t.stream == stream)
            return &t;
    return nullptr;
}

bool AudioEncoder::wroteSound() const
{
    return std::any_of(tracks_.begin(), tracks_.end(), [](const Track &t) { return t.samplesSent > 0; });
}

int AudioEncoder::PutFrame(Track &t, int samples, bool last, PacketList &into)
{
    AVCodecContext *c = t.stream->ctx;
    int size = samples;
    // A fixed-size codec without the small-last-frame capability still gets a full last frame: 300
    // samples left with a frame_size of 1024 give 1024, the last 724 silence.
    if (last && fixed_frame_size(c) && !(c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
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
    // Reads at most `samples`; a short read, or a failure counted as 0, leaves the rest of the
    // frame to silence.
    const int got = av_audio_fifo_read(t.fifo, reinterpret_cast<void **>(f->extended_data), samples);
    if (got < size)
        av_samples_set_silence(f->extended_data, std::max(got, 0), size - std::max(got, 0),
                               c->ch_layout.nb_channels, c->sample_fmt);
    // Time stamps count samples: each frame starts where the one before ended, padding included.
    f->pts = t.samplesSent;
    t.samplesSent += size;
    return encode_into_packets(*t.stream, f.get(), into);
}

int AudioEncoder::SoundInto(Track &t, int64_t clock, const int16_t *samples, int frames, PacketList &into)
{
    AVCodecContext *c = t.stream->ctx;
    const int rate = c->sample_rate;
    const int channels = c->ch_layout.nb_channels;
    const int16_t *in = samples;
    int count = frames;
    // How far the samples already given (sent plus waiting) lag the clock, in output samples:
    // clock 2,000,000 µs at 48000 Hz expects 96000, and with 95000 sent and 880 waiting delta is
    // 120.
    const double delta = static_cast<double>(clock) * 0.000001 * rate - static_cast<double>(t.samplesSent) -
                         static_cast<double>(av_audio_fifo_size(t.fifo));
    if (std::fabs(delta) > 50) {
        if (startPending_) {
            // Before the first sound the gap is made up at once, in input frames at 44.1 kHz: the
            // 120 above gives trunc(110.25) = 110.
            int64_t d = static_cast<int64_t>(std::trunc(delta * 44100 / rate));
            // Sound ahead of the clock: its first -d frames (two int16 each) are dropped, at most
            // the whole buffer.
            if (d < 0) {
                d = std::max<int64_t>(d, -count);
                in += -d * 2;
                count += static_cast<int>(d);
                startPending_ = false;
                if (count == 0)
                    return 0;
            } else {
                // At most 32768 sample frames of silence at once; the rest follows later.
                if (d + count <= 32768)
                    startPending_ = false;
                else
                    d = std::max<int64_t>(32768 - count, 0);
                // Silence of d frames, then the input, in input_; memcpy copies 4 bytes per stereo
                // frame. With d = 40000 and count 1000, d becomes 31768 and the start stays
                // pending, so the next call adds more.
                input_.assign(static_cast<size_t>(d + count) * 2, 0);
                if (count)
                    std::memcpy(input_.data() + d * 2, in, static_cast<size_t>(count) * 4);
                in = input_.data();
                count += static_cast<int>(d);
            }
        } else {
            // After the start, drift over 50 samples asks the resampler for at most 2 samples more
            // (delta positive) or fewer over `rate` samples.
            const int comp = static_cast<int>(std::clamp(std::trunc(delta), -2.0, 2.0));
            swr_set_compensation(t.resampler, comp, rate);
        }
    }
    if (count == 0)
        return 0;  // no input: a null input would drain the resampler
    // A resampler failure ends the run with its box, as an encoder's does: the sound is not dropped
    // unseen.
    const int room = swr_get_out_samples(t.resampler, count);
    if (room < 0)
        return room;
    uint8_t *planes[8] = {};
    int ls = 0;
    // At least one sample is sized, so the buffer is never empty; resampled_ only grows and is
    // reused across calls.
    const int size = av_samples_get_buffer_size(&ls, channels, std::max(room, 1), c->sample_fmt, 1);
    if (size < 0)
        return size;
    if (resampled_.size() < static_cast<size_t>(size))
        resampled_.resize(static_cast<size_t>(size));
    av_samples_fill_arrays(planes, &ls, resampled_.data(), channels, std::max(room, 1), c->sample_fmt, 1);
    const uint8_t *inp[1] = {reinterpret_cast<const uint8_t *>(in)};
    const int got = swr_convert(t.resampler, planes, room, inp, count);
    if (got < 0)
        return got;
    // A FIFO that cannot take every sample counts as out of memory.
    if (got > 0 && av_audio_fifo_write(t.fifo, reinterpret_cast<void **>(planes), got) < got)
        return AVERROR(ENOMEM);
    int r = 0;
    // Fixed-size codecs get whole frames only, the rest waiting for more sound; others get all
    // that waits as one frame.
    if (fixed_frame_size(c)) {
        while (r == 0 && av_audio_fifo_size(t.fifo) >= c->frame_size)
            r = PutFrame(t, c->frame_size, false, into);
    } else if (av_audio_fifo_size(t.fifo) > 0) {
        r = PutFrame(t, av_audio_fifo_size(t.fifo), false, into);
    }
    return r;
}

int AudioEncoder::Sound(int64_t clock, const int16_t *samples, int frames, PacketList &into)
{
    const Clock::time_point t0 = Clock::now();
    int r = 0;
    // Every track gets the same input through its own resampler and FIFO; the first failure skips
    // the rest.
    for (Track &t : tracks_)
        if ((r = SoundInto(t, clock, samples, frames, into)) < 0)
            break;
    busy_ += since(t0);
    return r;
}

void AudioEncoder::Reset()
{
    // Only waiting samples go: samplesSent and startPending_ stay, so the next clip is measured
    // against the same count.
    for (Track &t : tracks_)
        av_audio_fifo_reset(t.fifo);
}

int AudioEncoder::Last(const OutputStreamState *stream, PacketList &into)
{
    Track *t = find(stream);
    if (!t)
        return 0;
    const Clock::time_point t0 = Clock::now();
    const int left = av_audio_fifo_size(t->fifo);
    // The leftover goes out as one frame marked last, padded by PutFrame where needed; an empty
    // FIFO sends nothing.
    const int r = left > 0 ? PutFrame(*t, left, true, into) : 0;
    busy_ += since(t0);
    return r;
}

int AudioEncoder::Flush(const OutputStreamState *stream, PacketList &into)
{
    Track *t = find(stream);
    if (!t)
        return 0;
    const Clock::time_point t0 = Clock::now();
    const int r = encode_into_packets(*t->stream, nullptr, into);
    busy_ += since(t0);
    return r;
}

void AudioEncoder::Encode(EncodeRequest &q, EncodedRequest &done)
{
    // The number lets the muxer restore the order; SOUND_RESET and PICTURE leave done.error
    // untouched.
    done.number = q.number;
    switch (q.kind) {
    case EncodeRequest::SOUND:
        // pcm holds two int16 per frame, so half its size is the frame count.
        done.error = Sound(q.clock, q.pcm.data(), static_cast<int>(q.pcm.size() / 2), done.packets);
        break;
    case EncodeRequest::SOUND_RESET:
        Reset();
        break;
    case EncodeRequest::SOUND_LAST:
        done.error = Last(q.stream, done.packets);
        break;
    case EncodeRequest::FLUSH:
        done.error = Flush(q.stream, done.packets);
        break;
    case EncodeRequest::PICTURE:
        break;
    }
}

void AudioEncoder::Loop(BoundedQueue<EncodeRequest> &in, BoundedQueue<EncodedRequest> &out)
{
    run_encoder_stage(in, out, [this](EncodeRequest &q, EncodedRequest &done) { Encode(q, done); });
}
