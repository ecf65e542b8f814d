#pragma once
// Constants of the integer inverse DCT, shared by the scalar and vector routines.

#include <cstddef>
#include <cstdint>

// Per row group: c4, c2, c6, c1, c3, c5, c7 (16384 x sqrt(2) x cos(k pi / 16) x the group's scale).
inline constexpr int idct_row_constants[4][7] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},
};
inline constexpr int idct_row_group[8] = {0, 1, 2, 3, 0, 3, 2, 1};
// Row 0's 65536 puts the final +32 rounding of every output into the DC path.
inline constexpr int32_t idct_row_rounding[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};
inline constexpr int16_t IDCT_T1 = 13036;   // tan(pi/16) x 65536
inline constexpr int16_t IDCT_T2 = 27146;   // tan(2 pi/16) x 65536
inline constexpr int16_t IDCT_T3 = -21746;  // tan(3 pi/16) x 65536 - 65536
inline constexpr int16_t IDCT_C4 = 23170;   // cos(pi/4) x 32768

// The writing of a block, and the transforms below: each _sse2 and _avx2 form (idct_sse2.cpp) is
// built where QUONDREL_X86_SIMD (common/cpu_features.h) and gives its scalar twin's bytes.
void mpeg2_put_block8_scalar(const int16_t *blk, uint8_t *dst, ptrdiff_t stride);
void mpeg2_add_block8_scalar(const int16_t *blk, uint8_t *dst, ptrdiff_t stride);
void mpeg2_put_block8_sse2(const int16_t *blk, uint8_t *dst, ptrdiff_t stride);
void mpeg2_add_block8_sse2(const int16_t *blk, uint8_t *dst, ptrdiff_t stride);
// The transform and the writing in one pass, the block left all zero.
void mpeg2_idct_put_scalar(int16_t *block, uint8_t *dst, ptrdiff_t stride);
void mpeg2_idct_add_scalar(int16_t *block, uint8_t *dst, ptrdiff_t stride);
void mpeg2_idct_put_sse2(int16_t *block, uint8_t *dst, ptrdiff_t stride);
void mpeg2_idct_add_sse2(int16_t *block, uint8_t *dst, ptrdiff_t stride);
// The same for a block whose rows from `rows` (1..8) on are all zero: those rows' transforms are
// known and passed over. rows 0: only the first coefficient may be other than zero.
void mpeg2_idct_put_rows_scalar(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride);
void mpeg2_idct_add_rows_scalar(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride);
void mpeg2_idct_put_rows_sse2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride);
void mpeg2_idct_add_rows_sse2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride);
// The same with the row stage in AVX2; only where the CPU has it.
void mpeg2_idct_put_rows_avx2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride);
void mpeg2_idct_add_rows_avx2(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride);
