// Coefficient blocks: intra DC differentials, run/level codes, inverse scan and inverse
// quantisation for MPEG-2 (no saturation, no mismatch control: products wrap in the 16-bit store)
// and MPEG-1 (oddification and clamping).

#include <cstring>

#include "common/cpu_features.h"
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

// The shared window in locals for a whole block, with a refill schedule of its own: at most once
// per coefficient, exactly four bytes from the input span when they are there, through the shared
// reader (new spans, the end of input) otherwise. Between refills it skips without refilling.
struct LocalBits : Mpeg2Window {
    using Mpeg2Window::Mpeg2Window;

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
        refill_shared(d);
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

// An intra DC differential (the window holds at least 32 bits: size code and up to 11 bits).
// Without branches: a size of 0 reads no bits and gives 0, and whether the differential is
// negative is a coin toss no predictor wins.
inline int dc_diff(LocalBits &b, const VlcEntry *table)
{
    const VlcEntry &e = table[b.show(10)];
    b.skip(e.len);
    const int size = e.value;
    int d = static_cast<int>((b.cache >> 1) >> (63 - size));  // the top `size` bits, none for 0
    b.skip(size);
    // A differential below half the range of its size is negative.
    const int range = (1 << size) - 1;
    d -= d < ((range + 1) >> 1) ? range : 0;
    return d;
}

// Rows from the top that scan positions 0..n-1 touch, for n = 0..64, in both scans: a block
// whose last coefficient sits at n - 1 holds zeros below them, which the transform passes over.
// 0 for n up to 1: at most the first coefficient (position 0 in both scans).
struct RowsAfter {
    uint8_t rows[2][65];
    RowsAfter()
    {
        for (int s = 0; s < 2; ++s) {
            rows[s][0] = rows[s][1] = 0;
            int reach = 1;
            for (int n = 1; n < 64; ++n) {
                const int r = mpeg2_scan[s][n] / 8 + 1;
                reach = r > reach ? r : reach;
                rows[s][n + 1] = static_cast<uint8_t>(reach);
            }
        }
    }
};
const RowsAfter rows_after;

// The run/level loop shared by the MPEG-2 blocks, from scan position n (the first coefficient
// taken already or not) to the end of block. The stored magnitude is (mag x weight) >> 4 for intra
// blocks, ((2 mag + 1) x weight) >> 5 otherwise, with the scaled weight of the raster position.
// Every coefficient takes at least two bits and moves n on: at most 64 rounds, past the end of
// input too (zero bits are a bad code), so the loop needs no status test. Returns the rows the
// block's coefficients reach.
template <bool intra>
[[gnu::always_inline]] inline int coefficient_loop(Mpeg2Decoder &d, LocalBits &b, int table_index, int n0,
                                                   int16_t *blk, const uint32_t *scan,
                                                   const CoefShortEntry *first)
{
    // A full-width position: it indexes the scan with no widening each round.
    ptrdiff_t n = n0;
    const CoefShortEntry *quick = mpeg2_coef_quick[table_index].codes;
    // `first` reads the block's first code, quick the others: no branch tells them apart.
    const CoefShortEntry *codes = first;
    for (;; ++n) {
        b.refill(d);
        const CoefShortEntry e = codes[coef_quick_index(b.cache)];
        codes = quick;
        int mag, sign;
        // The markers (end of block, escape, no code) are runs of 64 and more: one test takes them
        // aside with the runs that leave the block.
        n += e.run;
        if (n > 63) [[unlikely]] {
            n -= e.run;
            if (e.run == COEF_EOB) {
                b.skip(e.len);
                break;
            }
            if (e.run < 64) {
                n += e.run;
                mag = e.level;
                sign = e.sign;
                b.skip(e.len);
            } else if (e.run == COEF_ESCAPE) {
                // A 6-bit run and a 12-bit level follow the code: 24 bits in all.
                n += static_cast<int>((b.cache >> 52) & 63);
                const int level = static_cast<int>((b.cache >> 40) & 0xFFF);
                b.skip(24);
                if ((level & 0x7FF) == 0) {
                    mpeg2_set_status(d, kBadCoefficient);
                    break;
                }
                sign = level >= 2048 ? -1 : 0;
                mag = sign ? 4096 - level : level;
            } else {
                mpeg2_set_status(d, kBadCoefficient);
                break;
            }
            if (n > 63) {
                mpeg2_set_status(d, kBadCoefficient);
                break;
            }
        } else {
            mag = e.level;
            sign = e.sign;
            b.skip(e.len);
        }
        const uint32_t at = scan[n];
        const int p = static_cast<int>(at & 0xFF), weight = static_cast<int>(at >> 8);
        const int val = intra ? (mag * weight) >> 4 : ((2 * mag + 1) * weight) >> 5;
        blk[p] = static_cast<int16_t>((val ^ sign) - sign);
    }
    return rows_after.rows[d.alternate_scan & 1][n < 64 ? n : 64];
}

// One intra block from a window that holds at least 32 bits. The window is handed from block to
// block; each block keeps its own copy in registers.
[[gnu::always_inline]] inline void intra_block(Mpeg2Decoder &d, LocalBits &window, int i, int dc_pred[3])
{
    LocalBits b = window;
    int16_t *blk = d.blocks[i];
    const int c = component(i);
    dc_pred[c] += dc_diff(b, c == 0 ? vlc_dc_luma : vlc_dc_chroma);
    blk[0] = static_cast<int16_t>(dc_pred[c] * (1 << (3 - d.intra_dc_precision)));
    // 4:2:0 only: chroma uses the luma weights too.
    d.block_rows[i] = static_cast<uint8_t>(coefficient_loop<true>(
        d, b, d.intra_vlc_format & 1, 1, blk, d.scan_intra, mpeg2_coef_quick[d.intra_vlc_format & 1].codes));
    window = b;
}

// One non-intra block from a window that holds at least 32 bits.
[[gnu::always_inline]] inline void non_intra_block(Mpeg2Decoder &d, LocalBits &window, int i)
{
    LocalBits b = window;
    int16_t *blk = d.blocks[i];
    const uint32_t *scan = d.scan_non_intra;
    // The first coefficient: the code 1s stands for run 0, level 1 here.
    d.block_rows[i] = static_cast<uint8_t>(
        coefficient_loop<false>(d, b, 0, 0, blk, scan, mpeg2_coef_first_non_intra.codes));
    window = b;
}

// What a blocks call gives back in registers: the window's bits and read position. Its count of
// valid bits comes back through the decoder record, off the path from one code to the next; the
// end of the input run is always the decoder's (the shared reader sets both together).
struct Carried {
    uint64_t cache;
    const uint8_t *pos;
};
using BlocksCall = Carried (*)(Mpeg2Decoder &d, uint64_t cache, int bits, const uint8_t *pos, unsigned coded);

// A block call's window: the caller's, with the decoder's end of input run.
[[gnu::always_inline]] inline LocalBits window_of(const Mpeg2Decoder &d, uint64_t cache, int bits,
                                                  const uint8_t *pos)
{
    LocalBits b(d);
    b.cache = cache;
    b.bits = bits;
    b.pos = pos;
    return b;
}

[[gnu::always_inline]] inline Carried carry(Mpeg2Decoder &d, const LocalBits &b)
{
    d.cache_bits = b.bits;
    return {b.cache, b.pos};
}

// The coded blocks of a macroblock in order (block i at bit 5 - i of `coded`), all intra or all
// not. One call per macroblock, its window going in and out in registers: the call, its saved
// registers and its setup are paid once rather than for every block.
template <bool intra>
[[gnu::always_inline]] inline Carried coded_blocks(Mpeg2Decoder &d, uint64_t cache, int bits,
                                                   const uint8_t *pos, unsigned coded)
{
    LocalBits b = window_of(d, cache, bits, pos);
    while (coded) {
        const int top = 31 - __builtin_clz(coded);
        coded &= ~(1u << top);
        const int i = 5 - top;
        b.refill(d);
        if constexpr (intra)
            intra_block(d, b, i, d.slice.dc_pred);
        else
            non_intra_block(d, b, i);
    }
    return carry(d, b);
}

// Every coded block of a macroblock through one window, in a call of its own: inlined here, the
// coefficient loop runs short of registers.
template <BlocksCall intra_call, BlocksCall non_intra_call>
[[gnu::always_inline]] inline void macroblock_blocks(Mpeg2Decoder &d, int cbp, bool intra)
{
    mpeg2_scale_weights(d);
    LocalBits b(d);
    const unsigned coded = unsigned(cbp) & 63;
    if (coded) {
        const Carried c = (intra ? intra_call : non_intra_call)(d, b.cache, b.bits, b.pos, coded);
        b.cache = c.cache;
        b.pos = c.pos;
        b.bits = d.cache_bits;
        b.end = d.read_end;
    }
    b.finish(d);
}

[[gnu::noinline]] Carried intra_blocks_plain(Mpeg2Decoder &d, uint64_t cache, int bits, const uint8_t *pos,
                                             unsigned coded)
{
    return coded_blocks<true>(d, cache, bits, pos, coded);
}
[[gnu::noinline]] Carried non_intra_blocks_plain(Mpeg2Decoder &d, uint64_t cache, int bits,
                                                 const uint8_t *pos, unsigned coded)
{
    return coded_blocks<false>(d, cache, bits, pos, coded);
}

#if QUONDREL_X86_SIMD
// The same built for BMI2: its shifts by a bit count take no flags and no fixed register.
QUONDREL_TARGET_BMI2 [[gnu::noinline]] Carried intra_blocks_bmi2(Mpeg2Decoder &d, uint64_t cache, int bits,
                                                                 const uint8_t *pos, unsigned coded)
{
    return coded_blocks<true>(d, cache, bits, pos, coded);
}
QUONDREL_TARGET_BMI2 [[gnu::noinline]] Carried
non_intra_blocks_bmi2(Mpeg2Decoder &d, uint64_t cache, int bits, const uint8_t *pos, unsigned coded)
{
    return coded_blocks<false>(d, cache, bits, pos, coded);
}
#endif

}  // namespace

void mpeg2_scale_weights(Mpeg2Decoder &d)
{
    const int qs = d.quantiser_scale, alternate = d.alternate_scan & 1;
    const int key = qs + 256 * alternate;
    if (d.scaled_for == key) [[likely]]
        return;
    // qs at most 112 and weights at most 255 (a byte of the stream): the product fits 24 bits.
    for (int n = 0; n < 64; ++n) {
        const int p = mpeg2_scan[alternate][n];
        d.scan_intra[n] = uint32_t(p) | uint32_t(qs * d.intra_quantiser_matrix[p]) << 8;
        d.scan_non_intra[n] = uint32_t(p) | uint32_t(qs * d.non_intra_quantiser_matrix[p]) << 8;
    }
    d.scaled_for = key;
}

void mpeg2_intra_block(Mpeg2Decoder &d, int i, int dc_pred[3])
{
    d.scaled_for = -1;  // the weights may have been changed directly
    mpeg2_scale_weights(d);
    LocalBits b(d);
    intra_block(d, b, i, dc_pred);
    b.finish(d);
}

void mpeg2_non_intra_block(Mpeg2Decoder &d, int i)
{
    d.scaled_for = -1;
    mpeg2_scale_weights(d);
    LocalBits b(d);
    non_intra_block(d, b, i);
    b.finish(d);
}

void mpeg2_macroblock_blocks_plain(Mpeg2Decoder &d, int cbp, bool intra)
{
    macroblock_blocks<intra_blocks_plain, non_intra_blocks_plain>(d, cbp, intra);
}

#if QUONDREL_X86_SIMD
QUONDREL_TARGET_BMI2 void mpeg2_macroblock_blocks_bmi2(Mpeg2Decoder &d, int cbp, bool intra)
{
    macroblock_blocks<intra_blocks_bmi2, non_intra_blocks_bmi2>(d, cbp, intra);
}
#endif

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

void mpeg2_intra_block(int i, int dc_pred[3]) { mpeg2_intra_block(mpeg2_dec, i, dc_pred); }
void mpeg2_non_intra_block(int i) { mpeg2_non_intra_block(mpeg2_dec, i); }

namespace {

// One MPEG-1 coefficient code from the window (at least 32 bits; an escape takes up to 28): moves
// n on by its run. Returns false at the end of the block or on a bad code (status 1). MPEG-1
// escapes carry an 8- or 16-bit level.
inline bool mpeg1_coefficient(Mpeg2Decoder &d, LocalBits &b, bool first, int &n, int &mag, bool &neg)
{
    const uint32_t v = b.show(16);
    if (v < 0x0010) {
        mpeg2_set_status(d, kBadCoefficient);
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
        mpeg2_set_status(d, kBadCoefficient);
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
        if (!mpeg1_coefficient(d, b, first, n, mag, neg))
            break;
        first = false;
        if (n > 63) {
            mpeg2_set_status(d, kBadCoefficient);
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
    d.block_rows[i] = 8;
    const int c = component(i);
    LocalBits b(d);
    dc_pred[c] += dc_diff(b, c == 0 ? vlc_dc_luma : vlc_dc_chroma);
    blk[0] = static_cast<int16_t>(dc_pred[c] * 8);
    if (*d.status != 0) {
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
    d.block_rows[i] = 8;
    LocalBits b(d);
    mpeg1_coefficient_loop(d, b, 0, true, d.blocks[i],
                           [&](int mag, int p) { return ((2 * mag + 1) * qs * w[p]) >> 4; });
}

void mpeg1_intra_block(int i, int dc_pred[3]) { mpeg1_intra_block(mpeg2_dec, i, dc_pred); }
