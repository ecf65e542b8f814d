#pragma once
// A small layer I frame writer for tests: no encoder in Debian writes layer I, so tests build
// frames from subband samples they choose and check them with FFmpeg's layer I decoder.

#include <cstdint>
#include <vector>

struct Layer1Frame {
    int mode = 0;                   // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int mode_ext = 0;               // joint stereo: subbands from 4 * mode_ext + 4 up share their samples
    int alloc[2][32] = {};          // bits per sample minus 1 (0: subband not sent), 0..14
    float samples[2][12][32] = {};  // subband samples, |x| < 2
};

// One frame with the given header fields; samples are quantised with the allocation given and
// the smallest scale factor that holds each subband. Returns an empty vector when the
// allocation does not fit the frame.
std::vector<uint8_t> layer1_write_frame(const Layer1Frame &f, int bitrate_index, int sf_index,
                                        bool lower_rates);
