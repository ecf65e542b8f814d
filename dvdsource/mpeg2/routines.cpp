// The MPEG-1/2 video decoder's table of routines, filled from the processor's features.

#include "common/cpu_features.h"
#include "dvdsource/mpeg2/bitreader.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/idct_tables.h"
#include "dvdsource/mpeg2/motion.h"

Mpeg2Routines mpeg2_routines_for(uint32_t features)
{
    // Starts from the scalar set, so every entry holds a routine whatever the features are; the
    // branches below only overwrite entries, and the BMI2 choice is made apart from the SSE2 one.
    Mpeg2Routines r{idct_scalar,
                    mpeg2_put_block8_scalar,
                    mpeg2_add_block8_scalar,
                    mpeg2_idct_put_scalar,
                    mpeg2_idct_add_scalar,
                    mpeg2_idct_put_rows_scalar,
                    mpeg2_idct_add_rows_scalar,
                    mpeg2_macroblock_blocks_plain,
                    &mc_scalar_kernels(),
                    mpeg2_find_prefix_end_bytes};
#if QUONDREL_X86_SIMD
    if (features & CPU_SSE2) {
        r.idct = idct_sse2;
        r.put_block8 = mpeg2_put_block8_sse2;
        r.add_block8 = mpeg2_add_block8_sse2;
        r.idct_put = mpeg2_idct_put_sse2;
        r.idct_add = mpeg2_idct_add_sse2;
        r.idct_put_rows = mpeg2_idct_put_rows_sse2;
        r.idct_add_rows = mpeg2_idct_add_rows_sse2;
        r.mc = &mc_sse2_kernels();
        r.find_prefix_end = mpeg2_find_prefix_end_sse2;
        // The AVX2 row stage stands on the SSE2 column stage.
        if (features & CPU_AVX2) {
            r.idct_put_rows = mpeg2_idct_put_rows_avx2;
            r.idct_add_rows = mpeg2_idct_add_rows_avx2;
        }
    }
    if (features & CPU_BMI2)
        r.macroblock_blocks = mpeg2_macroblock_blocks_bmi2;
#endif
    return r;
}

// Filled during static initialisation from cpu_features(), so callers see a complete table before
// they call mpeg2_routines_fill.
Mpeg2Routines mpeg2_routines = mpeg2_routines_for(cpu_features());

void mpeg2_routines_fill(uint32_t features)
{
    // The requested bits are intersected with cpu_features(), so a caller can only turn features
    // off: asking for CPU_SSE2 | CPU_AVX2 where cpu_features() lacks CPU_AVX2 keeps the SSE2 rows.
    mpeg2_routines = mpeg2_routines_for(features & cpu_features());
}
