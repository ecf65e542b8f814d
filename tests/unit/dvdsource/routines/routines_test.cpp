// The processor's features asked once, and every module's routine table refilled from a mask:
// none gives the scalar twins everywhere, SSE2 alone every module's SSE2 routines, the processor's
// gives back the tables of the start, and a mask cannot hand out routines the processor lacks.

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
#include "support/cpu_levels.h"

namespace {

// Tables are compared byte for byte over the whole struct, so two tables count as the same only
// when every routine pointer in them matches.
bool same(const Mpeg2Routines &a, const Mpeg2Routines &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const Ac3Routines &a, const Ac3Routines &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const FrameConvRoutines &a, const FrameConvRoutines &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(CpuFeatures, SameAnswerOnEveryThreadAndConsistent)
{
    // The mask is first asked for on this thread, then on eight threads at once; each must get the
    // same value, so the answer does not depend on which thread asks first.
    const uint32_t first = cpu_features();
    // The slots are made before any thread starts, so the reference each thread writes through
    // stays valid until the joins.
    std::vector<uint32_t> seen(8);
    std::vector<std::thread> threads;
    for (uint32_t &s : seen)
        threads.emplace_back([&s] { s = cpu_features(); });
    for (std::thread &t : threads)
        t.join();
    for (uint32_t s : seen)
        EXPECT_EQ(s, first);
#if QUONDREL_X86_SIMD
    EXPECT_TRUE(first & CPU_SSE2) << "a build with x86 vector routines runs on a processor with SSE2";
#else
    EXPECT_EQ(first, 0u) << "a build without vector routines asks for none";
#endif
    // A consistent mask never has AVX2 without AVX.
    if (first & CPU_AVX2) {
        EXPECT_TRUE(first & CPU_AVX);
    }
    // Feature names are space-separated in the order shown, e.g. SSE2 | AVX2 gives "sse2 avx2"; an
    // empty mask gives "none".
    EXPECT_EQ(cpu_feature_names(0), "none");
    EXPECT_EQ(cpu_feature_names(CPU_SSE2 | CPU_AVX2), "sse2 avx2");
}

TEST(RoutineTables, NoFeatureGivesEveryScalarTwinAndTheProcessorsGivesTheStartBack)
{
    // The tables as filled at start, kept so later fills can be checked to bring them back; each
    // must already equal what its module builds for the processor's own mask.
    const Mpeg2Routines mpeg2_start = mpeg2_routines;
    const Ac3Routines ac3_start = ac3_routines;
    const FrameConvRoutines frameconv_start = frameconv_routines;
    const ResampleSums sums_start = resample_sums_in_use();
    EXPECT_TRUE(same(mpeg2_start, mpeg2_routines_for(cpu_features())));
    EXPECT_TRUE(same(ac3_start, ac3_routines_for(cpu_features())));
    EXPECT_TRUE(same(frameconv_start, frameconv_routines_for(cpu_features())));

    // With mask 0 every table must hold scalar routines; the mpeg2 macroblock routine has only a
    // plain form here.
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

    // Emptying the tables to scalar first makes the next fill rebuild every entry, rather than
    // pass because the start tables were never replaced.
    dvdsource_routines_fill(0);
    dvdsource_routines_fill(cpu_features());
    EXPECT_TRUE(same(mpeg2_routines, mpeg2_start));
    EXPECT_TRUE(same(ac3_routines, ac3_start));
    EXPECT_TRUE(same(frameconv_routines, frameconv_start));
    EXPECT_EQ(resample_sums_in_use(), sums_start);
}

// SSE2 alone asked for: every module takes its SSE2 routines, so each was built with vector code
// and chooses it for that feature.
TEST(RoutineTables, Sse2GivesEveryModuleItsSse2Routines)
{
    // A mask cannot hand out routines the processor lacks, so without SSE2 this fill would give
    // scalar routines and the checks would fail.
    SKIP_UNLESS_CPU_HAS(CPU_SSE2);
    dvdsource_routines_fill(CPU_SSE2);
    // The SSE2 tables and kernel names are copied before the processor's own tables are put back,
    // so the checks below cannot leave later tests running on SSE2-only tables.
    const Mpeg2Routines mpeg2_table = mpeg2_routines;
    const Ac3Routines ac3_table = ac3_routines;
    const FrameConvRoutines frameconv_table = frameconv_routines,
                            frameconv_scalar = frameconv_routines_for(0);
    const ResampleSums sums = resample_sums_in_use();
    const char *mc = mc_kernels_name(), *imdct = ac3::imdct_kernels_name();
    dvdsource_routines_fill(cpu_features());

    EXPECT_EQ(mpeg2_table.idct, idct_sse2);
    EXPECT_EQ(mpeg2_table.idct_put_rows, mpeg2_idct_put_rows_sse2);
    // Even with SSE2 the macroblock routine stays the plain one.
    EXPECT_EQ(mpeg2_table.macroblock_blocks, mpeg2_macroblock_blocks_plain);
    EXPECT_STREQ(mc, "sse2");
    EXPECT_STREQ(imdct, "sse2");
    EXPECT_EQ(ac3_table.bap_pointers, ac3::bap_pointers_sse2);
    EXPECT_EQ(ac3_table.dither_run, ac3::dither_run_sse2);
    EXPECT_EQ(ac3_table.pcm, ac3::pcm_sse2);
    // The frame conversion routines are only checked to differ from the scalar table's, so any
    // vector routine passes.
    EXPECT_NE(frameconv_table.convert_row, frameconv_scalar.convert_row);
    EXPECT_NE(frameconv_table.interpolate_odd_lines, frameconv_scalar.interpolate_odd_lines);
    EXPECT_NE(frameconv_table.copy_interpolating_odd_lines, frameconv_scalar.copy_interpolating_odd_lines);
    // The resampler reports which sums it uses, so the SSE2 choice is checked through that value.
    EXPECT_EQ(sums, ResampleSums::sse2);
}

}  // namespace
