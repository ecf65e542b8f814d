// Runs of dithered bins four at a time (SSE2). Four states apart, the generator's step is again
// a multiply and add (by its own constants), so four lanes advance together and give the same
// sequence; the division by 32767 is an exact multiply and shift for every value the state
// can give, so the levels are the scalar form's to the bit.

#include "common/cpu_features.h"
#include "dvdsource/ac3/ac3_internal.h"

#if QUONDREL_X86_SIMD

namespace ac3 {
namespace {

constexpr uint32_t kMul4 = kDitherMul * kDitherMul * kDitherMul * kDitherMul;
constexpr uint32_t kAdd4 = kDitherMul * kDitherMul * kDitherMul + kDitherMul * kDitherMul + kDitherMul + 1u;
// floor(x / 32767) = (x * kDiv) >> 46 for every x = r * 46340, r < 32768
constexpr uint32_t kDiv = 0x80010003u;

// Lane-wise 32-bit product (SSE2 multiplies only the even lanes).
inline __m128i mul_lo32(__m128i a, __m128i b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

}  // namespace

uint32_t dither_run_sse2(uint32_t state, const uint8_t *exp, int n, double *out)
{
    int i = 0;
    if (n >= 4) {
        const uint32_t s1 = dither_next(state), s2 = dither_next(s1), s3 = dither_next(s2),
                       s4 = dither_next(s3);
        __m128i s = _mm_setr_epi32(static_cast<int>(s1), static_cast<int>(s2), static_cast<int>(s3),
                                   static_cast<int>(s4));
        const __m128i mul4 = _mm_set1_epi32(static_cast<int>(kMul4));
        const __m128i add4 = _mm_set1_epi32(static_cast<int>(kAdd4));
        const __m128i div = _mm_set1_epi32(static_cast<int>(kDiv));
        const __m128i mask = _mm_set1_epi32(0x7FFF);
        const __m128i factor = _mm_set1_epi32(23170);
        const __m128i offset = _mm_set1_epi32(23170);
        for (;;) {
            const __m128i r = _mm_and_si128(_mm_srli_epi32(s, 16), mask);
            // r * 46340 as r * 23170 (both fit 16 bits) doubled
            const __m128i x = _mm_slli_epi32(_mm_madd_epi16(r, factor), 1);
            const __m128i q_even = _mm_srli_epi64(_mm_mul_epu32(x, div), 46);
            const __m128i q_odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), div), 46);
            const __m128i v = _mm_sub_epi32(_mm_or_si128(q_even, _mm_slli_epi64(q_odd, 32)), offset);
            const __m128d lo = _mm_cvtepi32_pd(v);
            const __m128d hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)));
            const __m128d scale_lo = _mm_setr_pd(kExpScale[exp[i]], kExpScale[exp[i + 1]]);
            const __m128d scale_hi = _mm_setr_pd(kExpScale[exp[i + 2]], kExpScale[exp[i + 3]]);
            _mm_storeu_pd(out + i, _mm_mul_pd(lo, scale_lo));
            _mm_storeu_pd(out + i + 2, _mm_mul_pd(hi, scale_hi));
            i += 4;
            if (i + 4 > n)
                break;
            s = _mm_add_epi32(mul_lo32(s, mul4), add4);
        }
        state = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(s, _MM_SHUFFLE(3, 3, 3, 3))));
    }
    for (; i < n; ++i) {
        state = dither_next(state);
        out[i] = static_cast<double>(dither_level(state)) * kExpScale[exp[i]];
    }
    return state;
}

}  // namespace ac3

#endif
