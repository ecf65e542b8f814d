#pragma once
// Where the audio decoders and the resampler hand their 16-bit interleaved stereo PCM, and the
// audio/video drift check the MPEG audio and AC-3 decoders call at the first frame of a packet.
//
// Both are plain functions the decoders call; what stands behind them is installed by their owner
// (the frame queue for the sink, the demultiplexer for the drift check) or by a test that captures
// the calls. With nothing installed, PCM is dropped and the drift check does nothing.

#include <cstdint>

using AudioSinkFn = void (*)(int byte_count, const void *data, void *context);
using DriftCheckFn = void (*)(int sample_rate, int frames_held, void *context);

void audio_sink_push(int byte_count, const void *data);
// The decoders' way to the drift check: an installed hook (tests) or the demultiplexer's
// av_drift_check.
void audio_drift_check(int sample_rate, int frames_held);

// Installers return nothing: a test restores the default with null.
void audio_sink_install(AudioSinkFn fn, void *context);
void av_drift_check_install(DriftCheckFn fn, void *context);
