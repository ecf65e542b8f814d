#pragma once
// MPEG audio decoder: layers I and II of MPEG-1 and of the lower sampling frequencies of MPEG-2,
// to 16-bit interleaved stereo PCM (mono comes out on both sides). Layer III frames are found,
// sized and skipped without output. One decoder per process.

#include <cstdint>

#include "dvdsource/sound_marks.h"

// Size of the output area in 16-bit values.
constexpr int kMpaPcmValues = 65536;

void mpa_reset();

// Decodes every layer I and II frame that `data` completes and returns the byte count of the PCM
// written to mpa_pcm_out() (started empty by the call). Bytes of an unfinished frame are kept.
// When the output area cannot take another frame the call stops there and keeps the unread
// input; a later call (with new data, or with length 0) goes on with it. *rate_out gets the sample
// rate of the last header seen (0 before any). When *first_pending is 1 and a frame starts in this
// call, av_drift_check gets its sample rate and the stereo pairs already written in the call, and
// the flag is cleared. rate_out and first_pending may be null.
int mpa_decode_buffer(const uint8_t *data, int length, int *rate_out, int *first_pending);

// Writes "<rate>Hz Mono" or "<rate>Hz Stereo" for the first header in `data` into `text` (room
// for 32 characters) and returns 1, or returns 0 when there is none. The decoder is not touched.
int mpa_describe_stream(char *text, const uint8_t *data, int length);

// The output area of the last call.
const int16_t *mpa_pcm_out();

// The frames the last call finished: where each began in the bytes fed since the reset, and where
// its sound lies in mpa_pcm_out() (-1 for layer III, which gives none).
const SoundFrameMarks &mpa_frame_marks();
