#pragma once
// Picture operations on 8-bit planes: odd-row interpolation for the frame queue, and packed RGB
// pictures (bottom-up rows, blue first) for the preview.

#include <cstddef>
#include <cstdint>

#include "dvdsource/frame.h"

// Rewrites the odd rows of a plane from the even rows around them. row_pairs is half the height.
void interpolate_odd_lines(uint8_t *plane, int row_length, int row_pairs);
// Its scalar routine, which the vector ones (the table below) equal byte for byte.
void interpolate_odd_lines_scalar(uint8_t *plane, int row_length, int row_pairs);

// Copies the even rows of src to dst and builds dst's odd rows as interpolate_odd_lines does,
// reading each source row once: what the frame queue does with every picture it takes.
void copy_interpolating_odd_lines(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs);
void copy_interpolating_odd_lines_scalar(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs);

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

// The routines the entry points above call through, filled from the processor's features
// (common/cpu_features.h): the vector ones where the processor has them (SSE2; the copying form
// also AVX2), else their scalar twins, which give the same bytes.
struct FrameConvRoutines {
    // One row of pixels: b, g, r of each pixel from full-size planes. luma_offset is 0 or 16.
    void (*convert_row)(const uint8_t *y, const uint8_t *u, const uint8_t *v, int w, int luma_offset,
                        uint8_t *b, uint8_t *g, uint8_t *r);
    void (*interpolate_odd_lines)(uint8_t *plane, int row_length, int row_pairs);
    void (*copy_interpolating_odd_lines)(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs);
};
// The table for the features in `features`, whichever the processor has: the caller checks.
FrameConvRoutines frameconv_routines_for(uint32_t features);
// The table the module uses: filled at start-up from cpu_features().
extern FrameConvRoutines frameconv_routines;
// Refills it for the features in `features` that the processor has (0: every scalar twin); for
// tests and comparisons, never while pictures are converted on another thread.
void frameconv_routines_fill(uint32_t features);
