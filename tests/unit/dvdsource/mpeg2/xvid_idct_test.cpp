// Our integer IDCT against FFmpeg's "xvid" IDCT, which implements the same transform: every output
// value must be equal, for the scalar and the SSE2 routine, on IEEE 1180 random blocks of all six
// ranges, on sparse blocks such as real streams carry, and on single coefficients.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

extern "C" {
#include <libavcodec/avdct.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "dvdsource/mpeg2/decoder.h"
#include "ieee1180.h"

namespace {

class XvidIdct : public testing::Test
{
protected:
    AVDCT *dct = nullptr;
    void SetUp() override
    {
        dct = avcodec_dct_alloc();
        ASSERT_NE(dct, nullptr);
        ASSERT_GE(av_opt_set(dct, "idct", "xvid", 0), 0);
        ASSERT_GE(avcodec_dct_init(dct), 0);
        ASSERT_NE(dct->idct, nullptr);
    }
    void TearDown() override { av_free(dct); }

    // FFmpeg's routine reads its input in its own coefficient order; the output is raster order.
    void reference(const int16_t in[64], int16_t out[64])
    {
        alignas(16) int16_t b[64];
        for (int i = 0; i < 64; ++i)
            b[dct->idct_permutation[i]] = in[i];
        dct->idct(b);
        std::memcpy(out, b, sizeof b);
    }

    // Returns the number of blocks on which either of our routines differs.
    int check(const int16_t in[64], int n)
    {
        alignas(16) int16_t ref[64], a[64], b[64];
        reference(in, ref);
        std::memcpy(a, in, sizeof a);
        std::memcpy(b, in, sizeof b);
        idct_scalar(a);
        idct_sse2(b);
        const bool same = !std::memcmp(ref, a, sizeof a) && !std::memcmp(ref, b, sizeof b);
        if (!same && failures_shown++ < 3) {
            for (int i = 0; i < 64; ++i)
                if (ref[i] != a[i] || ref[i] != b[i]) {
                    ADD_FAILURE() << "block " << n << " value " << i << ": ffmpeg " << ref[i] << " scalar "
                                  << a[i] << " sse2 " << b[i];
                    break;
                }
        }
        return same ? 0 : 1;
    }
    int failures_shown = 0;
};

TEST_F(XvidIdct, Ieee1180RandomBlocksAllRanges)
{
    const struct {
        int lo, hi, sign;
    } ranges[] = {{256, 255, 1}, {5, 5, 1}, {300, 300, 1}, {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};
    for (const auto &r : ranges) {
        ieee1180::Random rng;
        int bad = 0;
        for (int n = 0; n < 10000; ++n) {
            alignas(16) int16_t coef[64];
            ieee1180::block(rng, r.lo, r.hi, r.sign, coef);
            bad += check(coef, n);
        }
        EXPECT_EQ(bad, 0) << "range (" << r.lo << "," << r.hi << ") sign " << r.sign;
    }
}

TEST_F(XvidIdct, SparseBlocks)
{
    std::mt19937 rng(2024);
    int bad = 0;
    for (int n = 0; n < 100000; ++n) {
        alignas(16) int16_t coef[64] = {};
        const int count = 1 + int(rng() % 6);
        for (int k = 0; k < count; ++k) {
            // Low frequencies mostly, as quantised blocks have; values up to the 12-bit range.
            const int pos = (rng() % 4) ? int(rng() % 16) : int(rng() % 64);
            const int mag = (rng() % 8) ? int(rng() % 64) : int(rng() % 2048);
            coef[pos] = int16_t((rng() & 1) ? -mag : mag);
        }
        if (n % 5 == 0)
            coef[0] = int16_t(int(rng() % 4096) - 2048);  // an intra DC
        bad += check(coef, n);
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(XvidIdct, SingleCoefficients)
{
    int bad = 0;
    for (int pos = 0; pos < 64; ++pos)
        for (int v : {1, -1, 2, 7, -8, 100, -255, 1023, -1024, 2047, -2048}) {
            alignas(16) int16_t coef[64] = {};
            coef[pos] = int16_t(v);
            bad += check(coef, pos);
        }
    EXPECT_EQ(bad, 0);
}

}  // namespace
