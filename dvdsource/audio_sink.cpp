#include "dvdsource/audio_sink.h"

namespace {

struct AudioHooks {
    AudioSinkFn sink = nullptr;
    void *sink_context = nullptr;
};

AudioHooks hooks;

} // namespace

void audio_sink_push(int byte_count, const uint8_t *data)
{
    if (hooks.sink && byte_count > 0)
        hooks.sink(byte_count, data, hooks.sink_context);
}

void audio_sink_install(AudioSinkFn fn, void *context)
{
    hooks.sink = fn;
    hooks.sink_context = context;
}
