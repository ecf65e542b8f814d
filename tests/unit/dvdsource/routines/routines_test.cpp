// The processor's features asked once, and every module's routine table refilled from a mask:
// none gives the scalar twins everywhere, the processor's gives back the tables of the start, and
// a mask cannot hand out routines the processor lacks.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "common/cpu_features.h"
#include "dvdsource/ac3/ac3_internal.h"
#include "dvdsource/ac3/imdct_tables.h"
#include "dvdsource/frameconv.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/idct_tables.h"
#include "dvdsource/mpeg2/motion.h"
#include "dvdsource/routines.h"
#include "dvdsource/stream/resample.h"

namespace {

bool same(const Mpeg2Routines &a, const Mpeg2Routines &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const Ac3Routines &a, const Ac3Routines &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const FrameConvRoutines &a, const FrameConvRoutines &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(CpuFeatures, SameAnswerOnEveryThreadAndConsistent)
{
    const uint32_t first = cpu_features();
    std::vector<uint32_t> seen(8);
    std::vector<std::thread> threads;
    for (uint32_t &s : seen)
        threads.emplace_back([&s] { s = cpu_features(); });
    for (std::thread &t : threads)
        t.join();
    for (uint32_t s : seen)
        EXPECT_EQ(s, first);
#if defined(__x86_64__)
    EXPECT_TRUE(first & CPU_SSE2) << "every x86-64 processor has SSE2";
#endif
    if (first & CPU_AVX2)
        EXPECT_TRUE(first & CPU_AVX);
    EXPECT_EQ(cpu_feature_names(0), "none");
    EXPECT_EQ(cpu_feature_names(CPU_SSE2 | CPU_AVX2), "sse2 avx2");
}

TEST(RoutineTables, NoFeatureGivesEveryScalarTwinAndTheProcessorsGivesTheStartBack)
{
    const Mpeg2Routines mpeg2_start = mpeg2_routines;
    const Ac3Routines ac3_start = ac3_routines;
    const FrameConvRoutines frameconv_start = frameconv_routines;
    const ResampleSums sums_start = resample_sums_in_use();
    EXPECT_TRUE(same(mpeg2_start, mpeg2_routines_for(cpu_features())));
    EXPECT_TRUE(same(ac3_start, ac3_routines_for(cpu_features())));
    EXPECT_TRUE(same(frameconv_start, frameconv_routines_for(cpu_features())));

    dvdsource_routines_fill(0);
    EXPECT_EQ(mpeg2_routines.idct, idct_scalar);
    EXPECT_EQ(mpeg2_routines.idct_put_rows, mpeg2_idct_put_rows_scalar);
    EXPECT_EQ(mpeg2_routines.idct_add_rows, mpeg2_idct_add_rows_scalar);
    EXPECT_EQ(mpeg2_routines.macroblock_blocks, mpeg2_macroblock_blocks_plain);
    EXPECT_STREQ(mc_kernels_name(), "scalar");
    EXPECT_STREQ(ac3::imdct_kernels_name(), "scalar");
    EXPECT_EQ(ac3_routines.bap_pointers, ac3::bap_pointers_scalar);
    EXPECT_EQ(ac3_routines.dither_run, ac3::dither_run_scalar);
    EXPECT_EQ(ac3_routines.pcm, ac3::pcm_scalar);
    EXPECT_EQ(frameconv_routines.interpolate_odd_lines, interpolate_odd_lines_scalar);
    EXPECT_EQ(frameconv_routines.copy_interpolating_odd_lines, copy_interpolating_odd_lines_scalar);
    EXPECT_TRUE(same(frameconv_routines, frameconv_routines_for(0)));
    EXPECT_EQ(resample_sums_in_use(), ResampleSums::scalar);

    // Every feature asked for: only those the processor has are taken.
    dvdsource_routines_fill(~0u);
    EXPECT_TRUE(same(mpeg2_routines, mpeg2_start));
    EXPECT_TRUE(same(ac3_routines, ac3_start));
    EXPECT_TRUE(same(frameconv_routines, frameconv_start));
    EXPECT_EQ(resample_sums_in_use(), sums_start);

    dvdsource_routines_fill(0);
    dvdsource_routines_fill(cpu_features());
    EXPECT_TRUE(same(mpeg2_routines, mpeg2_start));
    EXPECT_TRUE(same(ac3_routines, ac3_start));
    EXPECT_TRUE(same(frameconv_routines, frameconv_start));
    EXPECT_EQ(resample_sums_in_use(), sums_start);
}

}  // namespace
