#pragma once
// Picture scalers that spread the rows of the picture they write over a fixed number of threads. The
// bytes are those the one-thread scaler writes (each thread computes its own rows from the whole
// source), so the thread count is fixed, like the encoders' slices, only to keep the work bounded.

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

constexpr int kScalerThreads = 4;

// A scaler from srcW x srcH to dstW x dstH with `flags` (SWS_*); null when the library refuses.
SwsContext *threaded_scaler_create(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH,
                                   AVPixelFormat dstFmt, int flags, int threads = kScalerThreads);

// Scales the planes `src` (the size and format the scaler was made for) into `dst`, which the caller
// owns. False when the library fails.
bool threaded_scale(SwsContext *scaler, const uint8_t *const src[4], const int srcLinesize[4],
                    uint8_t *const dst[4], const int dstLinesize[4]);
