// A frame picture's slices decoded on lanes must give what decoding them in turn gives: the same
// pictures, the same status, and the input pulled at the same points between the pictures handed
// out (the demultiplexer reads sound and clocks as the video reader pulls). Each stream is fed in
// runs of random length, so that runs end everywhere around the pictures' start codes; damaged
// copies make the lanes give a picture back to be decoded in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/slice_lanes.h"
#include "dvdsource/picture_sink.h"
#include "dvdsource/status.h"
#include "video_util.h"

namespace {

using videotest::read_file;
using videotest::video_path;

struct Feed {
    const std::vector<uint8_t> *data = nullptr;
    size_t pos = 0;
    uint32_t seed = 1;
    std::vector<std::string> *log = nullptr;
};

uint32_t next_random(uint32_t &s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

int feed_input(void *ctx, const uint8_t **begin, const uint8_t **end)
{
    auto *f = static_cast<Feed *>(ctx);
    if (f->pos >= f->data->size()) {
        f->log->push_back("end of input");
        return 0;
    }
    // Mostly packet-sized runs, now and then a handful of bytes.
    const uint32_t r = next_random(f->seed);
    const size_t want = (r & 7) == 0 ? 1 + (r >> 8) % 7 : 1 + (r >> 8) % 2100;
    const size_t n = std::min(want, f->data->size() - f->pos);
    *begin = f->data->data() + f->pos;
    *end = *begin + n;
    f->pos += n;
    f->log->push_back("pull to " + std::to_string(f->pos));
    return 1;
}

void log_picture(void *ctx, uint8_t *const planes[3], int number)
{
    auto *log = static_cast<std::vector<std::string> *>(ctx);
    const Mpeg2Decoder &d = mpeg2_dec;
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    add(planes[0], size_t(d.coded_width) * d.coded_height);
    add(planes[1], size_t(d.chroma_width) * d.chroma_height);
    add(planes[2], size_t(d.chroma_width) * d.chroma_height);
    log->push_back("picture " + std::to_string(number) + " " + std::to_string(h) + " status " +
                   std::to_string(session_status));
}

// Every pull and every picture handed out, in order, and how decoding ended.
std::vector<std::string> decode_logged(const std::vector<uint8_t> &data, uint32_t seed,
                                       Mpeg2SliceLanes *lanes)
{
    std::vector<std::string> log;
    Feed feed{&data, 0, seed, &log};
    mpeg2_reset();
    mpeg2_dec.lanes = lanes;
    session_status = STATUS_OK;
    mpeg2_set_input(feed_input, &feed);
    dvdsrc_set_picture_sink(log_picture, &log);
    const int decoded = mpeg2_decode_stream(0);
    dvdsrc_set_picture_sink(nullptr, nullptr);
    log.push_back("decoded " + std::to_string(decoded) + " status " + std::to_string(session_status));
    mpeg2_reset();
    mpeg2_dec.lanes = nullptr;
    return log;
}

void expect_same_logs(const std::vector<std::string> &in_turn, const std::vector<std::string> &on_lanes)
{
    ASSERT_EQ(in_turn.size(), on_lanes.size());
    for (size_t i = 0; i < in_turn.size(); ++i)
        ASSERT_EQ(in_turn[i], on_lanes[i]) << "event " << i;
}

TEST(SliceLanes, EveryFixtureStreamAsDecodedInTurn)
{
    struct Case {
        const char *name;
        bool frame_pictures;  // whether the lanes must have taken pictures
    };
    const Case cases[] = {
        {"mpeg2_prog_ntsc_43.m2v", true},   {"mpeg2_prog_pal_169.m2v", true},
        {"mpeg2_interlaced_tff.m2v", true}, {"mpeg2_interlaced_bff.m2v", true},
        {"mpeg2_intra.m2v", true},          {"mpeg1_intra.m1v", false},  // MPEG-1: in turn
        {"mpeg2enc_dualprime.m2v", false},
    };
    for (const int lane_count : {2, 4}) {
        Mpeg2SliceLanes lanes(lane_count, lane_count == 4);
        for (const Case &c : cases) {
            const std::vector<uint8_t> data = read_file(video_path(c.name));
            ASSERT_FALSE(data.empty()) << "missing test material: " << c.name;
            for (const uint32_t seed : {1u, 77u, 4049u}) {
                SCOPED_TRACE(std::string(c.name) + " lanes " + std::to_string(lane_count) + " seed " +
                             std::to_string(seed));
                const std::vector<std::string> in_turn = decode_logged(data, seed, nullptr);
                const long before = lanes.counts().lanes;
                const std::vector<std::string> on_lanes = decode_logged(data, seed, &lanes);
                ASSERT_GT(in_turn.size(), 3u);
                expect_same_logs(in_turn, on_lanes);
                if (c.frame_pictures) {
                    EXPECT_GT(lanes.counts().lanes, before);
                }
            }
        }
    }
}

// The pictures and statuses without the pulls between them.
std::vector<std::string> pictures_only(const std::vector<std::string> &log)
{
    std::vector<std::string> out;
    for (const std::string &e : log) {
        if (e.rfind("pull", 0) != 0 && e != "end of input")
            out.push_back(e);
    }
    return out;
}

TEST(SliceLanes, DamagedAndCutStreamsAsDecodedInTurn)
{
    Mpeg2SliceLanes lanes(3, false);
    uint32_t damage = 12345;
    for (const char *name : {"mpeg2_prog_ntsc_43.m2v", "mpeg2_interlaced_tff.m2v"}) {
        const std::vector<uint8_t> good = read_file(video_path(name));
        ASSERT_FALSE(good.empty()) << "missing test material: " << name;
        for (int variant = 0; variant < 150; ++variant) {
            std::vector<uint8_t> data = good;
            // A few bytes changed past the first sequence header, sometimes a start code's, and
            // every fourth copy cut short.
            const int changes = 1 + static_cast<int>(next_random(damage) % 4);
            for (int i = 0; i < changes; ++i) {
                const size_t at = 200 + next_random(damage) % (data.size() - 200);
                data[at] = static_cast<uint8_t>((next_random(damage) & 1) ? next_random(damage) : 0);
            }
            if (variant % 4 == 3)
                data.resize(data.size() / 2 + next_random(damage) % (data.size() / 2));
            SCOPED_TRACE(std::string(name) + " variant " + std::to_string(variant));
            const uint32_t seed = 1 + static_cast<uint32_t>(variant);
            const long read_ahead = lanes.counts().read_ahead;
            const std::vector<std::string> in_turn = decode_logged(data, seed, nullptr);
            const std::vector<std::string> on_lanes = decode_logged(data, seed, &lanes);
            // A picture whose data a damaged slice ends before the input the copy pulled is read
            // ahead of decoding in turn: the same pictures, the input pulled sooner.
            if (lanes.counts().read_ahead != read_ahead)
                expect_same_logs(pictures_only(in_turn), pictures_only(on_lanes));
            else
                expect_same_logs(in_turn, on_lanes);
        }
    }
    // Both ways were taken: pictures kept from the lanes, and pictures decoded again in turn.
    EXPECT_GT(lanes.counts().lanes, 0);
    EXPECT_GT(lanes.counts().again, 0);
}

}  // namespace
