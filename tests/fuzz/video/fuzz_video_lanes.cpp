// The video decoder with a frame picture's slices on lanes against the same decoder taking them one
// after another, on arbitrary elementary-stream bytes fed in runs of arbitrary length: the same
// pictures and statuses, and the input pulled at the same points between them (except where a
// damaged slice ends a picture's data above its bottom row, which the lanes count). Any difference
// stops the fuzzer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/slice_lanes.h"
#include "dvdsource/picture_sink.h"

namespace {

struct Feed {
    const uint8_t *data = nullptr;
    size_t size = 0, pos = 0;
    uint32_t seed = 1;
    std::vector<uint64_t> *events = nullptr;
};

int feed_input(void *ctx, const uint8_t **begin, const uint8_t **end)
{
    auto *f = static_cast<Feed *>(ctx);
    if (f->pos >= f->size) {
        f->events->push_back(~uint64_t{0});
        return 0;
    }
    f->seed ^= f->seed << 13;
    f->seed ^= f->seed >> 17;
    f->seed ^= f->seed << 5;
    const size_t n = std::min<size_t>(1 + f->seed % 600, f->size - f->pos);
    *begin = f->data + f->pos;
    *end = *begin + n;
    f->pos += n;
    f->events->push_back(f->pos);  // a pull, by where it leaves the input
    return 1;
}

// A picture: its number, a hash of its planes and the status, with the top bit set.
void picture(void *ctx, uint8_t *const planes[3], int number)
{
    const Mpeg2Decoder &d = mpeg2_dec;
    uint64_t h = 1469598103934665603ull;
    const size_t luma = size_t(d.coded_width) * d.coded_height,
                 chroma = size_t(d.chroma_width) * d.chroma_height;
    for (size_t i = 0; i < luma; ++i)
        h = (h ^ planes[0][i]) * 1099511628211ull;
    for (int p = 1; p < 3; ++p)
        for (size_t i = 0; i < chroma; ++i)
            h = (h ^ planes[p][i]) * 1099511628211ull;
    auto *events = static_cast<std::vector<uint64_t> *>(ctx);
    events->push_back(uint64_t{1} << 63 | (h & 0xFFFFFFFFFFFull) << 16 | uint64_t(number & 0xFF) << 8 |
                      uint64_t(session_status & 0xFF));
}

std::vector<uint64_t> decode(const uint8_t *data, size_t size, uint32_t seed, Mpeg2SliceLanes *lanes)
{
    std::vector<uint64_t> events;
    Feed feed{data, size, 0, seed, &events};
    mpeg2_reset();
    mpeg2_dec.lanes = lanes;
    session_status = 0;
    mpeg2_set_input(feed_input, &feed);
    dvdsrc_set_picture_sink(picture, &events);
    const int decoded = mpeg2_decode_stream(24);
    dvdsrc_set_picture_sink(nullptr, nullptr);
    events.push_back(uint64_t(uint32_t(decoded)) << 8 | uint64_t(session_status & 0xFF));
    mpeg2_reset();
    mpeg2_dec.lanes = nullptr;
    return events;
}

std::vector<uint64_t> pictures_only(const std::vector<uint64_t> &events)
{
    std::vector<uint64_t> out;
    for (uint64_t e : events) {
        if (e >> 63 && e != ~uint64_t{0})
            out.push_back(e);
    }
    out.push_back(events.back());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Mpeg2SliceLanes lanes(3, false);
    if (size < 2)
        return 0;
    // The last byte chooses the runs, so that a stream from the material seeds the corpus as it is.
    const uint32_t seed = 1u + data[size - 1];
    const long read_ahead = lanes.counts().read_ahead;
    const std::vector<uint64_t> in_turn = decode(data, size - 1, seed, nullptr);
    const std::vector<uint64_t> on_lanes = decode(data, size - 1, seed, &lanes);
    const bool same = lanes.counts().read_ahead != read_ahead
                          ? pictures_only(in_turn) == pictures_only(on_lanes)
                          : in_turn == on_lanes;
    if (!same)
        __builtin_trap();
    return 0;
}
