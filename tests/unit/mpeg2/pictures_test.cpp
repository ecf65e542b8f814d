// Whole decoded pictures against the reference decoder with the same integer IDCT.

#include <gtest/gtest.h>

#include <cmath>

#include "dvdsource/mpeg2/decoder.h"
#include "video_util.h"

namespace {

using namespace videotest;

struct Comparison {
    int frames = 0;          // pictures compared
    int differing = 0;       // pictures with any sample different
    double min_psnr = 1e9;   // over the compared pictures (99 for identical)
    double mean_psnr = 0;
};

double psnr(const uint8_t *a, const uint8_t *b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = double(a[i]) - b[i];
        se += d * d;
    }
    if (se == 0)
        return 99.0;
    return 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Our pictures leave in display order without the last reference picture, so ours are the
// reference's first frames.
Comparison compare(const std::string &name, const std::string &ffmpeg_flags)
{
    Comparison c;
    const std::string path = video_path(name);
    std::vector<uint8_t> data = read_file(path);
    EXPECT_FALSE(data.empty()) << path;
    Capture cap;
    int decoded = decode(data, cap);
    EXPECT_GT(decoded, 1);
    EXPECT_EQ(int(cap.frames.size()), decoded - 1);
    std::vector<uint8_t> ref = ffmpeg_decode(path, ffmpeg_flags);
    const size_t fsize = size_t(cap.width) * cap.height + 2 * size_t((cap.width + 1) / 2) * ((cap.height + 1) / 2);
    EXPECT_GT(fsize, 0u);
    if (fsize == 0)
        return c;
    EXPECT_GE(ref.size() / fsize, cap.frames.size());
    double sum = 0;
    for (size_t k = 0; k < cap.frames.size() && (k + 1) * fsize <= ref.size(); ++k) {
        EXPECT_EQ(cap.frames[k].number, int(k));
        const uint8_t *r = ref.data() + k * fsize;
        double p = psnr(cap.frames[k].yuv.data(), r, fsize);
        c.differing += p < 99.0;
        c.min_psnr = std::min(c.min_psnr, p);
        sum += p;
        ++c.frames;
    }
    c.mean_psnr = c.frames ? sum / c.frames : 0;
    return c;
}

const char *const exact_flags = "-flags2 fast -idct xvid";

TEST(VideoPictures, IntraPicturesBitExact)
{
    for (const char *name : {"mpeg2_intra.m2v", "mpeg1_intra.m1v"}) {
        Comparison c = compare(name, exact_flags);
        EXPECT_GT(c.frames, 0) << name;
        EXPECT_EQ(c.differing, 0) << name << " min PSNR " << c.min_psnr;
    }
}

}  // namespace
