// The inverse transforms: the 512-sample form (one 128-point complex FFT) and the pair of
// 256-sample forms for blocks that switched to short windows (two 64-point FFTs), each with
// the pre- and post-twiddle, the window and the overlap-add with the channel's delay line.

#include "dvdsource/ac3/ac3_internal.h"

namespace ac3 {
namespace {

struct Tables {
    double xcos1[128], xsin1[128];  // pre/post twiddle of the long transform
    double xcos2[64], xsin2[64];    // of the short transforms
    double wr128[64], wi128[64];    // FFT roots e^{+j 2 pi k / 128}
    uint8_t rev128[128], rev64[64];
};

Tables t;

void build_bitrev(uint8_t *rev, int n, int bits)
{
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        rev[i] = static_cast<uint8_t>(r);
    }
}

// In-place inverse complex FFT (positive exponent) of n = 64 or 128 points, input already in
// bit-reversed order. A butterfly span of 2h uses the roots of order 2h, which are every
// (64/h)-th root of order 128 whatever the transform's size.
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
    for (int half = 4; half < n; half <<= 1) {
        const int step = 64 / half;
        for (int i = 0; i < n; i += 2 * half) {
            double *r0 = re + i, *i0 = im + i, *r1 = re + i + half, *i1 = im + i + half;
            for (int k = 0; k < half; ++k) {
                const double wr = t.wr128[k * step];
                const double wi = t.wi128[k * step];
                const double tr = r1[k] * wr - i1[k] * wi;
                const double ti = r1[k] * wi + i1[k] * wr;
                r1[k] = r0[k] - tr;
                i1[k] = i0[k] - ti;
                r0[k] += tr;
                i0[k] += ti;
            }
        }
    }
}

}  // namespace

void imdct_init()
{
    const double pi = 3.14159265358979323846;
    const double n = 512.0;
    for (int k = 0; k < 128; ++k) {
        t.xcos1[k] = -std::cos(2.0 * pi * (8 * k + 1) / (8 * n));
        t.xsin1[k] = -std::sin(2.0 * pi * (8 * k + 1) / (8 * n));
    }
    for (int k = 0; k < 64; ++k) {
        t.xcos2[k] = -std::cos(2.0 * pi * (8 * k + 1) / (4 * n));
        t.xsin2[k] = -std::sin(2.0 * pi * (8 * k + 1) / (4 * n));
        t.wr128[k] = std::cos(2.0 * pi * k / 128.0);
        t.wi128[k] = std::sin(2.0 * pi * k / 128.0);
    }
    build_bitrev(t.rev128, 128, 7);
    build_bitrev(t.rev64, 64, 6);
}

void imdct_512(double *coef, double *delay)
{
    double zr[128], zi[128];
    for (int k = 0; k < 128; ++k) {
        const double xa = coef[255 - 2 * k];
        const double xb = coef[2 * k];
        const int r = t.rev128[k];
        zr[r] = xa * t.xcos1[k] - xb * t.xsin1[k];
        zi[r] = xb * t.xcos1[k] + xa * t.xsin1[k];
    }
    ifft(zr, zi, 128);
    double yr[128], yi[128];
    for (int n = 0; n < 128; ++n) {
        yr[n] = zr[n] * t.xcos1[n] - zi[n] * t.xsin1[n];
        yi[n] = zi[n] * t.xcos1[n] + zr[n] * t.xsin1[n];
    }
    double x[512];
    const double *w = kWindow;
    for (int n = 0; n < 64; ++n) {
        x[2 * n] = -yi[64 + n] * w[2 * n];
        x[2 * n + 1] = yr[64 - n - 1] * w[2 * n + 1];
        x[128 + 2 * n] = -yr[n] * w[128 + 2 * n];
        x[128 + 2 * n + 1] = yi[128 - n - 1] * w[128 + 2 * n + 1];
        x[256 + 2 * n] = -yr[64 + n] * w[256 - 2 * n - 1];
        x[256 + 2 * n + 1] = yi[64 - n - 1] * w[256 - 2 * n - 2];
        x[384 + 2 * n] = yi[n] * w[128 - 2 * n - 1];
        x[384 + 2 * n + 1] = -yr[128 - n - 1] * w[128 - 2 * n - 2];
    }
    for (int n = 0; n < 256; ++n) {
        coef[n] = 2.0 * (x[n] + delay[n]);
        delay[n] = x[256 + n];
    }
}

void imdct_256(double *coef, double *delay)
{
    double z1r[64], z1i[64], z2r[64], z2i[64];
    for (int k = 0; k < 64; ++k) {
        // the two short transforms take the even and the odd coefficients
        const double a1 = coef[2 * (127 - 2 * k)], b1 = coef[2 * (2 * k)];
        const double a2 = coef[2 * (127 - 2 * k) + 1], b2 = coef[2 * (2 * k) + 1];
        const int r = t.rev64[k];
        z1r[r] = a1 * t.xcos2[k] - b1 * t.xsin2[k];
        z1i[r] = b1 * t.xcos2[k] + a1 * t.xsin2[k];
        z2r[r] = a2 * t.xcos2[k] - b2 * t.xsin2[k];
        z2i[r] = b2 * t.xcos2[k] + a2 * t.xsin2[k];
    }
    ifft(z1r, z1i, 64);
    ifft(z2r, z2i, 64);
    double y1r[64], y1i[64], y2r[64], y2i[64];
    for (int n = 0; n < 64; ++n) {
        y1r[n] = z1r[n] * t.xcos2[n] - z1i[n] * t.xsin2[n];
        y1i[n] = z1i[n] * t.xcos2[n] + z1r[n] * t.xsin2[n];
        y2r[n] = z2r[n] * t.xcos2[n] - z2i[n] * t.xsin2[n];
        y2i[n] = z2i[n] * t.xcos2[n] + z2r[n] * t.xsin2[n];
    }
    double x[512];
    const double *w = kWindow;
    for (int n = 0; n < 64; ++n) {
        x[2 * n] = -y1i[n] * w[2 * n];
        x[2 * n + 1] = y1r[64 - n - 1] * w[2 * n + 1];
        x[128 + 2 * n] = -y1r[n] * w[128 + 2 * n];
        x[128 + 2 * n + 1] = y1i[64 - n - 1] * w[128 + 2 * n + 1];
        x[256 + 2 * n] = -y2r[n] * w[256 - 2 * n - 1];
        x[256 + 2 * n + 1] = y2i[64 - n - 1] * w[256 - 2 * n - 2];
        x[384 + 2 * n] = y2i[n] * w[128 - 2 * n - 1];
        x[384 + 2 * n + 1] = -y2r[64 - n - 1] * w[128 - 2 * n - 2];
    }
    for (int n = 0; n < 256; ++n) {
        coef[n] = 2.0 * (x[n] + delay[n]);
        delay[n] = x[256 + n];
    }
}

}  // namespace ac3
