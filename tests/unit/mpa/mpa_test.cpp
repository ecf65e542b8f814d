#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dvdsource/audio_sink.h"
#include "dvdsource/mpa/mpa.h"
#include "unit/mpa/layer1_writer.h"
#include "unit/mpa/pcm_compare.h"

namespace {

std::string fixtures()
{
    const char *dir = std::getenv("QUONDREL_FIXTURES");
    return dir ? std::string(dir) + "/mpa/" : std::string();
}

struct Decoded {
    std::vector<int16_t> pcm;
    int rate = 0;
    int calls_with_output = 0;
};

// Feeds the stream in packets of `packet` bytes, as the demultiplexer does, then drains.
Decoded decode_all(const std::vector<uint8_t> &data, size_t packet = 2016)
{
    Decoded d;
    mpa_reset();
    size_t pos = 0;
    for (;;) {
        const int len = static_cast<int>(std::min(packet, data.size() - pos));
        int rate = 0;
        const int bytes = mpa_decode_buffer(data.data() + pos, len, &rate, nullptr);
        pos += static_cast<size_t>(len);
        d.rate = rate;
        if (bytes > 0) {
            ++d.calls_with_output;
            d.pcm.insert(d.pcm.end(), mpa_pcm_out(), mpa_pcm_out() + bytes / 2);
        }
        if (len == 0 && bytes == 0)
            break;
    }
    return d;
}

struct Case {
    std::string name;
    int channels;
    int rate;
};

std::vector<Case> layer2_cases()
{
    std::vector<Case> cases;
    std::ifstream in(fixtures() + "cases.txt");
    Case c;
    while (in >> c.name >> c.channels >> c.rate)
        cases.push_back(c);
    return cases;
}

} // namespace

// Every stream made by FFmpeg's and TwoLAME's encoders decodes to what FFmpeg's float decoder
// gives, sample for sample.
TEST(MpaLayer2, MatchesFfmpegFloatDecoder)
{
    std::vector<Case> cases = layer2_cases();
    ASSERT_GE(cases.size(), 19u) << "generated material missing in " << fixtures();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded ours = decode_all(read_file(fixtures() + c.name + ".mp2"));
        std::vector<int16_t> ref = read_s16(fixtures() + c.name + ".ref.s16");
        EXPECT_EQ(ours.rate, c.rate);
        // FFmpeg's raw MPEG audio reader drops leading frames whose mode extension differs from
        // the ones after them (TwoLAME's joint stereo starts so). Its decoder then starts cold
        // at that frame: compare from one frame later, at the same stream position.
        const size_t ours_pairs = ours.pcm.size() / 2, ref_pairs = ref.size() / c.channels;
        ASSERT_GE(ours_pairs, ref_pairs);
        const size_t dropped = ours_pairs - ref_pairs;
        ASSERT_EQ(dropped % 1152, 0u);
        ASSERT_LE(dropped, 3u * 1152);
        const size_t settle = dropped ? 1152 : 0;
        std::vector<int16_t> a(ours.pcm.begin() + 2 * (dropped + settle), ours.pcm.end());
        std::vector<int16_t> b(ref.begin() + c.channels * settle, ref.end());
        for (int ch = 0; ch < c.channels; ++ch) {
            PcmDiff d = compare_pcm(a, 2, ch, b, c.channels, ch);
            EXPECT_GT(d.compared, ref_pairs / 2);
            EXPECT_LE(d.max_abs, 2) << "channel " << ch;
            EXPECT_GE(d.snr_db, 75.0) << "channel " << ch;
            std::printf("%-10s ch%d max %d snr %.1f dB\n", c.name.c_str(), ch, d.max_abs, d.snr_db);
        }
        if (c.channels == 1) {
            PcmDiff lr = compare_pcm(ours.pcm, 2, 0, ours.pcm, 2, 1);
            EXPECT_EQ(lr.max_abs, 0) << "mono must come out equal on both sides";
        }
    }
}
