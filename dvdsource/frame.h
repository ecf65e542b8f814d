#pragma once
// A decoded picture as the session hands it out. The planes are lent, not given: the session reuses
// them, so they are good only until the next picture, a seek or the close.

#include <cstdint>

struct DecodedFrame {
    uint8_t *y = nullptr;  // luma, width x height
    uint8_t *u = nullptr;  // Cb, chroma width x chroma height
    uint8_t *v = nullptr;  // Cr, same size
    int32_t number = 0;    // display order since the last open or seek, from 0
    double time = 0.0;     // number / source frame rate, in seconds
    // Seconds from the title's start, as the stream's time stamps place the picture; -1 unknown.
    double title_time = -1.0;
};
