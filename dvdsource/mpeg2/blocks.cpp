// Coefficient blocks: intra DC differentials, run/level codes, inverse scan and inverse
// quantisation for MPEG-2 (no saturation, no mismatch control: products wrap in the 16-bit store)
// and MPEG-1 (oddification and clamping).

#include <cstring>

#include "dvdsource/mpeg2/bitreader.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/vlc.h"

namespace {

// A bad coefficient code, an escape level of 0 or 2048, a run past the block's end.
constexpr int kBadCoefficient = 1;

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

inline int component(int i) { return i < 4 ? 0 : 1 + (i & 1); }

// The first coefficient of a non-intra block: the code 1s stands for run 0, level 1 here.
const CoefEntry first_one = {0, 1, 1};

}  // namespace

int mpeg2_luma_dc_diff() { return dc_diff(vlc_dc_luma); }

int mpeg2_chroma_dc_diff() { return dc_diff(vlc_dc_chroma); }

void mpeg2_build_coef_table() { mpeg2_build_vlc_tables(); }

void mpeg2_clear_blocks(int n) { std::memset(mpeg2_dec.blocks, 0, sizeof(mpeg2_dec.blocks[0]) * n); }

namespace {

// The bit reader's window copied into locals for a whole block, so that the coefficient loop
// keeps it in registers: a refill at most once per coefficient, from the input span directly
// when four bytes are there, through the shared reader (new spans, the end of input) otherwise.
struct LocalBits {
    uint64_t cache;
    int bits;
    const uint8_t *pos;
    const uint8_t *end;

    explicit LocalBits(const Mpeg2Decoder &d)
        : cache(d.cache), bits(d.cache_bits), pos(d.read_pos), end(d.read_end)
    {}

    void store(Mpeg2Decoder &d) const
    {
        d.cache = cache;
        d.cache_bits = bits;
        d.read_pos = pos;
    }

    // At least 32 valid bits afterwards (or the shared reader's zero bits past the end).
    void refill(Mpeg2Decoder &d)
    {
        if (bits >= 32)
            return;
        if (end - pos >= 4) {
            const uint64_t w =
                (uint64_t(pos[0]) << 24) | (uint64_t(pos[1]) << 16) | (uint64_t(pos[2]) << 8) | pos[3];
            cache |= w << (32 - bits);
            bits += 32;
            pos += 4;
            return;
        }
        store(d);
        mpeg2_refill();
        cache = d.cache;
        bits = d.cache_bits;
        pos = d.read_pos;
        end = d.read_end;
    }

    void skip(int n)
    {
        cache <<= n;
        bits -= n;
    }

    // Leaves the block: the shared reader's promise of 32 bits holds again.
    void finish(Mpeg2Decoder &d)
    {
        refill(d);
        store(d);
    }
};

// A coefficient's code from the window (at least 32 valid bits): run and magnitude, the sign
// taken too. Returns false at the end of the block (status untouched) or on a bad code (status
// 1). Escapes carry a 6-bit run and a 12-bit level (24 bits with the code).
inline bool mpeg2_coefficient(const CoefTable &table, LocalBits &b, int &run, int &mag, bool &neg)
{
    const uint32_t v = static_cast<uint32_t>(b.cache >> 48);
    const CoefEntry e = v >= 0x0400 ? table.top[v >> 8] : v >= 0x0200 ? table.mid[v >> 6] : table.low[v];
    if (e.run < 64 && v >= 0x0010) {
        run = e.run;
        mag = e.level;
        neg = (b.cache >> (63 - e.len)) & 1;
        b.skip(e.len + 1);
        return true;
    }
    if (e.run == COEF_EOB) {
        b.skip(e.len);
        return false;
    }
    if (e.run == COEF_ESCAPE && v >= 0x0010) {
        run = static_cast<int>((b.cache >> 52) & 63);
        const int level = static_cast<int>((b.cache >> 40) & 0xFFF);
        b.skip(24);
        if ((level & 0x7FF) == 0) {
            mpeg2_set_status(kBadCoefficient);
            return false;
        }
        neg = level >= 2048;
        mag = neg ? 4096 - level : level;
        return true;
    }
    mpeg2_set_status(kBadCoefficient);
    return false;
}

}  // namespace

void mpeg2_intra_block(Mpeg2Decoder &d, int i, int dc_pred[3])
{
    int16_t *blk = d.blocks[i];
    const int c = component(i);
    const int *w = d.intra_quantiser_matrix;  // 4:2:0 only: chroma uses it too
    dc_pred[c] += c == 0 ? mpeg2_luma_dc_diff() : mpeg2_chroma_dc_diff();
    blk[0] = static_cast<int16_t>(dc_pred[c] * (1 << (3 - d.intra_dc_precision)));

    const uint8_t *scan = mpeg2_scan[d.alternate_scan & 1];
    const CoefTable &table = mpeg2_coef_tables[d.intra_vlc_format & 1];
    const int qs = d.quantiser_scale;
    LocalBits b(d);
    int run, mag;
    bool neg;
    // Every coefficient takes at least two bits and moves n on: at most 63 rounds, past the end
    // of input too (zero bits are a bad code).
    for (int n = 1;; ++n) {
        b.refill(d);
        if (!mpeg2_coefficient(table, b, run, mag, neg))
            break;
        n += run;
        if (n > 63) {
            mpeg2_set_status(kBadCoefficient);
            break;
        }
        const int p = scan[n];
        const int val = (mag * qs * w[p]) >> 4;
        blk[p] = static_cast<int16_t>(neg ? -val : val);
    }
    b.finish(d);
}

void mpeg2_non_intra_block(Mpeg2Decoder &d, int i)
{
    int16_t *blk = d.blocks[i];
    const int *w = d.non_intra_quantiser_matrix;
    const uint8_t *scan = mpeg2_scan[d.alternate_scan & 1];
    const CoefTable &table = mpeg2_coef_tables[0];
    const int qs = d.quantiser_scale;
    LocalBits b(d);
    int n = 0;
    // The first coefficient: the code 1s stands for run 0, level 1 here.
    if (b.cache >> 63) {
        const int p = scan[0];
        const int val = (3 * qs * w[p]) >> 5;
        blk[p] = static_cast<int16_t>((b.cache >> 62) & 1 ? -val : val);
        b.skip(2);
        n = 1;
    }
    int run, mag;
    bool neg;
    for (;; ++n) {
        b.refill(d);
        if (!mpeg2_coefficient(table, b, run, mag, neg))
            break;
        n += run;
        if (n > 63) {
            mpeg2_set_status(kBadCoefficient);
            break;
        }
        const int p = scan[n];
        const int val = ((2 * mag + 1) * qs * w[p]) >> 5;
        blk[p] = static_cast<int16_t>(neg ? -val : val);
    }
    b.finish(d);
}

void mpeg2_intra_block(int i, int dc_pred[3]) { mpeg2_intra_block(mpeg2_dec, i, dc_pred); }
void mpeg2_non_intra_block(int i) { mpeg2_non_intra_block(mpeg2_dec, i); }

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
        mpeg2_set_status(kBadCoefficient);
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
            mpeg2_set_status(kBadCoefficient);
            return;
        }
        const CoefEntry &e = coef_lookup(table, v);
        mpeg2_skip_bits(e.len);
        int mag;
        bool neg;
        if (!mpeg1_coefficient(e, n, mag, neg))
            return;
        if (n > 63) {
            mpeg2_set_status(kBadCoefficient);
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
            mpeg2_set_status(kBadCoefficient);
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
            mpeg2_set_status(kBadCoefficient);
            return;
        }
        int p = mpeg2_scan[0][n];
        blk[p] = mpeg1_store(((2 * mag + 1) * qs * w[p]) >> 4, neg);
        ++n;
    }
}
