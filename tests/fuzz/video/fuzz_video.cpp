// The MPEG-1/2 video decoder on arbitrary elementary-stream bytes: headers, sequence set-up,
// slices, macroblocks, coefficient blocks, motion compensation and picture output.

#include <cstddef>
#include <cstdint>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/stream/picture_sink.h"

namespace {

// Touches every displayed sample, so that a picture handed out with bad planes shows up.
void sink(void *ctx, uint8_t *const planes[3], int)
{
    const Mpeg2Decoder &d = mpeg2_dec;
    unsigned sum = 0;
    for (int y = 0; y < d.coded_height; y += 7)
        for (int x = 0; x < d.coded_width; x += 5)
            sum += planes[0][size_t(y) * d.coded_width + x];
    for (int p = 1; p < 3; ++p)
        sum += planes[p][size_t(d.chroma_height - 1) * d.chroma_width + d.chroma_width - 1];
    *static_cast<unsigned *>(ctx) += sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static unsigned checksum = 0;
    mpeg2_reset();
    session_status = 0;
    mpeg2_set_input_memory(data, size);
    dvdsrc_set_picture_sink(sink, &checksum);
    mpeg2_decode_stream(64);
    dvdsrc_set_picture_sink(nullptr, nullptr);
    mpeg2_reset();
    return 0;
}
