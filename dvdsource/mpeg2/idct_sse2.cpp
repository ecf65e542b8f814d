// SSE2 twin of the integer inverse DCT and block writing in idct.cpp, and a build whose row stage
// takes two rows at a time with AVX2; same values bit for bit.

#include "common/cpu_features.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/idct_tables.h"

#if QUONDREL_X86_SIMD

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

// The row transforms of a block whose rows from `rows` (1..8) on are all zero, into r.
inline void idct_rows(const int16_t *block, int rows, __m128i r[8])
{
    const __m128i *b = reinterpret_cast<const __m128i *>(block);
#pragma GCC unroll 8
    for (int i = 1; i < 8; ++i)
        r[i] = zero_row(i);
    switch (rows) {
    default:
        r[7] = idct_row(_mm_loadu_si128(b + 7), 7);
        [[fallthrough]];
    case 7:
        r[6] = idct_row(_mm_loadu_si128(b + 6), 6);
        [[fallthrough]];
    case 6:
        r[5] = idct_row(_mm_loadu_si128(b + 5), 5);
        [[fallthrough]];
    case 5:
        r[4] = idct_row(_mm_loadu_si128(b + 4), 4);
        [[fallthrough]];
    case 4:
        r[3] = idct_row(_mm_loadu_si128(b + 3), 3);
        [[fallthrough]];
    case 3:
        r[2] = idct_row(_mm_loadu_si128(b + 2), 2);
        [[fallthrough]];
    case 2:
        r[1] = idct_row(_mm_loadu_si128(b + 1), 1);
        [[fallthrough]];
    case 1:
    case 0:
        r[0] = idct_row(_mm_loadu_si128(b + 0), 0);
    }
}

// The column transforms of the rows' results, eight columns at once; the eight output rows are
// left in y.
inline void idct_columns(const __m128i r[8], __m128i y[8])
{
    const __m128i r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4], r5 = r[5], r6 = r[6], r7 = r[7];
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

// The whole transform of a block whose rows from `rows` (1..8) on are all zero.
inline void idct_rows_columns(const int16_t *block, int rows, __m128i y[8])
{
    __m128i r[8];
    idct_rows(block, rows, r);
    idct_columns(r, y);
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
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(b + r, zero);
}

// Writes the transform's output rows (add false: + 128) or adds them to the pixels.
[[gnu::always_inline]] inline void write_rows(const __m128i y[8], uint8_t *dst, ptrdiff_t stride, bool add)
{
    if (!add) {
        const __m128i k128 = _mm_set1_epi16(128);
#pragma GCC unroll 8
        for (int r = 0; r < 8; r += 2) {
            const __m128i p = _mm_packus_epi16(_mm_adds_epi16(y[r], k128), _mm_adds_epi16(y[r + 1], k128));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + r * stride), p);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + (r + 1) * stride), _mm_srli_si128(p, 8));
        }
        return;
    }
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int r = 0; r < 8; r += 2) {
        uint8_t *d0 = dst + r * stride, *d1 = d0 + stride;
        const __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(d0)), zero);
        const __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(d1)), zero);
        const __m128i s = _mm_packus_epi16(_mm_adds_epi16(y[r], p0), _mm_adds_epi16(y[r + 1], p1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d0), s);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d1), _mm_srli_si128(s, 8));
    }
}

// The transform of a block whose rows from `rows` (0..8) on are all zero (0: only the first
// coefficient may be other than zero), then written or added; the block is left all zero.
[[gnu::always_inline]] inline void idct_write(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride,
                                              bool add)
{
    __m128i y[8];
    if (rows == 0) {
        idct_dc_only(block, y);
        block[0] = 0;
    } else {
        idct_rows_columns(block, rows, y);
        clear(block);
    }
    write_rows(y, dst, stride, add);
}

// The row stage two rows at a time in the 128-bit halves of AVX2 registers: every instruction
// used works within its half, so each half computes what idct_row() does for its row. A zero row
// of a pair transforms to its rounding term, as zero_row() gives it.
struct RowPairConstants {
    alignas(32) int16_t k[4][4][16];
    alignas(32) int32_t rounding[4][8];
    RowPairConstants()
    {
        for (int p = 0; p < 4; ++p)
            for (int h = 0; h < 2; ++h) {
                const int r = 2 * p + h;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 8; ++i)
                        k[p][j][8 * h + i] = row_k.k[idct_row_group[r]][j][i];
                for (int i = 0; i < 4; ++i)
                    rounding[p][4 * h + i] = idct_row_rounding[r];
            }
    }
};
const RowPairConstants pair_k;

QUONDREL_TARGET_AVX2 [[gnu::always_inline]] inline __m256i idct_row_pair(__m256i x, int p)
{
    const __m256i *k = reinterpret_cast<const __m256i *>(pair_k.k[p]);
    __m256i t = _mm256_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
    t = _mm256_shufflehi_epi16(t, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i p02 = _mm256_shuffle_epi32(t, 0x00);
    const __m256i p13 = _mm256_shuffle_epi32(t, 0x55);
    const __m256i p46 = _mm256_shuffle_epi32(t, 0xAA);
    const __m256i p57 = _mm256_shuffle_epi32(t, 0xFF);
    const __m256i rnd = _mm256_load_si256(reinterpret_cast<const __m256i *>(pair_k.rounding[p]));
    __m256i e = _mm256_add_epi32(_mm256_madd_epi16(p02, _mm256_load_si256(k + 0)),
                                 _mm256_madd_epi16(p46, _mm256_load_si256(k + 1)));
    e = _mm256_add_epi32(e, rnd);
    const __m256i o = _mm256_add_epi32(_mm256_madd_epi16(p13, _mm256_load_si256(k + 2)),
                                       _mm256_madd_epi16(p57, _mm256_load_si256(k + 3)));
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(e, o), 11);
    const __m256i hi = _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_sub_epi32(e, o), 11), 0x1B);
    return _mm256_packs_epi32(lo, hi);
}

QUONDREL_TARGET_AVX2 [[gnu::always_inline]] inline void idct_rows_avx2(const int16_t *block, int rows,
                                                                       __m128i r[8])
{
    const __m256i *b = reinterpret_cast<const __m256i *>(block);
#pragma GCC unroll 8
    for (int i = 1; i < 8; ++i)
        r[i] = zero_row(i);
    // Pairs from the top down to the one holding the last row with coefficients.
    __m256i v;
    switch ((rows + 1) >> 1) {
    default:
        v = idct_row_pair(_mm256_loadu_si256(b + 3), 3);
        r[6] = _mm256_castsi256_si128(v);
        r[7] = _mm256_extracti128_si256(v, 1);
        [[fallthrough]];
    case 3:
        v = idct_row_pair(_mm256_loadu_si256(b + 2), 2);
        r[4] = _mm256_castsi256_si128(v);
        r[5] = _mm256_extracti128_si256(v, 1);
        [[fallthrough]];
    case 2:
        v = idct_row_pair(_mm256_loadu_si256(b + 1), 1);
        r[2] = _mm256_castsi256_si128(v);
        r[3] = _mm256_extracti128_si256(v, 1);
        [[fallthrough]];
    case 1:
    case 0:
        if (rows <= 1) {
            r[0] = idct_row(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block)), 0);
        } else {
            v = idct_row_pair(_mm256_loadu_si256(b + 0), 0);
            r[0] = _mm256_castsi256_si128(v);
            r[1] = _mm256_extracti128_si256(v, 1);
        }
    }
}

QUONDREL_TARGET_AVX2 [[gnu::always_inline]] inline void
idct_write_avx2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride, bool add)
{
    __m128i y[8];
    if (rows == 0) {
        idct_dc_only(block, y);
        block[0] = 0;
    } else {
        __m128i r[8];
        idct_rows_avx2(block, rows, r);
        idct_columns(r, y);
        clear(block);
    }
    write_rows(y, dst, stride, add);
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

void mpeg2_idct_add_sse2(int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    mpeg2_idct_add_rows_sse2(block, 8, dst, stride);
}

void mpeg2_idct_put_rows_sse2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    idct_write(block, rows, dst, stride, false);
}

void mpeg2_idct_add_rows_sse2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    idct_write(block, rows, dst, stride, true);
}

QUONDREL_TARGET_AVX2 void mpeg2_idct_put_rows_avx2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    idct_write_avx2(block, rows, dst, stride, false);
}

QUONDREL_TARGET_AVX2 void mpeg2_idct_add_rows_avx2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride)
{
    idct_write_avx2(block, rows, dst, stride, true);
}

void mpeg2_put_block8_sse2(const int16_t *blk, uint8_t *dst, ptrdiff_t stride)
{
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i *b = reinterpret_cast<const __m128i *>(blk);
#pragma GCC unroll 8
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
#pragma GCC unroll 8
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

#endif
