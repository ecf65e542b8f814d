// The SSE2 and AVX forms of the inverse transform, the SSE2 dithered runs and 16-bit conversion
// against their scalar forms on random input: each does the same operations in the same order,
// so they must agree to the bit, delay lines included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "dvdsource/ac3/ac3.h"
#include "dvdsource/ac3/ac3_internal.h"
#include "dvdsource/ac3/imdct_tables.h"
#include "ac3_test_util.h"
#include "support/cpu_levels.h"

namespace {

bool same_bits(const double *a, const double *b, int n) { return std::memcmp(a, b, sizeof(double) * n) == 0; }

struct KernelReset {
    ~KernelReset() { ac3_routines_fill(cpu_features()); }
};

// The decoder's routine table filled for a processor level, where the processor has it.
class Ac3Level : public testing::TestWithParam<CpuLevel>
{
protected:
    void SetUp() override { SKIP_UNLESS_CPU_HAS(GetParam().features); }
    const Ac3Routines table = ac3_routines_for(GetParam().features);
};

class Ac3TransformLevel : public Ac3Level
{
};
INSTANTIATE_TEST_SUITE_P(Levels, Ac3TransformLevel,
                         testing::Values(CpuLevel{"sse2", CPU_SSE2}, CpuLevel{"avx", CPU_SSE2 | CPU_AVX}),
                         cpu_level_name);

class Ac3DitherLevel : public Ac3Level
{
};
INSTANTIATE_TEST_SUITE_P(Levels, Ac3DitherLevel,
                         testing::Values(CpuLevel{"sse2", CPU_SSE2}, CpuLevel{"avx2", CPU_SSE2 | CPU_AVX2}),
                         cpu_level_name);

}  // namespace

// Each wide form of the transform (SSE2 two lanes, AVX four) against the scalar one.
TEST_P(Ac3TransformLevel, InverseTransformMatchesScalarForm)
{
    const bool level_avx = GetParam().features & CPU_AVX;
    if (level_avx) {
        EXPECT_STREQ(ac3::imdct_kernels_name(), "avx") << "a machine with AVX starts with the AVX transform";
    }
    ac3_reset();
    const ac3::ImdctKernels &scalar = ac3::imdct_scalar_kernels();
    {
        const ac3::ImdctKernels *wide = table.imdct;
        ASSERT_EQ(wide, level_avx ? &ac3::imdct_avx_kernels() : &ac3::imdct_sse2_kernels())
            << "the table holds the level's form";
        std::mt19937 rng(18);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::uniform_int_distribution<int> scale(-20, 4);
        // long and short blocks in every order, so that each form's delay line feeds the other kind
        const int pattern[] = {0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0};
        double delay_a[256] = {}, delay_b[256] = {};
        for (int blk = 0; blk < static_cast<int>(std::size(pattern)); ++blk) {
            double a[256], b[256];
            for (int k = 0; k < 256; ++k)
                a[k] = std::ldexp(u(rng), scale(rng));
            // some blocks end early, as a channel's bandwidth makes them
            if (blk % 3 == 2)
                for (int k = 100 + blk; k < 256; ++k)
                    a[k] = 0.0;
            std::memcpy(b, a, sizeof a);
            if (pattern[blk]) {
                scalar.short_block(a, delay_a);
                wide->short_block(b, delay_b);
            } else {
                scalar.long_block(a, delay_a);
                wide->long_block(b, delay_b);
            }
            EXPECT_TRUE(same_bits(a, b, 256)) << "block " << blk << " output";
            EXPECT_TRUE(same_bits(delay_a, delay_b, 256)) << "block " << blk << " delay line";
            EXPECT_NE(a[0], 0.0);  // the comparison saw real samples
        }
    }
}

// The allocation's pointers: every exponent and masking level a stream can give, ranges that
// start and end anywhere (a coupling range starts at bin 37 + 12 k), levels changing from bin
// to bin; bins outside the range keep what they held.
TEST(Ac3Simd, AllocationPointersMatchScalarForm)
{
    SKIP_UNLESS_CPU_HAS(CPU_SSE2);
    const ac3::PointersFn sse2 = ac3_routines_for(CPU_SSE2).bap_pointers;
    ASSERT_EQ(sse2, ac3::bap_pointers_sse2) << "the table holds the SSE2 form";
    const ac3::PointersFn scalar = ac3::bap_pointers_scalar;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> exponent(0, 24), level(-2048, 8928), bin(0, 256);
    const std::pair<int, int> fixed[] = {{0, 256}, {0, 7}, {37, 253}, {49, 229}, {0, 16}, {5, 21}, {3, 3}};
    int differing_pointers = 0;
    for (int round = 0; round < 400; ++round) {
        uint8_t exp[256];
        int16_t levels[256];
        for (int i = 0; i < 256; ++i) {
            exp[i] = static_cast<uint8_t>(exponent(rng));
            levels[i] = static_cast<int16_t>(round % 2 ? level(rng) : (level(rng) & 0x1fe0) - 2048);
        }
        int start, end;
        if (round < static_cast<int>(std::size(fixed))) {
            std::tie(start, end) = fixed[round];
        } else {
            start = bin(rng);
            end = bin(rng);
            if (start > end)
                std::swap(start, end);
        }
        uint8_t a[256], b[256];
        std::memset(a, 0xA5, sizeof a);
        std::memset(b, 0xA5, sizeof b);
        scalar(exp, levels, start, end, a);
        sse2(exp, levels, start, end, b);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "bins " << start << " to " << end;
        for (int i = start; i + 1 < end; ++i)
            differing_pointers += a[i] != a[i + 1];
    }
    EXPECT_GT(differing_pointers, 1000);  // the pointers compared were varied, not all 0 or 15
}

TEST(Ac3Simd, SixteenBitConversionMatchesScalarForm)
{
    SKIP_UNLESS_CPU_HAS(CPU_SSE2);
    const ac3::PcmFn sse2 = ac3_routines_for(CPU_SSE2).pcm;
    ASSERT_EQ(sse2, ac3::pcm_sse2) << "the table holds the SSE2 form";
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.3, 1.3);
    alignas(16) double l[256], r[256];
    for (int i = 0; i < 256; ++i) {
        l[i] = u(rng);
        r[i] = u(rng);
    }
    // ties both ways at the gain of 1 below, both ends of the range, and what no sample should be
    const double special[] = {0.5,
                              1.5,
                              2.5,
                              -0.5,
                              -2.5,
                              32766.5,
                              32767.0,
                              32767.49,
                              32767.5,
                              32768.0,
                              1e300,
                              -32768,
                              -32768.5,
                              -32769.0,
                              -1e300,
                              -0.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (size_t i = 0; i < std::size(special); ++i) {
        l[i] = special[i];
        r[255 - i] = special[i];
    }
    for (const double gain : {1.0, 3.0 * 32767.0, 0.01 * 32767.0}) {
        int16_t a[512], b[512];
        std::memset(a, 0x55, sizeof a);
        std::memset(b, 0xAA, sizeof b);
        ac3::pcm_scalar(l, r, gain, a);
        sse2(l, r, gain, b);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(a[i], b[i]) << "gain " << gain << " sample " << i;
    }
    // the scalar form itself: ties to even, clipped ends, NaN to 0
    int16_t a[512];
    ac3::pcm_scalar(l, r, 1.0, a);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[2], 2);
    EXPECT_EQ(a[4], 2);
    EXPECT_EQ(a[2 * 8], 32767);
    EXPECT_EQ(a[2 * 12], -32768);
    EXPECT_EQ(a[2 * 16], 0);
}

TEST_P(Ac3DitherLevel, DitherRunsMatchScalarForm)
{
    const bool level_avx2 = GetParam().features & CPU_AVX2;
    ac3_reset();  // builds the exponent scales
    {
        const ac3::DitherRunFn wide = table.dither_run;
        ASSERT_EQ(wide, level_avx2 ? ac3::dither_run_avx2 : ac3::dither_run_sse2)
            << "the table holds the level's form";
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> exp(0, 24);
        std::uniform_int_distribution<uint32_t> any;
        // every length up to a whole block (the wide steps and the one-by-one rest), from
        // states anywhere in the generator's cycle
        for (int n = 0; n <= 256; ++n) {
            uint8_t e[256];
            for (uint8_t &v : e)
                v = static_cast<uint8_t>(exp(rng));
            const uint32_t state = n % 7 == 0 ? 0u : any(rng);
            double a[256], b[256];
            std::fill(std::begin(a), std::end(a), -1.0);
            std::fill(std::begin(b), std::end(b), -1.0);
            const uint32_t end_a = ac3::dither_run_scalar(state, e, n, a);
            const uint32_t end_b = wide(state, e, n, b);
            ASSERT_EQ(end_a, end_b) << "state after " << n << " bins";
            ASSERT_TRUE(same_bits(a, b, 256)) << n << " bins";
        }
    }
}

TEST(Ac3Simd, ScalarDitherRunIsTheGenerator)
{
    ac3_reset();  // builds the exponent scales
    // the scalar form is the generator: n steps of multiply and add, each value in range
    uint8_t e[8] = {};
    double a[8];
    uint32_t s = 12345u;
    const uint32_t end = ac3::dither_run_scalar(s, e, 8, a);
    for (int i = 0; i < 8; ++i) {
        s = s * 22695477u + 1u;
        EXPECT_EQ(a[i], ac3::dither_level(s) * std::ldexp(1.0, -15)) << i;
        EXPECT_LE(std::abs(a[i]), 0.7072);
    }
    EXPECT_EQ(end, s);
}

// The whole decoder with each form forced: the same streams give the same PCM.
TEST(Ac3Simd, DecoderGivesTheSamePcmWithEitherForm)
{
    KernelReset restore;
    for (const char *name : {"7_1_192_ca_ra.ac3", "noise_7_1_448.ac3", "2_0_96_c1_r1.ac3"}) {
        const std::vector<uint8_t> data = testfx::read_file(ac3test::fixture(name));
        ASSERT_FALSE(data.empty()) << "missing test material: " << name;
        for (int surround : {0, 1}) {
            ac3_routines_fill(0);
            ASSERT_STREQ(ac3::imdct_kernels_name(), "scalar");
            const std::vector<int16_t> scalar = ac3test::decode(data, 2016, 3.0, surround);
            ac3_routines_fill(cpu_features());
            const std::vector<int16_t> active = ac3test::decode(data, 2016, 3.0, surround);
            ASSERT_EQ(scalar.size(), active.size()) << name;
            ASSERT_GT(scalar.size(), 0u) << name;
            EXPECT_TRUE(scalar == active) << name << " surround " << surround;
        }
    }
}
