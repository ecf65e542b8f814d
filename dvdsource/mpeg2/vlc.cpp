/*
 * Builds the video decoder's variable-length code lookup tables from code lists written as bit
 * strings. Each code is copied into every table slot whose index begins with its bits, so a
 * decoder peeks a fixed number of bits, indexes once and reads both the value and the number of
 * bits to skip. A length of 0 marks bits that begin no code. The coefficient codes are first
 * spread over a full 16-bit table, then sampled into the three-part CoefTable and into the quick
 * tables, which also fold in the sign bit. mpeg2_build_vlc_tables must run before any lookup;
 * later calls return at once.
 */
#include "dvdsource/mpeg2/vlc.h"

#include <cstddef>
#include <vector>

CoefTable mpeg2_coef_tables[2];
CoefQuickTable mpeg2_coef_quick[2];
CoefQuickTable mpeg2_coef_first_non_intra;
VlcEntry vlc_mba_increment[2048];
// Row 0 is never built and keeps its zero entries, so any lookup there reads length 0.
VlcEntry vlc_mb_type[4][64];
VlcEntry vlc_cbp[512];
VlcEntry vlc_motion_delta[2048];
VlcEntry vlc_dc_luma[1024];
VlcEntry vlc_dc_chroma[1024];

namespace {

// Within one list the strings must be prefix-free, because build writes a later code over an
// earlier one wherever their slots overlap.
struct Code {
    const char *bits;  // spaces allowed
    int value;
};

struct CoefCode {
    const char *bits;
    int run;
    int level;
};

// Reads the characters most significant first and skips spaces; any character other than '1'
// counts as a 0 bit. For example "0010 1" gives value 5 and length 5.
int code_length(const char *bits, unsigned &value)
{
    int len = 0;
    value = 0;
    for (const char *p = bits; *p; ++p) {
        if (*p == ' ')
            continue;
        value = (value << 1) | unsigned(*p == '1');
        ++len;
    }
    return len;
}

// Fills a table of 2^index_bits slots: a code of len bits takes the 2^(index_bits - len)
// consecutive slots whose top len bits equal it. For example "011" (increment 2) in the 11-bit
// table gives first = 3 << 8 = 768 and count 256, so slots 768 to 1023 return value 2 and length
// 3. No code may be longer than index_bits, or the shift count turns negative.
template <size_t N, size_t M>
void build(VlcEntry (&table)[N], const Code (&codes)[M], int index_bits)
{
    for (auto &e : table)
        e = VlcEntry{0, 0};
    for (const Code &c : codes) {
        unsigned v;
        int len = code_length(c.bits, v);
        unsigned first = v << (index_bits - len);
        unsigned count = 1u << (index_bits - len);
        for (unsigned k = 0; k < count; ++k)
            table[first + k] = VlcEntry{static_cast<int16_t>(c.value), static_cast<uint8_t>(len)};
    }
}

// The escape and stuffing entries carry -1 and -2, which no increment (1 to 33) can be, so the
// caller can tell them apart.
const Code mba_codes[] = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"00011", 6},
    {"00010", 7},
    {"0000111", 8},
    {"0000110", 9},
    {"00001011", 10},
    {"00001010", 11},
    {"00001001", 12},
    {"00001000", 13},
    {"00000111", 14},
    {"00000110", 15},
    {"0000010111", 16},
    {"0000010110", 17},
    {"0000010101", 18},
    {"0000010100", 19},
    {"0000010011", 20},
    {"0000010010", 21},
    {"00000100011", 22},
    {"00000100010", 23},
    {"00000100001", 24},
    {"00000100000", 25},
    {"00000011111", 26},
    {"00000011110", 27},
    {"00000011101", 28},
    {"00000011100", 29},
    {"00000011011", 30},
    {"00000011010", 31},
    {"00000011001", 32},
    {"00000011000", 33},
    {"00000001000", -1 /* escape */},
    {"00000001111", -2 /* stuffing */},
};

const Code mb_type_i[] = {{"1", 1}, {"01", 17}};
const Code mb_type_p[] = {
    {"1", 10}, {"01", 2}, {"001", 8}, {"00011", 1}, {"00010", 26}, {"00001", 18}, {"000001", 17},
};
const Code mb_type_b[] = {
    {"10", 12},   {"11", 14},    {"010", 4},     {"011", 6},     {"0010", 8},    {"0011", 10},
    {"00011", 1}, {"00010", 30}, {"000011", 26}, {"000010", 22}, {"000001", 17},
};

const Code cbp_codes[] = {
    {"111", 60},       {"1101", 4},       {"1100", 8},       {"1011", 16},      {"1010", 32},
    {"10011", 12},     {"10010", 48},     {"10001", 20},     {"10000", 40},     {"01111", 28},
    {"01110", 44},     {"01101", 52},     {"01100", 56},     {"01011", 1},      {"01010", 61},
    {"01001", 2},      {"01000", 62},     {"001111", 24},    {"001110", 36},    {"001101", 3},
    {"001100", 63},    {"0010111", 5},    {"0010110", 9},    {"0010101", 17},   {"0010100", 33},
    {"0010011", 6},    {"0010010", 10},   {"0010001", 18},   {"0010000", 34},   {"00011111", 7},
    {"00011110", 11},  {"00011101", 19},  {"00011100", 35},  {"00011011", 13},  {"00011010", 49},
    {"00011001", 21},  {"00011000", 41},  {"00010111", 14},  {"00010110", 50},  {"00010101", 22},
    {"00010100", 42},  {"00010011", 15},  {"00010010", 51},  {"00010001", 23},  {"00010000", 43},
    {"00001111", 25},  {"00001110", 37},  {"00001101", 26},  {"00001100", 38},  {"00001011", 29},
    {"00001010", 45},  {"00001001", 53},  {"00001000", 57},  {"00000111", 30},  {"00000110", 46},
    {"00000101", 54},  {"00000100", 58},  {"000000111", 31}, {"000000110", 47}, {"000000101", 55},
    {"000000100", 59}, {"000000011", 27}, {"000000010", 39}, {"000000001", 0},
};

// Magnitudes only; build_motion_delta appends the sign bit.
const Code motion_codes[] = {
    {"1", 0},           {"01", 1},          {"001", 2},         {"0001", 3},        {"000011", 4},
    {"0000101", 5},     {"0000100", 6},     {"0000011", 7},     {"000001011", 8},   {"000001010", 9},
    {"000001001", 10},  {"0000010001", 11}, {"0000010000", 12}, {"0000001111", 13}, {"0000001110", 14},
    {"0000001101", 15}, {"0000001100", 16},
};

const Code dc_luma_codes[] = {
    {"100", 0},   {"00", 1},     {"01", 2},      {"101", 3},      {"110", 4},        {"1110", 5},
    {"11110", 6}, {"111110", 7}, {"1111110", 8}, {"11111110", 9}, {"111111110", 10}, {"111111111", 11},
};
const Code dc_chroma_codes[] = {
    {"00", 0},     {"01", 1},      {"10", 2},       {"110", 3},       {"1110", 4},        {"11110", 5},
    {"111110", 6}, {"1111110", 7}, {"11111110", 8}, {"111111110", 9}, {"1111111110", 10}, {"1111111111", 11},
};

// Codes of length 10 and more that both coefficient tables share.
const CoefCode coef_common_long[] = {
    {"000000011100", 3, 3},      {"000000010010", 4, 3},      {"000000011110", 6, 2},
    {"000000010101", 7, 2},      {"000000010001", 8, 2},      {"000000011111", 17, 1},
    {"000000011010", 18, 1},     {"000000011001", 19, 1},     {"000000010111", 20, 1},
    {"000000010110", 21, 1},     {"0000000010110", 1, 6},     {"0000000010101", 1, 7},
    {"0000000010100", 2, 5},     {"0000000010011", 3, 4},     {"0000000010010", 5, 3},
    {"0000000010001", 9, 2},     {"0000000010000", 10, 2},    {"0000000011111", 22, 1},
    {"0000000011110", 23, 1},    {"0000000011101", 24, 1},    {"0000000011100", 25, 1},
    {"0000000011011", 26, 1},    {"00000000011111", 0, 16},   {"00000000011110", 0, 17},
    {"00000000011101", 0, 18},   {"00000000011100", 0, 19},   {"00000000011011", 0, 20},
    {"00000000011010", 0, 21},   {"00000000011001", 0, 22},   {"00000000011000", 0, 23},
    {"00000000010111", 0, 24},   {"00000000010110", 0, 25},   {"00000000010101", 0, 26},
    {"00000000010100", 0, 27},   {"00000000010011", 0, 28},   {"00000000010010", 0, 29},
    {"00000000010001", 0, 30},   {"00000000010000", 0, 31},   {"000000000011000", 0, 32},
    {"000000000010111", 0, 33},  {"000000000010110", 0, 34},  {"000000000010101", 0, 35},
    {"000000000010100", 0, 36},  {"000000000010011", 0, 37},  {"000000000010010", 0, 38},
    {"000000000010001", 0, 39},  {"000000000010000", 0, 40},  {"000000000011111", 1, 8},
    {"000000000011110", 1, 9},   {"000000000011101", 1, 10},  {"000000000011100", 1, 11},
    {"000000000011011", 1, 12},  {"000000000011010", 1, 13},  {"000000000011001", 1, 14},
    {"0000000000010011", 1, 15}, {"0000000000010010", 1, 16}, {"0000000000010001", 1, 17},
    {"0000000000010000", 1, 18}, {"0000000000010100", 6, 3},  {"0000000000011010", 11, 2},
    {"0000000000011001", 12, 2}, {"0000000000011000", 13, 2}, {"0000000000010111", 14, 2},
    {"0000000000010110", 15, 2}, {"0000000000010101", 16, 2}, {"0000000000011111", 27, 1},
    {"0000000000011110", 28, 1}, {"0000000000011101", 29, 1}, {"0000000000011100", 30, 1},
    {"0000000000011011", 31, 1},
};

// Table B-14, coefficients after the first.
const CoefCode coef_b14[] = {
    {"10", COEF_EOB, 0},
    {"000001", COEF_ESCAPE, 0},
    {"11", 0, 1},
    {"011", 1, 1},
    {"0100", 0, 2},
    {"0101", 2, 1},
    {"00101", 0, 3},
    {"00111", 3, 1},
    {"00110", 4, 1},
    {"000110", 1, 2},
    {"000111", 5, 1},
    {"000101", 6, 1},
    {"000100", 7, 1},
    {"0000110", 0, 4},
    {"0000100", 2, 2},
    {"0000111", 8, 1},
    {"0000101", 9, 1},
    {"00100110", 0, 5},
    {"00100001", 0, 6},
    {"00100101", 1, 3},
    {"00100100", 3, 2},
    {"00100111", 10, 1},
    {"00100011", 11, 1},
    {"00100010", 12, 1},
    {"00100000", 13, 1},
    {"0000001010", 0, 7},
    {"0000001100", 1, 4},
    {"0000001011", 2, 3},
    {"0000001111", 4, 2},
    {"0000001001", 5, 2},
    {"0000001110", 14, 1},
    {"0000001101", 15, 1},
    {"0000001000", 16, 1},
    {"000000011101", 0, 8},
    {"000000011000", 0, 9},
    {"000000010011", 0, 10},
    {"000000010000", 0, 11},
    {"000000011011", 1, 5},
    {"000000010100", 2, 4},
    {"0000000011010", 0, 12},
    {"0000000011001", 0, 13},
    {"0000000011000", 0, 14},
    {"0000000010111", 0, 15},
};

// Table B-15 (intra_vlc_format 1).
const CoefCode coef_b15[] = {
    {"0110", COEF_EOB, 0}, {"000001", COEF_ESCAPE, 0},
    {"10", 0, 1},          {"010", 1, 1},
    {"110", 0, 2},         {"00101", 2, 1},
    {"0111", 0, 3},        {"00111", 3, 1},
    {"000110", 4, 1},      {"00110", 1, 2},
    {"000111", 5, 1},      {"0000110", 6, 1},
    {"0000100", 7, 1},     {"11100", 0, 4},
    {"0000111", 2, 2},     {"0000101", 8, 1},
    {"1111000", 9, 1},     {"11101", 0, 5},
    {"000101", 0, 6},      {"1111001", 1, 3},
    {"00100110", 3, 2},    {"1111010", 10, 1},
    {"00100001", 11, 1},   {"00100101", 12, 1},
    {"00100100", 13, 1},   {"000100", 0, 7},
    {"00100111", 1, 4},    {"11111100", 2, 3},
    {"11111101", 4, 2},    {"000000100", 5, 2},
    {"000000101", 14, 1},  {"000000111", 15, 1},
    {"0000001101", 16, 1}, {"1111011", 0, 8},
    {"1111100", 0, 9},     {"00100011", 0, 10},
    {"00100010", 0, 11},   {"00100000", 1, 5},
    {"0000001100", 2, 4},  {"11111010", 0, 12},
    {"11111011", 0, 13},   {"11111110", 0, 14},
    {"11111111", 0, 15},
};

// Spreads codes over the 65536-slot table indexed by 16 look-ahead bits, in the same way build
// does. Here len excludes the sign bit, so a 16-bit code fills exactly one slot. Where two lists
// share slots, the list added later wins.
template <size_t M>
void add_coef_codes(std::vector<CoefEntry> &full, const CoefCode (&codes)[M])
{
    for (const CoefCode &c : codes) {
        unsigned v;
        int len = code_length(c.bits, v);
        unsigned first = v << (16 - len);
        unsigned count = 1u << (16 - len);
        for (unsigned k = 0; k < count; ++k)
            full[first + k] = CoefEntry{static_cast<int8_t>(c.run), static_cast<int8_t>(c.level),
                                        static_cast<uint8_t>(len)};
    }
}

template <size_t M>
void build_coef(CoefTable &t, CoefQuickTable &quick, const CoefCode (&codes)[M])
{
    // Slots that no code reaches stay COEF_INVALID. The shared long codes are added second.
    std::vector<CoefEntry> full(65536, CoefEntry{COEF_INVALID, 0, 0});
    add_coef_codes(full, codes);
    add_coef_codes(full, coef_common_long);
    // Samples the full table into CoefTable's three parts. top keeps one entry per top byte, for v
    // >= 0x0400. mid keeps one per top 10 bits, for 0x0200 to 0x03FF. low keeps every value below
    // 0x0200, where only the low nine bits can be set.
    for (unsigned i = 0; i < 256; ++i)
        t.top[i] = full[i << 8];
    for (unsigned i = 0; i < 16; ++i)
        t.mid[i] = full[i << 6];
    for (unsigned i = 0; i < 512; ++i)
        t.low[i] = full[i];
    // A code of `len` bits at the top of `window` bits taken from index i: its sign is the next bit.
    auto coefficient = [](const CoefEntry &e, unsigned i, int window) {
        return CoefShortEntry{e.run, static_cast<uint8_t>(e.level), static_cast<uint8_t>(e.len + 1),
                              static_cast<int8_t>(-static_cast<int>((i >> (window - 1 - e.len)) & 1))};
    };
    // Short part: i is the window's top 9 bits, and full[i << 7] is the code they begin. Only
    // codes of at most 8 bits fit together with their sign in those 9 bits. EOB and escape keep
    // their own length, since they carry no sign.
    for (unsigned i = 0; i < 512; ++i) {
        const CoefEntry &e = full[i << 7];
        CoefShortEntry &q = quick.codes[i];
        // coef_quick_index sends any window whose top six bits are zero to the long part.
        if (i < 8)
            q = CoefShortEntry{COEF_INVALID, 0, 0, 0};  // six zeros: never indexed here
        else if (e.run == COEF_EOB || e.run == COEF_ESCAPE)
            q = CoefShortEntry{e.run, 0, e.len, 0};
        else if (e.run < 64 && e.len <= 8)
            q = coefficient(e, i, 9);
        else
            q = CoefShortEntry{COEF_INVALID, 0, 0, 0};
    }
    // Six zeros, then 11 bits: the first 16 bits of the window are those zeros and i's top 10.
    for (unsigned i = 0; i < 2048; ++i) {
        // The 16-bit look-ahead is the six zeros followed by i's top 10 bits, which equals i >> 1.
        // Values below 0x0010 have twelve or more leading zeros and stay invalid. With a window of
        // 17, the sign of a 16-bit code is i's lowest bit, and that of a 10-bit code is bit 6 of
        // i.
        const unsigned v = i >> 1;
        const CoefEntry &e = full[v];
        quick.codes[kCoefQuickShort + i] =
            (v >= 0x0010 && e.run < 64) ? coefficient(e, i, 17) : CoefShortEntry{COEF_INVALID, 0, 0, 0};
    }
}

// Folds the sign into the 11-bit table. Example: "01" (magnitude 1) becomes 3 bits. With sign 0 it
// is 010, filling slots 512 to 767 with +1; with sign 1 it is 011, filling slots 768 to 1023 with
// -1. The longest magnitude code has 10 bits, so with its sign it fills exactly one slot.
void build_motion_delta()
{
    for (auto &e : vlc_motion_delta)
        e = VlcEntry{0, 0};
    for (const Code &c : motion_codes) {
        unsigned v;
        const int len = code_length(c.bits, v);
        // Code 0 has no sign bit; the others are followed by theirs (1: negative).
        for (unsigned sign = 0; sign < (c.value ? 2u : 1u); ++sign) {
            const int bits = c.value ? len + 1 : len;
            const unsigned code = c.value ? (v << 1) | sign : v;
            const unsigned first = code << (11 - bits), count = 1u << (11 - bits);
            for (unsigned k = 0; k < count; ++k)
                vlc_motion_delta[first + k] =
                    VlcEntry{static_cast<int16_t>(sign ? -c.value : c.value), static_cast<uint8_t>(bits)};
        }
    }
}

// Set only after every table is built, which makes a repeated mpeg2_build_vlc_tables call return
// at once.
bool built = false;

}  // namespace

void mpeg2_build_vlc_tables()
{
    if (built)
        return;
    build(vlc_mba_increment, mba_codes, 11);
    build(vlc_mb_type[1], mb_type_i, 6);
    build(vlc_mb_type[2], mb_type_p, 6);
    build(vlc_mb_type[3], mb_type_b, 6);
    build(vlc_cbp, cbp_codes, 9);
    build_motion_delta();
    build(vlc_dc_luma, dc_luma_codes, 10);
    build(vlc_dc_chroma, dc_chroma_codes, 10);
    build_coef(mpeg2_coef_tables[0], mpeg2_coef_quick[0], coef_b14);
    build_coef(mpeg2_coef_tables[1], mpeg2_coef_quick[1], coef_b15);
    // Copies table 0, except where the window begins with 1 (short indexes 256 to 511). There the
    // code is 1s: run 0, level 1, two bits with the sign, and the sign is bit 7 of the index.
    // Example: index 384 (binary 110000000) gives sign -1.
    for (int i = 0; i < kCoefQuickEntries; ++i)
        mpeg2_coef_first_non_intra.codes[i] =
            i >= 256 && i < kCoefQuickShort
                ? CoefShortEntry{0, 1, 2, static_cast<int8_t>(-static_cast<int>((i >> 7) & 1))}
                : mpeg2_coef_quick[0].codes[i];
    built = true;
}
