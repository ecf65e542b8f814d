// SSE2 twin of the scalar motion-compensation routines; same bytes for every input.
//
// Rounding: (a + b + 1) >> 1 is exactly pavgb, and the averaging routines are the put value
// averaged with the destination by pavgb (the two-step rounding of the standard). The four-tap
// value (a + b + c + d + 2) >> 2 is pavgb(x, y) of x = pavgb(a, b) and y = pavgb(c, d), less the
// low bit of (a^b | c^d) & (x^y): one exactly where the rounding up of the pair averages added a
// half that the sum of four does not have. So it stays in bytes, with no widening.
#include "common/cpu_features.h"
#include "dvdsource/mpeg2/motion.h"

#if QUONDREL_X86_SIMD

namespace {

// What a kernel reads and writes: one area 16 or 8 pixels wide, or (pair) the same 8-pixel area of
// the two chrominance planes, side by side in one register so that each step serves both.
template <int width, bool pair = false>
struct Area {
    const uint8_t *s0, *s1;
    uint8_t *d0, *d1;

    static __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }

    static __m128i load(const uint8_t *p0, const uint8_t *p1)
    {
        if constexpr (pair)
            return _mm_unpacklo_epi64(load8(p0), load8(p1));
        else if constexpr (width == 16)
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p0));
        else
            return load8(p0);
    }

    // The source row (or pair of rows) that begins `at` bytes on.
    __m128i source(ptrdiff_t at) const { return load(s0 + at, pair ? s1 + at : nullptr); }

    template <int average>
    void put(ptrdiff_t at, __m128i v) const
    {
        if constexpr (average)
            v = _mm_avg_epu8(v, load(d0 + at, pair ? d1 + at : nullptr));
        if constexpr (pair) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d0 + at), v);
            _mm_storeh_pi(reinterpret_cast<__m64 *>(d1 + at), _mm_castsi128_ps(v));
        } else if constexpr (width == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d0 + at), v);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d0 + at), v);
        }
    }
};

// The four-tap value from the pair averages x, y of two lines and the pairs' differences (a ^ b,
// c ^ d).
inline __m128i four_tap(__m128i x, __m128i y, __m128i ab, __m128i cd)
{
    const __m128i carry =
        _mm_and_si128(_mm_and_si128(_mm_or_si128(ab, cd), _mm_xor_si128(x, y)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(x, y), carry);
}

// One predicted row whose source begins `at` bytes into the area.
template <int kind, class A>
inline __m128i predict_row(const A &area, ptrdiff_t at, ptrdiff_t tap)
{
    const __m128i a = area.source(at);
    if constexpr (kind == 0) {
        return a;
    } else if constexpr (kind == 1) {
        return _mm_avg_epu8(a, area.source(at + 1));
    } else if constexpr (kind == 2) {
        return _mm_avg_epu8(a, area.source(at + tap));
    } else {
        const __m128i b = area.source(at + 1);
        const __m128i c = area.source(at + tap);
        const __m128i d = area.source(at + tap + 1);
        return four_tap(_mm_avg_epu8(a, b), _mm_avg_epu8(c, d), _mm_xor_si128(a, b), _mm_xor_si128(c, d));
    }
}

// The half-pel step down (kinds 2 and 3) when the line below a row is the next row read (tap equal
// to sstep, as every prediction asks): each line is loaded, and averaged across, once for the two
// rows it feeds.
template <int average, int kind, class A>
inline void chained_lines(const A &area, ptrdiff_t sstep, ptrdiff_t dstep, int h)
{
    ptrdiff_t s = 0, d = 0;
    if constexpr (kind == 2) {
        __m128i above = area.source(0);
        for (; h > 0; --h) {
            s += sstep;
            const __m128i below = area.source(s);
            area.template put<average>(d, _mm_avg_epu8(above, below));
            above = below;
            d += dstep;
        }
    } else {
        __m128i a = area.source(0), b = area.source(1);
        __m128i x = _mm_avg_epu8(a, b), ab = _mm_xor_si128(a, b);
        for (; h > 0; --h) {
            s += sstep;
            a = area.source(s);
            b = area.source(s + 1);
            const __m128i y = _mm_avg_epu8(a, b), cd = _mm_xor_si128(a, b);
            area.template put<average>(d, four_tap(x, y, ab, cd));
            x = y;
            ab = cd;
            d += dstep;
        }
    }
}

// Two rows a round: the heights asked for are even.
template <int average, int kind, class A>
inline void predict_area(const A &area, ptrdiff_t tap, ptrdiff_t sstep, ptrdiff_t dstep, int h)
{
    if constexpr (kind >= 2) {
        if (tap == sstep) [[likely]] {
            chained_lines<average, kind>(area, sstep, dstep, h);
            return;
        }
    }
    ptrdiff_t s = 0, d = 0;
    for (; h >= 2; h -= 2) {
        area.template put<average>(d, predict_row<kind>(area, s, tap));
        area.template put<average>(d + dstep, predict_row<kind>(area, s + sstep, tap));
        s += 2 * sstep;
        d += 2 * dstep;
    }
    if (h > 0)
        area.template put<average>(d, predict_row<kind>(area, s, tap));
}

template <int width, int average, int kind>
void sse2_kernel(uint8_t *d, const uint8_t *s, ptrdiff_t tap, ptrdiff_t sstep, ptrdiff_t dstep, int h)
{
    predict_area<average, kind>(Area<width>{s, nullptr, d, nullptr}, tap, sstep, dstep, h);
}

template <int average, int kind>
void sse2_pair_kernel(uint8_t *d0, uint8_t *d1, const uint8_t *s0, const uint8_t *s1, ptrdiff_t tap,
                      ptrdiff_t sstep, ptrdiff_t dstep, int h)
{
    predict_area<average, kind>(Area<8, true>{s0, s1, d0, d1}, tap, sstep, dstep, h);
}

template <int width>
constexpr McKernel sse2_set[2][4] = {
    {sse2_kernel<width, 0, 0>, sse2_kernel<width, 0, 1>, sse2_kernel<width, 0, 2>, sse2_kernel<width, 0, 3>},
    {sse2_kernel<width, 1, 0>, sse2_kernel<width, 1, 1>, sse2_kernel<width, 1, 2>, sse2_kernel<width, 1, 3>},
};

constexpr McPairKernel sse2_pair_set[2][4] = {
    {sse2_pair_kernel<0, 0>, sse2_pair_kernel<0, 1>, sse2_pair_kernel<0, 2>, sse2_pair_kernel<0, 3>},
    {sse2_pair_kernel<1, 0>, sse2_pair_kernel<1, 1>, sse2_pair_kernel<1, 2>, sse2_pair_kernel<1, 3>},
};

McKernels make_sse2_kernels()
{
    McKernels k{};
    for (int a = 0; a < 2; ++a)
        for (int t = 0; t < 4; ++t) {
            k.k16[a][t] = sse2_set<16>[a][t];
            k.k8[a][t] = sse2_set<8>[a][t];
            k.k8pair[a][t] = sse2_pair_set[a][t];
        }
    return k;
}

}  // namespace

const McKernels &mc_sse2_kernels()
{
    static const McKernels kernels = make_sse2_kernels();
    return kernels;
}

#endif
