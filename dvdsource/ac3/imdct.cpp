// The inverse transforms: the 512-sample form (one 128-point complex FFT) and the pair of
// 256-sample forms for blocks that switched to short windows (two 64-point FFTs), each with
// the pre- and post-twiddle, the window and the overlap-add with the channel's delay line.
//
// This is the scalar form; imdct_sse2.cpp and imdct_avx.cpp do the same arithmetic in the same
// order two and four lanes at a time, so all give identical samples. The overlap-add's factor 2 lives in the
// window tables and in the stored delay line: scaling by two is exact, so 2(x + d) and 2x + 2d agree to the
// bit.

#include "dvdsource/ac3/ac3_internal.h"
#include "dvdsource/ac3/imdct_tables.h"

namespace ac3 {

ImdctTables g_imdct;

namespace {

int bit_reverse(int i, int bits)
{
    int r = 0;
    for (int b = 0; b < bits; ++b)
        if (i & (1 << b))
            r |= 1 << (bits - 1 - b);
    return r;
}

// Coefficient pairs into the FFT's input order, rotated by the pre-twiddle.
void pre_twiddle_long(const double *coef, double *zr, double *zi)
{
    const ImdctTables &t = g_imdct;
    for (int i = 0; i < 128; ++i) {
        const int k = t.pre_k1[i];
        const double xa = coef[255 - 2 * k], xb = coef[2 * k];
        zr[i] = xa * t.pre_c1[i] - xb * t.pre_s1[i];
        zi[i] = xb * t.pre_c1[i] + xa * t.pre_s1[i];
    }
}

// The two short transforms take the even and the odd coefficients.
void pre_twiddle_short(const double *coef, double *z1r, double *z1i, double *z2r, double *z2i)
{
    const ImdctTables &t = g_imdct;
    for (int i = 0; i < 64; ++i) {
        const int k = t.pre_k2[i];
        const double a1 = coef[254 - 4 * k], b1 = coef[4 * k];
        const double a2 = coef[255 - 4 * k], b2 = coef[4 * k + 1];
        z1r[i] = a1 * t.pre_c2[i] - b1 * t.pre_s2[i];
        z1i[i] = b1 * t.pre_c2[i] + a1 * t.pre_s2[i];
        z2r[i] = a2 * t.pre_c2[i] - b2 * t.pre_s2[i];
        z2i[i] = b2 * t.pre_c2[i] + a2 * t.pre_s2[i];
    }
}

// One radix-2 butterfly: the value at q turned by the root, added to and taken from p.
inline void butterfly(double *re, double *im, int p, int q, double wr, double wi)
{
    const double tr = re[q] * wr - im[q] * wi;
    const double ti = re[q] * wi + im[q] * wr;
    re[q] = re[p] - tr;
    im[q] = im[p] - ti;
    re[p] += tr;
    im[p] += ti;
}

// In-place inverse complex FFT (positive exponent) of n = 64 or 128 points, input already in
// bit-reversed order.
void ifft(double *re, double *im, int n)
{
    // the first two passes have the roots 1 and j only
    for (int i = 0; i < n; i += 4) {
        const double ar = re[i] + re[i + 1], ai = im[i] + im[i + 1];
        const double br = re[i] - re[i + 1], bi = im[i] - im[i + 1];
        const double cr = re[i + 2] + re[i + 3], ci = im[i + 2] + im[i + 3];
        const double dr = re[i + 2] - re[i + 3], di = im[i + 2] - im[i + 3];
        re[i] = ar + cr;
        im[i] = ai + ci;
        re[i + 2] = ar - cr;
        im[i + 2] = ai - ci;
        // (dr + j di) times j
        re[i + 1] = br - di;
        im[i + 1] = bi + dr;
        re[i + 3] = br + di;
        im[i + 3] = bi - dr;
    }
    // the passes of span 2h and 4h together where both remain, so that each value is loaded
    // and stored once for the two: the same butterflies, in an order that changes no result
    const ImdctTables &t = g_imdct;
    int half = 4;
    for (; 2 * half < n; half <<= 2)
        for (int i = 0; i < n; i += 4 * half)
            for (int k = 0; k < half; ++k) {
                const int p0 = i + k, p1 = p0 + half, p2 = p1 + half, p3 = p2 + half;
                butterfly(re, im, p0, p1, t.tw_r[half + k], t.tw_i[half + k]);
                butterfly(re, im, p2, p3, t.tw_r[half + k], t.tw_i[half + k]);
                butterfly(re, im, p0, p2, t.tw_r[2 * half + k], t.tw_i[2 * half + k]);
                butterfly(re, im, p1, p3, t.tw_r[3 * half + k], t.tw_i[3 * half + k]);
            }
    if (half < n)
        for (int k = 0; k < half; ++k)
            butterfly(re, im, k, k + half, t.tw_r[half + k], t.tw_i[half + k]);
}

// The post-twiddle, the window and the overlap-add in one pass. A quarter of the windowed
// output interleaves one half-spectrum read forwards with another read backwards; two quarters
// always draw on the same two runs of values: A from index a upwards, B from b + 63 downwards.
// Quarter X gets (Im A, Re B), quarter Y (Re A, Im B): out[2n] = A[n] w[2n], out[2n + 1] =
// B[63 - n] w[2n + 1], plus the delay line where `add` is given (the first half of the block).
// Where one quarter replaces the delay line the other reads, each index is read first.
template <bool kXAdd, bool kYAdd>
void post_window(const double *zr, const double *zi, const double *c, const double *s, int a, int b,
                 ImdctQuarter x, ImdctQuarter y)
{
    for (int n = 0; n < 64; ++n) {
        const int i = a + n, j = b + 63 - n;
        const double ar = zr[i] * c[i] - zi[i] * s[i];
        const double ai = zi[i] * c[i] + zr[i] * s[i];
        const double br = zr[j] * c[j] - zi[j] * s[j];
        const double bi = zi[j] * c[j] + zr[j] * s[j];
        double x0 = ai * x.w[2 * n], x1 = br * x.w[2 * n + 1];
        double y0 = ar * y.w[2 * n], y1 = bi * y.w[2 * n + 1];
        if (kXAdd) {
            x0 = x0 + x.add[2 * n];
            x1 = x1 + x.add[2 * n + 1];
        }
        if (kYAdd) {
            y0 = y0 + y.add[2 * n];
            y1 = y1 + y.add[2 * n + 1];
        }
        x.out[2 * n] = x0;
        x.out[2 * n + 1] = x1;
        y.out[2 * n] = y0;
        y.out[2 * n + 1] = y1;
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

const ImdctKernels g_scalar = {imdct_long_with<Steps>, imdct_short_with<Steps>, "scalar"};

}  // namespace

const ImdctKernels &imdct_scalar_kernels() { return g_scalar; }

const char *imdct_kernels_name() { return ac3_routines.imdct->name; }

void imdct_init()
{
    const double pi = 3.14159265358979323846;
    const double n = 512.0;
    ImdctTables &t = g_imdct;
    for (int k = 0; k < 128; ++k) {
        t.post_c1[k] = -std::cos(2.0 * pi * (8 * k + 1) / (8 * n));
        t.post_s1[k] = -std::sin(2.0 * pi * (8 * k + 1) / (8 * n));
    }
    for (int k = 0; k < 64; ++k) {
        t.post_c2[k] = -std::cos(2.0 * pi * (8 * k + 1) / (4 * n));
        t.post_s2[k] = -std::sin(2.0 * pi * (8 * k + 1) / (4 * n));
    }
    for (int i = 0; i < 128; ++i) {
        const int k = bit_reverse(i, 7);
        t.pre_k1[i] = static_cast<uint8_t>(k);
        t.pre_c1[i] = t.post_c1[k];
        t.pre_s1[i] = t.post_s1[k];
    }
    for (int i = 0; i < 64; ++i) {
        const int k = bit_reverse(i, 6);
        t.pre_k2[i] = static_cast<uint8_t>(k);
        t.pre_c2[i] = t.post_c2[k];
        t.pre_s2[i] = t.post_s2[k];
    }
    // a pass of span 2h uses the roots of order 2h: every (64/h)-th root of order 128
    t.tw_r[0] = t.tw_r[1] = t.tw_r[2] = t.tw_r[3] = 0.0;
    t.tw_i[0] = t.tw_i[1] = t.tw_i[2] = t.tw_i[3] = 0.0;
    for (int half = 4; half <= 64; half <<= 1)
        for (int k = 0; k < half; ++k) {
            const int j = k * (64 / half);
            t.tw_r[half + k] = std::cos(2.0 * pi * j / 128.0);
            t.tw_i[half + k] = std::sin(2.0 * pi * j / 128.0);
        }
    // output sample m of the first half takes w[m] with a minus on even m; the delay line's
    // m takes w[255 - m], with a minus on even m below 128 and on odd m above
    for (int m = 0; m < 256; ++m) {
        t.win_now[m] = (m % 2 ? 2.0 : -2.0) * kWindow[m];
        const bool minus = m < 128 ? m % 2 == 0 : m % 2 == 1;
        t.win_next[m] = (minus ? -2.0 : 2.0) * kWindow[255 - m];
    }
}

void imdct_512(double *coef, double *delay) { ac3_routines.imdct->long_block(coef, delay); }

void imdct_256(double *coef, double *delay) { ac3_routines.imdct->short_block(coef, delay); }

}  // namespace ac3
