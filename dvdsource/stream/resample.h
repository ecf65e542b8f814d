#pragma once
// Brings 48 kHz DVD sound to the 44.1 kHz the CD-style outputs want (interleaved 16-bit stereo).
// 44100/48000 is 147/160, so a windowed-sinc filter with 147 fixed phases does it without drift;
// the input collects in a ring and is converted half a ring at a time.

#include <cstdint>

// The output kind whose filter row resample_init builds (1 to 4; 1 unless set). Kinds without a
// row of their own use kind 1's.
void resample_set_output_kind(int kind);

void resample_init();
// resample_init with every position counted from `origin` input frames (rounded down to a whole
// ring), as after that much audio: lets a test show that long titles do not wrap the positions.
void resample_init_at(int64_t origin);
void resample_push(int byte_count, const void *data);
void resample_flush();
void resample_run();

// The routines that add up the filter's products, all giving the same output: scalar, SSE2 (a
// frame's left and right in one register) and wide (AVX-512, a group of output frames at once).
// The converter uses the widest the processor has.
enum class ResampleSums { scalar, sse2, wide };
ResampleSums resample_sums_in_use();
// Chooses again for the features in `features` (common/cpu_features.h) that the processor has:
// 0 gives the scalar sums, CPU_SSE2 the SSE2 ones, CPU_SSE2 | CPU_AVX512F the wide ones. For
// tests and comparisons, never while the converter runs on another thread.
void resample_routines_fill(uint32_t features);

// Read-only view of the converter's state, for tests and diagnostics.
struct ResampleInfo {
    int half_length;             // N, in steps of 1/7056000 s
    double cutoff;               // Hz
    int fill;                    // frames in the ring since the current half began counting
    int64_t limit;               // input frames in completed halves
    int64_t window_start;        // lo_i
    int64_t window_end;          // hi_i
    const double *coefficients;  // h[0..N]
    int64_t pushed;              // input frames since the reset
    int64_t produced;            // output frames since the reset (a flush's silence included)
};
ResampleInfo resample_info();
