// SSE2 twin of the integer inverse DCT and block writing in idct.cpp; same values bit for bit.

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/idct_tables.h"

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>

namespace {

// For each row group, four multiply-add constant vectors, one per input pair: (x0, x2), (x4, x6)
// give E0..E3 in the four 32-bit lanes, (x1, x3), (x5, x7) give O0..O3.
struct RowConstants {
    alignas(16) int16_t k[4][4][8];
    RowConstants()
    {
        for (int g = 0; g < 4; ++g) {
            const int *c = idct_row_constants[g];
            const int16_t c4 = int16_t(c[0]), c2 = int16_t(c[1]), c6 = int16_t(c[2]), c1 = int16_t(c[3]),
                          c3 = int16_t(c[4]), c5 = int16_t(c[5]), c7 = int16_t(c[6]);
            const int16_t p02[8] = {c4, c2, c4, c6, c4, int16_t(-c6), c4, int16_t(-c2)};
            const int16_t p46[8] = {c4, c6, int16_t(-c4), int16_t(-c2), int16_t(-c4), c2, c4, int16_t(-c6)};
            const int16_t p13[8] = {c1, c3, c3, int16_t(-c7), c5, int16_t(-c1), c7, int16_t(-c5)};
            const int16_t p57[8] = {c5, c7, int16_t(-c1), int16_t(-c5), c7, c3, c3, int16_t(-c1)};
            for (int i = 0; i < 8; ++i) {
                k[g][0][i] = p02[i];
                k[g][1][i] = p46[i];
                k[g][2][i] = p13[i];
                k[g][3][i] = p57[i];
            }
        }
    }
};
const RowConstants row_k;

inline __m128i load(const int16_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); }

inline __m128i idct_row(__m128i x, int r)
{
    const int g = idct_row_group[r];
    // x0 x2 x1 x3 | x4 x6 x5 x7: each 32-bit lane now holds one input pair.
    __m128i t = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
    t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i p02 = _mm_shuffle_epi32(t, 0x00);
    const __m128i p13 = _mm_shuffle_epi32(t, 0x55);
    const __m128i p46 = _mm_shuffle_epi32(t, 0xAA);
    const __m128i p57 = _mm_shuffle_epi32(t, 0xFF);
    const __m128i rnd = _mm_set1_epi32(idct_row_rounding[r]);
    __m128i e =
        _mm_add_epi32(_mm_madd_epi16(p02, load(row_k.k[g][0])), _mm_madd_epi16(p46, load(row_k.k[g][1])));
    e = _mm_add_epi32(e, rnd);
    __m128i o =
        _mm_add_epi32(_mm_madd_epi16(p13, load(row_k.k[g][2])), _mm_madd_epi16(p57, load(row_k.k[g][3])));
    __m128i lo = _mm_srai_epi32(_mm_add_epi32(e, o), 11);                           // y0 y1 y2 y3
    __m128i hi = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(e, o), 11), 0x1B);  // y4 y5 y6 y7
    return _mm_packs_epi32(lo, hi);
}

// What the row transform makes of an all-zero row r: its rounding term alone.
inline __m128i zero_row(int r) { return _mm_set1_epi16(static_cast<int16_t>(idct_row_rounding[r] >> 11)); }

// The whole transform of a block whose rows from `rows` (1..8) on are all zero; the eight output
// rows are left in y.
inline void idct_rows_columns(const int16_t *block, int rows, __m128i y[8])
{
    const __m128i *b = reinterpret_cast<const __m128i *>(block);
    __m128i r0, r1 = zero_row(1), r2 = zero_row(2), r3 = zero_row(3), r4 = zero_row(4), r5 = zero_row(5),
                r6 = zero_row(6), r7 = zero_row(7);
    switch (rows) {
    default:
        r7 = idct_row(_mm_loadu_si128(b + 7), 7);
        [[fallthrough]];
    case 7:
        r6 = idct_row(_mm_loadu_si128(b + 6), 6);
        [[fallthrough]];
    case 6:
        r5 = idct_row(_mm_loadu_si128(b + 5), 5);
        [[fallthrough]];
    case 5:
        r4 = idct_row(_mm_loadu_si128(b + 4), 4);
        [[fallthrough]];
    case 4:
        r3 = idct_row(_mm_loadu_si128(b + 3), 3);
        [[fallthrough]];
    case 3:
        r2 = idct_row(_mm_loadu_si128(b + 2), 2);
        [[fallthrough]];
    case 2:
        r1 = idct_row(_mm_loadu_si128(b + 1), 1);
        [[fallthrough]];
    case 1:
    case 0:
        r0 = idct_row(_mm_loadu_si128(b + 0), 0);
    }

    const __m128i T1 = _mm_set1_epi16(IDCT_T1), T2 = _mm_set1_epi16(IDCT_T2), T3 = _mm_set1_epi16(IDCT_T3),
                  C4 = _mm_set1_epi16(IDCT_C4);
    const __m128i tm35 = _mm_subs_epi16(_mm_adds_epi16(_mm_mulhi_epi16(r3, T3), r3), r5);
    const __m128i tp35 = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(r5, T3), r3), r5);
    const __m128i tp17 = _mm_adds_epi16(_mm_mulhi_epi16(r7, T1), r1);
    const __m128i tm17 = _mm_subs_epi16(_mm_mulhi_epi16(r1, T1), r7);
    const __m128i b0 = _mm_adds_epi16(tp17, tp35);
    const __m128i b3 = _mm_subs_epi16(tm17, tm35);
    const __m128i t1 = _mm_subs_epi16(tp17, tp35);
    const __m128i t2 = _mm_adds_epi16(tm17, tm35);
    const __m128i u = _mm_mulhi_epi16(_mm_adds_epi16(t1, t2), C4);
    const __m128i b1 = _mm_adds_epi16(u, u);
    const __m128i v = _mm_mulhi_epi16(_mm_subs_epi16(t1, t2), C4);
    const __m128i b2 = _mm_adds_epi16(v, v);
    const __m128i tm26 = _mm_subs_epi16(_mm_mulhi_epi16(r2, T2), r6);
    const __m128i tp26 = _mm_adds_epi16(_mm_mulhi_epi16(r6, T2), r2);
    const __m128i p04 = _mm_adds_epi16(r0, r4);
    const __m128i m04 = _mm_subs_epi16(r0, r4);
    const __m128i a0 = _mm_adds_epi16(p04, tp26);
    const __m128i a3 = _mm_subs_epi16(p04, tp26);
    const __m128i a1 = _mm_adds_epi16(m04, tm26);
    const __m128i a2 = _mm_subs_epi16(m04, tm26);
    y[0] = _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6);
    y[1] = _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6);
    y[2] = _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6);
    y[3] = _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6);
    y[4] = _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6);
    y[5] = _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6);
    y[6] = _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6);
    y[7] = _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6);
}

// The transform of a block whose only coefficient is the first, x0: the row transform of row 0
// gives v in every column, the other rows their rounding terms (1, 1, then zeros), and the column
// transform of those reduces to these sums, the same in every column.
inline void idct_dc_only(const int16_t *block, __m128i y[8])
{
    const int32_t e = idct_row_constants[0][0] * int32_t(block[0]) + idct_row_rounding[0];
    const int32_t r0 = e >> 11;
    const __m128i v = _mm_set1_epi16(static_cast<int16_t>(r0 > 32767 ? 32767 : r0 < -32768 ? -32768 : r0));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i a0 = _mm_adds_epi16(v, one), a3 = _mm_subs_epi16(v, one);
    y[0] = _mm_srai_epi16(_mm_adds_epi16(a0, one), 6);
    y[1] = y[2] = y[5] = y[6] = _mm_srai_epi16(v, 6);
    y[3] = y[4] = _mm_srai_epi16(a3, 6);
    y[7] = _mm_srai_epi16(_mm_subs_epi16(a0, one), 6);
}

inline void clear(int16_t *block)
{
    __m128i *b = reinterpret_cast<__m128i *>(block);
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(b + r, zero);
}

}  // namespace

void idct_sse2(int16_t *block)
{
    __m128i y[8];
    idct_rows_columns(block, 8, y);
    __m128i *b = reinterpret_cast<__m128i *>(block);
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(b + r, y[r]);
}

void mpeg2_idct_put_sse2(int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_idct_put_rows_sse2(block, 8, dst, stride);
}

void mpeg2_idct_put_rows_sse2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    __m128i y[8];
    if (rows == 0) {
        idct_dc_only(block, y);
        block[0] = 0;
    } else {
        idct_rows_columns(block, rows, y);
        clear(block);
    }
    const __m128i k128 = _mm_set1_epi16(128);
    for (int r = 0; r < 8; r += 2) {
        const __m128i p = _mm_packus_epi16(_mm_adds_epi16(y[r], k128), _mm_adds_epi16(y[r + 1], k128));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + r * stride), p);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + (r + 1) * stride), _mm_srli_si128(p, 8));
    }
}

void mpeg2_idct_add_sse2(int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_idct_add_rows_sse2(block, 8, dst, stride);
}

void mpeg2_idct_add_rows_sse2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    __m128i y[8];
    if (rows == 0) {
        idct_dc_only(block, y);
        block[0] = 0;
    } else {
        idct_rows_columns(block, rows, y);
        clear(block);
    }
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2) {
        uint8_t *d0 = dst + r * stride, *d1 = d0 + stride;
        const __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(d0)), zero);
        const __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(d1)), zero);
        const __m128i s = _mm_packus_epi16(_mm_adds_epi16(y[r], p0), _mm_adds_epi16(y[r + 1], p1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d0), s);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d1), _mm_srli_si128(s, 8));
    }
}

void mpeg2_put_block8_sse2(const int16_t *blk, uint8_t *dst, ptrdiff_t stride)
{
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i *b = reinterpret_cast<const __m128i *>(blk);
    for (int r = 0; r < 8; r += 2) {
        __m128i a = _mm_adds_epi16(_mm_loadu_si128(b + r), k128);
        __m128i c = _mm_adds_epi16(_mm_loadu_si128(b + r + 1), k128);
        __m128i p = _mm_packus_epi16(a, c);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + r * stride), p);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + (r + 1) * stride), _mm_srli_si128(p, 8));
    }
}

void mpeg2_add_block8_sse2(const int16_t *blk, uint8_t *dst, ptrdiff_t stride)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i *b = reinterpret_cast<const __m128i *>(blk);
    for (int r = 0; r < 8; r += 2) {
        uint8_t *d0 = dst + r * stride, *d1 = d0 + stride;
        __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(d0)), zero);
        __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(d1)), zero);
        __m128i s = _mm_packus_epi16(_mm_adds_epi16(_mm_loadu_si128(b + r), p0),
                                     _mm_adds_epi16(_mm_loadu_si128(b + r + 1), p1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d0), s);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d1), _mm_srli_si128(s, 8));
    }
}

#else

void idct_sse2(int16_t *block) { idct_scalar(block); }
void mpeg2_idct_put_sse2(int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_idct_put_scalar(block, dst, stride);
}
void mpeg2_idct_add_sse2(int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_idct_add_scalar(block, dst, stride);
}
void mpeg2_idct_put_rows_sse2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_idct_put_rows_scalar(block, rows, dst, stride);
}
void mpeg2_idct_add_rows_sse2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_idct_add_rows_scalar(block, rows, dst, stride);
}
void mpeg2_put_block8_sse2(const int16_t *blk, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_put_block8_scalar(blk, dst, stride);
}
void mpeg2_add_block8_sse2(const int16_t *blk, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_add_block8_scalar(blk, dst, stride);
}

#endif
