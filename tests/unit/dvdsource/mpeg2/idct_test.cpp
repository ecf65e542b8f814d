// The integer inverse DCT: known values, its SSE2 and AVX2 twins, and IEEE 1180 accuracy.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/idct_tables.h"
#include "support/cpu_levels.h"
#include "ieee1180.h"

namespace {

struct Range {
    int lo, hi, sign;
};
const Range ranges[] = {{256, 255, 1}, {5, 5, 1}, {300, 300, 1}, {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};

TEST(Idct, DcOnlyAndZeroBlocks)
{
    for (auto *fn : {idct_scalar, idct_sse2}) {
        alignas(16) int16_t b[64] = {};
        b[0] = 64;
        fn(b);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(b[i], 8) << i;
        std::memset(b, 0, sizeof b);
        fn(b);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(b[i], 0) << i;
    }
}

// Random blocks of every kind, including values that saturate the 16-bit lanes and wrap the
// 32-bit sums: the two routines must agree on all of them.
TEST(Idct, ScalarAndSse2Identical)
{
    std::mt19937 rng(1180);
    for (int n = 0; n < 200000; ++n) {
        alignas(16) int16_t a[64], b[64];
        const int kind = n % 4;
        for (int i = 0; i < 64; ++i) {
            int v;
            switch (kind) {
            case 0:
                v = int(rng() % 4096) - 2048;
                break;
            case 1:
                v = int(rng() % 65536) - 32768;
                break;
            case 2:
                v = (rng() % 8 == 0) ? int(rng() % 600) - 300 : 0;
                break;
            default:
                v = (rng() % 2) ? 32767 : -32768;
                break;
            }
            a[i] = b[i] = int16_t(v);
        }
        idct_scalar(a);
        idct_sse2(b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "block " << n;
    }
}

TEST(Idct, BlockWritingScalarAndSse2Identical)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        alignas(16) int16_t blk[64];
        uint8_t p1[8 * 24], p2[8 * 24];
        for (auto &v : blk)
            v = int16_t(n % 2 ? int(rng() % 65536) - 32768 : int(rng() % 700) - 350);
        for (size_t i = 0; i < sizeof p1; ++i)
            p1[i] = p2[i] = uint8_t(rng());
        if (n % 3) {
            mpeg2_add_block8_scalar(blk, p1 + 4, 24);
            mpeg2_add_block8_sse2(blk, p2 + 4, 24);
        } else {
            mpeg2_put_block8_scalar(blk, p1 + 4, 24);
            mpeg2_put_block8_sse2(blk, p2 + 4, 24);
        }
        ASSERT_EQ(0, std::memcmp(p1, p2, sizeof p1)) << n;
    }
}

// The transform and the writing in one pass: the same pixels as the two steps one after the
// other, both twins, and the block left all zero for the next macroblock.
TEST(Idct, FusedTransformAndWritingEqualsTheTwoStepsAndClearsTheBlock)
{
    std::mt19937 rng(1990);
    for (int n = 0; n < 20000; ++n) {
        alignas(16) int16_t coefficients[64];
        for (auto &v : coefficients)
            v = int16_t(n % 2 ? int(rng() % 65536) - 32768 : (rng() % 6 == 0) ? int(rng() % 700) - 350 : 0);
        uint8_t expect[8 * 24], scalar[8 * 24], sse2[8 * 24];
        for (size_t i = 0; i < sizeof expect; ++i)
            expect[i] = scalar[i] = sse2[i] = uint8_t(rng());
        const bool add = n % 3 != 0;
        alignas(16) int16_t two_steps[64], a[64], b[64];
        std::memcpy(two_steps, coefficients, sizeof two_steps);
        std::memcpy(a, coefficients, sizeof a);
        std::memcpy(b, coefficients, sizeof b);
        idct_scalar(two_steps);
        (add ? mpeg2_add_block8_scalar : mpeg2_put_block8_scalar)(two_steps, expect + 4, 24);
        (add ? mpeg2_idct_add_scalar : mpeg2_idct_put_scalar)(a, scalar + 4, 24);
        (add ? mpeg2_idct_add_sse2 : mpeg2_idct_put_sse2)(b, sse2 + 4, 24);
        ASSERT_EQ(0, std::memcmp(expect, scalar, sizeof expect)) << n;
        ASSERT_EQ(0, std::memcmp(expect, sse2, sizeof expect)) << n;
        const int16_t zero[64] = {};
        ASSERT_EQ(0, std::memcmp(a, zero, sizeof zero)) << n;
        ASSERT_EQ(0, std::memcmp(b, zero, sizeof zero)) << n;
    }
}

TEST(Idct, BlockWritingSaturates)
{
    alignas(16) int16_t blk[64] = {};
    blk[0] = 200;
    blk[1] = -300;
    blk[2] = 10;
    uint8_t px[64];
    for (auto put : {mpeg2_put_block8_scalar, mpeg2_put_block8_sse2}) {
        put(blk, px, 8);
        EXPECT_EQ(px[0], 255);
        EXPECT_EQ(px[1], 0);
        EXPECT_EQ(px[3], 128);
    }
    for (auto add : {mpeg2_add_block8_scalar, mpeg2_add_block8_sse2}) {
        std::memset(px, 250, sizeof px);
        add(blk, px, 8);
        EXPECT_EQ(px[2], 255);
        EXPECT_EQ(px[1], 0);
        EXPECT_EQ(px[3], 250);
    }
}

// IEEE 1180-1990: 10000 blocks per range against the double-precision inverse transform.
TEST(Idct, Ieee1180Accuracy)
{
    for (const Range &r : ranges) {
        ieee1180::Random rng;
        long long err_sum[64] = {}, sq_sum[64] = {};
        int peak = 0;
        const int blocks = 10000;
        for (int n = 0; n < blocks; ++n) {
            alignas(16) int16_t coef[64];
            ieee1180::block(rng, r.lo, r.hi, r.sign, coef);
            double dc[64], ref[64];
            for (int i = 0; i < 64; ++i)
                dc[i] = coef[i];
            ieee1180::idct(dc, ref);
            mpeg2_routines.idct(coef);
            for (int i = 0; i < 64; ++i) {
                int ours = coef[i] < -256 ? -256 : coef[i] > 255 ? 255 : coef[i];
                int e = ours - ieee1180::clamp(ref[i], -256, 255);
                peak = std::max(peak, std::abs(e));
                err_sum[i] += e;
                sq_sum[i] += e * e;
            }
        }
        double total_mse = 0, total_me = 0, worst_mse = 0, worst_me = 0;
        for (int i = 0; i < 64; ++i) {
            worst_mse = std::max(worst_mse, double(sq_sum[i]) / blocks);
            worst_me = std::max(worst_me, std::abs(double(err_sum[i])) / blocks);
            total_mse += double(sq_sum[i]) / blocks / 64;
            total_me += double(err_sum[i]) / blocks / 64;
        }
        SCOPED_TRACE(testing::Message() << "range (" << r.lo << "," << r.hi << ") sign " << r.sign);
        EXPECT_LE(peak, 1);
        EXPECT_LE(worst_mse, 0.06);
        EXPECT_LE(total_mse, 0.02);
        EXPECT_LE(worst_me, 0.015);
        EXPECT_LE(std::abs(total_me), 0.0015);
        RecordProperty("peak", peak);
    }
    alignas(16) int16_t zero[64] = {};
    mpeg2_routines.idct(zero);
    for (int v : zero)
        EXPECT_EQ(v, 0);
}

}  // namespace

namespace {

// The transform-and-write of a block whose rows from `rows` on are zero (0: only its first
// coefficient may be other than zero), in the scalar build and in the table filled for a
// processor level, against the full scalar routine: same pixels, and the block left all zero.
void expect_row_limited_matches(const Mpeg2Routines &level, const int16_t (&coef)[64], int rows,
                                const uint8_t (&pixels)[64], bool add)
{
    alignas(32) int16_t full[64], scalar[64], wide[64];
    std::memcpy(full, coef, sizeof full);
    std::memcpy(scalar, coef, sizeof scalar);
    std::memcpy(wide, coef, sizeof wide);
    uint8_t expect[64], got_scalar[64], got_wide[64];
    std::memcpy(expect, pixels, 64);
    std::memcpy(got_scalar, pixels, 64);
    std::memcpy(got_wide, pixels, 64);
    (add ? mpeg2_idct_add_scalar : mpeg2_idct_put_scalar)(full, expect, 8);
    (add ? mpeg2_idct_add_rows_scalar : mpeg2_idct_put_rows_scalar)(scalar, rows, got_scalar, 8);
    (add ? level.idct_add_rows : level.idct_put_rows)(wide, rows, got_wide, 8);
    ASSERT_EQ(0, std::memcmp(expect, got_scalar, 64)) << "scalar, rows " << rows << " dc " << coef[0];
    ASSERT_EQ(0, std::memcmp(expect, got_wide, 64)) << "table, rows " << rows << " dc " << coef[0];
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(scalar[i] == 0 && wide[i] == 0) << "rows " << rows << " left " << i;
}

// The SSE2 build and the one with the AVX2 row stage, each where the processor has it.
class IdctLevel : public testing::TestWithParam<CpuLevel>
{
protected:
    void SetUp() override { SKIP_UNLESS_CPU_HAS(GetParam().features); }
    const Mpeg2Routines table = mpeg2_routines_for(GetParam().features);
};

INSTANTIATE_TEST_SUITE_P(Levels, IdctLevel,
                         testing::Values(CpuLevel{"sse2", CPU_SSE2}, CpuLevel{"avx2", CPU_SSE2 | CPU_AVX2}),
                         cpu_level_name);

// The table of each level holds the build of that level, not its scalar twin.
TEST_P(IdctLevel, TableHoldsTheLevelsBuild)
{
    const bool avx2 = GetParam().features & CPU_AVX2;
    EXPECT_EQ(table.idct_put_rows, avx2 ? mpeg2_idct_put_rows_avx2 : mpeg2_idct_put_rows_sse2);
    EXPECT_EQ(table.idct_add_rows, avx2 ? mpeg2_idct_add_rows_avx2 : mpeg2_idct_add_rows_sse2);
    EXPECT_EQ(table.idct, idct_sse2);
}

// Every first coefficient alone, written and added over random pixels.
TEST_P(IdctLevel, FirstCoefficientAloneGivesTheFullTransformsPixels)
{
    std::mt19937 rng(34);
    for (int dc = -32768; dc <= 32767; ++dc) {
        int16_t coef[64] = {};
        coef[0] = int16_t(dc);
        uint8_t pixels[64];
        for (auto &p : pixels)
            p = uint8_t(rng());
        expect_row_limited_matches(table, coef, 0, pixels, dc & 1);
        expect_row_limited_matches(table, coef, 1, pixels, !(dc & 1));
    }
}

// Random blocks whose coefficients stop at a row, small and saturating values.
TEST_P(IdctLevel, RowLimitedTransformsGiveTheFullTransformsPixels)
{
    std::mt19937 rng(35);
    for (int n = 0; n < 100000; ++n) {
        const int rows = 1 + n % 8;
        int16_t coef[64] = {};
        for (int i = 0; i < 8 * rows; ++i) {
            const int kind = (n / 8) % 3;
            if (kind == 0)
                coef[i] = (rng() % 4 == 0) ? int16_t(int(rng() % 600) - 300) : 0;
            else if (kind == 1)
                coef[i] = int16_t(int(rng() % 4096) - 2048);
            else
                coef[i] = int16_t(rng());
        }
        uint8_t pixels[64];
        for (auto &p : pixels)
            p = uint8_t(rng());
        expect_row_limited_matches(table, coef, rows, pixels, n & 16);
    }
}

}  // namespace
