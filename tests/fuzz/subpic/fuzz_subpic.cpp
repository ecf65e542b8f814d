// Subpicture units straight from the disc: gathering, control sequences, run-length codes and the
// blend must stay inside the unit buffer, the canvas and the picture.
#include <cstdint>
#include <vector>

#include "dvdsource/subpic/subpic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool configured = [] {
        SubpicConfig c;
        c.width = 64;
        c.height = 48;
        for (int i = 0; i < 16; ++i)
            c.palette[i][0] = static_cast<uint8_t>(i * 16);
        return subpic_configure(c);
    }();
    if (!configured || size < 2)
        return 0;
    // The first byte picks the offset and colour mode, the rest arrives in packets of varying size.
    SubpicConfig c;
    c.width = 64;
    c.height = 48;
    c.offset = static_cast<int8_t>(data[0]);
    c.colour_mode = data[1] & 1;
    subpic_configure(c);
    size_t at = 2, step = 1 + (data[1] >> 1);
    while (at < size) {
        size_t n = std::min(step, size - at);
        subpic_collect(data + at, n);
        at += n;
    }
    std::vector<uint8_t> y(64 * 48, 100), u(32 * 24, 128), v(32 * 24, 128);
    subpic_burn_in(DecodedFrame{y.data(), u.data(), v.data(), 0, 0.0});
    return 0;
}
