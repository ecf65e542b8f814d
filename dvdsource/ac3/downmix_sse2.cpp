// The output stage's conversion to 16 bits, four stereo pairs at a time (SSE2). The conversion
// instruction rounds by the current rounding mode like nearbyint, and clamping to the 16-bit
// range before rounding gives what rounding before clipping gives, as both bounds are whole
// numbers; a NaN, which the scalar form turns into 0, is zeroed first.

#include "common/cpu_features.h"
#include "dvdsource/ac3/ac3_internal.h"

#if QUONDREL_X86_SIMD

namespace ac3 {
namespace {

inline __m128i round_clamp(__m128d v, __m128d lo, __m128d hi)
{
    v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
    return _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(v, lo), hi));
}

}  // namespace

void pcm_sse2(const double *l, const double *r, double gain, int16_t *out)
{
    const __m128d g = _mm_set1_pd(gain);
    const __m128d lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
    for (int i = 0; i < 256; i += 4) {
        const __m128i l01 = round_clamp(_mm_mul_pd(_mm_load_pd(l + i), g), lo, hi);
        const __m128i r01 = round_clamp(_mm_mul_pd(_mm_load_pd(r + i), g), lo, hi);
        const __m128i l23 = round_clamp(_mm_mul_pd(_mm_load_pd(l + i + 2), g), lo, hi);
        const __m128i r23 = round_clamp(_mm_mul_pd(_mm_load_pd(r + i + 2), g), lo, hi);
        const __m128i p01 = _mm_unpacklo_epi32(l01, r01);  // l0 r0 l1 r1
        const __m128i p23 = _mm_unpacklo_epi32(l23, r23);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_packs_epi32(p01, p23));
    }
}

}  // namespace ac3

#endif
