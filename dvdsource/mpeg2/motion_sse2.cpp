// SSE2 twin of the scalar motion-compensation routines; same bytes for every input.
//
// Rounding: (a + b + 1) >> 1 is exactly pavgb, and the averaging routines are the put value
// averaged with the destination by pavgb (the two-step rounding of the standard). The four-tap
// half-pel value needs the sum of four bytes, so it is formed in 16-bit lanes.
#include "dvdsource/mpeg2/motion.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

template <int width>
inline __m128i load(const uint8_t *p)
{
    if constexpr (width == 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    else
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

template <int width>
inline void store(uint8_t *p, __m128i v)
{
    if constexpr (width == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}

inline __m128i four_tap(__m128i a, __m128i b, __m128i c, __m128i d, bool high)
{
    const __m128i zero = _mm_setzero_si128();
    auto widen = [&](__m128i v) { return high ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
    __m128i sum = _mm_add_epi16(_mm_add_epi16(widen(a), widen(b)), _mm_add_epi16(widen(c), widen(d)));
    sum = _mm_add_epi16(sum, _mm_set1_epi16(2));
    return _mm_srli_epi16(sum, 2);
}

template <int width, int kind>
inline __m128i predict_row(const uint8_t *s, ptrdiff_t tap)
{
    const __m128i a = load<width>(s);
    if constexpr (kind == 0) {
        return a;
    } else if constexpr (kind == 1) {
        return _mm_avg_epu8(a, load<width>(s + 1));
    } else if constexpr (kind == 2) {
        return _mm_avg_epu8(a, load<width>(s + tap));
    } else {
        const __m128i b = load<width>(s + 1);
        const __m128i c = load<width>(s + tap);
        const __m128i d = load<width>(s + tap + 1);
        const __m128i lo = four_tap(a, b, c, d, false);
        const __m128i hi = width == 16 ? four_tap(a, b, c, d, true) : _mm_setzero_si128();
        return _mm_packus_epi16(lo, hi);
    }
}

template <int width, int average, int kind>
inline void kernel_row(uint8_t *d, const uint8_t *s, ptrdiff_t tap)
{
    __m128i v = predict_row<width, kind>(s, tap);
    if constexpr (average)
        v = _mm_avg_epu8(v, load<width>(d));
    store<width>(d, v);
}

// Two rows a round: the heights asked for are even.
template <int width, int average, int kind>
void sse2_kernel(uint8_t *d, const uint8_t *s, ptrdiff_t tap, ptrdiff_t sstep, ptrdiff_t dstep, int h)
{
    for (; h >= 2; h -= 2) {
        kernel_row<width, average, kind>(d, s, tap);
        kernel_row<width, average, kind>(d + dstep, s + sstep, tap);
        s += 2 * sstep;
        d += 2 * dstep;
    }
    if (h > 0)
        kernel_row<width, average, kind>(d, s, tap);
}

template <int width>
constexpr McKernel sse2_set[2][4] = {
    {sse2_kernel<width, 0, 0>, sse2_kernel<width, 0, 1>, sse2_kernel<width, 0, 2>, sse2_kernel<width, 0, 3>},
    {sse2_kernel<width, 1, 0>, sse2_kernel<width, 1, 1>, sse2_kernel<width, 1, 2>, sse2_kernel<width, 1, 3>},
};

McKernels make_sse2_kernels()
{
    McKernels k{};
    for (int a = 0; a < 2; ++a)
        for (int t = 0; t < 4; ++t) {
            k.k16[a][t] = sse2_set<16>[a][t];
            k.k8[a][t] = sse2_set<8>[a][t];
        }
    return k;
}

}  // namespace

const McKernels *mc_sse2_kernels()
{
    static const McKernels kernels = make_sse2_kernels();
    static const bool usable = __builtin_cpu_supports("sse2");
    return usable ? &kernels : nullptr;
}

#else

const McKernels *mc_sse2_kernels() { return nullptr; }

#endif
