// convert_title's clips to the picture, on the generated NTSC title (30000/1001, four cells from
// 0, 2.002, 4.004 and 7.007 s) and the PAL title whose cells last 1.8, 2.4 and 1.8 s: the pictures
// handed to the encoder (--yuv) are told apart by their content among the title's own pictures,
// which the ffmpeg tool decodes from the VOB and scales to the output's size (testsrc2 makes every
// picture unlike every other); the sound is measured on the output. Then the arguments --chapter
// refuses.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

using namespace testfx;
namespace fs = std::filesystem;

namespace {

struct Title {
    const char *name;
    const char *ifo, *vob;
    int pictures;     // of the title, first in its VOB
    double rate;      // pictures per second
    int profile;      // one whose encoder runs at the title's rate: each picture is handed out once
    double cells[5];  // where the cells start, then the title's end (the last picture's end)
    int cellCount;
};

const Title kNtsc = {"NTSC",
                     "ntsc/VIDEO_TS/VTS_01_0.IFO",
                     "ntsc/VIDEO_TS/VTS_01_1.VOB",
                     300,
                     30000.0 / 1001,
                     4,
                     {0, 2.002, 4.004, 7.007, 10.01},
                     4};
const Title kCells = {"PAL cells",
                      "cells/VIDEO_TS/VTS_01_0.IFO",
                      "cells/VIDEO_TS/VTS_01_1.VOB",
                      150,
                      25.0,
                      2,
                      {0, 1.8, 4.2, 6.0},
                      3};

struct Dir {
    fs::path path;
    Dir()
    {
        path = fs::path(testing::TempDir()) / ("convert_title_clips-" + std::to_string(getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
};

CommandResult convert(const std::string &ifo, const std::string &args)
{
    return run_command("exec " + std::string(CONVERT_TITLE) + " " + shell_quote(ifo) + " " + args + " 2>&1");
}

// Luma of a 4:2:0 picture of w x h, every fourth row and column: enough to tell testsrc2's
// pictures apart, and little enough to compare each with all of the title's.
std::vector<int> signature(const uint8_t *picture, int w, int h)
{
    std::vector<int> s;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4)
            s.push_back(picture[size_t(y) * w + x]);
    return s;
}

std::vector<std::vector<int>> signatures(const std::vector<uint8_t> &raw, int w, int h)
{
    const size_t size = size_t(w) * h * 3 / 2;
    std::vector<std::vector<int>> out;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        out.push_back(signature(raw.data() + at, w, h));
    return out;
}

// The title's pictures as the ffmpeg tool decodes them, at the output's size (decoded once per
// title and size).
const std::vector<std::vector<int>> &title_pictures(const Title &t, int w, int h)
{
    static std::map<std::string, std::vector<std::vector<int>>> decoded;
    const std::string key = std::string(t.name) + " " + std::to_string(w) + "x" + std::to_string(h);
    const auto known = decoded.find(key);
    if (known != decoded.end())
        return known->second;
    const CommandResult r =
        run_command("ffmpeg -v error -nostdin -threads 1 -i " + shell_quote(fixture_path(t.vob)) +
                    " -map 0:v:0 -frames:v " + std::to_string(t.pictures) +
                    " -fps_mode passthrough -vf scale=" + std::to_string(w) + ":" + std::to_string(h) +
                    " -f rawvideo -pix_fmt yuv420p -");
    return decoded[key] = signatures(std::vector<uint8_t>(r.out.begin(), r.out.end()), w, h);
}

// Which of the title's pictures each tapped picture is: the nearest by the sum of differences.
std::vector<int> identify(const std::vector<std::vector<int>> &tapped,
                          const std::vector<std::vector<int>> &title)
{
    std::vector<int> ids;
    for (const std::vector<int> &p : tapped) {
        long best = -1;
        int id = -1;
        for (size_t k = 0; k < title.size(); ++k) {
            long d = 0;
            for (size_t i = 0; i < p.size(); ++i)
                d += std::abs(p[i] - title[k][i]);
            if (best < 0 || d < best) {
                best = d;
                id = static_cast<int>(k);
            }
        }
        ids.push_back(id);
    }
    return ids;
}

std::string probe_value(const std::string &file, const std::string &entries)
{
    std::string v = run_command("ffprobe -v error -select_streams v -show_entries stream=" + entries +
                                " -of csv=p=0 " + shell_quote(file))
                        .out;
    while (!v.empty() && (v.back() == '\n' || v.back() == ','))
        v.pop_back();
    return v;
}

// One conversion of `t` with `args`: the title's pictures it handed to the encoder, in order, and
// the seconds of sound in the output.
struct Converted {
    std::vector<int> pictures;
    double soundSeconds = 0;
};

Converted convert_and_identify(const Title &t, const std::string &args, const Dir &d)
{
    Converted c;
    const std::string out = (d.path / "out.mpg").string(), yuv = (d.path / "tap.yuv").string();
    const CommandResult r =
        convert(fixture_path(t.ifo), "--profile " + std::to_string(t.profile) + " " + args + " --yuv " +
                                         shell_quote(yuv) + " --out " + shell_quote(out));
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string size = probe_value(out, "width,height");
    int w = 0, h = 0;
    EXPECT_EQ(std::sscanf(size.c_str(), "%d,%d", &w, &h), 2) << size;
    if (w <= 0 || h <= 0)
        return c;
    const std::vector<uint8_t> raw = read_file(yuv);
    EXPECT_EQ(raw.size() % (size_t(w) * h * 3 / 2), 0u);
    const std::vector<std::vector<int>> &title = title_pictures(t, w, h);
    EXPECT_EQ(title.size(), size_t(t.pictures));
    c.pictures = identify(signatures(raw, w, h), title);
    const std::string pcm = (d.path / "sound.raw").string();
    run_command("ffmpeg -v error -nostdin -y -i " + shell_quote(out) +
                " -map 0:a:0 -f s16le -ac 2 -ar 44100 " + shell_quote(pcm));
    c.soundSeconds = static_cast<double>(fs::file_size(pcm) / 4) / 44100.0;
    fs::remove(yuv);
    return c;
}

// The pictures of [from, to) s: the first and the last within one picture of the title's own,
// each once and in order, and the sound as long as the pictures within one audio frame (1152
// samples of MPEG audio).
void expect_span(const Converted &c, const Title &t, double from, double to)
{
    const int first = static_cast<int>(std::ceil(from * t.rate - 1e-6));
    const int last = static_cast<int>(std::ceil(to * t.rate - 1e-6)) - 1;
    const int count = static_cast<int>(c.pictures.size());
    ASSERT_GE(count, last - first - 1);
    ASSERT_LE(count, last - first + 3);
    EXPECT_NEAR(c.pictures.front(), first, 1);
    EXPECT_NEAR(c.pictures.back(), last, 1);
    for (int i = 1; i < count; ++i)
        ASSERT_EQ(c.pictures[size_t(i)], c.pictures[size_t(i) - 1] + 1) << "picture " << i;
    EXPECT_NEAR(c.soundSeconds, count / t.rate, 1152 / 44100.0);
}

// --clip 2-4: the pictures whose time lies in [2 s, 4 s), at 29.97 and at 25 a second; and 3-5,
// which starts inside a group of pictures of either title.
TEST(ConvertTitleClips, ClipGivesThePicturesOfItsSeconds)
{
    for (const Title *t : {&kNtsc, &kCells}) {
        REQUIRE_FIXTURE(fixture_path(t->ifo));
        Dir d;
        for (const int from : {2, 3}) {
            SCOPED_TRACE(std::string(t->name) + " from " + std::to_string(from));
            const Converted c = convert_and_identify(
                *t, "--clip " + std::to_string(from) + "-" + std::to_string(from + 2), d);
            expect_span(c, *t, from, from + 2);
        }
    }
}

// Each chapter of the default list is its cell, from the first picture to the last; every
// chapter checked is the whole title, each picture once.
TEST(ConvertTitleClips, ChaptersAreTheirCellsAndTogetherTheTitle)
{
    for (const Title *t : {&kNtsc, &kCells}) {
        SCOPED_TRACE(t->name);
        REQUIRE_FIXTURE(fixture_path(t->ifo));
        Dir d;
        std::string all;
        for (int n = 0; n < t->cellCount; ++n) {
            SCOPED_TRACE("chapter " + std::to_string(n));
            const Converted c = convert_and_identify(*t, "--chapter " + std::to_string(n), d);
            expect_span(c, *t, t->cells[n], t->cells[n + 1]);
            all += " --chapter " + std::to_string(n);
        }
        const Converted c = convert_and_identify(*t, all, d);
        ASSERT_EQ(c.pictures.size(), size_t(t->pictures));
        for (int k = 0; k < t->pictures; ++k)
            ASSERT_EQ(c.pictures[size_t(k)], k);
        EXPECT_NEAR(c.soundSeconds, t->pictures / t->rate, 1152 / 44100.0);
    }
}

// A chapter and a clip together: a chapter that ends on 1.8 s and a clip from 2 s stay apart (the
// pictures of 1.8-2 s are in neither); a clip that overlaps the next chapter joins it.
TEST(ConvertTitleClips, ChaptersAndClipsJoinByTheirPictures)
{
    REQUIRE_FIXTURE(fixture_path(kCells.ifo));
    Dir d;
    const Converted apart = convert_and_identify(kCells, "--chapter 0 --clip 2-3", d);
    ASSERT_EQ(apart.pictures.size(), 45u + 25u);
    EXPECT_EQ(apart.pictures[44], 44);
    EXPECT_EQ(apart.pictures[45], 50);
    EXPECT_EQ(apart.pictures.back(), 74);
    const Converted joined = convert_and_identify(kCells, "--chapter 1 --clip 4-5", d);
    expect_span(joined, kCells, 1.8, 5);
}

TEST(ConvertTitleClips, ChapterArgumentsAreChecked)
{
    Dir d;
    struct Case {
        const char *value;
        const char *reason;
    } cases[] = {{"x", "--chapter takes a chapter clip's number from 0"},
                 {"-1", "--chapter takes a chapter clip's number from 0"},
                 {"4", "--chapter 4: title 0 has 4 chapter clip(s) (0 to 3)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const CommandResult r =
            convert(fixture_path(kNtsc.ifo), std::string("--profile 0 --chapter ") + c.value + " --out " +
                                                 shell_quote((d.path / "x.avi").string()));
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(d.path / "x.avi"));
    }
}

}  // namespace
