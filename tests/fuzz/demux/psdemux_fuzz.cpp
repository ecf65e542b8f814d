// The demultiplexer over arbitrary bytes: the first byte picks the choices (track, coding,
// subtitle, scan mode), the rest is the program stream. Every payload handed out is read in full,
// so the sanitizers see any piece that reaches past its block.

#include <cstring>
#include <vector>

#include "dvdsource/stream/psdemux.h"
#include "dvdsource/status.h"

namespace {

const uint8_t *g_data;
size_t g_size, g_pos;
volatile uint32_t g_sum;

int source(uint8_t *dest, int count)
{
    if (g_pos >= g_size)
        return 0;
    size_t take = std::min<size_t>(count, g_size - g_pos);
    const size_t whole = take - take % 2048;
    if (whole)
        take = whole;
    std::memcpy(dest, g_data + g_pos, take);
    g_pos += take;
    return static_cast<int>(take);
}

void touch(const uint8_t *d, int n)
{
    uint32_t s = 0;
    for (int i = 0; i < n; ++i)
        s += d[i];
    g_sum = g_sum + s;
}

uint8_t pcm[65536];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    g_data = data + 1;
    g_size = size - 1;
    g_pos = 0;

    PsConsumers k{};
    k.ac3_decode_buffer = [](const uint8_t *d, int n, int *, const uint8_t **out) {
        touch(d, n);
        *out = pcm;
        return std::min(n * 4, static_cast<int>(sizeof pcm)) & ~3;
    };
    k.mpa_decode_buffer = [](const uint8_t *d, int n, int *rate, int *, const uint8_t **out) {
        touch(d, n);
        *rate = n & 1 ? 44100 : 48000;
        *out = pcm;
        return std::min(n * 4, static_cast<int>(sizeof pcm)) & ~3;
    };
    k.mpa_describe_stream = [](char *text, const uint8_t *d, int n) {
        touch(d, n);
        std::strcpy(text, "48000Hz Stereo");
        return n > 4 ? 1 : 0;
    };
    k.subpic_collect = touch;
    k.resample_push = [](int n, const uint8_t *d) { touch(d, n); };
    k.audio_sink_push = [](int n, const uint8_t *d) { touch(d, n); };
    ps_set_consumers(k);
    ps_set_block_source(source);

    PsSettings s;
    s.audio_stream = choice & 7;
    static const int codings[4] = {0, 1, 3, 5};
    s.audio_coding1 = codings[(choice >> 3) & 3];
    s.subpic_stream = (choice & 0x20) ? 0 : -1;
    s.stream_mode = (choice & 0x40) ? 4 : 1;
    s.output_kind = (choice & 0x80) ? 1 : 0;
    ps_configure(s);
    ps_clear_scan_labels();
    ps_reset_streams();
    session_status = STATUS_OK;
    ps_reader.ps_mode = 1;
    ps_init();
    // Enough to run through any input: every step consumes at least one byte.
    for (size_t i = 0; i < size * 4 + 16 && !session_stopped(); ++i)
        ps_video_byte();
    return 0;
}
