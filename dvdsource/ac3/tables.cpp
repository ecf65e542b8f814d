// Constant tables of the AC-3 format (ATSC A/52), kept as published so that the bit allocation
// reproduces the encoder's pointers exactly.

#include <algorithm>
#include <cstdlib>

#include "dvdsource/ac3/ac3_internal.h"

namespace ac3 {

// Two frmsizecod values share each rate, so frame_words indexes this with frmsizecod / 2; the 19
// entries cover codes 0 to 37.
const uint16_t kBitrateKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};

// 0 marks a code pair outside the tables; every valid pair yields at least 64 words, since the
// lowest rate is 32 kbps.
int frame_words(int fscod, int frmsizecod)
{
    if (frmsizecod < 0 || frmsizecod > 37)
        return 0;
    const int kbps = kBitrateKbps[frmsizecod / 2];
    switch (fscod) {
    case 0:
        // At 448 kbps (frmsizecod 30 or 31) both codes give 896 words.
        return kbps * 2;
    // Example: 448 * 15360 / 7056 truncates to 975, so frmsizecod 30 yields 975 and 31 yields 976.
    case 1:
        // 1536 samples at 44.1 kHz do not fill a whole number of words: odd codes carry the
        // extra word that keeps the average rate
        return kbps * 15360 / 7056 + (frmsizecod & 1);
    case 2:
        // Even and odd codes of one rate give the same count here, e.g. 32 kbps gives 96.
        return kbps * 3;
    default:
        return 0;
    }
}

const uint8_t kNfchans[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// Indexed by 2-bit codes; kFloor and kFastGain below take 3-bit codes, hence their eight entries.
const int kSlowDecay[4] = {0x0f, 0x11, 0x13, 0x15};
const int kFastDecay[4] = {0x3f, 0x53, 0x67, 0x7b};
const int kSlowGain[4] = {0x540, 0x4d8, 0x478, 0x410};
const int kDbPerBit[4] = {0x000, 0x700, 0x900, 0xb00};
const int kFloor[8] = {0x2f0, 0x2b0, 0x270, 0x230, 0x1f0, 0x170, 0x0f0, -0x800};
const int kFastGain[8] = {0x080, 0x100, 0x180, 0x200, 0x280, 0x300, 0x380, 0x400};

// Band b covers bins kBandStart[b] up to kBandStart[b + 1] - 1, so band 29 holds bins 31 to 33;
// the closing 253 ends band 49 and leaves bins 253 to 255 outside every band.
const uint8_t kBandStart[51] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12,  13,  14,  15,  16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  27,  28,  31,  34,  37,  40,  43,
                                46, 49, 55, 61, 67, 73, 79, 85, 97, 109, 121, 133, 157, 181, 205, 229, 253};

// Filled by build_tables from kBandStart; zero until then.
uint8_t kMaskTab[256];

const uint8_t kLogAdd[256] = {
    0x40, 0x3f, 0x3e, 0x3d, 0x3c, 0x3b, 0x3a, 0x39, 0x38, 0x37, 0x36, 0x35, 0x34, 0x34, 0x33, 0x32,
    0x31, 0x30, 0x2f, 0x2f, 0x2e, 0x2d, 0x2c, 0x2c, 0x2b, 0x2a, 0x29, 0x29, 0x28, 0x27, 0x26, 0x26,
    0x25, 0x24, 0x24, 0x23, 0x23, 0x22, 0x21, 0x21, 0x20, 0x20, 0x1f, 0x1e, 0x1e, 0x1d, 0x1d, 0x1c,
    0x1c, 0x1b, 0x1b, 0x1a, 0x1a, 0x19, 0x19, 0x18, 0x18, 0x17, 0x17, 0x16, 0x16, 0x15, 0x15, 0x15,
    0x14, 0x14, 0x13, 0x13, 0x13, 0x12, 0x12, 0x12, 0x11, 0x11, 0x11, 0x10, 0x10, 0x10, 0x0f, 0x0f,
    0x0f, 0x0e, 0x0e, 0x0e, 0x0d, 0x0d, 0x0d, 0x0d, 0x0c, 0x0c, 0x0c, 0x0c, 0x0b, 0x0b, 0x0b, 0x0b,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x09, 0x09, 0x09, 0x09, 0x09, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x05, 0x05,
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,
    0x04, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Each row holds 50 values, one per band that kBandStart delimits.
const int16_t kHearingThreshold[3][50] = {
    {0x04d0, 0x04d0, 0x0440, 0x0400, 0x03e0, 0x03c0, 0x03b0, 0x03b0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0,
     0x0390, 0x0390, 0x0390, 0x0380, 0x0380, 0x0370, 0x0370, 0x0360, 0x0360, 0x0350, 0x0350, 0x0340, 0x0340,
     0x0330, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x02f0, 0x0300, 0x0310, 0x0340, 0x0390, 0x03e0,
     0x0420, 0x0460, 0x0490, 0x04a0, 0x0460, 0x0440, 0x0440, 0x0520, 0x0800, 0x0840, 0x0840},
    {0x04f0, 0x04f0, 0x0460, 0x0410, 0x03e0, 0x03d0, 0x03c0, 0x03b0, 0x03b0, 0x03a0, 0x03a0, 0x03a0, 0x03a0,
     0x03a0, 0x0390, 0x0390, 0x0390, 0x0380, 0x0380, 0x0380, 0x0370, 0x0370, 0x0360, 0x0360, 0x0350, 0x0350,
     0x0340, 0x0340, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x02f0, 0x0300, 0x0320, 0x0350, 0x0390,
     0x03e0, 0x0420, 0x0450, 0x04a0, 0x0490, 0x0460, 0x0440, 0x0480, 0x0630, 0x0840, 0x0840},
    {0x0580, 0x0580, 0x04b0, 0x0450, 0x0420, 0x03f0, 0x03e0, 0x03d0, 0x03c0, 0x03b0, 0x03b0, 0x03b0, 0x03a0,
     0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x0390, 0x0390, 0x0390, 0x0390, 0x0380, 0x0380,
     0x0380, 0x0370, 0x0360, 0x0350, 0x0340, 0x0330, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x0300,
     0x0310, 0x0330, 0x0350, 0x03c0, 0x0410, 0x0470, 0x04a0, 0x0460, 0x0440, 0x0450, 0x04e0},
};

// Every value lies in 0 to 15, so a result can index kMantissaBits directly.
const uint8_t kBapTab[64] = {
    0,  1,  1,  1,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,  6,  6,  6,  7,  7,  7,
    7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13,
    13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15,
};

const uint8_t kMantissaBits[16] = {0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};

// Quantiser levels in Q15, truncated toward zero as the decoder's integer mantissas are.
const int16_t kLevels3[3] = {-21845, 0, 21845};
// For n levels the nonzero entries are multiples of 32768 * 2 / n, truncated: 32768 * 2 / 5 =
// 13107.2 becomes 13107, and 32768 * 4 / 5 = 26214.4 becomes 26214.
const int16_t kLevels5[5] = {-26214, -13107, 0, 13107, 26214};
const int16_t kLevels7[7] = {-28086, -18724, -9362, 0, 9362, 18724, 28086};
const int16_t kLevels11[11] = {-29789, -23831, -17873, -11915, -5957, 0, 5957, 11915, 17873, 23831, 29789};
const int16_t kLevels15[15] = {-30583, -26214, -21845, -17476, -13107, -8738, -4369, 0,
                               4369,   8738,   13107,  17476,  21845,  26214, 30583};

// Filled by build_tables with 2^-(15 + e): entry 0 is 2^-15, which scales a Q15 value to the range
// of about plus or minus 1.0.
float kExpScale[25];

const double kWindow[256] = {
    0.00014, 0.00024, 0.00037, 0.00051, 0.00067, 0.00086, 0.00107, 0.00130, 0.00157, 0.00187, 0.00220,
    0.00256, 0.00297, 0.00341, 0.00390, 0.00443, 0.00501, 0.00564, 0.00632, 0.00706, 0.00785, 0.00871,
    0.00962, 0.01061, 0.01166, 0.01279, 0.01399, 0.01526, 0.01662, 0.01806, 0.01959, 0.02121, 0.02292,
    0.02472, 0.02662, 0.02863, 0.03073, 0.03294, 0.03527, 0.03770, 0.04025, 0.04292, 0.04571, 0.04862,
    0.05165, 0.05481, 0.05810, 0.06153, 0.06508, 0.06878, 0.07261, 0.07658, 0.08069, 0.08495, 0.08935,
    0.09389, 0.09859, 0.10343, 0.10842, 0.11356, 0.11885, 0.12429, 0.12988, 0.13563, 0.14152, 0.14757,
    0.15376, 0.16011, 0.16661, 0.17325, 0.18005, 0.18699, 0.19407, 0.20130, 0.20867, 0.21618, 0.22382,
    0.23161, 0.23952, 0.24757, 0.25574, 0.26404, 0.27246, 0.28100, 0.28965, 0.29841, 0.30729, 0.31626,
    0.32533, 0.33450, 0.34376, 0.35311, 0.36253, 0.37204, 0.38161, 0.39126, 0.40096, 0.41072, 0.42054,
    0.43040, 0.44030, 0.45023, 0.46020, 0.47019, 0.48020, 0.49022, 0.50025, 0.51028, 0.52031, 0.53033,
    0.54033, 0.55031, 0.56026, 0.57019, 0.58007, 0.58991, 0.59970, 0.60944, 0.61912, 0.62873, 0.63827,
    0.64774, 0.65713, 0.66643, 0.67564, 0.68476, 0.69377, 0.70269, 0.71150, 0.72019, 0.72877, 0.73723,
    0.74557, 0.75378, 0.76186, 0.76981, 0.77762, 0.78530, 0.79283, 0.80022, 0.80747, 0.81457, 0.82151,
    0.82831, 0.83496, 0.84145, 0.84779, 0.85398, 0.86001, 0.86588, 0.87160, 0.87716, 0.88257, 0.88782,
    0.89291, 0.89785, 0.90264, 0.90728, 0.91176, 0.91610, 0.92028, 0.92432, 0.92822, 0.93197, 0.93558,
    0.93906, 0.94240, 0.94560, 0.94867, 0.95162, 0.95444, 0.95713, 0.95971, 0.96217, 0.96451, 0.96674,
    0.96887, 0.97089, 0.97281, 0.97463, 0.97635, 0.97799, 0.97953, 0.98099, 0.98236, 0.98366, 0.98488,
    0.98602, 0.98710, 0.98811, 0.98905, 0.98994, 0.99076, 0.99153, 0.99225, 0.99291, 0.99353, 0.99411,
    0.99464, 0.99513, 0.99558, 0.99600, 0.99639, 0.99674, 0.99706, 0.99736, 0.99763, 0.99788, 0.99811,
    0.99831, 0.99850, 0.99867, 0.99882, 0.99895, 0.99908, 0.99919, 0.99929, 0.99938, 0.99946, 0.99953,
    0.99959, 0.99965, 0.99969, 0.99974, 0.99978, 0.99981, 0.99984, 0.99986, 0.99988, 0.99990, 0.99992,
    0.99993, 0.99994, 0.99995, 0.99996, 0.99997, 0.99998, 0.99998, 0.99998, 0.99999, 0.99999, 0.99999,
    0.99999, 1.00000, 1.00000, 1.00000, 1.00000, 1.00000, 1.00000, 1.00000, 1.00000, 1.00000, 1.00000,
    1.00000, 1.00000, 1.00000,
};

// Eight CRC look-up tables filled by build_tables; this and the arrays below stay zero until it
// runs.
uint16_t kCrcTable[8][256];
// Indexed by a signed difference plus kLogAddDiffOffset, so negative and positive differences
// share one array.
uint8_t kLogAddByDiff[2 * kLogAddDiffOffset];
// One row per code below 125, holding three deltas in -2 to 2.
int8_t kExpDeltas[125][3];
// Each row holds the levels one grouped code stands for: three per code for 3 and 5 levels, two
// for 11.
int16_t kGroups3[27][3], kGroups5[125][3], kGroups11[121][2];

void build_tables()
{
    // Set only at the end, so a second call returns at once and the tables are filled once.
    static bool built = false;
    if (built)
        return;
    // Writes bins 0 to 252, each with the index of the band that covers it.
    for (int band = 0; band < 50; ++band)
        for (int bin = kBandStart[band]; bin < kBandStart[band + 1]; ++bin)
            kMaskTab[bin] = static_cast<uint8_t>(band);
    // kBandStart leaves these three bins without a band; they are written as 0 explicitly.
    for (int bin = 253; bin < 256; ++bin)
        kMaskTab[bin] = 0;
    // The value is kLogAdd indexed by half the absolute difference, capped at 255: c = -7 and c =
    // 7 both read kLogAdd[3].
    for (int c = -kLogAddDiffOffset; c < kLogAddDiffOffset; ++c)
        kLogAddByDiff[c + kLogAddDiffOffset] = kLogAdd[std::min(std::abs(c) >> 1, 255)];
    // The code is read as three base-5 digits, each shifted by -2: code 31 = 1*25 + 1*5 + 1 gives
    // -1, -1, -1, and code 124 gives 2, 2, 2.
    for (int code = 0; code < 125; ++code) {
        kExpDeltas[code][0] = static_cast<int8_t>(code / 25 - 2);
        kExpDeltas[code][1] = static_cast<int8_t>((code % 25) / 5 - 2);
        kExpDeltas[code][2] = static_cast<int8_t>(code % 5 - 2);
    }
    // Same digit split as the deltas, in base 3: code 14 gives digits 1, 1, 2, so the levels 0, 0,
    // 21845.
    for (int code = 0; code < 27; ++code) {
        kGroups3[code][0] = kLevels3[code / 9];
        kGroups3[code][1] = kLevels3[(code % 9) / 3];
        kGroups3[code][2] = kLevels3[code % 3];
    }
    for (int code = 0; code < 125; ++code) {
        kGroups5[code][0] = kLevels5[code / 25];
        kGroups5[code][1] = kLevels5[(code % 25) / 5];
        kGroups5[code][2] = kLevels5[code % 5];
    }
    // Two base-11 digits: code 120 gives 10 and 10, both 29789.
    for (int code = 0; code < 121; ++code) {
        kGroups11[code][0] = kLevels11[code / 11];
        kGroups11[code][1] = kLevels11[code % 11];
    }
    for (int e = 0; e < 25; ++e)
        kExpScale[e] = std::ldexp(1.0f, -(15 + e));
    // CRC-16 with polynomial 0x8005, high bit first: the byte starts in the top 8 bits and is
    // shifted through eight steps.
    for (int i = 0; i < 256; ++i) {
        unsigned c = static_cast<unsigned>(i) << 8;
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        kCrcTable[0][i] = static_cast<uint16_t>(c);
    }
    // table k: a byte followed by k zero bytes, so that eight bytes take eight independent
    // look-ups
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) {
            const unsigned prev = kCrcTable[k - 1][i];
            // Feeds one more zero byte: the remainder's high byte goes through table 0 and its low
            // byte moves up; the uint16_t cast drops bits shifted past 16.
            kCrcTable[k][i] = static_cast<uint16_t>((prev << 8) ^ kCrcTable[0][prev >> 8]);
        }
    built = true;
}

}  // namespace ac3
