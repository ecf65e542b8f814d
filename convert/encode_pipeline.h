#pragma once
// The queues between the stages of a conversion: the worker (decoding, picture operations, volume,
// reports) feeds the video encoder and the audio encoder (convert/engine/video_encoder.h,
// audio_encoder.h), each on a thread of its own, and they feed the muxer (convert/engine/muxer.h) on
// a third; convert/engine/encoder_chain.h links them. Where preparing a picture is more than a copy,
// the worker hands its pictures to the preparation stage (convert/engine/prep_stage.h), which feeds
// the video encoder. Every request to an encoder carries its number in the order of the one-thread
// run, and the muxer writes the packets of a request only after those of every request before it,
// so that the file is the same whatever the timing.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

struct OutputStreamState;

struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
// The packets of one request, time stamps already in the stream's time base.
using PacketList = std::vector<PacketPtr>;

// A queue of at most `capacity` items. Aborting drops what it holds (freeing frames in flight) and
// makes every wait return at once.
//
// Waking a waiting thread costs the other side a system call, and when the two run at unlike
// speeds the waiting side would wake for every item. So a deep queue wakes in batches: a producer
// waiting for room once the queue has drained to `producer_wake` items, a consumer that found the
// queue empty once `consumer_wake` items are there, or the queue is closed or aborted. A producer
// is woken before the queue runs dry; a consumer batch is safe only where producers never wait on
// that consumer for anything but room, as in the pipeline below.
template <typename T>
class BoundedQueue
{
public:
    explicit BoundedQueue(size_t capacity, size_t producer_wake = SIZE_MAX, size_t consumer_wake = 1)
        : capacity_(capacity), producerWake_(producer_wake < capacity ? producer_wake : capacity - 1),
          consumerWake_(consumer_wake < 1          ? 1
                        : consumer_wake > capacity ? capacity
                                                   : consumer_wake)
    {}

    // Waits for room; false, with the item dropped, once aborted.
    bool push(T item)
    {
        std::unique_lock<std::mutex> guard(lock_);
        WaitForRoom(guard);
        if (aborted_)
            return false;
        items_.push_back(std::move(item));
        if (items_.size() >= consumerWake_)
            filled_.notify_one();
        return true;
    }
    // Waits until a push would not wait; false once aborted.
    bool await_room()
    {
        std::unique_lock<std::mutex> guard(lock_);
        WaitForRoom(guard);
        return !aborted_;
    }
    // Waits for an item; false once closed and empty, or aborted.
    bool pop(T &item)
    {
        std::unique_lock<std::mutex> guard(lock_);
        // Only a consumer that found the queue empty waits for a batch; one already awake takes
        // what is there.
        if (items_.empty())
            filled_.wait(guard, [&] { return aborted_ || closed_ || items_.size() >= consumerWake_; });
        if (aborted_ || items_.empty())
            return false;
        item = std::move(items_.front());
        items_.pop_front();
        // Every waiting producer: one woken alone may add less than a consumer's batch and stop,
        // leaving another waiting for room that no further pop would announce.
        if (items_.size() <= producerWake_)
            roomy_.notify_all();
        return true;
    }
    // No more items: the consumer ends after the last one.
    void close()
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        filled_.notify_all();
    }
    void abort()
    {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> guard(lock_);
            aborted_ = true;
            dropped.swap(items_);
            filled_.notify_all();
            roomy_.notify_all();
        }
    }

private:
    // Until there is room for an item or the queue is aborted; `guard` holds lock_.
    void WaitForRoom(std::unique_lock<std::mutex> &guard)
    {
        roomy_.wait(guard, [&] { return aborted_ || items_.size() < capacity_; });
    }

    std::mutex lock_;
    std::condition_variable filled_, roomy_;
    std::deque<T> items_;
    size_t capacity_, producerWake_, consumerWake_;
    bool closed_ = false, aborted_ = false;
};

// One piece of work for an encoder stage, in the order the one-thread run does it.
struct EncodeRequest {
    enum Kind : int {
        PICTURE,      // `picture` sent `repeats` times, time stamps from `firstPts`
        SOUND,        // `pcm` (interleaved stereo) at the run's clock `clock`
        SOUND_RESET,  // a clip starts: the sample FIFOs emptied
        SOUND_LAST,   // what is left in the FIFOs, as the last frame
        FLUSH,        // the encoder drained
    };
    Kind kind = PICTURE;
    int64_t number = 0;
    OutputStreamState *stream = nullptr;  // SOUND_LAST and FLUSH: the stream meant
    FramePtr picture;
    int repeats = 0;
    int64_t firstPts = 0;
    std::vector<int16_t> pcm;
    int64_t clock = 0;
};

struct HandoverPicture;

// A decoded picture for the preparation stage, in a hand-over buffer of the stage's that goes back to
// it once prepared, taken at the run's clock `clock`; its number is that of the request it becomes
// (an empty one when the picture is dropped or refused). Without a picture, `passOn` goes on to the
// video encoder behind the pictures before it: the flush must follow every picture.
struct PrepareRequest {
    HandoverPicture *picture = nullptr;
    int64_t number = 0;
    int64_t clock = 0;
    EncodeRequest passOn;
};

// What an encoder made of a request; `error` (an AVERROR) ends the run once the muxer reaches it.
struct EncodedRequest {
    int64_t number = 0;
    PacketList packets;
    int error = 0;
};

// An encoder stage's thread: each request encoded in turn (`encode(request, done)`) and passed on
// under its number. After a failure the requests are only numbered through, emptied, so that the
// muxer still reaches every number. A request is freed before its result waits for room.
template <typename EncodeFn>
void run_encoder_stage(BoundedQueue<EncodeRequest> &in, BoundedQueue<EncodedRequest> &out, EncodeFn encode)
{
    EncodeRequest q;
    bool broken = false;
    while (in.pop(q)) {
        EncodedRequest done;
        done.number = q.number;
        if (!broken)
            encode(q, done);
        broken = broken || done.error;
        q = EncodeRequest{};
        if (!out.push(std::move(done)))
            break;
    }
}

// The video queue's depth before an encoder that does not split its pictures.
constexpr size_t kOneThreadVideoDepth = 3;

struct EncodePipeline {
    // One picture for the video encoder: whoever feeds it (the worker, with the decoder's slices on
    // lanes, or the preparation stage) has the next one ready before the encoder is done, and a
    // second bought about 5 % of an MPEG-1 run's time for half a megabyte more memory. An encoder on
    // one thread gets three: it sets the run's pace, and the worker feeding it decodes in turn,
    // unevenly beside the sound, so a lead of pictures keeps it busy (about 9 % of an AVI run's
    // time for a megabyte).
    // Thirty-two requests of sound (about a second): the worker decodes sound far faster than LAME
    // or mp2 encode it, and is woken for sixteen requests of room at a time, not for each; a
    // sound-only run wakes it once for every half second of sound.
    explicit EncodePipeline(size_t video_depth = 1) : video(video_depth) {}
    BoundedQueue<EncodeRequest> video;
    // The preparation stage's: its hand-over buffers bound the pictures in it.
    BoundedQueue<PrepareRequest> prepare{2};
    BoundedQueue<EncodeRequest> audio{32, 16};
    // Finished requests wait for those before them here; bounded by the queues above. The
    // muxer, seldom busy, is woken for twelve at a time.
    BoundedQueue<EncodedRequest> encoded{16, SIZE_MAX, 12};
    std::thread videoThread, audioThread, muxThread;
    int64_t nextNumber = 0;  // worker side: the number of the next request
    std::atomic<bool> failed{false};

    // Ends every stage as soon as it looks; what is queued is freed.
    void Abort()
    {
        failed = true;
        prepare.abort();
        video.abort();
        audio.abort();
        encoded.abort();
    }
};
