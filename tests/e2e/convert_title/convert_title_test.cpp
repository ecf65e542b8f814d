// convert_title from the command line on the generated NTSC title: the frame count and the tapped
// pictures of a 2 s clip, and for every profile an output that agrees with the ffmpeg tool run
// with the options convert_title prints for it.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/fixtures.h"

using namespace testfx;
namespace fs = std::filesystem;

namespace {

const std::string kIfo = "ntsc/VIDEO_TS/VTS_01_0.IFO";

std::string last_line(const std::string &text)
{
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// codecs, size and rate of both streams.
std::string summary(const std::string &file)
{
    return run_command(
               "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,"
               "sample_rate,channels -of csv=p=0 " +
               shell_quote(file))
        .out;
}

struct Dir {
    fs::path path;
    Dir()
    {
        path = fs::path(testing::TempDir()) / ("convert_title-" + std::to_string(getpid()) +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
};

TEST(ConvertTitle, TwoSecondsGiveFiftyPictures)
{
    Dir d;
    const std::string yuv = (d.path / "tap.yuv").string();
    const CommandResult r = run_command(std::string(CONVERT_TITLE) + " " + shell_quote(fixture_path(kIfo)) +
                                        " --profile 0 --clip 0-2 --yuv " + shell_quote(yuv) + " --out " +
                                        shell_quote((d.path / "out.avi").string()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(last_line(r.out).substr(0, 10), "frames=50 ");
    EXPECT_EQ(fs::file_size(yuv), 50u * 720 * 480 * 3 / 2);
}

TEST(ConvertTitle, EveryProfileAgreesWithTheFfmpegTool)
{
    Dir d;
    const std::string vob = fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB");
    const int rates[7] = {2, 2, 2, 2, 3, 3, 2};
    for (int p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        const std::string base = std::string(CONVERT_TITLE) + " " + shell_quote(fixture_path(kIfo)) +
                                 " --profile " + std::to_string(p);
        std::string args = run_command(base + " --ffmpeg-args").out;
        ASSERT_FALSE(args.empty());
        args = last_line(args);
        const std::string ext =
            args.substr(args.rfind("-f ") + 3, args.find(' ', args.rfind("-f ") + 3) - args.rfind("-f ") - 3);
        const std::string ff = (d.path / ("ff." + ext)).string(), ct = (d.path / ("ct." + ext)).string();
        ASSERT_EQ(run_command("ffmpeg -v error -nostdin -y -i " + shell_quote(vob) + " -t 2 " + args + " " +
                              shell_quote(ff))
                      .status,
                  0);
        ASSERT_EQ(run_command(base + " --rate " + std::to_string(rates[p]) + " --clip 0-2 --out " +
                              shell_quote(ct) + " >/dev/null")
                      .status,
                  0);
        const std::string want = summary(ff), got = summary(ct);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(got, want);
    }
}

}  // namespace
