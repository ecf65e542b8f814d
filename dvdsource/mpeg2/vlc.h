#pragma once
// Variable-length code tables of the video syntax, built once from the code lists of
// ISO/IEC 13818-2 Annex B into lookup tables indexed by the top bits of the bit window.

#include <cstddef>
#include <cstdint>

struct VlcEntry {
    int16_t value;  // decoded value
    uint8_t len;    // code length in bits; 0: the bits begin no valid code
};

// Coefficient codes: run 0..63 and level, or one of the markers below. len counts the code
// without its sign bit.
enum : int8_t { COEF_EOB = 64, COEF_ESCAPE = 65, COEF_INVALID = 66 };
struct CoefEntry {
    int8_t run;
    int8_t level;
    uint8_t len;
};

// Lookup of a coefficient code from a 16-bit look-ahead v (table 0: B-14 in its form for
// coefficients after the first, table 1: B-15). Codes up to 8 bits come from the top byte, the
// rest from two small tables for the longer codes with leading zeros.
struct CoefTable {
    CoefEntry top[256];  // v >= 0x0400, index v >> 8
    CoefEntry mid[16];   // 0x0200 <= v < 0x0400, index v >> 6
    CoefEntry low[512];  // v < 0x0200, index v
};
extern CoefTable mpeg2_coef_tables[2];

// One-step lookup of the coefficient codes with their sign bit, in one table of 512 + 2048 entries
// indexed by coef_quick_index of the window. A window that begins with fewer than six zeros takes
// entry (top 9 bits): run < 64 is a coefficient of magnitude `level`, negative when `sign` is -1,
// taking `len` bits with its sign (every such code has at most 8 bits); COEF_EOB ends the block
// (`len` bits); COEF_ESCAPE is the 6-bit escape. A window that begins with six zeros takes entry
// 512 + (its next 11 bits), which holds the codes of 10 to 16 bits the same way. COEF_INVALID in
// either part: no valid code begins there. The MPEG-1 blocks keep to the full lookup (CoefTable).
struct CoefShortEntry {
    int8_t run;
    uint8_t level;
    uint8_t len;
    int8_t sign;  // 0, or -1 for a negative coefficient
};
constexpr int kCoefQuickShort = 512, kCoefQuickEntries = 512 + 2048;
struct CoefQuickTable {
    CoefShortEntry codes[kCoefQuickEntries];
};
// The entry of the code at the top of a 64-bit window. Chosen without a branch: one code in nine
// is a long one in busy pictures, and a branch on it is foreseen no better than the bits.
inline size_t coef_quick_index(uint64_t window)
{
    const size_t short_index = size_t(window >> 55);
    const size_t long_index = size_t(kCoefQuickShort) + size_t((window >> 47) & 0x7FF);
    return window < (uint64_t(1) << 58) ? long_index : short_index;
}
extern CoefQuickTable mpeg2_coef_quick[2];
// The first coefficient of a non-intra block: as mpeg2_coef_quick[0], but a window that begins
// with 1 is the code 1s, run 0 and level 1 (there is no end of block there).
extern CoefQuickTable mpeg2_coef_first_non_intra;

inline const CoefEntry &coef_lookup(const CoefTable &t, uint32_t v)
{
    if (v >= 0x0400)
        return t.top[v >> 8];
    if (v >= 0x0200)
        return t.mid[v >> 6];
    return t.low[v];
}

// Macroblock address increment codes outside the table: 11-bit escape (33 more) and stuffing.
enum : uint32_t { MBA_ESCAPE_CODE = 0x008, MBA_STUFFING_CODE = 0x00F };

// Index sizes: macroblock address increment 11 bits, macroblock type 6 bits (I, P, B), coded block
// pattern 9 bits, DC sizes 10 bits.
extern VlcEntry vlc_mba_increment[2048];
extern VlcEntry vlc_mb_type[4][64];  // by picture_coding_type (index 0 unused)
extern VlcEntry vlc_cbp[512];
// Motion codes with their sign in one step, indexed by 11 bits: value -16..16, len with the sign
// (0: no valid code).
extern VlcEntry vlc_motion_delta[2048];
extern VlcEntry vlc_dc_luma[1024];
extern VlcEntry vlc_dc_chroma[1024];

// Builds all tables (idempotent).
void mpeg2_build_vlc_tables();
