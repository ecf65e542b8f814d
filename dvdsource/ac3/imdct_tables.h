#pragma once
// What the forms of the inverse transform (scalar, SSE2, AVX) share: the tables, arranged in the
// order the passes read them, and the routine sets.

#include <cstdint>

namespace ac3 {

struct ImdctTables {
    // pre-twiddle of the long transform in the FFT's input order: entry i belongs to
    // coefficient pair k = bit-reverse(i), whose index is in pre_k1
    alignas(16) double pre_c1[128], pre_s1[128];
    // of the short transforms (64 points)
    alignas(16) double pre_c2[64], pre_s2[64];
    // post-twiddle in natural order
    alignas(16) double post_c1[128], post_s1[128];
    alignas(16) double post_c2[64], post_s2[64];
    // the roots of each FFT pass of span 2h, entries h .. 2h-1 (h = 4 .. 64)
    alignas(16) double tw_r[128], tw_i[128];
    // the window with its sign and the overlap-add's factor 2 folded in: first half (added to
    // the delay line) and second half (the next delay line)
    alignas(16) double win_now[256], win_next[256];
    uint8_t pre_k1[128], pre_k2[64];
};

extern ImdctTables g_imdct;

// A quarter of the windowed output: where it goes, its window, and the delay line it adds
// (null: none). See post_window in imdct.cpp.
struct ImdctQuarter {
    double *out;
    const double *w;
    const double *add;
};

// The two transforms over a set of steps (scalar, SSE2 or AVX), which give the same arithmetic:
// Steps::pre_long, Steps::pre_short, Steps::fft and Steps::window<add_x, add_y>.
template <typename Steps>
void imdct_long_with(double *coef, double *delay)
{
    alignas(16) double zr[128], zi[128];
    Steps::pre_long(coef, zr, zi);
    Steps::fft(zr, zi, 128);
    const double *wn = g_imdct.win_now, *wx = g_imdct.win_next;
    const double *c = g_imdct.post_c1, *s = g_imdct.post_s1;
    Steps::template window<true, false>(zr, zi, c, s, 64, 0, ImdctQuarter{coef, wn, delay},
                                        ImdctQuarter{delay, wx, nullptr});
    Steps::template window<false, true>(zr, zi, c, s, 0, 64, ImdctQuarter{delay + 128, wx + 128, nullptr},
                                        ImdctQuarter{coef + 128, wn + 128, delay + 128});
}

template <typename Steps>
void imdct_short_with(double *coef, double *delay)
{
    alignas(16) double z1r[64], z1i[64], z2r[64], z2i[64];
    Steps::pre_short(coef, z1r, z1i, z2r, z2i);
    Steps::fft(z1r, z1i, 64);
    Steps::fft(z2r, z2i, 64);
    const double *wn = g_imdct.win_now, *wx = g_imdct.win_next;
    const double *c = g_imdct.post_c2, *s = g_imdct.post_s2;
    Steps::template window<true, true>(z1r, z1i, c, s, 0, 0, ImdctQuarter{coef, wn, delay},
                                       ImdctQuarter{coef + 128, wn + 128, delay + 128});
    Steps::template window<false, false>(z2r, z2i, c, s, 0, 0, ImdctQuarter{delay + 128, wx + 128, nullptr},
                                         ImdctQuarter{delay, wx, nullptr});
}

// In-place transform of one channel's 256 coefficients into 256 output samples; delay is the
// channel's overlap, kept between calls (stored pre-scaled, so only these routines read it).
using ImdctFn = void (*)(double *coef, double *delay);
struct ImdctKernels {
    ImdctFn long_block;   // 512-sample form
    ImdctFn short_block;  // the pair of 256-sample forms
    const char *name;     // "scalar", "sse2" or "avx"
};

const ImdctKernels &imdct_scalar_kernels();
// Both QUONDREL_X86_SIMD; the AVX set only for a processor with AVX.
const ImdctKernels &imdct_sse2_kernels();
const ImdctKernels &imdct_avx_kernels();
// The set in use (the routine table's): "avx", "sse2" or "scalar".
const char *imdct_kernels_name();

}  // namespace ac3
