// The resampler's input path: pushes of any byte count (odd ones included), flushes, resets.
#include <cstdint>
#include <cstring>
#include <vector>

#include "dvdsource/audio_sink.h"
#include "dvdsource/stream/resample.h"

namespace {
void check_sink(int bytes, const void *, void *)
{
    // One pass converts at most one half: 16384 x 160 / 147 frames and a little.
    if (bytes < 0 || bytes % 4 != 0 || bytes > 4 * 15100)
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        audio_sink_install(check_sink, nullptr);
        resample_set_output_kind(1);
        return true;
    }();
    (void)ready;
    resample_init();
    // Commands of three bytes: an op and a 16-bit length; audio comes from the input itself.
    std::vector<uint8_t> audio(data, data + size);
    audio.resize(65536);
    // A few dozen commands are enough to reach every path and keep each run short.
    for (size_t at = 0; at + 3 <= size && at < 3 * 48; at += 3) {
        const int len = data[at + 1] << 8 | data[at + 2];
        switch (data[at] % 8) {
        case 0:
            resample_flush();
            resample_init();
            break;
        case 1:
            resample_init_at(static_cast<int64_t>(len) << 24);
            break;
        default:
            resample_push(len, audio.data());
            break;
        }
    }
    resample_flush();
    return 0;
}
