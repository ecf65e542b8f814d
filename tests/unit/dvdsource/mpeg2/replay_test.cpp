// Streams that once made the decoder write outside its planes (found by fuzzing): field pictures
// in a sequence of odd macroblock height, and predictions placed where the planes have no room.
// Each must still be decoded to its end; under the sanitizer build any stray read or write fails
// the test, and every sample of every picture handed out is read to catch planes gone bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/status.h"
#include "dvdsource/picture_sink.h"
#include "tests/support/fixtures.h"

namespace {

struct Replay {
    int pictures = 0;
    unsigned sum = 0;
};

void touch_every_sample(void *ctx, uint8_t *const planes[3], int)
{
    auto *r = static_cast<Replay *>(ctx);
    const Mpeg2Decoder &d = mpeg2_dec;
    for (size_t i = 0; i < size_t(d.coded_width) * d.coded_height; ++i)
        r->sum += planes[0][i];
    for (int p = 1; p < 3; ++p)
        for (size_t i = 0; i < size_t(d.chroma_width) * d.chroma_height; ++i)
            r->sum += planes[p][i];
    ++r->pictures;
}

TEST(DamagedStreams, FoundByFuzzingDecodeToTheirEnd)
{
    struct Case {
        const char *file;
        int decoded;     // what mpeg2_decode_stream returns
        int handed_out;  // the last reference included, at the end of input
    };
    const Case cases[] = {
        {"field_overrun_0.m2v", 7, 4},
        {"field_overrun_1.m2v", 8, 5},
        {"field_overrun_2.m2v", 8, 3},
        {"field_overrun_3.m2v", 7, 4},
    };
    for (const Case &c : cases) {
        const std::string path =
            std::string(QUONDREL_SOURCE_DIR) + "/tests/unit/dvdsource/mpeg2/damaged/" + c.file;
        SCOPED_TRACE(path);
        const std::vector<uint8_t> data = testfx::read_file(path);
        ASSERT_FALSE(data.empty()) << "missing test material: " << path;
        mpeg2_reset();
        session_status = STATUS_OK;
        mpeg2_set_input_memory(data.data(), data.size());
        Replay r;
        dvdsrc_set_picture_sink(touch_every_sample, &r);
        const int decoded = mpeg2_decode_stream(64);
        dvdsrc_set_picture_sink(nullptr, nullptr);
        EXPECT_EQ(session_status, STATUS_END);
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_EQ(r.pictures, c.handed_out);
        mpeg2_reset();
    }
}

}  // namespace
