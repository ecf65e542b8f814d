// The video encoder's request for a decoded picture, as the one-thread run, the staged run's worker
// and the preparation stage all make it: sent once, repeated or dropped against the output's clock,
// each sending stamped with the number of the output frame it becomes and the stream's quantiser,
// the stream's counters advanced only for what is sent, and a frame of its own that outlives the
// source's planes where the encoder runs on another thread.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "convert/convopt.h"
#include "convert/engine/output_stream.h"
#include "convert/engine/picture_prep.h"
#include "convert/engine/picture_request.h"
#include "convert/picture_ops.h"

namespace {

constexpr int kW = 64, kH = 48;

// A PAL stream (1/25) of the source's size, its pictures passed as decoded.
struct Stream {
    OutputStreamState state;
    PicturePreparer prep{2};
    std::vector<uint8_t> planes = std::vector<uint8_t>(kW * kH * 3 / 2);
    DecodedFrame pic;

    Stream()
    {
        AVCodecContext *c = avcodec_alloc_context3(nullptr);
        c->width = kW;
        c->height = kH;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 25};
        state.ctx = c;
        state.isVideo = true;
        state.quality = 118 * 2.5;
        ConvertOptions o;
        EXPECT_EQ(prep.Open(o, c, PICTURE_PASS, kW, kH, 1), nullptr);
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i] = static_cast<uint8_t>(i * 7 + 3);
        pic.y = planes.data();
        pic.u = pic.y + kW * kH;
        pic.v = pic.u + kW * kH / 4;
    }
    ~Stream()
    {
        prep.Close();
        avcodec_free_context(&state.ctx);
    }
};

TEST(EnginePictureRequest, SentAsOftenAsTheClockAsks)
{
    struct Case {
        const char *name;
        int64_t clock;  // microseconds
        int64_t next;   // the stream's next output frame before the picture
        int made;
        int repeats;
    };
    const Case cases[] = {
        {"on time", 80000, 2, 1, 1},
        {"within the slack", 120000, 2, 1, 1},
        {"behind: repeated", 200000, 2, 1, 3},
        {"ahead: dropped", 0, 5, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        for (const bool own : {false, true}) {
            SCOPED_TRACE(own ? "own frame" : "lent planes");
            Stream s;
            s.state.syncCounter = k.next;
            s.state.frameCount = 7;
            std::vector<int64_t> tappedPts;
            std::vector<int> tappedQuality;
            const PictureTap tap = [&](const AVFrame *f) {
                tappedPts.push_back(f->pts);
                tappedQuality.push_back(f->quality);
            };
            EncodeRequest q;
            q.number = 41;
            ASSERT_EQ(make_picture_request(s.state, s.prep, s.pic, kW, kH, k.clock, own, tap, q), k.made);
            ASSERT_EQ(tappedPts.size(), static_cast<size_t>(k.repeats));
            EXPECT_EQ(s.state.syncCounter, k.next + k.repeats);
            EXPECT_EQ(s.state.frameCount, 7 + k.repeats);
            if (!k.made) {
                EXPECT_EQ(q.picture, nullptr);
                EXPECT_EQ(q.number, 41);
                continue;
            }
            EXPECT_EQ(q.kind, EncodeRequest::PICTURE);
            EXPECT_EQ(q.repeats, k.repeats);
            EXPECT_EQ(q.firstPts, k.next);
            ASSERT_NE(q.picture, nullptr);
            // What the tap saw is what the encoder is sent: each sending stamped in turn.
            for (int i = 0; i < k.repeats; ++i) {
                EXPECT_EQ(tappedPts[static_cast<size_t>(i)], k.next + i);
                EXPECT_EQ(tappedQuality[static_cast<size_t>(i)], 295);
                stamp_picture_sending(s.state, q, i);
                EXPECT_EQ(q.picture->pts, k.next + i);
                EXPECT_EQ(q.picture->quality, 295);
            }
        }
    }
}

TEST(EnginePictureRequest, OwnFrameOutlivesTheSourcePlanes)
{
    Stream s;
    const std::vector<uint8_t> before = s.planes;
    EncodeRequest lent, own;
    ASSERT_EQ(make_picture_request(s.state, s.prep, s.pic, kW, kH, 0, false, {}, lent), 1);
    ASSERT_EQ(make_picture_request(s.state, s.prep, s.pic, kW, kH, 40000, true, {}, own), 1);
    ASSERT_EQ(lent.picture->width, kW);
    ASSERT_EQ(own.picture->width, kW);
    ASSERT_EQ(own.picture->height, kH);
    EXPECT_EQ(lent.picture->buf[0], nullptr);
    ASSERT_NE(own.picture->buf[0], nullptr);
    // The session hands out its next picture in the same planes.
    for (uint8_t &b : s.planes)
        b = static_cast<uint8_t>(~b);
    int keptDiffer = 0, lentSame = 0;
    for (int p = 0; p < 3; ++p) {
        const int rows = p ? kH / 2 : kH, cols = p ? kW / 2 : kW;
        const size_t base = p == 0 ? 0 : p == 1 ? kW * kH : kW * kH + kW * kH / 4;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const size_t at = base + static_cast<size_t>(y) * cols + x;
                keptDiffer += own.picture->data[p][y * own.picture->linesize[p] + x] != before[at];
                lentSame += lent.picture->data[p][y * lent.picture->linesize[p] + x] == s.planes[at];
            }
    }
    EXPECT_EQ(keptDiffer, 0);
    EXPECT_EQ(lentSame, kW * kH * 3 / 2);
}

// The encoders of the profiles keep the frames they are sent by reference, without a copy of their
// own, once they know their own pictures' layout (from the second picture on): the pooled frames'
// rows lie as theirs do, at the output sizes of the profiles.
TEST(EnginePictureRequest, TheEncoderKeepsTheOwnFrameWithoutCopyingIt)
{
    struct Case {
        const char *encoder;
        int width, height;
    };
    const Case cases[] = {{"msmpeg4", 720, 480},    {"mpeg4", 720, 576},      {"mpeg1video", 352, 240},
                          {"mpeg1video", 720, 480}, {"mpeg2video", 480, 576}, {"mpeg2video", 720, 480}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.encoder) + " " + std::to_string(k.width) + "x" + std::to_string(k.height));
        const AVCodec *codec = avcodec_find_encoder_by_name(k.encoder);
        ASSERT_NE(codec, nullptr);
        AVCodecContext *c = avcodec_alloc_context3(codec);
        c->width = k.width;
        c->height = k.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 25};
        c->bit_rate = 1150000;
        c->thread_count = 1;
        ASSERT_EQ(avcodec_open2(c, codec, nullptr), 0);
        OutputStreamState state;
        state.ctx = c;
        state.isVideo = true;
        PicturePreparer prep{1};
        ConvertOptions o;
        ASSERT_EQ(prep.Open(o, c, PICTURE_PASS, k.width, k.height, 1), nullptr);
        std::vector<uint8_t> planes(static_cast<size_t>(k.width) * k.height * 3 / 2, 128);
        DecodedFrame pic;
        pic.y = planes.data();
        pic.u = pic.y + k.width * k.height;
        pic.v = pic.u + k.width * k.height / 4;
        AVPacket *packet = av_packet_alloc();
        for (int n = 0; n < 3; ++n) {
            EncodeRequest q;
            ASSERT_EQ(make_picture_request(state, prep, pic, k.width, k.height, n * 40000, true, {}, q), 1);
            q.picture->pts = n;
            ASSERT_EQ(avcodec_send_frame(c, q.picture.get()), 0);
            if (n > 0)
                EXPECT_GT(av_buffer_get_ref_count(q.picture->buf[0]), 1) << "picture " << n;
            while (avcodec_receive_packet(c, packet) == 0)
                av_packet_unref(packet);
        }
        av_packet_free(&packet);
        prep.Close();
        avcodec_free_context(&c);
    }
}

}  // namespace
