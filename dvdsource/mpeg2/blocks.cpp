// Coefficient blocks: intra DC differentials, run/level codes, inverse scan and inverse
// quantisation for MPEG-2 (no saturation, no mismatch control: products wrap in the 16-bit store)
// and MPEG-1 (oddification and clamping).

#include <cstring>

#include "dvdsource/mpeg2/bitreader.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/vlc.h"

namespace {

inline void fail()
{
    if (session_status < STATUS_STOP)
        session_status = 1;
}

inline int dc_diff(const VlcEntry *table)
{
    const VlcEntry &e = table[mpeg2_show_bits(10)];
    mpeg2_skip_bits(e.len);
    int size = e.value;
    if (size == 0)
        return 0;
    int d = static_cast<int>(mpeg2_get_bits(size));
    if ((d & (1 << (size - 1))) == 0)
        d -= (1 << size) - 1;
    return d;
}

inline int component(int i)
{
    return i < 4 ? 0 : 1 + (i & 1);
}

// The first coefficient of a non-intra block: the code 1s stands for run 0, level 1 here.
const CoefEntry first_one = {0, 1, 1};

}  // namespace

int mpeg2_luma_dc_diff()
{
    return dc_diff(vlc_dc_luma);
}

int mpeg2_chroma_dc_diff()
{
    return dc_diff(vlc_dc_chroma);
}

void mpeg2_build_coef_table()
{
    mpeg2_build_vlc_tables();
}

void mpeg2_clear_blocks(int n)
{
    std::memset(mpeg2_dec.blocks, 0, sizeof(mpeg2_dec.blocks[0]) * n);
}

void mpeg2_intra_block(int i, int dc_pred[3])
{
    Mpeg2Decoder &d = mpeg2_dec;
    int16_t *blk = d.blocks[i];
    const int c = component(i);
    const int *w = d.intra_quantiser_matrix;  // 4:2:0 only: chroma uses it too
    dc_pred[c] += c == 0 ? mpeg2_luma_dc_diff() : mpeg2_chroma_dc_diff();
    blk[0] = static_cast<int16_t>(dc_pred[c] * (1 << (3 - d.intra_dc_precision)));

    const uint8_t *scan = mpeg2_scan[d.alternate_scan & 1];
    const CoefTable &table = mpeg2_coef_tables[d.intra_vlc_format & 1];
    const int qs = d.quantiser_scale;
    int n = 1;
    while (session_status < STATUS_STOP) {
        uint32_t v = mpeg2_show_bits(16);
        if (v < 0x0010) {
            fail();
            return;
        }
        const CoefEntry &e = coef_lookup(table, v);
        mpeg2_skip_bits(e.len);
        int mag;
        bool neg;
        if (e.run < 64) {
            n += e.run;
            mag = e.level;
            neg = mpeg2_get_bit();
        } else if (e.run == COEF_EOB) {
            return;
        } else if (e.run == COEF_ESCAPE) {
            n += static_cast<int>(mpeg2_get_bits(6));
            int level = static_cast<int>(mpeg2_get_bits(12));
            if ((level & 0x7FF) == 0) {
                fail();
                return;
            }
            neg = level >= 2048;
            mag = neg ? 4096 - level : level;
        } else {
            fail();
            return;
        }
        if (n > 63) {
            fail();
            return;
        }
        int p = scan[n];
        int val = (mag * qs * w[p]) >> 4;
        blk[p] = static_cast<int16_t>(neg ? -val : val);
        ++n;
    }
}

void mpeg2_non_intra_block(int i)
{
    Mpeg2Decoder &d = mpeg2_dec;
    int16_t *blk = d.blocks[i];
    const int *w = d.non_intra_quantiser_matrix;
    const uint8_t *scan = mpeg2_scan[d.alternate_scan & 1];
    const CoefTable &table = mpeg2_coef_tables[0];
    const int qs = d.quantiser_scale;
    int n = 0;
    bool first = true;
    while (session_status < STATUS_STOP) {
        uint32_t v = mpeg2_show_bits(16);
        if (v < 0x0010) {
            fail();
            return;
        }
        const CoefEntry &e = (first && v >= 0x8000) ? first_one : coef_lookup(table, v);
        first = false;
        mpeg2_skip_bits(e.len);
        int mag;
        bool neg;
        if (e.run < 64) {
            n += e.run;
            mag = e.level;
            neg = mpeg2_get_bit();
        } else if (e.run == COEF_EOB) {
            return;
        } else if (e.run == COEF_ESCAPE) {
            n += static_cast<int>(mpeg2_get_bits(6));
            int level = static_cast<int>(mpeg2_get_bits(12));
            if ((level & 0x7FF) == 0) {
                fail();
                return;
            }
            neg = level >= 2048;
            mag = neg ? 4096 - level : level;
        } else {
            fail();
            return;
        }
        if (n > 63) {
            fail();
            return;
        }
        int p = scan[n];
        int val = ((2 * mag + 1) * qs * w[p]) >> 5;
        blk[p] = static_cast<int16_t>(neg ? -val : val);
        ++n;
    }
}

namespace {

// Reads one MPEG-1 coefficient after the code lookup; false at end of block or on an error.
// MPEG-1 escapes carry an 8- or 16-bit level.
inline bool mpeg1_coefficient(const CoefEntry &e, int &n, int &mag, bool &neg)
{
    if (e.run < 64) {
        n += e.run;
        mag = e.level;
        neg = mpeg2_get_bit();
        return true;
    }
    if (e.run == COEF_ESCAPE) {
        n += static_cast<int>(mpeg2_get_bits(6));
        int level = static_cast<int>(mpeg2_get_bits(8));
        if (level == 0)
            level = static_cast<int>(mpeg2_get_bits(8));
        else if (level == 128)
            level = static_cast<int>(mpeg2_get_bits(8)) - 256;
        else if (level > 128)
            level -= 256;
        neg = level < 0;
        mag = neg ? -level : level;
        return true;
    }
    if (e.run != COEF_EOB)
        fail();
    return false;
}

inline int16_t mpeg1_store(int val, bool neg)
{
    if (val != 0)
        val = (val - 1) | 1;
    if (!neg)
        return static_cast<int16_t>(val > 2047 ? 2047 : val);
    return static_cast<int16_t>(val > 2048 ? -2048 : -val);
}

}  // namespace

void mpeg1_intra_block(int i, int dc_pred[3])
{
    Mpeg2Decoder &d = mpeg2_dec;
    int16_t *blk = d.blocks[i];
    const int c = component(i);
    dc_pred[c] += c == 0 ? mpeg2_luma_dc_diff() : mpeg2_chroma_dc_diff();
    blk[0] = static_cast<int16_t>(dc_pred[c] * 8);
    if (session_status != 0)
        return;
    const int *w = d.intra_quantiser_matrix;
    const CoefTable &table = mpeg2_coef_tables[0];
    const int qs = d.quantiser_scale;
    int n = 1;
    while (session_status < STATUS_STOP) {
        uint32_t v = mpeg2_show_bits(16);
        if (v < 0x0010) {
            fail();
            return;
        }
        const CoefEntry &e = coef_lookup(table, v);
        mpeg2_skip_bits(e.len);
        int mag;
        bool neg;
        if (!mpeg1_coefficient(e, n, mag, neg))
            return;
        if (n > 63) {
            fail();
            return;
        }
        int p = mpeg2_scan[0][n];
        blk[p] = mpeg1_store((mag * qs * w[p]) >> 3, neg);
        ++n;
    }
}

void mpeg1_non_intra_block(int i)
{
    Mpeg2Decoder &d = mpeg2_dec;
    int16_t *blk = d.blocks[i];
    const int *w = d.non_intra_quantiser_matrix;
    const CoefTable &table = mpeg2_coef_tables[0];
    const int qs = d.quantiser_scale;
    int n = 0;
    bool first = true;
    while (session_status < STATUS_STOP) {
        uint32_t v = mpeg2_show_bits(16);
        if (v < 0x0010) {
            fail();
            return;
        }
        const CoefEntry &e = (first && v >= 0x8000) ? first_one : coef_lookup(table, v);
        first = false;
        mpeg2_skip_bits(e.len);
        int mag;
        bool neg;
        if (!mpeg1_coefficient(e, n, mag, neg))
            return;
        if (n > 63) {
            fail();
            return;
        }
        int p = mpeg2_scan[0][n];
        blk[p] = mpeg1_store(((2 * mag + 1) * qs * w[p]) >> 4, neg);
        ++n;
    }
}
