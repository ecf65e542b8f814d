#include "dvdsource/mpa/synth.h"

#include <cmath>
#include <cstring>

#include "dvdsource/mpa/tables.h"

namespace mpa {

namespace {

// Factors 1 / (2 cos((2n+1) pi / 2N)) of the even/odd split of a DCT of size N, for
// N = 32, 16, 8, 4, 2 one after the other.
struct DctFactors {
    float f[62];
    DctFactors()
    {
        int at = 0;
        for (int n = 32; n >= 2; n /= 2)
            for (int i = 0; i < n / 2; ++i)
                f[at++] = static_cast<float>(0.5 / std::cos((2 * i + 1) * M_PI / (2.0 * n)));
    }
};

const DctFactors &dct_factors()
{
    static const DctFactors table;
    return table;
}

// Unnormalised DCT-II, X[k] = sum x[i] cos(k (2i+1) pi / 2N), by recursive even/odd splitting:
// the even outputs are the half-size DCT of x[i] + x[N-1-i], the odd ones sums of neighbours of
// the half-size DCT of (x[i] - x[N-1-i]) / (2 cos((2i+1) pi / 2N)). About N log N operations.
template <int N>
void dct(const float *x, float *out, const float *factors)
{
    if constexpr (N == 1) {
        out[0] = x[0];
    } else {
        float g[N / 2], h[N / 2], ge[N / 2], he[N / 2];
        for (int i = 0; i < N / 2; ++i) {
            g[i] = x[i] + x[N - 1 - i];
            h[i] = (x[i] - x[N - 1 - i]) * factors[i];
        }
        dct<N / 2>(g, ge, factors + N / 2);
        dct<N / 2>(h, he, factors + N / 2);
        for (int k = 0; k < N / 2; ++k) {
            out[2 * k] = ge[k];
            out[2 * k + 1] = he[k] + (k + 1 < N / 2 ? he[k + 1] : 0.0f);
        }
    }
}

int16_t to_pcm(float x, bool truncate)
{
    float r = truncate ? std::trunc(x) : std::nearbyint(x);
    if (r > 32767.0f)
        return 32767;
    if (r < -32768.0f)
        return -32768;
    return static_cast<int16_t>(r);
}

// The 64 values of V follow from the 32-point DCT X[k] = sum cos(k(2i+1)pi/64) S[i]:
// V[i] = X[16+i] up to i = 16 (X[32] = 0), -X[48-i] up to 47, -X[i-48] from 48.
void matrix(const float in[32], float v[64])
{
    float x[33];
    dct<32>(in, x, dct_factors().f);
    x[32] = 0.0f;
    for (int i = 0; i <= 16; ++i)
        v[i] = x[16 + i];
    for (int i = 17; i < 48; ++i)
        v[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i)
        v[i] = -x[i - 48];
}

}  // namespace

void synth_reset(Synth &s)
{
    std::memset(s.v, 0, sizeof s.v);
    s.slot = 0;
    dct_factors();
}

void synth_set(Synth &s, const float in[2][32], int channels, int16_t *out)
{
    const float *d = kSynthWindow;
    for (int ch = 0; ch < channels; ++ch) {
        float(*v)[64] = s.v[ch];
        matrix(in[ch], v[s.slot]);
        for (int j = 0; j < 32; ++j) {
            float sum = 0.0f;
            for (int i = 0; i < 8; ++i) {
                sum += v[(s.slot + 2 * i) & 15][j] * d[64 * i + j];
                sum += v[(s.slot + 2 * i + 1) & 15][32 + j] * d[64 * i + 32 + j];
            }
            int16_t pcm = to_pcm(sum, j == 16);
            out[2 * j + ch] = pcm;
            if (channels == 1)
                out[2 * j + 1] = pcm;
        }
    }
    s.slot = (s.slot - 1) & 15;
}

}  // namespace mpa
