// The inverse transforms two lanes at a time (SSE2, doubles). Every sample goes through the
// same operations in the same order as in imdct.cpp, so the results are identical to the bit.

#include "common/cpu_features.h"
#include "dvdsource/ac3/ac3_internal.h"
#include "dvdsource/ac3/imdct_tables.h"

#if QUONDREL_X86_SIMD

namespace ac3 {
namespace {

// Puts *a in the low lane and *b in the high lane with two scalar loads, so the two addresses need
// not be adjacent or aligned. The pre-twiddles use it to pair coefficients picked through the
// bit-reversed index tables.
inline __m128d gather(const double *a, const double *b) { return _mm_loadh_pd(_mm_load_sd(a), b); }

// For each FFT input slot i, the coefficient pair k = pre_k1[i] gives real part coef[255 - 2k] and
// imaginary part coef[2k], which are multiplied by (pre_c1[i] + j pre_s1[i]). For example, k = 0
// reads coef[255] and coef[0]. zr and zi must be 16-byte aligned for the aligned stores.
void pre_twiddle_long(const double *coef, double *zr, double *zi)
{
    const ImdctTables &t = g_imdct;
    for (int i = 0; i < 128; i += 2) {
        const int k0 = t.pre_k1[i], k1 = t.pre_k1[i + 1];
        const __m128d xa = gather(coef + 255 - 2 * k0, coef + 255 - 2 * k1);
        const __m128d xb = gather(coef + 2 * k0, coef + 2 * k1);
        const __m128d c = _mm_load_pd(t.pre_c1 + i), s = _mm_load_pd(t.pre_s1 + i);
        _mm_store_pd(zr + i, _mm_sub_pd(_mm_mul_pd(xa, c), _mm_mul_pd(xb, s)));
        _mm_store_pd(zi + i, _mm_add_pd(_mm_mul_pd(xb, c), _mm_mul_pd(xa, s)));
    }
}

// Builds the two 64-point transforms: z1 takes the even coefficients and z2 the odd ones, and both
// are turned by the same root. For k = 0, z1 gets coef[254] and coef[0], and z2 gets coef[255] and
// coef[1].
void pre_twiddle_short(const double *coef, double *z1r, double *z1i, double *z2r, double *z2i)
{
    const ImdctTables &t = g_imdct;
    for (int i = 0; i < 64; i += 2) {
        const int k0 = t.pre_k2[i], k1 = t.pre_k2[i + 1];
        const __m128d c = _mm_load_pd(t.pre_c2 + i), s = _mm_load_pd(t.pre_s2 + i);
        const __m128d a1 = gather(coef + 254 - 4 * k0, coef + 254 - 4 * k1);
        const __m128d b1 = gather(coef + 4 * k0, coef + 4 * k1);
        const __m128d a2 = gather(coef + 255 - 4 * k0, coef + 255 - 4 * k1);
        const __m128d b2 = gather(coef + 4 * k0 + 1, coef + 4 * k1 + 1);
        _mm_store_pd(z1r + i, _mm_sub_pd(_mm_mul_pd(a1, c), _mm_mul_pd(b1, s)));
        _mm_store_pd(z1i + i, _mm_add_pd(_mm_mul_pd(b1, c), _mm_mul_pd(a1, s)));
        _mm_store_pd(z2r + i, _mm_sub_pd(_mm_mul_pd(a2, c), _mm_mul_pd(b2, s)));
        _mm_store_pd(z2i + i, _mm_add_pd(_mm_mul_pd(b2, c), _mm_mul_pd(a2, s)));
    }
}

// One radix-2 butterfly on two values of each: (r1, i1) turned by the root, added to and taken
// from (r0, i0).
inline void butterfly(__m128d &r0, __m128d &i0, __m128d &r1, __m128d &i1, __m128d wr, __m128d wi)
{
    // (tr, ti) is the complex product (r1 + j i1)(wr + j wi). It is computed before r1 and i1 are
    // overwritten below.
    const __m128d tr = _mm_sub_pd(_mm_mul_pd(r1, wr), _mm_mul_pd(i1, wi));
    const __m128d ti = _mm_add_pd(_mm_mul_pd(r1, wi), _mm_mul_pd(i1, wr));
    r1 = _mm_sub_pd(r0, tr);
    i1 = _mm_sub_pd(i0, ti);
    r0 = _mm_add_pd(r0, tr);
    i0 = _mm_add_pd(i0, ti);
}

// Works in place on input that is already in bit-reversed order. n must be a multiple of 8, and
// here it is 128 or 64. Tracing the pass loop: for n = 128, half runs 4 then 16, exits at 64, and
// the single pass after it runs with half = 64. For n = 64, half also exits at 64, and since 64 <
// 64 is false no single pass remains.
void ifft(double *re, double *im, int n)
{
    // the first two passes (roots 1 and j) on two groups of four: lane 0 group i, lane 1 i + 4
    for (int i = 0; i < n; i += 8) {
        // Each register holds two neighbouring values, so r0 holds re[i] and re[i+1] and r2 holds
        // re[i+4] and re[i+5]. The unpacks below pair element e of group i with element e of group
        // i + 4.
        const __m128d r0 = _mm_load_pd(re + i), r1 = _mm_load_pd(re + i + 2);
        const __m128d r2 = _mm_load_pd(re + i + 4), r3 = _mm_load_pd(re + i + 6);
        const __m128d j0 = _mm_load_pd(im + i), j1 = _mm_load_pd(im + i + 2);
        const __m128d j2 = _mm_load_pd(im + i + 4), j3 = _mm_load_pd(im + i + 6);
        // element e of both groups
        const __m128d e0r = _mm_unpacklo_pd(r0, r2), e1r = _mm_unpackhi_pd(r0, r2);
        const __m128d e2r = _mm_unpacklo_pd(r1, r3), e3r = _mm_unpackhi_pd(r1, r3);
        const __m128d e0i = _mm_unpacklo_pd(j0, j2), e1i = _mm_unpackhi_pd(j0, j2);
        const __m128d e2i = _mm_unpacklo_pd(j1, j3), e3i = _mm_unpackhi_pd(j1, j3);
        // Span-1 pass with root 1: only sums and differences, no multiplies.
        const __m128d ar = _mm_add_pd(e0r, e1r), ai = _mm_add_pd(e0i, e1i);
        const __m128d br = _mm_sub_pd(e0r, e1r), bi = _mm_sub_pd(e0i, e1i);
        const __m128d cr = _mm_add_pd(e2r, e3r), ci = _mm_add_pd(e2i, e3i);
        const __m128d dr = _mm_sub_pd(e2r, e3r), di = _mm_sub_pd(e2i, e3i);
        // Span-2 pass. The root j is applied by swapping d's real and imaginary parts with a sign
        // change, so o1 = b + j d and o3 = b - j d.
        const __m128d o0r = _mm_add_pd(ar, cr), o0i = _mm_add_pd(ai, ci);
        const __m128d o2r = _mm_sub_pd(ar, cr), o2i = _mm_sub_pd(ai, ci);
        const __m128d o1r = _mm_sub_pd(br, di), o1i = _mm_add_pd(bi, dr);
        const __m128d o3r = _mm_add_pd(br, di), o3i = _mm_sub_pd(bi, dr);
        // Unpacks transpose the results back: lane 0 of o0 and o1 gives group i's outputs 0 and 1.
        _mm_store_pd(re + i, _mm_unpacklo_pd(o0r, o1r));
        _mm_store_pd(re + i + 2, _mm_unpacklo_pd(o2r, o3r));
        _mm_store_pd(re + i + 4, _mm_unpackhi_pd(o0r, o1r));
        _mm_store_pd(re + i + 6, _mm_unpackhi_pd(o2r, o3r));
        _mm_store_pd(im + i, _mm_unpacklo_pd(o0i, o1i));
        _mm_store_pd(im + i + 2, _mm_unpacklo_pd(o2i, o3i));
        _mm_store_pd(im + i + 4, _mm_unpackhi_pd(o0i, o1i));
        _mm_store_pd(im + i + 6, _mm_unpackhi_pd(o2i, o3i));
    }
    // as in imdct.cpp, the passes of span 2h and 4h together where both remain
    const ImdctTables &t = g_imdct;
    // Starts at 4 because spans 1 and 2 are already done, and grows by 4 because each round runs
    // two passes.
    int half = 4;
    for (; 2 * half < n; half <<= 2)
        for (int i = 0; i < n; i += 4 * half)
            for (int k = 0; k < half; k += 2) {
                // Four points half apart in a block of 4*half. Because half is at least 4 and
                // even, the lane pair k, k+1 stays inside one quarter, and every load stays
                // 16-byte aligned.
                const int p0 = i + k, p1 = p0 + half, p2 = p1 + half, p3 = p2 + half;
                // The span-2half pass uses root entries half..2half-1. The span-4half pass uses
                // entries 2half..4half-1, split between the (p0, p2) and (p1, p3) butterflies. The
                // highest entry read is 127, in the final pass where half = 64.
                const __m128d w1r = _mm_load_pd(t.tw_r + half + k), w1i = _mm_load_pd(t.tw_i + half + k);
                __m128d r0 = _mm_load_pd(re + p0), i0 = _mm_load_pd(im + p0);
                __m128d r1 = _mm_load_pd(re + p1), i1 = _mm_load_pd(im + p1);
                __m128d r2 = _mm_load_pd(re + p2), i2 = _mm_load_pd(im + p2);
                __m128d r3 = _mm_load_pd(re + p3), i3 = _mm_load_pd(im + p3);
                butterfly(r0, i0, r1, i1, w1r, w1i);
                butterfly(r2, i2, r3, i3, w1r, w1i);
                butterfly(r0, i0, r2, i2, _mm_load_pd(t.tw_r + 2 * half + k),
                          _mm_load_pd(t.tw_i + 2 * half + k));
                butterfly(r1, i1, r3, i3, _mm_load_pd(t.tw_r + 3 * half + k),
                          _mm_load_pd(t.tw_i + 3 * half + k));
                _mm_store_pd(re + p0, r0);
                _mm_store_pd(im + p0, i0);
                _mm_store_pd(re + p1, r1);
                _mm_store_pd(im + p1, i1);
                _mm_store_pd(re + p2, r2);
                _mm_store_pd(im + p2, i2);
                _mm_store_pd(re + p3, r3);
                _mm_store_pd(im + p3, i3);
            }
    // Runs only when an odd number of passes is left. This pass spans the whole array, so there is
    // only one block, starting at 0.
    if (half < n)
        for (int k = 0; k < half; k += 2) {
            __m128d r0 = _mm_load_pd(re + k), i0 = _mm_load_pd(im + k);
            __m128d r1 = _mm_load_pd(re + k + half), i1 = _mm_load_pd(im + k + half);
            butterfly(r0, i0, r1, i1, _mm_load_pd(t.tw_r + half + k), _mm_load_pd(t.tw_i + half + k));
            _mm_store_pd(re + k, r0);
            _mm_store_pd(im + k, i0);
            _mm_store_pd(re + k + half, r1);
            _mm_store_pd(im + k + half, i1);
        }
}

// As in imdct.cpp: the post-twiddle, the window and the overlap-add in one pass, two values of
// each run at a time.
inline void twiddle(const double *zr, const double *zi, const double *c, const double *s, int i, __m128d *yr,
                    __m128d *yi)
{
    // Complex product z[i] (c[i] + j s[i]) for indices i and i+1.
    const __m128d xr = _mm_load_pd(zr + i), xi = _mm_load_pd(zi + i);
    const __m128d vc = _mm_load_pd(c + i), vs = _mm_load_pd(s + i);
    *yr = _mm_sub_pd(_mm_mul_pd(xr, vc), _mm_mul_pd(xi, vs));
    *yi = _mm_add_pd(_mm_mul_pd(xi, vc), _mm_mul_pd(xr, vs));
}

// Windows four outputs at out + 2n .. 2n+3 and, when kAdd is set, adds the delay line at the same
// positions. The window loads are aligned because w is a table start or start + 128 and 2n is
// even. The stores are unaligned.
template <bool kAdd>
inline void quarter_store(const ImdctQuarter &q, int n, __m128d lo, __m128d hi, __m128d add_lo,
                          __m128d add_hi)
{
    lo = _mm_mul_pd(lo, _mm_load_pd(q.w + 2 * n));
    hi = _mm_mul_pd(hi, _mm_load_pd(q.w + 2 * n + 2));
    if (kAdd) {
        lo = _mm_add_pd(lo, add_lo);
        hi = _mm_add_pd(hi, add_hi);
    }
    _mm_storeu_pd(q.out + 2 * n, lo);
    _mm_storeu_pd(q.out + 2 * n + 2, hi);
}

// Each of the 32 iterations writes four values to each quarter, 128 in all per quarter. x
// interleaves ai, rising from a, with br, falling from b + 63. y does the same with ar and bi. For
// example, at n = 0, x.out[0..3] = ai[a], br[b+63], ai[a+1], br[b+62].
template <bool kXAdd, bool kYAdd>
void post_window(const double *zr, const double *zi, const double *c, const double *s, int a, int b,
                 ImdctQuarter x, ImdctQuarter y)
{
    const __m128d zero = _mm_setzero_pd();
    for (int n = 0; n < 64; n += 2) {
        __m128d ar, ai, br, bi;
        twiddle(zr, zi, c, s, a + n, &ar, &ai);
        // values 62 - n and 63 - n of B, turned to run downwards
        twiddle(zr, zi, c, s, b + 62 - n, &br, &bi);
        br = _mm_shuffle_pd(br, br, 1);
        bi = _mm_shuffle_pd(bi, bi, 1);
        // both delay lines read before either quarter is stored
        const __m128d xa_lo = kXAdd ? _mm_loadu_pd(x.add + 2 * n) : zero;
        const __m128d xa_hi = kXAdd ? _mm_loadu_pd(x.add + 2 * n + 2) : zero;
        const __m128d ya_lo = kYAdd ? _mm_loadu_pd(y.add + 2 * n) : zero;
        const __m128d ya_hi = kYAdd ? _mm_loadu_pd(y.add + 2 * n + 2) : zero;
        quarter_store<kXAdd>(x, n, _mm_unpacklo_pd(ai, br), _mm_unpackhi_pd(ai, br), xa_lo, xa_hi);
        quarter_store<kYAdd>(y, n, _mm_unpacklo_pd(ar, bi), _mm_unpackhi_pd(ar, bi), ya_lo, ya_hi);
    }
}

// The step set that imdct_long_with and imdct_short_with call, filled with the SSE2 routines
// above.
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

// The long and short transforms built from these steps, under the name "sse2".
const ImdctKernels g_sse2 = {imdct_long_with<Steps>, imdct_short_with<Steps>, "sse2"};

}  // namespace

// Returns a reference to the one static kernel set defined above.
const ImdctKernels &imdct_sse2_kernels() { return g_sse2; }

}  // namespace ac3

#endif
