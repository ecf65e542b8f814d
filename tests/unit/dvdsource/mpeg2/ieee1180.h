#pragma once
// The random block generator and double-precision transforms of the IEEE 1180-1990 accuracy test.

#include <cmath>
#include <cstdint>

namespace ieee1180 {

struct Random {
    uint32_t x = 1;  // the generator's 32-bit arithmetic wraps; only the low 31 bits are used
    // A value in [-lo, hi], as the standard's generator gives it.
    int next(int lo, int hi)
    {
        x = (x * 1103515245u) + 12345u;
        uint32_t i = x & 0x7FFFFFFEu;
        double v = double(i) / double(0x7FFFFFFF);
        v *= (lo + hi + 1);
        return int(v) - lo;
    }
};

inline double c(int k) { return k == 0 ? std::sqrt(0.125) : 0.5; }

inline void fdct(const double in[64], double out[64])
{
    double tmp[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += in[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16);
            tmp[8 * y + u] = c(u) * s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += tmp[8 * y + u] * std::cos((2 * y + 1) * v * M_PI / 16);
            out[8 * v + u] = c(v) * s;
        }
}

inline void idct(const double in[64], double out[64])
{
    double tmp[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u)
                s += c(u) * in[8 * v + u] * std::cos((2 * x + 1) * u * M_PI / 16);
            tmp[8 * v + x] = s;
        }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                s += c(v) * tmp[8 * v + x] * std::cos((2 * y + 1) * v * M_PI / 16);
            out[8 * y + x] = s;
        }
}

inline int clamp(double v, int lo, int hi)
{
    long r = std::lround(v);
    return int(r < lo ? lo : r > hi ? hi : r);
}

// One random coefficient block of the test: pixels in [-lo, hi] (negated for sign -1), forward
// transformed, rounded and clamped to [-2048, 2047].
inline void block(Random &rng, int lo, int hi, int sign, int16_t coef[64])
{
    double pix[64], f[64];
    for (int i = 0; i < 64; ++i)
        pix[i] = sign * rng.next(lo, hi);
    fdct(pix, f);
    for (int i = 0; i < 64; ++i)
        coef[i] = int16_t(clamp(f[i], -2048, 2047));
}

}  // namespace ieee1180
