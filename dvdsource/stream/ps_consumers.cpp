// The demultiplexer's consumers in the program: the decoders of this library.

#include "dvdsource/ac3/ac3.h"
#include "dvdsource/audio_sink.h"
#include "dvdsource/mpa/mpa.h"
#include "dvdsource/stream/psdemux.h"
#include "dvdsource/stream/resample.h"
#include "dvdsource/subpic/subpic.h"

// Builds a consumer table whose entries forward to this library's AC-3, MPEG audio, subpicture,
// resampler and audio sink functions; the demultiplexer calls only through the table, so
// ps_set_consumers can replace any of them.
PsConsumers ps_decoder_consumers()
{
    PsConsumers k{};
    k.ac3_reset = ac3_reset;
    k.ac3_frame_marks = []() { return &ac3_frame_marks(); };
    k.ac3_decode_buffer = [](const uint8_t *data, int length, int *first_pending, const uint8_t **pcm) {
        // The returned count goes with the decoder's output buffer, whose address is taken after
        // the call and handed back as bytes.
        const int n = ac3_decode_buffer(data, length, first_pending);
        *pcm = reinterpret_cast<const uint8_t *>(ac3_pcm_out);
        return n;
    };
    k.mpa_reset = mpa_reset;
    k.mpa_decode_buffer = [](const uint8_t *data, int length, int *rate_out, int *first_pending,
                             const uint8_t **pcm) {
        const int n = mpa_decode_buffer(data, length, rate_out, first_pending);
        *pcm = reinterpret_cast<const uint8_t *>(mpa_pcm_out());
        return n;
    };
    k.mpa_frame_marks = []() { return &mpa_frame_marks(); };
    k.mpa_describe_stream = mpa_describe_stream;
    k.subpic_collect = [](const uint8_t *data, int length) {
        // Zero or negative lengths are not passed on, so the conversion to size_t never sees a
        // negative value.
        if (length > 0)
            subpic_collect(data, static_cast<size_t>(length));
    };
    k.resample_push = [](int bytes, const uint8_t *data) { resample_push(bytes, data); };
    k.audio_sink_push = [](int bytes, const uint8_t *data) { audio_sink_push(bytes, data); };
    return k;
}
