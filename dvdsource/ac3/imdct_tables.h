#pragma once
// What the two forms of the inverse transform (scalar, SSE2) share: the tables, arranged in the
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

// In-place transform of one channel's 256 coefficients into 256 output samples; delay is the
// channel's overlap, kept between calls (stored pre-scaled, so only these routines read it).
using ImdctFn = void (*)(double *coef, double *delay);
struct ImdctKernels {
    ImdctFn long_block;   // 512-sample form
    ImdctFn short_block;  // the pair of 256-sample forms
};

const ImdctKernels &imdct_scalar_kernels();
// Null where the build has no SSE2.
const ImdctKernels *imdct_sse2_kernels();
// Forces a set (tests and the benchmark); nullptr goes back to the automatic choice.
void imdct_use_kernels(const ImdctKernels *kernels);
// "sse2" or "scalar".
const char *imdct_kernels_name();

}  // namespace ac3
