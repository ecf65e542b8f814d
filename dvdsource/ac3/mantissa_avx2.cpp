// Runs of dithered bins eight at a time (AVX2), chosen at run time where the processor has it:
// the SSE2 form's steps on twice the lanes. Eight states apart, the generator's step is again a
// multiply and add by constants of its own, and the division by 32767 is the same exact multiply
// and shift, so the levels are the scalar form's to the bit.

#include "common/cpu_features.h"
#include "dvdsource/ac3/ac3_internal.h"

#if QUONDREL_X86_SIMD

namespace ac3 {
namespace {

constexpr uint32_t kMul2 = kDitherMul * kDitherMul;
constexpr uint32_t kMul4 = kMul2 * kMul2;
constexpr uint32_t kMul8 = kMul4 * kMul4;
// 1 + m + ... + m^7: four steps' sum (1 + m)(1 + m^2), then (1 + m^4) for eight
constexpr uint32_t kAdd8 = (1u + kDitherMul) * (1u + kMul2) * (1u + kMul4);
// floor(x / 32767) = (x * kDiv) >> 46 for every x = r * 46340, r < 32768
constexpr uint32_t kDiv = 0x80010003u;

}  // namespace

QUONDREL_TARGET_AVX2 uint32_t dither_run_avx2(uint32_t state, const uint8_t *exp, int n, double *out)
{
    int i = 0;
    if (n >= 8) {
        alignas(32) uint32_t first[8];
        for (uint32_t &s : first)
            s = state = dither_next(state);
        __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i *>(first));
        const __m256i mul8 = _mm256_set1_epi32(static_cast<int>(kMul8));
        const __m256i add8 = _mm256_set1_epi32(static_cast<int>(kAdd8));
        const __m256i div = _mm256_set1_epi32(static_cast<int>(kDiv));
        const __m256i mask = _mm256_set1_epi32(0x7FFF);
        const __m256i factor = _mm256_set1_epi32(23170);
        const __m256i offset = _mm256_set1_epi32(23170);
        for (;;) {
            const __m256i r = _mm256_and_si256(_mm256_srli_epi32(s, 16), mask);
            // r * 46340 as r * 23170 (both fit 16 bits) doubled
            const __m256i x = _mm256_slli_epi32(_mm256_madd_epi16(r, factor), 1);
            const __m256i q_even = _mm256_srli_epi64(_mm256_mul_epu32(x, div), 46);
            const __m256i q_odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), div), 46);
            const __m256i v = _mm256_sub_epi32(_mm256_or_si256(q_even, _mm256_slli_epi64(q_odd, 32)), offset);
            const __m256d lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
            const __m256d hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
            const __m256d scale_lo = _mm256_setr_pd(kExpScale[exp[i]], kExpScale[exp[i + 1]],
                                                    kExpScale[exp[i + 2]], kExpScale[exp[i + 3]]);
            const __m256d scale_hi = _mm256_setr_pd(kExpScale[exp[i + 4]], kExpScale[exp[i + 5]],
                                                    kExpScale[exp[i + 6]], kExpScale[exp[i + 7]]);
            _mm256_storeu_pd(out + i, _mm256_mul_pd(lo, scale_lo));
            _mm256_storeu_pd(out + i + 4, _mm256_mul_pd(hi, scale_hi));
            i += 8;
            if (i + 8 > n)
                break;
            s = _mm256_add_epi32(_mm256_mullo_epi32(s, mul8), add8);
        }
        state = static_cast<uint32_t>(_mm256_extract_epi32(s, 7));
    }
    for (; i < n; ++i) {
        state = dither_next(state);
        out[i] = static_cast<double>(dither_level(state)) * kExpScale[exp[i]];
    }
    return state;
}

}  // namespace ac3

#endif
