// The threaded scaler writes the bytes of the library's one-thread scaler, whatever the thread count,
// for the profiles' sizes and for crops that start the source at odd offsets.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "convert/threaded_scaler.h"

namespace {

struct Case {
    int srcW, srcH, dstW, dstH;
    int cropTop, cropLeft;  // where the scaled part of a 720x576 picture starts
};

// A picture with detail everywhere: gradients, a moving checker and a noise-like pattern.
std::vector<uint8_t> picture(int w, int h, int salt)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    uint32_t x = 2463534242u + static_cast<uint32_t>(salt);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int checker = ((i / 7 + y / 5) & 1) ? 60 : 0;
            p[static_cast<size_t>(y) * w + i] = static_cast<uint8_t>((i + 2 * y + checker + (x & 31)) & 255);
        }
    return p;
}

std::vector<uint8_t> scale(const Case &c, int threads, bool oneThreadLibrary)
{
    const int W = 720, H = 576;
    const std::vector<uint8_t> planes[3] = {picture(W, H, 1), picture(W / 2, H / 2, 2),
                                            picture(W / 2, H / 2, 3)};
    const uint8_t *src[4] = {planes[0].data() + c.cropTop * W + c.cropLeft,
                             planes[1].data() + (c.cropTop / 2) * (W / 2) + c.cropLeft / 2,
                             planes[2].data() + (c.cropTop / 2) * (W / 2) + c.cropLeft / 2, nullptr};
    const int srcLs[4] = {W, W / 2, W / 2, 0};
    const int cw = (c.dstW + 1) / 2, ch = (c.dstH + 1) / 2;
    std::vector<uint8_t> out(static_cast<size_t>(c.dstW) * c.dstH + 2 * static_cast<size_t>(cw) * ch, 0);
    uint8_t *dst[4] = {out.data(), out.data() + c.dstW * c.dstH, out.data() + c.dstW * c.dstH + cw * ch,
                       nullptr};
    const int dstLs[4] = {c.dstW, cw, cw, 0};
    if (oneThreadLibrary) {
        SwsContext *s = sws_getContext(c.srcW, c.srcH, AV_PIX_FMT_YUV420P, c.dstW, c.dstH, AV_PIX_FMT_YUV420P,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
        EXPECT_NE(s, nullptr);
        if (s)
            sws_scale(s, src, srcLs, 0, c.srcH, dst, dstLs);
        sws_freeContext(s);
        return out;
    }
    SwsContext *s = threaded_scaler_create(c.srcW, c.srcH, AV_PIX_FMT_YUV420P, c.dstW, c.dstH,
                                           AV_PIX_FMT_YUV420P, SWS_BICUBIC, threads);
    EXPECT_NE(s, nullptr);
    if (s) {
        EXPECT_TRUE(threaded_scale(s, src, srcLs, dst, dstLs));
    }
    sws_freeContext(s);
    return out;
}

}  // namespace

TEST(ThreadedScaler, WritesTheBytesOfTheOneThreadScaler)
{
    const Case cases[] = {
        {720, 480, 352, 240, 0, 0},   // VideoCD from NTSC
        {720, 576, 352, 288, 0, 0},   // VideoCD from PAL
        {720, 480, 480, 480, 0, 0},   // Super VideoCD: wider than half, same height
        {704, 560, 640, 480, 8, 8},   // cropped by 8 rows and columns
        {698, 470, 320, 180, 6, 14},  // a crop of uneven size, a small target
    };
    for (const Case &c : cases)
        for (int threads : {1, 3, kScalerThreads, 8}) {
            const std::vector<uint8_t> want = scale(c, 0, true);
            const std::vector<uint8_t> got = scale(c, threads, false);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want) << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH << " on "
                                     << threads << " threads";
        }
}
