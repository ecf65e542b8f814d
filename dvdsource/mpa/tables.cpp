#include "dvdsource/mpa/tables.h"

#include <array>

namespace mpa {

// Row [0][1] is layer II at the full sampling frequencies, the row layer2_table reads; index 10
// there is 192 kbit/s.
const int16_t kBitRates[2][3][15] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
};

const int32_t kSampleRates[3] = {44100, 48000, 32000};

// Each entry is {levels, bits, grouped}. Only the 3-, 5- and 9-level classes pack three samples
// into one code, of 5, 7 and 10 bits, since 27, 125 and 729 fit those widths.
const QuantClass kClasses[17] = {
    {3, 5, true},       {5, 7, true},       {7, 3, false},     {9, 10, true},     {15, 4, false},
    {31, 5, false},     {63, 6, false},     {127, 7, false},   {255, 8, false},   {511, 9, false},
    {1023, 10, false},  {2047, 11, false},  {4095, 12, false}, {8191, 13, false}, {16383, 14, false},
    {32767, 15, false}, {65535, 16, false},
};

namespace {

// Classes of allocation codes 1, 2, ... for each kind of subband row (indices into kClasses).
const uint8_t kRowA0[15] = {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// A row for a b-bit field holds 2^b - 1 entries, one per non-zero code. For example, kRowA3 serves
// 2-bit fields and maps codes 1, 2 and 3 to 3 levels, 5 levels and 65535 levels.
const uint8_t kRowA1[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};
const uint8_t kRowA2[7] = {0, 1, 2, 3, 4, 5, 16};
const uint8_t kRowA3[3] = {0, 1, 16};
const uint8_t kRowC0[15] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t kRowC1[7] = {0, 1, 3, 4, 5, 6, 7};
const uint8_t kRowL0[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
const uint8_t kRowL2[3] = {0, 1, 3};

// A run of count consecutive subbands with a field width and a class row in common.
struct Span {
    int count;
    int bits;
    const uint8_t *row;
};

// Fills subbands in span order, so sblimit is the sum of the counts: 27 for A, 30 for B, 8 for C,
// 12 for D and 30 for the lower table. Subbands past sblimit keep zero widths and null rows, and
// the counts must not exceed 32.
template <int N>
AllocTable build(const Span (&spans)[N])
{
    AllocTable t{};
    int sb = 0;
    for (const Span &s : spans)
        for (int i = 0; i < s.count; ++i, ++sb) {
            t.field_bits[sb] = static_cast<uint8_t>(s.bits);
            t.classes[sb] = s.row;
        }
    t.sblimit = sb;
    return t;
}

// Tables B.2a to B.2d of ISO/IEC 11172-3 and B.1 of ISO/IEC 13818-3.
const AllocTable kTableA =
    build({Span{3, 4, kRowA0}, Span{8, 4, kRowA1}, Span{12, 3, kRowA2}, Span{4, 2, kRowA3}});
const AllocTable kTableB =
    build({Span{3, 4, kRowA0}, Span{8, 4, kRowA1}, Span{12, 3, kRowA2}, Span{7, 2, kRowA3}});
const AllocTable kTableC = build({Span{2, 4, kRowC0}, Span{6, 3, kRowC1}});
const AllocTable kTableD = build({Span{2, 4, kRowC0}, Span{10, 3, kRowC1}});
const AllocTable kTableLower = build({Span{4, 4, kRowL0}, Span{7, 3, kRowC1}, Span{19, 2, kRowL2}});

// D[0..256] times 65536 (every entry of the standard's window is a multiple of 2^-16); the rest
// mirrors it: D[512 - i] = -D[i], except at multiples of 64 where the sign stays.
constexpr int32_t kWindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,
    -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,
    -16,    -17,    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,
    -53,    -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,
    -132,   -139,   -147,   -154,   -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,
    218,    222,    225,    227,    228,    228,    227,    224,    221,    215,    208,    200,    189,
    177,    163,    146,    127,    106,    83,     57,     29,     -2,     -36,    -72,    -111,   -153,
    -197,   -244,   -294,   -347,   -401,   -459,   -519,   -581,   -645,   -711,   -779,   -848,   -919,
    -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,  -1567,  -1634,  -1698,  -1759,  -1817,
    -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  2037,   2000,
    1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,
    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,  -3004,  -3351,
    -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,  -7910,
    -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,
    4561,   3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,
    -9975,  -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112,
    -31947, -33791, -35640, -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534,
    -55178, -56778, -58333, -59838, -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590,
    -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992, 75038,
};

// Loads D[0..256] and fills D[257..511] from D[255..1]. For example, D[511] = -D[1] = 1/65536,
// while D[448] equals D[64] with its sign kept.
constexpr std::array<float, 512> make_window()
{
    std::array<float, 512> d{};
    for (int i = 0; i <= 256; ++i)
        d[i] = static_cast<float>(kWindowHalf[i]) / 65536.0f;
    for (int i = 1; i < 256; ++i)
        d[512 - i] = (i % 64 == 0) ? d[i] : -d[i];
    return d;
}

constexpr std::array<float, 512> kWindow = make_window();

}  // namespace

// Copies the 512 entries one by one into a plain array, constant-initialised from the compile-time
// window.
const float kSynthWindow[512] = {
#define W(i) kWindow[i]
#define W8(i) W(i), W(i + 1), W(i + 2), W(i + 3), W(i + 4), W(i + 5), W(i + 6), W(i + 7)
#define W64(i) W8(i), W8(i + 8), W8(i + 16), W8(i + 24), W8(i + 32), W8(i + 40), W8(i + 48), W8(i + 56)
    W64(0), W64(64), W64(128), W64(192), W64(256), W64(320), W64(384), W64(448),
#undef W64
#undef W8
#undef W
};

const AllocTable *layer2_table(bool lower_rates, int mode, int sf_index, int bitrate_index)
{
    // At the lower sampling frequencies, one table serves every mode and bit rate.
    if (lower_rates)
        return &kTableLower;
    // Index 0 (free format) and index 15 are rejected, as is any frequency index outside 0 to 2.
    if (bitrate_index <= 0 || bitrate_index >= 15 || sf_index < 0 || sf_index > 2)
        return nullptr;
    const int total = kBitRates[0][1][bitrate_index];
    const bool single = mode == 3;
    // Layer II leaves out the lowest rates for two channels and the highest for one.
    if (single && total >= 224)
        return nullptr;
    if (!single && (total == 32 || total == 48 || total == 56 || total == 80))
        return nullptr;
    // For example, stereo at index 10 gives 192 kbit/s, which is 96 per channel. That selects
    // table B at 44.1 kHz and table A at 48 kHz. Mono at 48 kbit/s selects D at 32 kHz and C
    // otherwise.
    const int per_channel = single ? total : total / 2;
    const int rate = kSampleRates[sf_index];
    if (per_channel <= 48)
        return rate == 32000 ? &kTableD : &kTableC;
    if (rate == 48000 || per_channel <= 80)
        return &kTableA;
    return &kTableB;
}

}  // namespace mpa
