#pragma once
// AC-3 audio decoder: the DVD's private-stream-1 AC-3 payloads in, 16-bit stereo PCM out.
//
// One decoder per process. Feed it every payload of the chosen sub-stream in order; each call
// returns the PCM of the frames that its bytes completed (1536 stereo pairs, 6144 bytes, per
// frame) in `ac3_pcm_out`. Bytes of an unfinished frame are kept for the next call. Bad input
// costs samples and is never reported.

#include <cstdint>

#include "dvdsource/sound_marks.h"

constexpr int kAc3FrameOutBytes = 6144;  // 1536 pairs x 2 channels x 2 bytes
constexpr int kAc3PcmOutBytes = 8 * kAc3FrameOutBytes;

// The output area of the last `ac3_decode_buffer` call (interleaved, left first).
extern int16_t ac3_pcm_out[kAc3PcmOutBytes / 2];

void ac3_reset();
// Returns the byte count written to `ac3_pcm_out` (a multiple of 6144). *first_pending is set to
// 1 by the caller before each call; the decoder clears it when it reports the first frame of
// the call to the drift check.
int ac3_decode_buffer(const uint8_t *data, int length, int *first_pending);
// The frames the last call finished: where each began in the bytes fed since the reset, and where
// its sound lies in ac3_pcm_out.
const SoundFrameMarks &ac3_frame_marks();

// Seams the decoding session wires up.
// The drift check of the demultiplexer: called with 48000 and the stereo pairs already produced
// by this call, at the first sync word of a call. Null (the default) calls nothing.
using Ac3DriftCheckFn = void (*)(int sample_rate, int pairs_held);
void ac3_set_drift_check(Ac3DriftCheckFn fn);
// The open session's output settings: gain (x 32767) and the surround downmix switch.
// Defaults 3.0 and 1 until set; a reset does not change them.
void ac3_set_output_settings(double audio_gain, int surround_downmix);
// Refills the decoder's table of routines for the features in `features` (common/cpu_features.h)
// that the processor has; 0 forces the scalar forms. For tests and comparisons, never while the
// decoder runs on another thread.
void ac3_routines_fill(uint32_t features);
