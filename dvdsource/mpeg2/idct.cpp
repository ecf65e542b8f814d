// The integer inverse DCT (AP-922 row/column arrangement) and block writing. The decoded pictures
// depend on every rounding step here, so the scalar routine spells out the 16-bit saturation and
// 32-bit wrap-around of the vector code it stands beside (idct_sse2.cpp).

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/idct_tables.h"

namespace {

// Clamps to the int16_t range, as the vector code's saturating adds and packs do. Every 16-bit
// step below goes through it.
inline int16_t sat16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

inline int16_t adds(int16_t a, int16_t b) { return sat16(int32_t(a) + b); }

inline int16_t subs(int16_t a, int16_t b) { return sat16(int32_t(a) - b); }

// Takes the upper 16 bits of the 32-bit product, as _mm_mulhi_epi16 does, so the shift rounds
// down. Example: mulhi(100, IDCT_C4) = 2317000 >> 16 = 35.
inline int16_t mulhi(int16_t a, int16_t k) { return static_cast<int16_t>((int32_t(a) * k) >> 16); }

// Gives the same 0..255 clamp that _mm_packus_epi16 applies.
inline uint8_t clamp_pixel(int16_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Products are summed modulo 2^32 as the 32-bit lanes of the vector code do.
inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Transforms one row of eight coefficients in place. c is the row group's seven constants and r is
// its rounding term, so the caller must pick both by the row's index.
void idct_row(int16_t *x, const int *c, int32_t r)
{
    // All values are unsigned so that products and sums wrap modulo 2^32 rather than overflowing a
    // signed int. The inputs are sign-extended first so that negative coefficients keep their
    // value modulo 2^32.
    const uint32_t c4 = uint32_t(c[0]), c2 = uint32_t(c[1]), c6 = uint32_t(c[2]), c1 = uint32_t(c[3]),
                   c3 = uint32_t(c[4]), c5 = uint32_t(c[5]), c7 = uint32_t(c[6]);
    const uint32_t x0 = uint32_t(int32_t(x[0])), x1 = uint32_t(int32_t(x[1])), x2 = uint32_t(int32_t(x[2])),
                   x3 = uint32_t(int32_t(x[3])), x4 = uint32_t(int32_t(x[4])), x5 = uint32_t(int32_t(x[5])),
                   x6 = uint32_t(int32_t(x[6])), x7 = uint32_t(int32_t(x[7]));
    const uint32_t R = uint32_t(r);
    // The even part comes from x0, x2, x4 and x6 plus the rounding term; the odd part below comes
    // from x1, x3, x5 and x7. Output k is e_k + o_k, and output 7 - k is e_k - o_k.
    uint32_t e0 = c4 * x0 + c4 * x4 + c2 * x2 + c6 * x6 + R;
    uint32_t e1 = c4 * x0 - c4 * x4 + c6 * x2 - c2 * x6 + R;
    uint32_t e2 = c4 * x0 - c4 * x4 - c6 * x2 + c2 * x6 + R;
    uint32_t e3 = c4 * x0 + c4 * x4 - c2 * x2 - c6 * x6 + R;
    uint32_t o0 = c1 * x1 + c3 * x3 + c5 * x5 + c7 * x7;
    uint32_t o1 = c3 * x1 - c7 * x3 - c1 * x5 - c5 * x7;
    uint32_t o2 = c5 * x1 - c1 * x3 + c7 * x5 + c3 * x7;
    uint32_t o3 = c7 * x1 - c5 * x3 + c3 * x5 - c1 * x7;
    // The result is shifted arithmetically, then saturated to 16 bits. Example: row 0 with only x0
    // = 8 gives e = 16384 * 8 + 65536 = 196608 and o = 0, so all eight outputs are 196608 >> 11 =
    // 96.
    x[0] = sat16(wrap(e0 + o0) >> 11);
    x[1] = sat16(wrap(e1 + o1) >> 11);
    x[2] = sat16(wrap(e2 + o2) >> 11);
    x[3] = sat16(wrap(e3 + o3) >> 11);
    x[4] = sat16(wrap(e3 - o3) >> 11);
    x[5] = sat16(wrap(e2 - o2) >> 11);
    x[6] = sat16(wrap(e1 - o1) >> 11);
    x[7] = sat16(wrap(e0 - o0) >> 11);
}

// Transforms column col of the row-transformed block, using only saturating 16-bit steps. The
// steps match idct_columns in the vector code, so each intermediate must saturate in the same
// order.
void idct_column(int16_t *b, int col)
{
    const int16_t r0 = b[col], r1 = b[8 + col], r2 = b[16 + col], r3 = b[24 + col], r4 = b[32 + col],
                  r5 = b[40 + col], r6 = b[48 + col], r7 = b[56 + col];
    // mulhi by IDCT_T3 plus the value itself yields the tan(3 pi/16) product, because the constant
    // is stored less 65536 so that it fits in 16 bits.
    const int16_t tm35 = subs(adds(mulhi(r3, IDCT_T3), r3), r5);
    const int16_t tp35 = adds(adds(mulhi(r5, IDCT_T3), r3), r5);
    const int16_t tp17 = adds(mulhi(r7, IDCT_T1), r1);
    const int16_t tm17 = subs(mulhi(r1, IDCT_T1), r7);
    const int16_t b0 = adds(tp17, tp35);
    const int16_t b3 = subs(tm17, tm35);
    const int16_t t1 = subs(tp17, tp35);
    const int16_t t2 = adds(tm17, tm35);
    // IDCT_C4 is on a 32768 scale while mulhi divides by 65536, so the product comes out halved
    // and is doubled back below.
    const int16_t u = mulhi(adds(t1, t2), IDCT_C4);
    const int16_t b1 = adds(u, u);
    const int16_t v = mulhi(subs(t1, t2), IDCT_C4);
    const int16_t b2 = adds(v, v);
    const int16_t tm26 = subs(mulhi(r2, IDCT_T2), r6);
    const int16_t tp26 = adds(mulhi(r6, IDCT_T2), r2);
    const int16_t p04 = adds(r0, r4);
    const int16_t m04 = subs(r0, r4);
    const int16_t a0 = adds(p04, tp26);
    const int16_t a3 = subs(p04, tp26);
    const int16_t a1 = adds(m04, tm26);
    const int16_t a2 = subs(m04, tm26);
    // The int promotion makes >> 6 an arithmetic shift, the same as _mm_srai_epi16. No rounding is
    // added here.
    b[col] = static_cast<int16_t>(adds(a0, b0) >> 6);
    b[8 + col] = static_cast<int16_t>(adds(a1, b1) >> 6);
    b[16 + col] = static_cast<int16_t>(adds(a2, b2) >> 6);
    b[24 + col] = static_cast<int16_t>(adds(a3, b3) >> 6);
    b[32 + col] = static_cast<int16_t>(subs(a3, b3) >> 6);
    b[40 + col] = static_cast<int16_t>(subs(a2, b2) >> 6);
    b[48 + col] = static_cast<int16_t>(subs(a1, b1) >> 6);
    b[56 + col] = static_cast<int16_t>(subs(a0, b0) >> 6);
}

void put_block8_scalar(const int16_t *blk, uint8_t *dst, ptrdiff_t stride)
{
    // blk holds 64 contiguous values, eight per row, while dst advances by stride per row.
    for (int r = 0; r < 8; ++r, dst += stride, blk += 8)
        for (int c = 0; c < 8; ++c)
            dst[c] = clamp_pixel(adds(blk[c], 128));
}

void add_block8_scalar(const int16_t *blk, uint8_t *dst, ptrdiff_t stride)
{
    for (int r = 0; r < 8; ++r, dst += stride, blk += 8)
        for (int c = 0; c < 8; ++c)
            dst[c] = clamp_pixel(adds(blk[c], int16_t(dst[c])));
}

}  // namespace

namespace {

// The transform of a block whose rows from `rows` on are all zero: such a row transforms to its
// rounding term alone.
void idct_scalar_rows(int16_t *block, int rows)
{
    for (int r = 0; r < 8; ++r) {
        // Row 0 is transformed even when rows is 0, which covers a block whose only coefficient is
        // the first. Rows from rows on are not read. Example: row 1 becomes 3597 >> 11 = 1 in
        // every column, and row 3 becomes 0.
        if (r < rows || r == 0)
            idct_row(block + 8 * r, idct_row_constants[idct_row_group[r]], idct_row_rounding[r]);
        else
            std::fill(block + 8 * r, block + 8 * r + 8, static_cast<int16_t>(idct_row_rounding[r] >> 11));
    }
    // The columns need all eight row results, so they run only after the row loop.
    for (int c = 0; c < 8; ++c)
        idct_column(block, c);
}

}  // namespace

// Leaves the full transform in block; nothing is written and nothing is cleared.
void idct_scalar(int16_t *block) { idct_scalar_rows(block, 8); }

void mpeg2_idct_put_rows_scalar(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    idct_scalar_rows(block, rows);
    put_block8_scalar(block, dst, stride);
    // The block is cleared only after the write, because the write reads the transformed values
    // from block.
    std::memset(block, 0, 64 * sizeof(int16_t));
}

void mpeg2_idct_add_rows_scalar(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    idct_scalar_rows(block, rows);
    add_block8_scalar(block, dst, stride);
    std::memset(block, 0, 64 * sizeof(int16_t));
}

void mpeg2_idct_put_scalar(int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_idct_put_rows_scalar(block, 8, dst, stride);
}

void mpeg2_idct_add_scalar(int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_idct_add_rows_scalar(block, 8, dst, stride);
}

void mpeg2_put_block8_scalar(const int16_t *blk, uint8_t *dst, ptrdiff_t stride)
{
    put_block8_scalar(blk, dst, stride);
}

void mpeg2_add_block8_scalar(const int16_t *blk, uint8_t *dst, ptrdiff_t stride)
{
    add_block8_scalar(blk, dst, stride);
}

void mpeg2_add_block(Mpeg2Decoder &d, int count, int bx, int by, int dct_type, int add, int pattern)
{
    // ys and cs are the luma and chroma line pitches in bytes.
    auto write = add ? mpeg2_routines.idct_add_rows : mpeg2_routines.idct_put_rows;
    const ptrdiff_t ys = d.coded_width, cs = d.chroma_width;
    // Where each block goes: the lower luminance blocks are 8 lines down (of the field in a field
    // picture), or the next line of the frame for field DCT, whose lines interleave.
    ptrdiff_t line = ys, luma_stride = ys, lower = 8 * ys, chroma_stride = cs;
    // Example with coded_width 720. A frame picture with frame DCT has stride 720 and lower blocks
    // 5760 bytes down. With field DCT, the stride is 1440 and lower is 720. A field picture has
    // stride 1440, lower 11520, and by counts field lines.
    if (d.picture_structure != PIC_FRAME) {
        line = luma_stride = 2 * ys;
        lower = 16 * ys;
        chroma_stride = 2 * cs;
    } else if (dct_type) {
        luma_stride = 2 * ys;
        lower = ys;
    }
    uint8_t *const y = d.current_picture.y + line * by + bx;
    // The chroma offset halves both bx and by.
    const ptrdiff_t chroma = chroma_stride * (by / 2) + bx / 2;
    uint8_t *const dst[8] = {y,
                             y + 8,
                             y + lower,
                             y + lower + 8,
                             d.current_picture.u + chroma,
                             d.current_picture.v + chroma,
                             d.current_picture.u + chroma,
                             d.current_picture.v + chroma};
    // Keeps the mask shift within 8 bits and each i within dst's eight entries.
    if (count > 8)
        count = 8;
    // Only the blocks with coefficients: for the others the transform gives zeros and the
    // prediction stays.
    for (unsigned coded = unsigned(pattern) & ((1u << count) - 1); coded; coded &= coded - 1) {
        // Bit count - 1 - i of pattern marks block i. Example: count 6 with pattern 0b100001
        // writes block 5 first, then block 0. Each pass, coded &= coded - 1 clears the lowest set
        // bit.
        const int i = count - 1 - __builtin_ctz(coded);
        write(d.blocks[i], d.block_rows[i], dst[i], i < 4 ? luma_stride : chroma_stride);
    }
}
