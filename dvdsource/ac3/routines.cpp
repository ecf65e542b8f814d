// The AC-3 decoder's table of routines, filled from the processor's features.

#include "common/cpu_features.h"
#include "dvdsource/ac3/ac3.h"
#include "dvdsource/ac3/ac3_internal.h"
#include "dvdsource/ac3/imdct_tables.h"

Ac3Routines ac3_routines_for(uint32_t features)
{
    // Scalar routines fill every slot first, so each field is set even when no branch below runs.
    Ac3Routines r{&ac3::imdct_scalar_kernels(), ac3::bap_pointers_scalar, ac3::dither_run_scalar,
                  ac3::pcm_scalar};
#if QUONDREL_X86_SIMD
    if (features & CPU_SSE2) {
        r.imdct = &ac3::imdct_sse2_kernels();
        r.bap_pointers = ac3::bap_pointers_sse2;
        r.dither_run = ac3::dither_run_sse2;
        r.pcm = ac3::pcm_sse2;
    }
    // Checked after SSE2, so AVX overrides only imdct and AVX2 only dither_run.
    if (features & CPU_AVX)
        r.imdct = &ac3::imdct_avx_kernels();
    if (features & CPU_AVX2)
        r.dither_run = ac3::dither_run_avx2;
#endif
    return r;
}

Ac3Routines ac3_routines = ac3_routines_for(cpu_features());

// The mask lets callers switch features off, never on beyond what the processor reports.
void ac3_routines_fill(uint32_t features) { ac3_routines = ac3_routines_for(features & cpu_features()); }
