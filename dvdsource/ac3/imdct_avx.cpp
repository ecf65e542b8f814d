// The inverse transforms four lanes at a time (AVX, doubles), chosen at run time where the
// processor has AVX. Every sample goes through the same operations in the same order as in
// imdct.cpp (no fused multiply-add), so the results are identical to the bit.

#include "common/cpu_features.h"
#include "dvdsource/ac3/ac3_internal.h"
#include "dvdsource/ac3/imdct_tables.h"

#if QUONDREL_X86_SIMD

namespace ac3 {
namespace {

QUONDREL_TARGET_AVX inline __m256d gather4(const double *a, const double *b, const double *c, const double *d)
{
    const __m128d lo = _mm_loadh_pd(_mm_load_sd(a), b);
    const __m128d hi = _mm_loadh_pd(_mm_load_sd(c), d);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}

// x c - y s and y c + x s, lane by lane
QUONDREL_TARGET_AVX inline void rotate(__m256d x, __m256d y, __m256d c, __m256d s, double *re, double *im)
{
    _mm256_storeu_pd(re, _mm256_sub_pd(_mm256_mul_pd(x, c), _mm256_mul_pd(y, s)));
    _mm256_storeu_pd(im, _mm256_add_pd(_mm256_mul_pd(y, c), _mm256_mul_pd(x, s)));
}

QUONDREL_TARGET_AVX void pre_twiddle_long(const double *coef, double *zr, double *zi)
{
    const ImdctTables &t = g_imdct;
    for (int i = 0; i < 128; i += 4) {
        const int k0 = t.pre_k1[i], k1 = t.pre_k1[i + 1], k2 = t.pre_k1[i + 2], k3 = t.pre_k1[i + 3];
        const __m256d xa =
            gather4(coef + 255 - 2 * k0, coef + 255 - 2 * k1, coef + 255 - 2 * k2, coef + 255 - 2 * k3);
        const __m256d xb = gather4(coef + 2 * k0, coef + 2 * k1, coef + 2 * k2, coef + 2 * k3);
        rotate(xa, xb, _mm256_loadu_pd(t.pre_c1 + i), _mm256_loadu_pd(t.pre_s1 + i), zr + i, zi + i);
    }
}

QUONDREL_TARGET_AVX void pre_twiddle_short(const double *coef, double *z1r, double *z1i, double *z2r,
                                           double *z2i)
{
    const ImdctTables &t = g_imdct;
    for (int i = 0; i < 64; i += 4) {
        const int k0 = t.pre_k2[i], k1 = t.pre_k2[i + 1], k2 = t.pre_k2[i + 2], k3 = t.pre_k2[i + 3];
        const __m256d c = _mm256_loadu_pd(t.pre_c2 + i), s = _mm256_loadu_pd(t.pre_s2 + i);
        const __m256d a1 =
            gather4(coef + 254 - 4 * k0, coef + 254 - 4 * k1, coef + 254 - 4 * k2, coef + 254 - 4 * k3);
        const __m256d b1 = gather4(coef + 4 * k0, coef + 4 * k1, coef + 4 * k2, coef + 4 * k3);
        const __m256d a2 =
            gather4(coef + 255 - 4 * k0, coef + 255 - 4 * k1, coef + 255 - 4 * k2, coef + 255 - 4 * k3);
        const __m256d b2 =
            gather4(coef + 4 * k0 + 1, coef + 4 * k1 + 1, coef + 4 * k2 + 1, coef + 4 * k3 + 1);
        rotate(a1, b1, c, s, z1r + i, z1i + i);
        rotate(a2, b2, c, s, z2r + i, z2i + i);
    }
}

// One radix-2 butterfly on four values of each: (r1, i1) turned by the root, added to and
// taken from (r0, i0).
QUONDREL_TARGET_AVX inline void butterfly(__m256d &r0, __m256d &i0, __m256d &r1, __m256d &i1, __m256d wr,
                                          __m256d wi)
{
    const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(r1, wr), _mm256_mul_pd(i1, wi));
    const __m256d ti = _mm256_add_pd(_mm256_mul_pd(r1, wi), _mm256_mul_pd(i1, wr));
    r1 = _mm256_sub_pd(r0, tr);
    i1 = _mm256_sub_pd(i0, ti);
    r0 = _mm256_add_pd(r0, tr);
    i0 = _mm256_add_pd(i0, ti);
}

QUONDREL_TARGET_AVX void ifft(double *re, double *im, int n)
{
    // the first two passes (roots 1 and j) on two groups of four, as in the SSE2 form: lane 0
    // group i, lane 1 group i + 4
    for (int i = 0; i < n; i += 8) {
        const __m128d r0 = _mm_loadu_pd(re + i), r1 = _mm_loadu_pd(re + i + 2);
        const __m128d r2 = _mm_loadu_pd(re + i + 4), r3 = _mm_loadu_pd(re + i + 6);
        const __m128d j0 = _mm_loadu_pd(im + i), j1 = _mm_loadu_pd(im + i + 2);
        const __m128d j2 = _mm_loadu_pd(im + i + 4), j3 = _mm_loadu_pd(im + i + 6);
        const __m128d e0r = _mm_unpacklo_pd(r0, r2), e1r = _mm_unpackhi_pd(r0, r2);
        const __m128d e2r = _mm_unpacklo_pd(r1, r3), e3r = _mm_unpackhi_pd(r1, r3);
        const __m128d e0i = _mm_unpacklo_pd(j0, j2), e1i = _mm_unpackhi_pd(j0, j2);
        const __m128d e2i = _mm_unpacklo_pd(j1, j3), e3i = _mm_unpackhi_pd(j1, j3);
        const __m128d ar = _mm_add_pd(e0r, e1r), ai = _mm_add_pd(e0i, e1i);
        const __m128d br = _mm_sub_pd(e0r, e1r), bi = _mm_sub_pd(e0i, e1i);
        const __m128d cr = _mm_add_pd(e2r, e3r), ci = _mm_add_pd(e2i, e3i);
        const __m128d dr = _mm_sub_pd(e2r, e3r), di = _mm_sub_pd(e2i, e3i);
        const __m128d o0r = _mm_add_pd(ar, cr), o0i = _mm_add_pd(ai, ci);
        const __m128d o2r = _mm_sub_pd(ar, cr), o2i = _mm_sub_pd(ai, ci);
        const __m128d o1r = _mm_sub_pd(br, di), o1i = _mm_add_pd(bi, dr);
        const __m128d o3r = _mm_add_pd(br, di), o3i = _mm_sub_pd(bi, dr);
        _mm_storeu_pd(re + i, _mm_unpacklo_pd(o0r, o1r));
        _mm_storeu_pd(re + i + 2, _mm_unpacklo_pd(o2r, o3r));
        _mm_storeu_pd(re + i + 4, _mm_unpackhi_pd(o0r, o1r));
        _mm_storeu_pd(re + i + 6, _mm_unpackhi_pd(o2r, o3r));
        _mm_storeu_pd(im + i, _mm_unpacklo_pd(o0i, o1i));
        _mm_storeu_pd(im + i + 2, _mm_unpacklo_pd(o2i, o3i));
        _mm_storeu_pd(im + i + 4, _mm_unpackhi_pd(o0i, o1i));
        _mm_storeu_pd(im + i + 6, _mm_unpackhi_pd(o2i, o3i));
    }
    // as in imdct.cpp, the passes of span 2h and 4h together where both remain; h >= 4, so
    // four butterflies of a pass at a time
    const ImdctTables &t = g_imdct;
    int half = 4;
    for (; 2 * half < n; half <<= 2)
        for (int i = 0; i < n; i += 4 * half)
            for (int k = 0; k < half; k += 4) {
                const int p0 = i + k, p1 = p0 + half, p2 = p1 + half, p3 = p2 + half;
                const __m256d w1r = _mm256_loadu_pd(t.tw_r + half + k),
                              w1i = _mm256_loadu_pd(t.tw_i + half + k);
                __m256d r0 = _mm256_loadu_pd(re + p0), i0 = _mm256_loadu_pd(im + p0);
                __m256d r1 = _mm256_loadu_pd(re + p1), i1 = _mm256_loadu_pd(im + p1);
                __m256d r2 = _mm256_loadu_pd(re + p2), i2 = _mm256_loadu_pd(im + p2);
                __m256d r3 = _mm256_loadu_pd(re + p3), i3 = _mm256_loadu_pd(im + p3);
                butterfly(r0, i0, r1, i1, w1r, w1i);
                butterfly(r2, i2, r3, i3, w1r, w1i);
                butterfly(r0, i0, r2, i2, _mm256_loadu_pd(t.tw_r + 2 * half + k),
                          _mm256_loadu_pd(t.tw_i + 2 * half + k));
                butterfly(r1, i1, r3, i3, _mm256_loadu_pd(t.tw_r + 3 * half + k),
                          _mm256_loadu_pd(t.tw_i + 3 * half + k));
                _mm256_storeu_pd(re + p0, r0);
                _mm256_storeu_pd(im + p0, i0);
                _mm256_storeu_pd(re + p1, r1);
                _mm256_storeu_pd(im + p1, i1);
                _mm256_storeu_pd(re + p2, r2);
                _mm256_storeu_pd(im + p2, i2);
                _mm256_storeu_pd(re + p3, r3);
                _mm256_storeu_pd(im + p3, i3);
            }
    if (half < n)
        for (int k = 0; k < half; k += 4) {
            __m256d r0 = _mm256_loadu_pd(re + k), i0 = _mm256_loadu_pd(im + k);
            __m256d r1 = _mm256_loadu_pd(re + k + half), i1 = _mm256_loadu_pd(im + k + half);
            butterfly(r0, i0, r1, i1, _mm256_loadu_pd(t.tw_r + half + k), _mm256_loadu_pd(t.tw_i + half + k));
            _mm256_storeu_pd(re + k, r0);
            _mm256_storeu_pd(im + k, i0);
            _mm256_storeu_pd(re + k + half, r1);
            _mm256_storeu_pd(im + k + half, i1);
        }
}

QUONDREL_TARGET_AVX inline void twiddle(const double *zr, const double *zi, const double *c, const double *s,
                                        int i, __m256d *yr, __m256d *yi)
{
    const __m256d xr = _mm256_loadu_pd(zr + i), xi = _mm256_loadu_pd(zi + i);
    const __m256d vc = _mm256_loadu_pd(c + i), vs = _mm256_loadu_pd(s + i);
    *yr = _mm256_sub_pd(_mm256_mul_pd(xr, vc), _mm256_mul_pd(xi, vs));
    *yi = _mm256_add_pd(_mm256_mul_pd(xi, vc), _mm256_mul_pd(xr, vs));
}

// Lanes 3, 2, 1, 0.
QUONDREL_TARGET_AVX inline __m256d reversed(__m256d v)
{
    return _mm256_permute_pd(_mm256_permute2f128_pd(v, v, 1), 0x5);
}

// Eight output values of a quarter: lanes of `even` and `odd` interleaved, windowed, with the
// delay line's values (read beforehand) added where kAdd.
template <bool kAdd>
QUONDREL_TARGET_AVX inline void quarter_store(const ImdctQuarter &q, int n, __m256d even, __m256d odd,
                                              __m256d add_lo, __m256d add_hi)
{
    const __m256d a = _mm256_unpacklo_pd(even, odd), b = _mm256_unpackhi_pd(even, odd);
    __m256d lo = _mm256_mul_pd(_mm256_permute2f128_pd(a, b, 0x20), _mm256_loadu_pd(q.w + 2 * n));
    __m256d hi = _mm256_mul_pd(_mm256_permute2f128_pd(a, b, 0x31), _mm256_loadu_pd(q.w + 2 * n + 4));
    if (kAdd) {
        lo = _mm256_add_pd(lo, add_lo);
        hi = _mm256_add_pd(hi, add_hi);
    }
    _mm256_storeu_pd(q.out + 2 * n, lo);
    _mm256_storeu_pd(q.out + 2 * n + 4, hi);
}

// As in imdct.cpp: the post-twiddle, the window and the overlap-add in one pass, four values
// of each run at a time.
template <bool kXAdd, bool kYAdd>
QUONDREL_TARGET_AVX void post_window(const double *zr, const double *zi, const double *c, const double *s,
                                     int a, int b, ImdctQuarter x, ImdctQuarter y)
{
    const __m256d zero = _mm256_setzero_pd();
    for (int n = 0; n < 64; n += 4) {
        __m256d ar, ai, br, bi;
        twiddle(zr, zi, c, s, a + n, &ar, &ai);
        // values 60 - n to 63 - n of B, turned to run downwards
        twiddle(zr, zi, c, s, b + 60 - n, &br, &bi);
        br = reversed(br);
        bi = reversed(bi);
        // both delay lines read before either quarter is stored
        const __m256d xa_lo = kXAdd ? _mm256_loadu_pd(x.add + 2 * n) : zero;
        const __m256d xa_hi = kXAdd ? _mm256_loadu_pd(x.add + 2 * n + 4) : zero;
        const __m256d ya_lo = kYAdd ? _mm256_loadu_pd(y.add + 2 * n) : zero;
        const __m256d ya_hi = kYAdd ? _mm256_loadu_pd(y.add + 2 * n + 4) : zero;
        quarter_store<kXAdd>(x, n, ai, br, xa_lo, xa_hi);
        quarter_store<kYAdd>(y, n, ar, bi, ya_lo, ya_hi);
    }
}

struct Steps {
    static constexpr auto pre_long = pre_twiddle_long;
    static constexpr auto pre_short = pre_twiddle_short;
    static constexpr auto fft = ifft;
    template <bool kXAdd, bool kYAdd>
    static void window(const double *zr, const double *zi, const double *c, const double *s, int a, int b,
                       ImdctQuarter x, ImdctQuarter y)
    {
        post_window<kXAdd, kYAdd>(zr, zi, c, s, a, b, x, y);
    }
};

const ImdctKernels g_avx = {imdct_long_with<Steps>, imdct_short_with<Steps>, "avx"};

}  // namespace

const ImdctKernels &imdct_avx_kernels() { return g_avx; }

}  // namespace ac3

#endif
