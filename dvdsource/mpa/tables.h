#pragma once
// Constant tables of MPEG audio layers I and II.

#include <cstdint>

namespace mpa {

// kbit/s by [lower sampling frequencies][layer - 1][bit-rate index]; index 0 (free format) is 0.
extern const int16_t kBitRates[2][3][15];
extern const int32_t kSampleRates[3];

// Layer II quantiser classes.
struct QuantClass {
    int levels;
    int bits;      // bits of one code: the group's for grouped classes, else one sample's
    bool grouped;  // three samples in one code
};
constexpr int kNoClass = 255;
extern const QuantClass kClasses[17];

// A layer II allocation table: per subband the width of its allocation field and the class of
// each non-zero allocation code.
struct AllocTable {
    int sblimit;
    uint8_t field_bits[32];
    const uint8_t *classes[32];
};

// The table for a header, or null where the standard allows no such combination (decoded as
// silence). mode 3 is single channel.
const AllocTable *layer2_table(bool lower_rates, int mode, int sf_index, int bitrate_index);

// Synthesis window D[0..511] of the subband filter bank.
extern const float kSynthWindow[512];

}  // namespace mpa
