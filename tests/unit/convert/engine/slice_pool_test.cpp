// The video encoder stage's slice pool: every job of a call runs once, on a lane of its own while it
// runs, for job counts below, at and above the lane count and over many calls in a row (some after
// a rest), with lanes that spin between calls and with lanes that sleep at once; the jobs of one
// call do run at once; the pool ends whether its helpers spin or sleep. Put in place of an
// encoder's slice threads it hands each job its slice of the argument array and keeps its return
// value, puts the library's pool back when released, leaves encoders without slice threads alone,
// and the encoder makes the same bytes as on the library's own pool, on as many lanes as slices and
// on fewer.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "convert/engine/slice_pool.h"

namespace {

// What one call's jobs saw: how often each ran, on which lane, and whether a lane ran two at once.
struct Tally {
    explicit Tally(int jobs, int lanes) : runs(jobs), lane(jobs, -1), busy(lanes) {}
    std::vector<std::atomic<int>> runs;
    std::vector<int> lane;
    std::vector<std::atomic<int>> busy;
    std::atomic<int> overlaps{0};
};

void count_job(void *context, int job, int lane)
{
    Tally &t = *static_cast<Tally *>(context);
    if (lane < 0 || lane >= static_cast<int>(t.busy.size())) {
        t.overlaps.fetch_add(1);
        return;
    }
    if (t.busy[lane].fetch_add(1) != 0)
        t.overlaps.fetch_add(1);
    t.runs[job].fetch_add(1);
    t.lane[job] = lane;
    t.busy[lane].fetch_sub(1);
}

TEST(EngineSlicePool, EveryJobRunsOnceOnALaneOfItsOwn)
{
    struct Case {
        int lanes, jobs, calls;
    };
    // Calls in a row, as an encoder makes several per picture: a lane late for one call must neither
    // miss nor take a job of the next. The last has more jobs than one call's ticket counts.
    const Case cases[] = {{1, 0, 300}, {1, 1, 300}, {1, 5, 300},  {2, 1, 300},   {2, 2, 300},
                          {2, 3, 300}, {4, 0, 300}, {4, 1, 300},  {4, 3, 300},   {4, 4, 300},
                          {4, 5, 300}, {4, 9, 300}, {4, 64, 300}, {3, 100, 300}, {4, 70000, 3}};
    // Some calls follow a rest, as a picture's first call does: the lanes then sleep at once.
    for (const bool spin : {true, false})
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << k.lanes << " lanes, " << k.jobs << " jobs, spin " << spin);
            SlicePool pool(k.lanes, spin);
            ASSERT_EQ(pool.lanes(), k.lanes);
            for (int call = 0; call < k.calls; ++call) {
                Tally t(k.jobs, k.lanes);
                if (call % 3 == 1)
                    pool.Rest();
                pool.Run(k.jobs, count_job, &t);
                ASSERT_EQ(t.overlaps.load(), 0) << "call " << call;
                for (int j = 0; j < k.jobs; ++j) {
                    ASSERT_EQ(t.runs[j].load(), 1) << "call " << call << " job " << j;
                    ASSERT_GE(t.lane[j], 0);
                    ASSERT_LT(t.lane[j], k.lanes);
                }
            }
        }
}

TEST(EngineSlicePool, TheJobsOfOneCallRunAtOnce)
{
    // Each job waits until all have started: a pool that ran them one after another would leave the
    // first waiting for ever, so each gives up after a generous while and says whether it saw them all.
    // The owner rests after runs of 1 to 4 calls, so that calls come after the one the pool took for
    // the last before a rest, with its lanes asleep: they must be woken for it.
    constexpr int kLanes = 4;
    constexpr bool kRestBefore[20] = {1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0};
    for (const bool spin : {true, false}) {
        SlicePool pool(kLanes, spin);
        for (int round = 0; round < 20; ++round) {
            if (kRestBefore[round])
                pool.Rest();
            struct Meeting {
                std::atomic<int> started{0};
                std::atomic<int> metAll{0};
            } m;
            pool.Run(
                kLanes,
                [](void *p, int, int) {
                    Meeting &m = *static_cast<Meeting *>(p);
                    m.started.fetch_add(1);
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (m.started.load() < kLanes && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                    if (m.started.load() == kLanes)
                        m.metAll.fetch_add(1);
                },
                &m);
            ASSERT_EQ(m.metAll.load(), kLanes) << "round " << round << " spin " << spin;
        }
    }
}

// Each lane starts on its own band of neighbouring jobs, the same call after call, so that it finds
// its part of the picture in its own cache. The first job of each lane waits until every lane has
// started one, so that none can take another's band first.
TEST(EngineSlicePool, EachLaneStartsOnItsOwnBandOfJobs)
{
    constexpr int kLanes = 4;
    for (const bool spin : {true, false})
        for (const int jobs : {kLanes, 2 * kLanes, 3 * kLanes + 2}) {
            SlicePool pool(kLanes, spin);
            for (int round = 0; round < 10; ++round) {
                struct Firsts {
                    int jobs;
                    std::atomic<int> started{0};
                    std::atomic<int> first[kLanes];
                } f{jobs, {}, {}};
                for (std::atomic<int> &j : f.first)
                    j.store(-1);
                pool.Run(
                    jobs,
                    [](void *p, int job, int lane) {
                        Firsts &f = *static_cast<Firsts *>(p);
                        int none = -1;
                        if (!f.first[lane].compare_exchange_strong(none, job))
                            return;
                        f.started.fetch_add(1);
                        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (f.started.load() < kLanes && std::chrono::steady_clock::now() < until)
                            std::this_thread::yield();
                    },
                    &f);
                for (int lane = 0; lane < kLanes; ++lane)
                    ASSERT_EQ(f.first[lane].load(), jobs * lane / kLanes)
                        << "lane " << lane << ", " << jobs << " jobs, round " << round << ", spin " << spin;
            }
        }
}

TEST(EngineSlicePool, EndsWhileItsHelpersSpinOrSleep)
{
    for (int lanes : {1, 2, 4, 8}) {
        {
            SlicePool fresh(lanes, true);
        }
        {
            SlicePool spinning(lanes, true);
            Tally t(lanes, lanes);
            spinning.Run(lanes, count_job, &t);
        }
        for (const bool spin : {true, false}) {
            SlicePool sleeping(lanes, spin);
            Tally t(lanes, lanes);
            sleeping.Run(lanes, count_job, &t);
            // Well past the helpers' spin, if any: they wait on their condition when the pool ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Tally again(3 * lanes, lanes);
            sleeping.Run(3 * lanes, count_job, &again);
            for (int j = 0; j < 3 * lanes; ++j)
                ASSERT_EQ(again.runs[j].load(), 1) << lanes << " lanes, job " << j << ", spin " << spin;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

struct ContextFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextFree>;

// An MPEG-1 encoder of a small picture as the conversions open theirs: slice threads, `threads` of them.
ContextPtr open_mpeg1(int threads)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!codec)
        return nullptr;
    ContextPtr c(avcodec_alloc_context3(codec));
    c->width = 176;
    c->height = 128;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->bit_rate = 800000;
    c->gop_size = 6;
    c->max_b_frames = 2;
    c->thread_count = threads;
    c->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return nullptr;
    return c;
}

TEST(EngineSlicePool, TakesAnEncodersSliceThreadsAndGivesThemBack)
{
    ContextPtr c = open_mpeg1(4);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->active_thread_type & FF_THREAD_SLICE);
    const auto own_execute = c->execute;
    const auto own_execute2 = c->execute2;
    int marker = 0;
    c->opaque = &marker;

    EncoderSlicePool slices;
    ASSERT_TRUE(slices.Take(c.get(), LaneShare{4, true}));
    EXPECT_NE(c->execute, own_execute);
    EXPECT_NE(c->execute2, own_execute2);

    // execute: job i gets the i-th element of the argument array, its result lands in ret[i].
    struct Arg {
        int value;
        int seen;
        char pad[20];  // an element wider than its fields, as the encoders' pointer arrays are not
    };
    for (int count : {1, 3, 4, 7}) {
        SCOPED_TRACE(count);
        std::vector<Arg> args(count);
        for (int i = 0; i < count; ++i)
            args[i] = Arg{100 + i, 0, {}};
        std::vector<int> ret(count, -1);
        const int r = c->execute(
            c.get(),
            [](AVCodecContext *, void *p) {
                Arg &a = *static_cast<Arg *>(p);
                ++a.seen;
                return a.value * 2;
            },
            args.data(), ret.data(), count, sizeof(Arg));
        EXPECT_EQ(r, 0);
        ASSERT_EQ(ret.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(args[i].seen, 1) << i;
            EXPECT_EQ(ret[i], 2 * (100 + i)) << i;
        }
        // No results asked for: the jobs run all the same.
        EXPECT_EQ(c->execute(
                      c.get(),
                      [](AVCodecContext *, void *p) {
                          ++static_cast<Arg *>(p)->seen;
                          return 0;
                      },
                      args.data(), nullptr, count, sizeof(Arg)),
                  0);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(args[i].seen, 2) << i;
    }

    // execute2: the argument unchanged, every job number once, thread numbers within the context's.
    struct Seen {
        std::atomic<int> runs[9];
        std::atomic<int> badThread{0};
        int threads;
    } seen{{}, {}, c->thread_count};
    std::vector<int> ret(9, -1);
    EXPECT_EQ(c->execute2(
                  c.get(),
                  [](AVCodecContext *, void *p, int job, int thread) {
                      Seen &s = *static_cast<Seen *>(p);
                      s.runs[job].fetch_add(1);
                      if (thread < 0 || thread >= s.threads)
                          s.badThread.fetch_add(1);
                      return job + 1000;
                  },
                  &seen, ret.data(), 9),
              0);
    EXPECT_EQ(seen.badThread.load(), 0);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(seen.runs[i].load(), 1) << i;
        EXPECT_EQ(ret[i], i + 1000) << i;
    }

    slices.Release();
    EXPECT_EQ(c->execute, own_execute);
    EXPECT_EQ(c->execute2, own_execute2);
    EXPECT_EQ(c->opaque, &marker);
    slices.Release();  // twice is once
    EXPECT_EQ(c->execute, own_execute);
}

TEST(EngineSlicePool, LeavesContextsWithoutSliceThreadsAlone)
{
    ContextPtr one = open_mpeg1(1);
    ASSERT_TRUE(one);
    const auto own_execute = one->execute;
    EncoderSlicePool slices;
    EXPECT_FALSE(slices.Take(one.get(), LaneShare{4, true}));
    EXPECT_EQ(one->execute, own_execute);
    EXPECT_FALSE(slices.Take(nullptr, LaneShare{4, true}));

    ContextPtr unopened(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO)));
    ASSERT_TRUE(unopened);
    EXPECT_FALSE(slices.Take(unopened.get(), LaneShare{4, true}));
}

// Every packet of `pictures` moving pictures through `c`, drained; each packet's bytes after its size.
std::vector<uint8_t> encode_moving_pictures(AVCodecContext *c, int pictures)
{
    std::vector<uint8_t> out;
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
    EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    const auto take = [&] {
        while (avcodec_receive_packet(c, pkt) >= 0) {
            const uint32_t n = static_cast<uint32_t>(pkt->size);
            out.insert(out.end(), reinterpret_cast<const uint8_t *>(&n),
                       reinterpret_cast<const uint8_t *>(&n) + 4);
            out.insert(out.end(), pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < pictures; ++i) {
        EXPECT_GE(av_frame_make_writable(f), 0);
        // A pattern that moves and changes, so that motion estimation and the rate control have
        // work in every slice.
        for (int p = 0; p < 3; ++p) {
            const int w = p ? c->width / 2 : c->width, h = p ? c->height / 2 : c->height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(
                        ((x + 3 * i) ^ (y + 2 * i)) * (p + 1) + ((x * y + i * 7) % 13) * 5);
        }
        f->pts = i;
        EXPECT_GE(avcodec_send_frame(c, f), 0);
        take();
    }
    EXPECT_GE(avcodec_send_frame(c, nullptr), 0);
    take();
    av_packet_free(&pkt);
    av_frame_free(&f);
    return out;
}

TEST(EngineSlicePool, AnEncoderMakesTheSameBytesOnThePool)
{
    constexpr int kPictures = 24;
    ContextPtr own = open_mpeg1(4);
    ASSERT_TRUE(own);
    const std::vector<uint8_t> expected = encode_moving_pictures(own.get(), kPictures);
    ASSERT_GT(expected.size(), static_cast<size_t>(kPictures) * 4);
    // The four slices on four lanes, as many as slices, and on two and one, as a smaller
    // machine's budget gives; several times each: which lane takes which slice differs from run to
    // run.
    for (const LaneShare share :
         {LaneShare{4, true}, LaneShare{4, false}, LaneShare{2, false}, LaneShare{1, false}})
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(testing::Message()
                         << share.lanes << " lanes, spin " << share.spin << ", run " << run);
            ContextPtr c = open_mpeg1(4);
            ASSERT_TRUE(c);
            EncoderSlicePool slices;
            ASSERT_TRUE(slices.Take(c.get(), share));
            const std::vector<uint8_t> got = encode_moving_pictures(c.get(), kPictures);
            slices.Release();
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
        }
}

}  // namespace
