// convert_title from the command line on the generated NTSC title: the frame count and the tapped
// pictures of a 2 s clip, and for every profile an output that agrees with the ffmpeg tool run
// with the options convert_title prints for it. Then what happens to the files named as output:
// links, the source's own files, a file-size limit, a missing folder, runs that race for one name,
// a run that converts nothing, and clip times that are not whole seconds.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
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

// codecs, size, display aspect and rate of both streams.
std::string summary(const std::string &file)
{
    return run_command(
               "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,"
               "display_aspect_ratio,sample_rate,channels -of csv=p=0 " +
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
                                        " --profile 0 --rate 2 --clip 0-2 --yuv " + shell_quote(yuv) +
                                        " --out " + shell_quote((d.path / "out.avi").string()));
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

// convert_title with `args`, standard error folded into the output.
CommandResult convert(const std::string &ifo, const std::string &args, const std::string &prefix = "")
{
    return run_command(prefix + "exec " + std::string(CONVERT_TITLE) + " " + shell_quote(ifo) + " " + args +
                       " 2>&1");
}

std::set<std::string> names_in(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A failure as the shell sees it: a status of its own, not a signal's (128 and up).
void expect_failure(const CommandResult &r, const std::string &reason)
{
    EXPECT_GT(r.status, 0) << r.out;
    EXPECT_LT(r.status, 128) << r.out;
    EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
}

// The pictures of a raw 4:2:0 file of `width` x `height`, and how many of them repeat the one before.
struct Pictures {
    size_t count = 0, repeated = 0, leftover = 0;
};
Pictures count_pictures(const std::string &yuv, size_t width, size_t height)
{
    const std::vector<uint8_t> bytes = read_file(yuv);
    const size_t size = width * height * 3 / 2;
    Pictures p;
    p.count = bytes.size() / size;
    p.leftover = bytes.size() % size;
    for (size_t i = 1; i < p.count; ++i)
        if (std::equal(bytes.begin() + (i - 1) * size, bytes.begin() + i * size, bytes.begin() + i * size))
            ++p.repeated;
    return p;
}

// Without --rate the session delivers the title's own rate: the NTSC title reaches the NTSC
// VideoCD picture for picture (its 300 pictures, none repeated), where 25 a second would repeat
// about one picture in six to fill 29.97 and drop as many. The PAL title stays at 25 and is filled
// up as before; a rate given still wins.
TEST(ConvertTitle, DefaultRateIsTheTitlesOwn)
{
    Dir d;
    const auto run = [&](const std::string &disc, const std::string &rate) {
        const std::string yuv = (d.path / (disc + rate + ".yuv")).string();
        const CommandResult r =
            convert(fixture_path(disc + "/VIDEO_TS/VTS_01_0.IFO"),
                    "--profile 4" + (rate.empty() ? "" : " --rate " + rate) + " --yuv " + shell_quote(yuv) +
                        " --out " + shell_quote((d.path / (disc + rate + ".mpg")).string()));
        EXPECT_EQ(r.status, 0) << r.out;
        return yuv;
    };
    const Pictures ntsc = count_pictures(run("ntsc", ""), 352, 240);
    ASSERT_EQ(ntsc.leftover, 0u);
    ASSERT_EQ(ntsc.count, 300u);
    EXPECT_EQ(ntsc.repeated, 0u);

    const Pictures at25 = count_pictures(run("ntsc", "2"), 352, 240);
    ASSERT_EQ(at25.leftover, 0u);
    ASSERT_GE(at25.count, 299u);
    EXPECT_GT(at25.repeated, 40u);

    const std::string pal = run("pal", ""), pal25 = run("pal", "2");
    const Pictures p = count_pictures(pal, 352, 240);
    ASSERT_EQ(p.leftover, 0u);
    ASSERT_GE(p.count, 179u);
    EXPECT_GT(p.repeated, 20u);  // 150 pictures at 25 filled up to 6 s at 29.97
    EXPECT_TRUE(read_file(pal) == read_file(pal25));
}

// Every profile with video shows the title's display aspect, 4:3 or 16:9 (ffprobe's display
// aspect). MPEG-1 can only say the samples' shape as one of fourteen fixed values: its outputs come
// within 3 % (100:73 for 4:3 at 720x480, 704:405 for 16:9 at 352x240), the others within 2 %.
TEST(ConvertTitle, EveryProfileShowsTheTitlesDisplayAspect)
{
    Dir d;
    const struct {
        const char *disc;
        double aspect;
    } titles[] = {{"ntsc", 4.0 / 3}, {"pal", 4.0 / 3}, {"lpcm", 16.0 / 9}};
    for (const auto &t : titles) {
        const std::string ifo = fixture_path(std::string(t.disc) + "/VIDEO_TS/VTS_01_0.IFO");
        REQUIRE_FIXTURE(ifo);
        for (int p = 0; p < 6; ++p) {
            SCOPED_TRACE(std::string(t.disc) + " profile " + std::to_string(p));
            const std::string out = (d.path / (std::string(t.disc) + std::to_string(p))).string();
            const CommandResult r =
                convert(ifo, "--profile " + std::to_string(p) + " --clip 0-1 --out " + shell_quote(out));
            ASSERT_EQ(r.status, 0) << r.out;
            const std::string probed = run_command("ffprobe -v error -select_streams v -show_entries "
                                                   "stream=codec_name,display_aspect_ratio -of csv=p=0 " +
                                                   shell_quote(out))
                                           .out;
            char codec[32] = {};
            int x = 0, y = 0;
            ASSERT_EQ(std::sscanf(probed.c_str(), "%31[^,],%d:%d", codec, &x, &y), 3) << probed;
            ASSERT_GT(y, 0) << probed;
            const double tolerance = std::string(codec) == "mpeg1video" ? 0.03 : 0.02;
            EXPECT_NEAR(double(x) / y, t.aspect, t.aspect * tolerance) << probed;
        }
    }
}

TEST(ConvertTitleOutput, SymlinkToAPrivateFileIsReplacedNotFollowed)
{
    Dir d;
    const fs::path secret = d.path / "secret.avi", link = d.path / "out.avi";
    write_file(secret.string(), {'k', 'e', 'e', 'p'});
    chmod(secret.c_str(), 0600);
    fs::create_symlink(secret, link);
    const CommandResult r =
        convert(fixture_path(kIfo), "--profile 0 --clip 0-1 --out " + shell_quote(link.string()));
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat sb;
    ASSERT_EQ(stat(secret.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0600u);
    EXPECT_EQ(read_text(secret.string()), "keep");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_GT(fs::file_size(link), 1000u);
    EXPECT_EQ(names_in(d.path), (std::set<std::string>{"out.avi", "secret.avi"}));
}

TEST(ConvertTitleOutput, EveryFileOfTheSourceFolderIsRefused)
{
    Dir d;
    const fs::path disc = d.path / "VIDEO_TS";
    fs::copy(fs::path(fixture_path(kIfo)).parent_path(), disc);
    // Another title set's VOB beside the one converted.
    fs::copy_file(disc / "VTS_01_1.VOB", disc / "VTS_02_1.VOB");
    const std::set<std::string> files = names_in(disc);
    ASSERT_GE(files.size(), 6u);
    for (const std::string &name : files) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> before = read_file((disc / name).string());
        const CommandResult r =
            convert((disc / "VTS_01_0.IFO").string(),
                    "--profile 2 --clip 0-1 --out " + shell_quote((disc / name).string()));
        expect_failure(r, "it is a file of the source's folder");
        EXPECT_TRUE(read_file((disc / name).string()) == before);
    }
    EXPECT_EQ(names_in(disc), files);
}

TEST(ConvertTitleOutput, FileSizeLimitEndsTheRunWithItsReason)
{
    Dir d;
    const fs::path out = d.path / "big.avi";
    const CommandResult r = convert(
        fixture_path(kIfo), "--profile 0 --clip 0-2 --out " + shell_quote(out.string()), "ulimit -f 40; ");
    expect_failure(r, "File too large");
    EXPECT_TRUE(names_in(d.path).empty());
}

TEST(ConvertTitleOutput, RunsThatConvertNothingOrCannotWriteFail)
{
    Dir d;
    struct Case {
        const char *name, *args, *reason;
    } cases[] = {
        {"clip past the end", "--clip 20-30 --out OUT/past.avi", "nothing was converted"},
        {"missing folder", "--clip 0-1 --out OUT/none/x.avi", "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = c.args;
        args.replace(args.find("OUT"), 3, shell_quote(d.path.string()));
        expect_failure(convert(fixture_path(kIfo), "--profile 0 " + args), c.reason);
        EXPECT_TRUE(names_in(d.path).empty());
    }
}

TEST(ConvertTitleOutput, ClipTimesMustBeWholeSeconds)
{
    Dir d;
    for (const char *clip : {"-5-3", "1--3", "a-b", "1.5-3", "3-1", "4294967296-4294967297", "1-"}) {
        SCOPED_TRACE(clip);
        const CommandResult r =
            convert(fixture_path(kIfo), std::string("--profile 0 --clip ") + clip + " --out " +
                                            shell_quote((d.path / "x.avi").string()));
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(names_in(d.path).empty());
    }
}

TEST(ConvertTitleOutput, RunsRacingForOneNameLeaveOneWholeRun)
{
    Dir d;
    const fs::path refs = d.path / "refs", race = d.path / "race";
    fs::create_directories(refs);
    fs::create_directories(race);
    // Four different clips, so that a file mixed of two runs shows.
    const char *clips[4] = {"0-1", "1-2", "2-3", "3-5"};
    std::vector<std::vector<uint8_t>> want;
    for (int i = 0; i < 4; ++i) {
        const std::string ref = (refs / ("r" + std::to_string(i) + ".avi")).string();
        ASSERT_EQ(convert(fixture_path(kIfo),
                          std::string("--profile 0 --clip ") + clips[i] + " --out " + shell_quote(ref))
                      .status,
                  0);
        want.push_back(read_file(ref));
        ASSERT_GT(want.back().size(), 1000u);
    }
    ASSERT_NE(want[0], want[1]);
    const std::string out = shell_quote((race / "same.avi").string());
    std::string script;
    for (const char *clip : clips)
        script += std::string(CONVERT_TITLE) + " " + shell_quote(fixture_path(kIfo)) +
                  " --profile 0 --clip " + clip + " --out " + out + " >/dev/null 2>&1 & ";
    ASSERT_EQ(run_command(script + "wait").status, 0);
    EXPECT_EQ(names_in(race), std::set<std::string>{"same.avi"});
    const std::vector<uint8_t> got = read_file((race / "same.avi").string());
    EXPECT_TRUE(std::find(want.begin(), want.end(), got) != want.end()) << got.size() << " bytes";
}

TEST(ConvertTitleOutput, ConvertAllReachesTheLastPictureOfAShortTitle)
{
    Dir d;
    const std::string ifo = fixture_path("short/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(ifo);
    const std::string out = (d.path / "short.avi").string();
    const CommandResult r = convert(ifo, "--profile 0 --rate 2 --out " + shell_quote(out));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string counted = run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 " +
                                            shell_quote(out))
                                    .out;
    // 2.6 s at 25 fps: 65 pictures (64 leaves room for the encoder's last B picture).
    EXPECT_GE(std::atoi(counted.c_str()), 64) << counted;
}

// A damaged copy: one sector in the middle of the title's VOB zeroed. The conversion keeps nearly
// every picture of the undamaged one (the reader steps over the one sector instead of jumping
// ahead) and says that it skipped something.
TEST(ConvertTitleOutput, AZeroedSectorCostsAlmostNoPicturesAndIsReported)
{
    Dir d;
    const fs::path disc = d.path / "damaged" / "VIDEO_TS";
    fs::create_directories(disc.parent_path());
    fs::copy(fs::path(fixture_path(kIfo)).parent_path(), disc);
    const fs::path vob = disc / "VTS_01_1.VOB";
    std::vector<uint8_t> bytes = read_file(vob.string());
    ASSERT_GT(bytes.size(), 2048u * 100);
    const size_t middle = bytes.size() / 2048 / 2 * 2048;
    std::fill(bytes.begin() + middle, bytes.begin() + middle + 2048, 0);
    write_file(vob.string(), bytes);

    auto pictures = [](const std::string &file) {
        return std::atoi(run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                     "stream=nb_read_frames -of csv=p=0 " +
                                     shell_quote(file))
                             .out.c_str());
    };
    const std::string whole = (d.path / "whole.avi").string(), damaged = (d.path / "damaged.avi").string();
    const CommandResult a = convert(fixture_path(kIfo), "--profile 0 --out " + shell_quote(whole));
    ASSERT_EQ(a.status, 0) << a.out;
    EXPECT_EQ(a.out.find("skipped"), std::string::npos) << a.out;
    const CommandResult b =
        convert((disc / "VTS_01_0.IFO").string(), "--profile 0 --out " + shell_quote(damaged));
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_NE(b.out.find("The source is damaged: 1 sector could not be read and was skipped"),
              std::string::npos)
        << b.out;
    const int expected = pictures(whole), got = pictures(damaged);
    ASSERT_GT(expected, 200);
    EXPECT_GE(got * 100, expected * 98) << got << " of " << expected;
}

}  // namespace
