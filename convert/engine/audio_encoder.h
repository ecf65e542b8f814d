#pragma once
// The audio encoder stage: for each sound stream of the output its resampler, its FIFO of samples
// waiting for a whole encoder frame and the count of samples given to the encoder, with the buffers
// the resampling uses, and the codec contexts; used by one thread at a time. The one-thread run calls
// it inline; the staged run gives it a thread of its own between a queue of requests and the muxer.

#include <cstdint>
#include <vector>

#include "convert/encode_pipeline.h"

struct AVAudioFifo;
struct OutputStreamState;
struct SwrContext;

class AudioEncoder
{
public:
    AudioEncoder() = default;
    ~AudioEncoder() { Close(); }
    AudioEncoder(const AudioEncoder &) = delete;
    AudioEncoder &operator=(const AudioEncoder &) = delete;

    // Takes over the resampler and FIFO of every sound stream that needs encoding; the sound's start
    // is awaited again and the busy seconds count from zero.
    void Open(std::vector<OutputStreamState> &streams);
    // Frees what it took over.
    void Close();
    // Some stream has sound to encode.
    bool active() const { return !tracks_.empty(); }

    // Interleaved 16-bit stereo at 44.1 kHz, `frames` sample frames played at the run's `clock`
    // (microseconds), into every stream: 0 or an AVERROR.
    int Sound(int64_t clock, const int16_t *samples, int frames, PacketList &into);
    // A clip starts: the samples waiting from the one before are dropped.
    void Reset();
    // What `stream` has left waiting, as its last frame.
    int Last(const OutputStreamState *stream, PacketList &into);
    // `stream`'s encoder drained.
    int Flush(const OutputStreamState *stream, PacketList &into);

    // A SOUND, SOUND_RESET, SOUND_LAST or FLUSH request; the packets and the first failure into `done`.
    void Encode(EncodeRequest &request, EncodedRequest &done);
    // The staged run's thread: every request of `in` until it is closed, each result pushed to `out`.
    void Loop(BoundedQueue<EncodeRequest> &in, BoundedQueue<EncodedRequest> &out);

    // Some sample reached an encoder this run.
    bool wroteSound() const;
    double busySeconds() const { return busy_; }

private:
    struct Track {
        OutputStreamState *stream = nullptr;
        SwrContext *resampler = nullptr;
        AVAudioFifo *fifo = nullptr;
        int64_t samplesSent = 0;  // the next frame's time stamp
    };
    int SoundInto(Track &t, int64_t clock, const int16_t *samples, int frames, PacketList &into);
    int PutFrame(Track &t, int samples, bool last, PacketList &into);
    Track *find(const OutputStreamState *stream);

    std::vector<Track> tracks_;
    // Until the first sound: the gap before it is filled with silence, or the sound before the
    // output's start cut, rather than made up by resampling.
    bool startPending_ = true;
    std::vector<int16_t> input_;
    std::vector<uint8_t> resampled_;
    double busy_ = 0;
};
