#pragma once
// Subband synthesis filter bank of MPEG audio layers I and II, in single precision.

#include <cstdint>

namespace mpa {

struct Synth {
    // Per channel the 16 newest matrixed vectors V (64 values each); `slot` is where the next
    // one goes, and it moves down by one after every set.
    float v[2][16][64];
    int slot;
};

void synth_reset(Synth &s);

// One set of 32 subband samples per channel to 32 PCM samples per channel, written to `out`
// with the given stride between samples (2 for interleaved stereo); channel c starts at out + c.
// A single channel is also written to out + 1 so that mono comes out on both sides.
void synth_set(Synth &s, const float in[2][32], int channels, int16_t *out);

}  // namespace mpa
