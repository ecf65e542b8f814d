#include "dvdsource/mpa/synth.h"

#include <cmath>
#include <cstring>

#include "dvdsource/mpa/tables.h"

namespace mpa {

namespace {

struct CosTable {
    float c[32][32];
    CosTable()
    {
        for (int k = 0; k < 32; ++k)
            for (int i = 0; i < 32; ++i)
                c[k][i] = static_cast<float>(std::cos(k * (2 * i + 1) * M_PI / 64.0));
    }
};

const CosTable &cos_table()
{
    static const CosTable table;
    return table;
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
    const CosTable &t = cos_table();
    float x[33];
    for (int k = 0; k < 32; ++k) {
        const float *row = t.c[k];
        float sum = 0.0f;
        for (int i = 0; i < 32; ++i)
            sum += row[i] * in[i];
        x[k] = sum;
    }
    x[32] = 0.0f;
    for (int i = 0; i <= 16; ++i)
        v[i] = x[16 + i];
    for (int i = 17; i < 48; ++i)
        v[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i)
        v[i] = -x[i - 48];
}

} // namespace

void synth_reset(Synth &s)
{
    std::memset(s.v, 0, sizeof s.v);
    s.slot = 0;
    cos_table();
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

} // namespace mpa
