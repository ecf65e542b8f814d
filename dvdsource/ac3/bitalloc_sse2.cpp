// The bit-allocation pointers sixteen bins at a time (SSE2). The table from address to pointer
// rises by one at fifteen addresses, so a bin's pointer is the count of those steps at or below
// its address: compares and subtracts instead of sixteen loads.

#include <algorithm>

#include "common/cpu_features.h"
#include "dvdsource/ac3/ac3_internal.h"

#if QUONDREL_X86_SIMD

namespace ac3 {
namespace {

// The addresses at which kBapTab rises, each less one (for a greater-than compare), spread over
// a register each; addresses are 0 to 63, so a step the table lacks is left at 127, which no
// address passes.
struct StepBounds {
    __m128i bound[15];
    StepBounds()
    {
        int8_t at[15];
        std::fill(at, at + 15, int8_t{127});
        int n = 0;
        for (int a = 1; a < 64 && n < 15; ++a)
            for (int k = kBapTab[a - 1]; k < kBapTab[a] && n < 15; ++k)
                at[n++] = static_cast<int8_t>(a - 1);
        for (int k = 0; k < 15; ++k)
            bound[k] = _mm_set1_epi8(at[k]);
    }
};

// Eight addresses: (psd - level) >> 5 within 0..63, psd = 3072 - exp * 128. The subtraction
// saturates, which keeps the clamp's result for any exponent a damaged stream could leave.
inline __m128i addresses(__m128i exp16, const int16_t *level)
{
    const __m128i psd = _mm_sub_epi16(_mm_set1_epi16(3072), _mm_slli_epi16(exp16, 7));
    const __m128i d = _mm_subs_epi16(psd, _mm_loadu_si128(reinterpret_cast<const __m128i *>(level)));
    const __m128i a = _mm_max_epi16(_mm_srai_epi16(d, 5), _mm_setzero_si128());
    return _mm_min_epi16(a, _mm_set1_epi16(63));
}

}  // namespace

void bap_pointers_sse2(const uint8_t *exp, const int16_t *level, int start, int end, uint8_t *bap)
{
    static const StepBounds steps;
    int i = start;
    for (; i + 16 <= end; i += 16) {
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(exp + i));
        const __m128i lo = addresses(_mm_unpacklo_epi8(e, _mm_setzero_si128()), level + i);
        const __m128i hi = addresses(_mm_unpackhi_epi8(e, _mm_setzero_si128()), level + i + 8);
        const __m128i address = _mm_packus_epi16(lo, hi);
        __m128i pointer = _mm_setzero_si128();
        for (const __m128i &bound : steps.bound)
            pointer = _mm_sub_epi8(pointer, _mm_cmpgt_epi8(address, bound));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bap + i), pointer);
    }
    for (; i < end; ++i) {
        const int psd = 3072 - (exp[i] << 7);
        bap[i] = kBapTab[std::clamp((psd - level[i]) >> 5, 0, 63)];
    }
}

}  // namespace ac3

#endif
