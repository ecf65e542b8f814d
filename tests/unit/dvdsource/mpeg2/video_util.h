#pragma once
// Helpers of the video decoder tests: reading streams, capturing decoded pictures, running the
// reference tools.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/picture_sink.h"
#include "tests/support/fixtures.h"

namespace videotest {

inline std::string fixtures() { return testfx::fixtures_dir(); }

inline std::string video_path(const std::string &name) { return testfx::fixture_path("video/" + name); }

using testfx::read_file;

inline std::string run(const std::string &cmd) { return testfx::run_command(cmd).out; }

// One picture as planar 4:2:0 at the displayed size.
struct Frame {
    int number = 0;
    std::vector<uint8_t> yuv;
};

struct Capture {
    int width = 0, height = 0;  // displayed size
    std::vector<Frame> frames;
};

inline void capture_sink(void *ctx, uint8_t *const planes[3], int number)
{
    auto *c = static_cast<Capture *>(ctx);
    const Mpeg2Decoder &d = mpeg2_dec;
    // A later (possibly damaged) sequence header may name another size; the planes keep theirs.
    const int w = std::min(d.horizontal_size, d.coded_width), h = std::min(d.vertical_size, d.coded_height);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    c->width = w;
    c->height = h;
    Frame f;
    f.number = number;
    f.yuv.reserve(size_t(w) * h + 2 * size_t(cw) * ch);
    for (int y = 0; y < h; ++y)
        f.yuv.insert(f.yuv.end(), planes[0] + size_t(y) * d.coded_width,
                     planes[0] + size_t(y) * d.coded_width + w);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < ch; ++y)
            f.yuv.insert(f.yuv.end(), planes[p] + size_t(y) * d.chroma_width,
                         planes[p] + size_t(y) * d.chroma_width + cw);
    c->frames.push_back(std::move(f));
}

// Decodes a whole elementary stream held in memory; returns the decoder's result.
inline int decode(const std::vector<uint8_t> &data, Capture &cap, int max_pictures = 0)
{
    mpeg2_reset();
    session_status = 0;
    mpeg2_set_input_memory(data.data(), data.size());
    dvdsrc_set_picture_sink(capture_sink, &cap);
    int r = mpeg2_decode_stream(max_pictures);
    dvdsrc_set_picture_sink(nullptr, nullptr);
    return r;
}

// The reference decoder's pictures, planar 4:2:0, one after another.
inline std::vector<uint8_t> ffmpeg_decode(const std::string &path, const std::string &flags)
{
    std::string s = run("ffmpeg -nostdin -loglevel error -threads 1 " + flags + " -i '" + path +
                        "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace videotest
