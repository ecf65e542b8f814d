// A subtitle burnt into a conversion, measured on the output: the NTSC title converted with and
// without its subtitle stream, both files decoded by FFmpeg, and each caption's area compared
// picture by picture. A caption shows from its start to its stop, each within one picture.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_rig.h"

using namespace engine_test;

namespace {

// The generated NTSC title 1's captions (tests/fixtures/README.md, ntsc/subs/captions.json):
// seconds from the title's first picture, and the area each covers.
struct Caption {
    double start, stop;
    int x, y, w, h;
};
const Caption kCaptions[] = {
    {1.000, 3.000, 240, 380, 240, 64},
    {4.000, 6.500, 80, 48, 240, 64},
    {7.500, 9.500, 400, 280, 240, 64},
};
constexpr int kW = 720, kH = 480;

// The luma of every picture of `file`, as FFmpeg decodes it.
std::vector<std::vector<uint8_t>> decoded_luma(const std::string &file)
{
    const std::string raw =
        testfx::run_command("ffmpeg -v error -nostdin -i " + testfx::shell_quote(file) +
                            " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt gray -")
            .out;
    std::vector<std::vector<uint8_t>> pictures;
    const size_t size = size_t(kW) * kH;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        pictures.emplace_back(raw.begin() + long(at), raw.begin() + long(at + size));
    return pictures;
}

// The mean difference of two pictures' luma over a caption's area.
double area_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, const Caption &c)
{
    double sum = 0;
    for (int row = c.y; row < c.y + c.h; ++row)
        for (int col = c.x; col < c.x + c.w; ++col)
            sum += std::abs(int(a[size_t(row) * kW + col]) - int(b[size_t(row) * kW + col]));
    return sum / (c.w * c.h);
}

// The title converted at its own rate, in and out (every picture once), with the subtitle (1) or
// without (0).
std::vector<std::vector<uint8_t>> convert(int subtitle)
{
    Rig r("MPEG-2 Video Format", "ntsc/VIDEO_TS/VTS_01_0.IFO", 3);
    r.job->options.frameRateNum = 30000;
    r.job->options.frameRateBase = 1001;
    r.job->sourceSettings.subtitle = subtitle;
    r.reopen();
    EXPECT_EQ(r.loaded, 1);
    EXPECT_EQ(r.job->sourceSettings.subpic_stream >= 0, subtitle != 0);
    r.default_clips();
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    return decoded_luma(r.out());
}

}  // namespace

TEST(EngineSubtitle, ABurntInCaptionShowsFromItsStartToItsStop)
{
    const std::vector<std::vector<uint8_t>> plain = convert(0), burnt = convert(1);
    ASSERT_EQ(plain.size(), burnt.size());
    ASSERT_GE(plain.size(), 299u);
    const double rate = 30000.0 / 1001.0;
    for (size_t k = 0; k < std::size(kCaptions); ++k) {
        const Caption &c = kCaptions[k];
        SCOPED_TRACE("caption " + std::to_string(k + 1));
        // Encoding alone moves an area's mean by a level or two; a caption (a black frame and white
        // letters over the moving pattern) by tens.
        std::vector<int> shown;
        for (size_t n = 0; n < plain.size(); ++n)
            if (area_difference(plain[n], burnt[n], c) > 8.0)
                shown.push_back(static_cast<int>(n));
        ASSERT_FALSE(shown.empty()) << "the caption was never shown";
        // One run of pictures, from the first picture shown at or after the start to the last one
        // shown before the stop.
        EXPECT_EQ(shown.back() - shown.front() + 1, static_cast<int>(shown.size()));
        EXPECT_NEAR(shown.front(), std::ceil(c.start * rate), 1.0);
        EXPECT_NEAR(shown.back(), std::ceil(c.stop * rate) - 1, 1.0);
        std::printf("caption %zu: pictures %d to %d (%.3f to %.3f s), its window %.3f to %.3f s\n", k + 1,
                    shown.front(), shown.back(), shown.front() / rate, (shown.back() + 1) / rate, c.start,
                    c.stop);
    }
}
