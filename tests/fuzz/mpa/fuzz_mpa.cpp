// MPEG audio payloads as the demultiplexer hands them over: any bytes, cut into packets of any
// size. Frame search, gathering, both layers' side information and the output area must hold.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "dvdsource/mpa/mpa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    char text[32];
    mpa_describe_stream(text, data + 1, static_cast<int>(size - 1));
    mpa_reset();
    // The first byte picks the packet size; the stream is fed twice so that state carries over.
    const size_t step = 1 + data[0] * 16u;
    for (int round = 0; round < 2; ++round) {
        size_t at = 1;
        while (at < size) {
            const size_t n = std::min(step, size - at);
            int rate = -1, flag = 1;
            const int bytes = mpa_decode_buffer(data + at, static_cast<int>(n), &rate, &flag);
            if (bytes < 0 || bytes > kMpaPcmValues * 2 || bytes % 4 != 0)
                std::abort();
            if (rate != 0 && rate != 8000 && rate % 1000 != 0 && rate % 11025 != 0)
                std::abort();
            at += n;
        }
    }
    while (mpa_decode_buffer(nullptr, 0, nullptr, nullptr) > 0) {
    }
    return 0;
}
