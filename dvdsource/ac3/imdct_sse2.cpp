// The inverse transforms two lanes at a time (SSE2, doubles). Every sample goes through the
// same operations in the same order as in imdct.cpp, so the results are identical to the bit.

#include "dvdsource/ac3/ac3_internal.h"
#include "dvdsource/ac3/imdct_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ac3 {
namespace {

inline __m128d gather(const double *a, const double *b) { return _mm_loadh_pd(_mm_load_sd(a), b); }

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

void ifft(double *re, double *im, int n)
{
    // the first two passes (roots 1 and j) on two groups of four: lane 0 group i, lane 1 i + 4
    for (int i = 0; i < n; i += 8) {
        const __m128d r0 = _mm_load_pd(re + i), r1 = _mm_load_pd(re + i + 2);
        const __m128d r2 = _mm_load_pd(re + i + 4), r3 = _mm_load_pd(re + i + 6);
        const __m128d j0 = _mm_load_pd(im + i), j1 = _mm_load_pd(im + i + 2);
        const __m128d j2 = _mm_load_pd(im + i + 4), j3 = _mm_load_pd(im + i + 6);
        // element e of both groups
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
        _mm_store_pd(re + i, _mm_unpacklo_pd(o0r, o1r));
        _mm_store_pd(re + i + 2, _mm_unpacklo_pd(o2r, o3r));
        _mm_store_pd(re + i + 4, _mm_unpackhi_pd(o0r, o1r));
        _mm_store_pd(re + i + 6, _mm_unpackhi_pd(o2r, o3r));
        _mm_store_pd(im + i, _mm_unpacklo_pd(o0i, o1i));
        _mm_store_pd(im + i + 2, _mm_unpacklo_pd(o2i, o3i));
        _mm_store_pd(im + i + 4, _mm_unpackhi_pd(o0i, o1i));
        _mm_store_pd(im + i + 6, _mm_unpackhi_pd(o2i, o3i));
    }
    const ImdctTables &t = g_imdct;
    for (int half = 4; half < n; half <<= 1) {
        const double *wr = t.tw_r + half, *wi = t.tw_i + half;
        for (int i = 0; i < n; i += 2 * half) {
            double *r0 = re + i, *i0 = im + i, *r1 = re + i + half, *i1 = im + i + half;
            for (int k = 0; k < half; k += 2) {
                const __m128d w_r = _mm_load_pd(wr + k), w_i = _mm_load_pd(wi + k);
                const __m128d xr = _mm_load_pd(r1 + k), xi = _mm_load_pd(i1 + k);
                const __m128d tr = _mm_sub_pd(_mm_mul_pd(xr, w_r), _mm_mul_pd(xi, w_i));
                const __m128d ti = _mm_add_pd(_mm_mul_pd(xr, w_i), _mm_mul_pd(xi, w_r));
                const __m128d ar = _mm_load_pd(r0 + k), ai = _mm_load_pd(i0 + k);
                _mm_store_pd(r1 + k, _mm_sub_pd(ar, tr));
                _mm_store_pd(i1 + k, _mm_sub_pd(ai, ti));
                _mm_store_pd(r0 + k, _mm_add_pd(ar, tr));
                _mm_store_pd(i0 + k, _mm_add_pd(ai, ti));
            }
        }
    }
}

void post_twiddle(double *zr, double *zi, const double *c, const double *s, int n)
{
    for (int i = 0; i < n; i += 2) {
        const __m128d xr = _mm_load_pd(zr + i), xi = _mm_load_pd(zi + i);
        const __m128d vc = _mm_load_pd(c + i), vs = _mm_load_pd(s + i);
        _mm_store_pd(zr + i, _mm_sub_pd(_mm_mul_pd(xr, vc), _mm_mul_pd(xi, vs)));
        _mm_store_pd(zi + i, _mm_add_pd(_mm_mul_pd(xi, vc), _mm_mul_pd(xr, vs)));
    }
}

// Samples 2n .. 2n + 3 of a quarter: f[n], r[63 - n], f[n + 1], r[62 - n], times the window.
inline void quarter_pair(const double *f, const double *r, const double *w, int n, __m128d *lo, __m128d *hi)
{
    const __m128d vf = _mm_load_pd(f + n);
    __m128d vr = _mm_load_pd(r + 62 - n);
    vr = _mm_shuffle_pd(vr, vr, 1);
    *lo = _mm_mul_pd(_mm_unpacklo_pd(vf, vr), _mm_load_pd(w + 2 * n));
    *hi = _mm_mul_pd(_mm_unpackhi_pd(vf, vr), _mm_load_pd(w + 2 * n + 2));
}

void window_add(double *out, const double *f, const double *r, const double *w, const double *delay)
{
    for (int n = 0; n < 64; n += 2) {
        __m128d lo, hi;
        quarter_pair(f, r, w, n, &lo, &hi);
        _mm_storeu_pd(out + 2 * n, _mm_add_pd(lo, _mm_loadu_pd(delay + 2 * n)));
        _mm_storeu_pd(out + 2 * n + 2, _mm_add_pd(hi, _mm_loadu_pd(delay + 2 * n + 2)));
    }
}

void window_store(double *out, const double *f, const double *r, const double *w)
{
    for (int n = 0; n < 64; n += 2) {
        __m128d lo, hi;
        quarter_pair(f, r, w, n, &lo, &hi);
        _mm_storeu_pd(out + 2 * n, lo);
        _mm_storeu_pd(out + 2 * n + 2, hi);
    }
}

void imdct_512_sse2(double *coef, double *delay)
{
    alignas(16) double zr[128], zi[128];
    pre_twiddle_long(coef, zr, zi);
    ifft(zr, zi, 128);
    post_twiddle(zr, zi, g_imdct.post_c1, g_imdct.post_s1, 128);
    const double *wn = g_imdct.win_now, *wx = g_imdct.win_next;
    window_add(coef, zi + 64, zr, wn, delay);
    window_add(coef + 128, zr, zi + 64, wn + 128, delay + 128);
    window_store(delay, zr + 64, zi, wx);
    window_store(delay + 128, zi, zr + 64, wx + 128);
}

void imdct_256_sse2(double *coef, double *delay)
{
    alignas(16) double z1r[64], z1i[64], z2r[64], z2i[64];
    pre_twiddle_short(coef, z1r, z1i, z2r, z2i);
    ifft(z1r, z1i, 64);
    ifft(z2r, z2i, 64);
    post_twiddle(z1r, z1i, g_imdct.post_c2, g_imdct.post_s2, 64);
    post_twiddle(z2r, z2i, g_imdct.post_c2, g_imdct.post_s2, 64);
    const double *wn = g_imdct.win_now, *wx = g_imdct.win_next;
    window_add(coef, z1i, z1r, wn, delay);
    window_add(coef + 128, z1r, z1i, wn + 128, delay + 128);
    window_store(delay, z2r, z2i, wx);
    window_store(delay + 128, z2i, z2r, wx + 128);
}

const ImdctKernels g_sse2 = {imdct_512_sse2, imdct_256_sse2};

}  // namespace

const ImdctKernels *imdct_sse2_kernels() { return &g_sse2; }

}  // namespace ac3

#else

namespace ac3 {
const ImdctKernels *imdct_sse2_kernels() { return nullptr; }
}  // namespace ac3

#endif
