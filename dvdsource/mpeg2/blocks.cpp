// Coefficient blocks: intra DC differentials, run/level codes, inverse scan and inverse
// quantisation for MPEG-2 (no saturation, no mismatch control: products wrap in the 16-bit store)
// and MPEG-1 (oddification and clamping).

#include <cstring>

#include "dvdsource/mpeg2/bitreader.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/vlc.h"

namespace {

constexpr int kBadCoefficient = MPEG2_BAD_COEFFICIENT;

inline int component(int i) { return i < 4 ? 0 : 1 + (i & 1); }

// The first coefficient of a non-intra block: the code 1s stands for run 0, level 1 here.
const CoefEntry first_one = {0, 1, 1};

}  // namespace

void mpeg2_build_coef_table() { mpeg2_build_vlc_tables(); }

void mpeg2_clear_blocks(Mpeg2Decoder &d, int n) { std::memset(d.blocks, 0, sizeof(d.blocks[0]) * n); }
void mpeg2_clear_blocks(int n) { mpeg2_clear_blocks(mpeg2_dec, n); }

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
        mpeg2_refill(d);
        cache = d.cache;
        bits = d.cache_bits;
        pos = d.read_pos;
        end = d.read_end;
    }

    uint32_t show(int n) const { return static_cast<uint32_t>(cache >> (64 - n)); }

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

// An intra DC differential (the window holds at least 32 bits: size code and up to 11 bits).
inline int dc_diff(LocalBits &b, const VlcEntry *table)
{
    const VlcEntry &e = table[b.show(10)];
    b.skip(e.len);
    const int size = e.value;
    if (size == 0)
        return 0;
    int d = static_cast<int>(b.show(size));
    b.skip(size);
    if ((d & (1 << (size - 1))) == 0)
        d -= (1 << size) - 1;
    return d;
}

// The run/level loop shared by the MPEG-2 blocks, from scan position n (the first coefficient
// taken already or not) to the end of block. `dequant` turns a magnitude and a raster position
// into the stored magnitude. Every coefficient takes at least two bits and moves n on: at most 64 rounds,
// past the end of input too (zero bits are a bad code), so the loop needs no status test.
template <typename Dequant>
[[gnu::always_inline]] inline void coefficient_loop(Mpeg2Decoder &d, LocalBits &b, int table_index, int n,
                                                    int16_t *blk, Dequant dequant)
{
    const CoefQuickTable &quick = mpeg2_coef_quick[table_index];
    const uint8_t *scan = mpeg2_scan[d.alternate_scan & 1];
    for (;; ++n) {
        b.refill(d);
        CoefShortEntry e = quick.first[b.cache >> 55];
        int run, mag;
        bool neg;
        if (e.run >= 64) [[unlikely]] {
            if (e.run == COEF_EOB) {
                b.skip(e.len);
                break;
            }
            if (e.run == COEF_LONG)
                e = quick.second[(b.cache >> 47) & 0x7FF];
        }
        if (e.run < 64) [[likely]] {
            run = e.run;
            mag = e.level;
            neg = e.neg;
            b.skip(e.len);
        } else if (e.run == COEF_ESCAPE) {
            // A 6-bit run and a 12-bit level follow the code: 24 bits in all.
            run = static_cast<int>((b.cache >> 52) & 63);
            const int level = static_cast<int>((b.cache >> 40) & 0xFFF);
            b.skip(24);
            if ((level & 0x7FF) == 0) {
                mpeg2_set_status(kBadCoefficient);
                break;
            }
            neg = level >= 2048;
            mag = neg ? 4096 - level : level;
        } else {
            mpeg2_set_status(kBadCoefficient);
            break;
        }
        n += run;
        if (n > 63) [[unlikely]] {
            mpeg2_set_status(kBadCoefficient);
            break;
        }
        const int p = scan[n];
        const int val = dequant(mag, p);
        blk[p] = static_cast<int16_t>(neg ? -val : val);
    }
    b.finish(d);
}

}  // namespace

void mpeg2_intra_block(Mpeg2Decoder &d, int i, int dc_pred[3])
{
    int16_t *blk = d.blocks[i];
    const int c = component(i);
    const int *w = d.intra_quantiser_matrix;  // 4:2:0 only: chroma uses it too
    LocalBits b(d);
    dc_pred[c] += dc_diff(b, c == 0 ? vlc_dc_luma : vlc_dc_chroma);
    blk[0] = static_cast<int16_t>(dc_pred[c] * (1 << (3 - d.intra_dc_precision)));
    const int qs = d.quantiser_scale;
    coefficient_loop(d, b, d.intra_vlc_format & 1, 1, blk,
                     [&](int mag, int p) { return (mag * qs * w[p]) >> 4; });
}

void mpeg2_non_intra_block(Mpeg2Decoder &d, int i)
{
    int16_t *blk = d.blocks[i];
    const int *w = d.non_intra_quantiser_matrix;
    const uint8_t *scan = mpeg2_scan[d.alternate_scan & 1];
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
    coefficient_loop(d, b, 0, n, blk, [&](int mag, int p) { return ((2 * mag + 1) * qs * w[p]) >> 5; });
}

int mpeg2_luma_dc_diff(Mpeg2Decoder &d)
{
    LocalBits b(d);
    const int v = dc_diff(b, vlc_dc_luma);
    b.finish(d);
    return v;
}

int mpeg2_chroma_dc_diff(Mpeg2Decoder &d)
{
    LocalBits b(d);
    const int v = dc_diff(b, vlc_dc_chroma);
    b.finish(d);
    return v;
}

int mpeg2_luma_dc_diff() { return mpeg2_luma_dc_diff(mpeg2_dec); }
int mpeg2_chroma_dc_diff() { return mpeg2_chroma_dc_diff(mpeg2_dec); }
void mpeg2_intra_block(int i, int dc_pred[3]) { mpeg2_intra_block(mpeg2_dec, i, dc_pred); }
void mpeg2_non_intra_block(int i) { mpeg2_non_intra_block(mpeg2_dec, i); }

namespace {

// One MPEG-1 coefficient code from the window (at least 32 bits; an escape takes up to 28): moves
// n on by its run. Returns false at the end of the block or on a bad code (status 1). MPEG-1
// escapes carry an 8- or 16-bit level.
inline bool mpeg1_coefficient(LocalBits &b, bool first, int &n, int &mag, bool &neg)
{
    const uint32_t v = b.show(16);
    if (v < 0x0010) {
        mpeg2_set_status(kBadCoefficient);
        return false;
    }
    // The first coefficient of a non-intra block: the code 1s stands for run 0, level 1 here.
    const CoefEntry &e = (first && v >= 0x8000) ? first_one : coef_lookup(mpeg2_coef_tables[0], v);
    b.skip(e.len);
    if (e.run < 64) {
        n += e.run;
        mag = e.level;
        neg = b.show(1);
        b.skip(1);
        return true;
    }
    if (e.run == COEF_ESCAPE) {
        n += static_cast<int>(b.show(6));
        b.skip(6);
        int level = static_cast<int>(b.show(8));
        b.skip(8);
        if (level == 0) {
            level = static_cast<int>(b.show(8));
            b.skip(8);
        } else if (level == 128) {
            level = static_cast<int>(b.show(8)) - 256;
            b.skip(8);
        } else if (level > 128) {
            level -= 256;
        }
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

// The run/level loop of the MPEG-1 blocks from scan position n; as coefficient_loop, bounded by
// the block's 64 positions rather than by the status.
template <typename Dequant>
void mpeg1_coefficient_loop(Mpeg2Decoder &d, LocalBits &b, int n, bool first, int16_t *blk, Dequant dequant)
{
    for (;; ++n) {
        b.refill(d);
        int mag;
        bool neg;
        if (!mpeg1_coefficient(b, first, n, mag, neg))
            break;
        first = false;
        if (n > 63) {
            mpeg2_set_status(kBadCoefficient);
            break;
        }
        const int p = mpeg2_scan[0][n];
        blk[p] = mpeg1_store(dequant(mag, p), neg);
    }
    b.finish(d);
}

}  // namespace

void mpeg1_intra_block(Mpeg2Decoder &d, int i, int dc_pred[3])
{
    int16_t *blk = d.blocks[i];
    const int c = component(i);
    LocalBits b(d);
    dc_pred[c] += dc_diff(b, c == 0 ? vlc_dc_luma : vlc_dc_chroma);
    blk[0] = static_cast<int16_t>(dc_pred[c] * 8);
    if (session_status != 0) {
        b.finish(d);
        return;
    }
    const int *w = d.intra_quantiser_matrix;
    const int qs = d.quantiser_scale;
    mpeg1_coefficient_loop(d, b, 1, false, blk, [&](int mag, int p) { return (mag * qs * w[p]) >> 3; });
}

void mpeg1_non_intra_block(Mpeg2Decoder &d, int i)
{
    const int *w = d.non_intra_quantiser_matrix;
    const int qs = d.quantiser_scale;
    LocalBits b(d);
    mpeg1_coefficient_loop(d, b, 0, true, d.blocks[i],
                           [&](int mag, int p) { return ((2 * mag + 1) * qs * w[p]) >> 4; });
}

void mpeg1_intra_block(int i, int dc_pred[3]) { mpeg1_intra_block(mpeg2_dec, i, dc_pred); }
void mpeg1_non_intra_block(int i) { mpeg1_non_intra_block(mpeg2_dec, i); }
