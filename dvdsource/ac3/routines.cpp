// The AC-3 decoder's table of routines, filled from the processor's features.

#include "common/cpu_features.h"
#include "dvdsource/ac3/ac3.h"
#include "dvdsource/ac3/ac3_internal.h"
#include "dvdsource/ac3/imdct_tables.h"

namespace ac3 {

Routines routines_for(uint32_t features)
{
    Routines r{&imdct_scalar_kernels(), bap_pointers_scalar_form(), dither_run_scalar_form(), pcm_scalar()};
    // The forms a build lacks are null: the one before stays.
    auto take = [](auto &slot, auto form) {
        if (form)
            slot = form;
    };
    if (features & CPU_SSE2) {
        take(r.imdct, imdct_sse2_kernels());
        take(r.bap_pointers, bap_pointers_sse2());
        take(r.dither_run, dither_run_sse2());
        take(r.pcm, pcm_sse2());
    }
    if (features & CPU_AVX)
        take(r.imdct, imdct_avx_kernels());
    if (features & CPU_AVX2)
        take(r.dither_run, dither_run_avx2());
    return r;
}

Routines g_routines = routines_for(cpu_features());

}  // namespace ac3

void ac3_routines_fill(uint32_t features) { ac3::g_routines = ac3::routines_for(features & cpu_features()); }
