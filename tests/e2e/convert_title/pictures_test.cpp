// The pictures convert_title hands to the encoder and writes, against the title's own pictures as
// the ffmpeg tool decodes them: every profile at its defaults keeps the title's norm and each of its
// pictures once; crop and pad bands at the title's own size are applied as ffmpeg's crop, scale and
// pad filters apply them; and the arguments that set them are checked.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

using namespace testfx;
namespace fs = std::filesystem;

namespace {

struct Dir {
    fs::path path;
    Dir()
    {
        path = fs::path(testing::TempDir()) / ("convert_title_pictures-" + std::to_string(getpid()) +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
};

// convert_title on a disc's title set with `args`, standard error folded into the output.
CommandResult convert(const std::string &disc, const std::string &args)
{
    return run_command("exec " + std::string(CONVERT_TITLE) + " " +
                       shell_quote(fixture_path(disc + "/VIDEO_TS/VTS_01_0.IFO")) + " " + args + " 2>&1");
}

// Raw 4:2:0 pictures of one size, one after another.
struct Pictures {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    size_t size() const { return size_t(width) * height * 3 / 2; }
    size_t count() const { return bytes.size() / size(); }
    bool whole() const { return bytes.size() % size() == 0; }
    const uint8_t *at(size_t i) const { return bytes.data() + i * size(); }
};

Pictures read_pictures(const std::string &file, int width, int height)
{
    return {width, height, read_file(file)};
}

// The session hands each picture over with every odd row of each plane made from the rows around
// it (the truncated average; the last odd row repeats the one above): the same done to pictures
// ffmpeg decoded gives the session's pictures.
void interpolate_odd_rows(Pictures &p)
{
    const int widths[3] = {p.width, p.width / 2, p.width / 2},
              heights[3] = {p.height, p.height / 2, p.height / 2};
    for (size_t i = 0; i < p.count(); ++i) {
        uint8_t *plane = p.bytes.data() + i * p.size();
        for (int c = 0; c < 3; ++c) {
            const size_t w = size_t(widths[c]);
            for (int y = 1; y < heights[c]; y += 2)
                for (size_t x = 0; x < w; ++x)
                    plane[y * w + x] = y + 1 < heights[c]
                                           ? uint8_t((plane[(y - 1) * w + x] + plane[(y + 1) * w + x]) >> 1)
                                           : plane[(y - 1) * w + x];
            plane += w * heights[c];
        }
    }
}

// The first `count` pictures of a disc's title, of `width` x `height`, as the session hands them
// out: as ffmpeg decodes them (to the values of our own decoder), their odd rows made as above.
Pictures title_pictures(const std::string &disc, size_t count, int width, int height)
{
    const std::string vob = fixture_path(disc + "/VIDEO_TS/VTS_01_1.VOB");
    const CommandResult r = run_command("ffmpeg -v error -nostdin -threads 1 -idct xvid -flags2 fast -i " +
                                        shell_quote(vob) + " -frames:v " + std::to_string(count) +
                                        " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
    Pictures p{width, height, std::vector<uint8_t>(r.out.begin(), r.out.end())};
    if (p.whole())
        interpolate_odd_rows(p);
    return p;
}

// `pictures` through ffmpeg's `filters`, giving pictures of `width` x `height`.
Pictures filtered(const Pictures &pictures, const std::string &filters, int width, int height, const Dir &d)
{
    const std::string raw = d / "filter-input.yuv";
    write_file(raw, pictures.bytes);
    const CommandResult r = run_command(
        "ffmpeg -v error -nostdin -f rawvideo -pix_fmt yuv420p -s " + std::to_string(pictures.width) + "x" +
        std::to_string(pictures.height) + " -i " + shell_quote(raw) + " -vf " + filters +
        " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
    fs::remove(raw);
    return {width, height, std::vector<uint8_t>(r.out.begin(), r.out.end())};
}

// The pictures of an output as ffmpeg decodes them.
Pictures decoded(const std::string &file, int width, int height)
{
    const CommandResult r = run_command("ffmpeg -v error -nostdin -i " + shell_quote(file) +
                                        " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
    return {width, height, std::vector<uint8_t>(r.out.begin(), r.out.end())};
}

double psnr(const uint8_t *a, const uint8_t *b, size_t size)
{
    double mse = 0;
    for (size_t i = 0; i < size; ++i)
        mse += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    mse /= double(size);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Each picture of `got` is the picture of `title` at its own place: nearer to it than to any of
// the two pictures on either side by `margin` dB, and at least `least` dB near. So no picture of
// the title is repeated, dropped or moved. The counts are checked by the caller first.
void expect_each_picture_once(const Pictures &got, const Pictures &title, double least, double margin)
{
    ASSERT_EQ(got.size(), title.size());
    const size_t luma = size_t(got.width) * got.height, n = got.count();
    int misplaced = 0;
    for (size_t i = 0; i < n; ++i) {
        const double own = psnr(got.at(i), title.at(i), luma);
        double nearest_other = 0;
        for (size_t j = i >= 2 ? i - 2 : 0; j <= i + 2 && j < title.count(); ++j)
            if (j != i)
                nearest_other = std::max(nearest_other, psnr(got.at(i), title.at(j), luma));
        if ((own < least || own < nearest_other + margin) && misplaced++ < 5)
            ADD_FAILURE() << "picture " << i << " of " << n << ": " << own << " dB from its own, "
                          << nearest_other << " dB from a neighbour";
    }
    EXPECT_EQ(misplaced, 0);
}

// ffprobe's width, height, rate and decoded picture count of an output's video, "" without one.
std::string video_summary(const std::string &file)
{
    std::string out = run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                  "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
                                  shell_quote(file))
                          .out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ','))
        out.pop_back();
    return out;
}

// Every profile at its defaults, as a new job of the main window converts it, on a title of each
// norm: the output's size and rate are the norm's (the Video CD's and Super Video CD's of that
// norm's target), it holds the title's number of pictures, and the pictures handed to the encoder
// are the title's, each once: no picture repeated to fill 29.97 from 25, none dropped to make 25
// of 29.97. The audio-only profile writes the title's length of sound and no picture.
TEST(ConvertTitleNorm, EveryProfileKeepsTheTitlesNormAndEachOfItsPictures)
{
    Dir d;
    const struct {
        const char *disc, *rate;
        size_t pictures;
        int sizes[6][2];
    } titles[] = {
        {"ntsc", "30000/1001", 300, {{720, 480}, {720, 480}, {720, 480}, {720, 480}, {352, 240}, {480, 480}}},
        {"pal", "25/1", 150, {{720, 576}, {720, 576}, {720, 576}, {720, 576}, {352, 288}, {480, 576}}},
    };
    const char *const extensions[7] = {"avi", "avi", "mpg", "vob", "mpg", "vob", "mp3"};
    for (const auto &t : titles) {
        REQUIRE_FIXTURE(fixture_path(std::string(t.disc) + "/VIDEO_TS/VTS_01_0.IFO"));
        const int fullW = t.sizes[0][0], fullH = t.sizes[0][1];
        const Pictures full = title_pictures(t.disc, t.pictures, fullW, fullH);
        ASSERT_TRUE(full.whole());
        ASSERT_EQ(full.count(), t.pictures);
        for (int p = 0; p < 7; ++p) {
            SCOPED_TRACE(std::string(t.disc) + " profile " + std::to_string(p));
            const std::string out = d / (std::string(t.disc) + std::to_string(p) + "." + extensions[p]);
            const std::string tap = d / (std::string(t.disc) + std::to_string(p) + ".yuv");
            const CommandResult r = convert(t.disc, "--profile " + std::to_string(p) + " --yuv " +
                                                        shell_quote(tap) + " --out " + shell_quote(out));
            ASSERT_EQ(r.status, 0) << r.out;
            if (p == 6) {
                EXPECT_EQ(video_summary(out), "");
                EXPECT_EQ(fs::file_size(tap), 0u);
                const double seconds =
                    std::atof(run_command("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                          shell_quote(out))
                                  .out.c_str());
                const double rate = std::string(t.rate) == "25/1" ? 25.0 : 30000.0 / 1001;
                EXPECT_NEAR(seconds, t.pictures / rate, 0.1);
                continue;
            }
            const int w = t.sizes[p][0], h = t.sizes[p][1];
            EXPECT_EQ(video_summary(out), std::to_string(w) + "," + std::to_string(h) + "," + t.rate + "," +
                                              std::to_string(t.pictures));
            const Pictures got = read_pictures(tap, w, h);
            ASSERT_TRUE(got.whole()) << got.bytes.size();
            ASSERT_EQ(got.count(), t.pictures);
            if (w == fullW && h == fullH) {
                // Handed over as the session gives them: the title's own pictures, byte for byte.
                EXPECT_TRUE(got.bytes == full.bytes);
                expect_each_picture_once(got, full, 99, 3);
            } else {
                const Pictures scaled =
                    filtered(full, "scale=" + std::to_string(w) + ":" + std::to_string(h), w, h, d);
                ASSERT_TRUE(scaled.whole());
                ASSERT_EQ(scaled.count(), t.pictures);
                expect_each_picture_once(got, scaled, 35, 3);
            }
        }
    }
}

// `inner` set into pictures of `width` x `height` at (left, top), both even, in black as a pad
// colour of 0 gives it: luma 0, chroma 128.
Pictures padded(const Pictures &inner, int width, int height, int left, int top)
{
    Pictures p{width, height, {}};
    p.bytes.resize(inner.count() * p.size());
    for (size_t i = 0; i < inner.count(); ++i) {
        uint8_t *to = p.bytes.data() + i * p.size();
        const uint8_t *from = inner.at(i);
        for (int c = 0; c < 3; ++c) {
            const int s = c ? 1 : 0, w = width >> s, h = height >> s, iw = inner.width >> s,
                      ih = inner.height >> s;
            std::fill(to, to + size_t(w) * h, uint8_t(c ? 128 : 0));
            for (int y = 0; y < ih; ++y)
                std::copy(from + size_t(y) * iw, from + size_t(y + 1) * iw,
                          to + size_t((top >> s) + y) * w + (left >> s));
            to += size_t(w) * h;
            from += size_t(iw) * ih;
        }
    }
    return p;
}

// Crop bands at the title's own size (720x480, the default of the profiles that keep it), where
// they once chose the pad shortcut with no pads and were dropped, and crop with pad bands: the
// pictures handed to the encoder and those of the MPEG-2 output are ffmpeg's crop, then scale to
// the frame size, of the title's pictures, inside the pad bands; without the bands they are not.
TEST(ConvertTitleBands, CropAndPadAtTheTitlesSizeAreFfmpegsCropThenScale)
{
    Dir d;
    REQUIRE_FIXTURE(fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO"));
    const size_t kPictures = 300;
    const Pictures title = title_pictures("ntsc", kPictures, 720, 480);
    ASSERT_TRUE(title.whole());
    ASSERT_EQ(title.count(), kPictures);
    const struct {
        const char *what, *args;
        int frameWidth, frameHeight, padLeft, padTop, width, height;
        const char *filters;
    } cases[] = {
        {"top band", "--crop '0;40;0;0'", 720, 480, 0, 0, 720, 480, "crop=720:440:0:40,scale=720:480"},
        {"left and right bands", "--crop '40;0;40;0'", 720, 480, 0, 0, 720, 480,
         "crop=640:480:40:0,scale=720:480"},
        {"crop with pads", "--crop '0;20;0;20' --pad '0;16;0;16'", 720, 480, 0, 16, 720, 512,
         "crop=720:440:0:20,scale=720:480"},
        {"crop with pads at a size of its own", "--crop '16;0;16;0' --pad '8;0;8;0' --size 352x480", 352, 480,
         8, 0, 368, 480, "crop=688:480:16:0,scale=352:480"},
    };
    // The same run without bands: the title as decoded.
    const std::string plainTap = d / "plain.yuv";
    ASSERT_EQ(convert("ntsc",
                      "--profile 3 --yuv " + shell_quote(plainTap) + " --out " + shell_quote(d / "plain.vob"))
                  .status,
              0);
    const Pictures plain = read_pictures(plainTap, 720, 480);
    ASSERT_TRUE(plain.whole());
    ASSERT_EQ(plain.count(), kPictures);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tap = d / "tap.yuv", out = d / "out.vob";
        const CommandResult r = convert("ntsc", std::string("--profile 3 ") + c.args + " --yuv " +
                                                    shell_quote(tap) + " --out " + shell_quote(out));
        ASSERT_EQ(r.status, 0) << r.out;
        const Pictures scaled = filtered(title, c.filters, c.frameWidth, c.frameHeight, d);
        ASSERT_TRUE(scaled.whole());
        ASSERT_EQ(scaled.count(), kPictures);
        const Pictures want = padded(scaled, c.width, c.height, c.padLeft, c.padTop);
        const Pictures got = read_pictures(tap, c.width, c.height);
        ASSERT_TRUE(got.whole()) << got.bytes.size();
        ASSERT_EQ(got.count(), kPictures);
        const Pictures written = decoded(out, c.width, c.height);
        ASSERT_TRUE(written.whole()) << written.bytes.size();
        ASSERT_EQ(written.count(), kPictures);
        double least = 99, leastWritten = 99;
        for (size_t i = 0; i < kPictures; ++i) {
            least = std::min(least, psnr(got.at(i), want.at(i), got.size()));
            leastWritten = std::min(leastWritten, psnr(written.at(i), want.at(i), got.size()));
        }
        std::printf("%s: %.1f dB handed to the encoder, %.1f dB written\n", c.what, least, leastWritten);
        EXPECT_GE(least, 30) << "handed to the encoder";
        EXPECT_GE(leastWritten, 30) << "in the output";
        // The run without the bands hands over other pictures, none of which would pass for these.
        if (plain.size() == want.size()) {
            EXPECT_FALSE(plain.bytes == got.bytes);
            double most = 0;
            for (size_t i = 0; i < kPictures; ++i)
                most = std::max(most, psnr(plain.at(i), want.at(i), plain.size()));
            std::printf("%s: the run without bands %.1f dB at most\n", c.what, most);
            EXPECT_LT(most, 30) << "the run without bands would pass for the one with them";
        }
    }
}

// --crop and --pad take four whole numbers of pixels, --size two even ones; a crop that leaves
// nothing of the title's pictures is refused once the title is open. Each refusal exits with
// status 2, says what is wrong and writes nothing.
TEST(ConvertTitleBands, BadBandsAndSizesAreRefused)
{
    Dir d;
    REQUIRE_FIXTURE(fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO"));
    const struct {
        const char *args, *says;
    } cases[] = {
        {"--crop '0;40;0'", "--crop takes L;T;R;B"},
        {"--crop '0;40;0;0;0'", "--crop takes L;T;R;B"},
        {"--crop '0;-4;0;0'", "--crop takes L;T;R;B"},
        {"--crop '0;4x;0;0'", "--crop takes L;T;R;B"},
        {"--crop '0;;0;0'", "--crop takes L;T;R;B"},
        {"--pad '0;4097;0;0'", "--pad takes L;T;R;B"},
        {"--size 720", "--size takes WxH"},
        {"--size 721x480", "--size takes WxH"},
        {"--size 0x480", "--size takes WxH"},
        {"--size 720x480x2", "--size takes WxH"},
        {"--size 4098x480", "--size takes WxH"},
        {"--crop '360;0;360;0'", "--crop 360;0;360;0 leaves nothing of the title's 720x480 pictures"},
        {"--crop '0;0;0;480'", "--crop 0;0;0;480 leaves nothing of the title's 720x480 pictures"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const CommandResult r =
            convert("ntsc", std::string("--profile 3 ") + c.args + " --out " + shell_quote(d / "out.vob"));
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(d / "out.vob"));
    }
}

}  // namespace
