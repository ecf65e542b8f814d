#pragma once
// Picture operations on 8-bit planes: odd-row interpolation for the frame queue, and packed RGB
// pictures (bottom-up rows, blue first) for the preview.

#include <cstddef>
#include <cstdint>

#include "dvdsource/frame.h"

// Rewrites the odd rows of a plane from the even rows around them. row_pairs is half the height.
void interpolate_odd_lines(uint8_t *plane, int row_length, int row_pairs);
// Its two routines, giving the same bytes: the scalar one, and the SSE2 one, which returns false
// (doing nothing) where the machine or the build has no SSE2.
void interpolate_odd_lines_scalar(uint8_t *plane, int row_length, int row_pairs);
bool interpolate_odd_lines_sse2(uint8_t *plane, int row_length, int row_pairs);

// Copies the even rows of src to dst and builds dst's odd rows as interpolate_odd_lines does,
// reading each source row once: what the frame queue does with every picture it takes.
void copy_interpolating_odd_lines(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs);
// Its routines, giving the same bytes, as above; the AVX2 one likewise returns false where the
// machine has no AVX2.
void copy_interpolating_odd_lines_scalar(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs);
bool copy_interpolating_odd_lines_sse2(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs);
bool copy_interpolating_odd_lines_avx2(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs);

// New RGB pictures of width x height (width a multiple of 8, height even), stored through out.
// The block belongs to the caller, who frees it with preview_block_free. chroma_format is the
// stream's (1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4). Both return false, with *out null, when the size is
// unusable or memory runs out.
bool frame_to_rgb24_preview(DecodedFrame frame, uint8_t **out, int width, int height, int chroma_format = 1);
bool frame_to_rgb32_preview(DecodedFrame frame, uint8_t **out, int width, int height, int chroma_format = 1);
void preview_block_free(uint8_t *block);

// Sizes of the blocks: the pixels and the unused tail the preview copies along.
inline size_t rgb24_block_size(int w, int h) { return size_t(w) * size_t(h) * 3 + 20; }
inline size_t rgb32_block_size(int w, int h) { return size_t(w) * size_t(h) * 4 + 16; }

// Doubles one 4:2:0 chroma row of n samples (n a multiple of 4, at least 8) into 2n samples.
void chroma_double_row(const uint8_t *c, uint8_t *out, int n);

// Refills the module's table of routines for the features in `features` (common/cpu_features.h)
// that the processor has; 0 forces the scalar routines. For tests and comparisons, never while
// pictures are converted on another thread.
void frameconv_routines_fill(uint32_t features);
