#pragma once
// Where the audio decoders and the resampler hand their 16-bit interleaved stereo PCM.
//
// audio_sink_push is a plain function the producers call; what stands behind it is installed by
// its owner (the frame queue) or by a test that captures the calls. With nothing installed, PCM
// is dropped.

#include <cstdint>

using AudioSinkFn = void (*)(int byte_count, const void *data, void *context);

void audio_sink_push(int byte_count, const uint8_t *data);

// Null restores the default (PCM dropped).
void audio_sink_install(AudioSinkFn fn, void *context);
