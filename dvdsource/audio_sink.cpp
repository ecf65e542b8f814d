/*
 * Keeps the audio sink and drift-check callbacks with their context pointers in one file-local
 * struct; installers overwrite a pair, and push and check forward to whatever is installed when
 * called.
 */
#include "dvdsource/audio_sink.h"

namespace {

struct AudioHooks {
    AudioSinkFn sink = nullptr;
    void *sink_context = nullptr;
    DriftCheckFn drift = nullptr;
    void *drift_context = nullptr;
    DriftCheckFn default_drift = nullptr;
    void *default_drift_context = nullptr;
};

AudioHooks hooks;

}  // namespace

void audio_sink_push(int byte_count, const void *data)
{
    // Counts of zero or less never reach the sink; with no sink installed the PCM is dropped.
    if (hooks.sink && byte_count > 0)
        hooks.sink(byte_count, data, hooks.sink_context);
}

void audio_drift_check(int sample_rate, int frames_held)
{
    // An installed check takes precedence over the default; with neither, nothing runs.
    if (hooks.drift)
        hooks.drift(sample_rate, frames_held, hooks.drift_context);
    else if (hooks.default_drift)
        hooks.default_drift(sample_rate, frames_held, hooks.default_drift_context);
}

void audio_sink_install(AudioSinkFn fn, void *context)
{
    hooks.sink = fn;
    hooks.sink_context = context;
}

void av_drift_check_install(DriftCheckFn fn, void *context)
{
    hooks.drift = fn;
    hooks.drift_context = context;
}

void audio_drift_check_set_default(DriftCheckFn fn, void *context)
{
    hooks.default_drift = fn;
    hooks.default_drift_context = context;
}
