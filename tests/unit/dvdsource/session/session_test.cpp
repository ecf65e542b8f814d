// The decoding session on the generated discs: what an open reports, frame-rate conversion and
// samples per frame, pictures against the video decoder's own output, sound against FFmpeg's
// decode, seeking to chapters, damaged copies, and the mends (a second open, bad titles, audio that
// must not be dropped, LPCM after a seek).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dvdsource/stream/dvdinput.h"
#include "dvdsource/frameconv.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/picture_sink.h"
#include "dvdsource/stream/psdemux.h"
#include "dvdsource/session.h"
#include "dvdsource/status.h"
#include "dvdsource/subpic/subpic.h"
#include "dvdsource/disc/vobfile.h"
#include "tests/support/fake_host.h"
#include "tests/support/fixtures.h"

using testfx::fixture_path;

namespace {

bool exists(const std::string &p)
{
    struct stat sb;
    return stat(p.c_str(), &sb) == 0;
}

// A disc is its title set's IFO and the VOB part the titles start in: either one missing fails the
// test with its name, not with a count that merely comes out wrong.
#define REQUIRE_DISC(disc)                                                                                   \
    do {                                                                                                     \
        REQUIRE_FIXTURE(fixture_path(std::string(disc) + "/VIDEO_TS/VTS_01_0.IFO"));                         \
        REQUIRE_FIXTURE(fixture_path(std::string(disc) + "/VIDEO_TS/VTS_01_1.VOB"));                         \
    } while (0)

// One title opened from a generated disc, its settings kept alive for the session.
struct Opened {
    SourceSettings s{};
    std::vector<std::string> parts;
    std::vector<char *> ptrs;
    int result = 0;
};

struct Choice {
    int title = 0;
    int rate = 3;      // target_rate_index
    int track = 0;     // position in the title's audio list; -1 no audio
    int subtitle = 0;  // 0 none
    int pulldown_detect = 1;
    int pulldown_start = 0;
    int angle = 1;
    double gain = 3.0;
    int surround = 1;
};

// Opens a title of the title set in `dir` (a VIDEO_TS folder, ending in '/').
void open_folder(Opened &o, const std::string &dir, const Choice &c)
{
    source_settings_defaults(&o.s);
    TitleTable *t = ifo_open_titles((dir + "VTS_01_0.IFO").c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->count, 0);
    o.parts.clear();
    for (int i = 1; i <= 9 && exists(dir + "VTS_01_" + std::to_string(i) + ".VOB"); ++i)
        o.parts.push_back(dir + "VTS_01_" + std::to_string(i) + ".VOB");
    o.ptrs.clear();
    for (std::string &p : o.parts)
        o.ptrs.push_back(p.data());
    o.s.part_count = static_cast<int32_t>(o.ptrs.size());
    for (size_t i = 0; i < o.ptrs.size(); ++i)
        o.s.part_paths[i] = o.ptrs[i];
    o.s.title_index = c.title;
    o.s.target_rate_index = c.rate;
    o.s.pulldown_detect = c.pulldown_detect;
    o.s.pulldown_start = c.pulldown_start;
    o.s.angle = c.angle;
    o.s.audio_gain = c.gain;
    o.s.surround_downmix = c.surround;
    o.s.audio_coding = -1;
    if (c.title >= 0 && c.title < t->count && c.track >= 0 && c.track < t->titles[c.title].audio_count) {
        o.s.audio_stream = static_cast<int8_t>(t->titles[c.title].audio_streams[c.track]);
        o.s.audio_coding = t->titles[c.title].audio_codings[c.track];
    }
    o.s.subpic_stream = -1;
    if (c.title >= 0 && c.title < t->count && c.subtitle > 0 && c.subtitle <= t->titles[c.title].subpic_count)
        o.s.subpic_stream = static_cast<int8_t>(t->titles[c.title].subpic_streams[c.subtitle - 1]);
    o.result = dvdsrc_open(&o.s);
}

void open_disc(Opened &o, const std::string &disc, const Choice &c)
{
    open_folder(o, fixture_path(disc + "/VIDEO_TS/"), c);
}

uint64_t fnv(uint64_t h, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

uint64_t frame_hash(const DecodedFrame &f, int w, int h)
{
    uint64_t x = 1469598103934665603ull;
    x = fnv(x, f.y, static_cast<size_t>(w) * h);
    x = fnv(x, f.u, static_cast<size_t>(w / 2) * (h / 2));
    return fnv(x, f.v, static_cast<size_t>(w / 2) * (h / 2));
}

// The video decoder's own pictures of an elementary stream, odd rows interpolated, by display
// number, as hashes.
std::map<int, uint64_t> &decoder_hashes()
{
    static std::map<int, uint64_t> m;
    return m;
}

void hash_sink(void *, uint8_t *const planes[3], int number)
{
    const int w = mpeg2_dec.coded_width, h = mpeg2_dec.coded_height;
    std::vector<uint8_t> y(planes[0], planes[0] + static_cast<size_t>(w) * h);
    std::vector<uint8_t> u(planes[1], planes[1] + static_cast<size_t>(w / 2) * (h / 2));
    std::vector<uint8_t> v(planes[2], planes[2] + static_cast<size_t>(w / 2) * (h / 2));
    interpolate_odd_lines(y.data(), w, h / 2);
    interpolate_odd_lines(u.data(), w / 2, h / 4);
    interpolate_odd_lines(v.data(), w / 2, h / 4);
    DecodedFrame f;
    f.y = y.data();
    f.u = u.data();
    f.v = v.data();
    decoder_hashes()[number] = frame_hash(f, w, h);
}

std::map<int, uint64_t> decode_elementary(const std::string &path)
{
    const std::vector<unsigned char> data = testfx::read_file(path);
    decoder_hashes().clear();
    mpeg2_reset();
    dvdsrc_set_picture_sink(hash_sink, nullptr);
    mpeg2_set_input_memory(data.data(), data.size());
    mpeg2_decode_stream(0);
    dvdsrc_set_picture_sink(nullptr, nullptr);
    mpeg2_reset();
    session_status = STATUS_OK;
    return decoder_hashes();
}

struct Taken {
    std::vector<int> numbers;
    std::vector<uint64_t> hashes;
    std::vector<int> samples;  // stereo frames per output frame
    std::vector<int16_t> pcm;
};

Taken take_all(int limit = 100000, bool keep_pcm = false, bool hash = false)
{
    Taken t;
    DecodedFrame f;
    int w = 0, h = 0, count = 0;
    const int16_t *pcm = nullptr;
    while (static_cast<int>(t.numbers.size()) < limit && dvdsrc_next_frame(&f, &w, &h, &pcm, &count)) {
        t.numbers.push_back(f.number);
        if (hash)
            t.hashes.push_back(frame_hash(f, w, h));
        t.samples.push_back(count / 2);
        if (keep_pcm && count > 0)
            t.pcm.insert(t.pcm.end(), pcm, pcm + count);
    }
    return t;
}

class Session : public ::testing::Test
{
protected:
    FakeHost host;
    ScopedHost installed{host};

    void SetUp() override { dvdsrc_set_stream_mode(STREAM_VIDEO_AUDIO); }
    void TearDown() override
    {
        dvdsrc_close();
        vobfile_fail_sectors({});
        title_table_reset();
        dvdsrc_set_stream_mode(STREAM_VIDEO_AUDIO);
    }
};

}  // namespace

// ---- What an open reports ----

TEST_F(Session, OpenReportsRateSizeAndChromaAsFfprobe)
{
    struct Case {
        const char *disc;
        int title;
        int detect, start;
        double rate;
    };
    const Case cases[] = {
        {"ntsc", 0, 1, 0, 30000.0 / 1001},
        {"ntsc", 1, 1, 0, 30000.0 / 1001},
        {"pal", 0, 1, 0, 25.0},
        {"lpcm", 0, 1, 0, 30000.0 / 1001},
        {"lpcm96", 0, 1, 0, 30000.0 / 1001},
        // pulldown_start says 24 Hz without looking at the flags.
        {"ntsc", 0, 1, 1, 24000.0 / 1001},
        // mpeg2enc -p: a 29.97 Hz stream of 23.976 Hz film with repeat-first-field flags.
        {"session/pulldown", 0, 1, 0, 24000.0 / 1001},
        {"session/pulldown", 0, 0, 0, 30000.0 / 1001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.disc) + " title " + std::to_string(c.title) + " detect " +
                     std::to_string(c.detect) + " start " + std::to_string(c.start));
        REQUIRE_DISC(c.disc);
        const std::string vob = fixture_path(std::string(c.disc) + "/VIDEO_TS/VTS_01_1.VOB");
        const testfx::CommandResult probe = testfx::run_command(
            "ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate,width,height,pix_fmt "
            "-of default=nw=1 '" +
            vob + "'");
        ASSERT_EQ(probe.status, 0);
        Opened o;
        Choice ch;
        ch.title = c.title;
        ch.pulldown_detect = c.detect;
        ch.pulldown_start = c.start;
        open_disc(o, c.disc, ch);
        ASSERT_EQ(o.result, 1);
        EXPECT_NE(probe.out.find("width=" + std::to_string(o.s.width)), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("height=" + std::to_string(o.s.height)), std::string::npos);
        EXPECT_NE(probe.out.find("pix_fmt=yuv420p"), std::string::npos);
        EXPECT_EQ(o.s.chroma_format, 1);
        EXPECT_EQ(dvdsrc_frame_width(), o.s.width);
        EXPECT_EQ(dvdsrc_frame_height(), o.s.height);
        // ffprobe gives the coded rate; the session gives the film rate once pulldown is seen.
        EXPECT_NE(probe.out.find(c.rate == 25.0 ? "avg_frame_rate=25/1" : "avg_frame_rate=30000/1001"),
                  std::string::npos)
            << probe.out;
        EXPECT_NEAR(o.s.frame_rate, c.rate, 1e-4);
        EXPECT_TRUE(host.texts().empty());
        dvdsrc_close();
    }
}

// ---- Frame-rate conversion and samples per frame ----

namespace {

// round((k + 1) x 44100 / rate), an exact half rounding down, for rate num/den.
int64_t cumulative_samples(int64_t k, int64_t num, int64_t den)
{
    const int64_t q = (k + 1) * 44100 * den;
    return q / num + (2 * (q % num) > num ? 1 : 0);
}

}  // namespace

TEST_F(Session, TwentyFiveToTwentyFiveHandsOutEveryPictureOnce)
{
    REQUIRE_DISC("pal");
    host_set_gui_thread();  // the pump runs on the decoding thread when it is the GUI's
    Opened o;
    Choice c;
    c.rate = 2;
    open_disc(o, "pal", c);
    ASSERT_EQ(o.result, 1);
    const int pumps_at_open = host.pumps();
    const Taken t = take_all();
    ASSERT_GE(t.numbers.size(), 148u);
    // The message pump runs on every picture decoded while the frames handed out are a multiple
    // of 5: at least once per five frames.
    EXPECT_GE(host.pumps() - pumps_at_open, static_cast<int>(t.numbers.size() / 5));
    for (size_t i = 0; i < t.numbers.size(); ++i) {
        EXPECT_EQ(t.numbers[i], static_cast<int>(i));
        EXPECT_EQ(t.samples[i], 1764);
    }
    // The title ended without a message, and the session with it.
    EXPECT_FALSE(dvdsrc_is_open());
    EXPECT_TRUE(host.texts().empty());
}

TEST_F(Session, NtscToPalDropsEverySixthPicture)
{
    REQUIRE_DISC("ntsc");
    Opened o;
    Choice c;
    c.rate = 2;
    open_disc(o, "ntsc", c);
    ASSERT_EQ(o.result, 1);
    const Taken t = take_all();
    ASSERT_GE(t.numbers.size(), 240u);
    // Pictures 0, 6, 12 ... are dropped; 29.97 is a little short of 6/5 x 25, so after 168 output
    // frames the dropped picture moves one earlier (203 instead of 204).
    std::vector<int> expected;
    for (int n = 0; static_cast<int>(expected.size()) < 168; ++n)
        if (n % 6 != 0)
            expected.push_back(n);
    EXPECT_EQ(std::vector<int>(t.numbers.begin(), t.numbers.begin() + 168), expected);
    int dropped = 0;
    for (size_t i = 1; i < t.numbers.size(); ++i) {
        ASSERT_GE(t.numbers[i] - t.numbers[i - 1], 1);
        ASSERT_LE(t.numbers[i] - t.numbers[i - 1], 2);
        dropped += t.numbers[i] - t.numbers[i - 1] - 1;
    }
    EXPECT_NEAR(dropped, static_cast<double>(t.numbers.size()) / 5.0, 2.0);
    for (int s : t.samples)
        EXPECT_EQ(s, 1764);
}

TEST_F(Session, FilmToNtscRepeatsAboutOnePictureInFour)
{
    struct Case {
        const char *disc;
        int pulldown_start;
    };
    // The NTSC title taken as film (pulldown_start), and real film with pulldown flags.
    for (const Case &cs : {Case{"ntsc", 1}, Case{"session/pulldown", 0}}) {
        SCOPED_TRACE(cs.disc);
        REQUIRE_DISC(cs.disc);
        Opened o;
        Choice c;
        c.rate = 3;
        c.pulldown_start = cs.pulldown_start;
        open_disc(o, cs.disc, c);
        ASSERT_EQ(o.result, 1);
        ASSERT_NEAR(o.s.frame_rate, 24000.0 / 1001, 1e-6);
        const Taken t = take_all();
        ASSERT_GE(t.numbers.size(), 20u);
        std::vector<int> repeated;
        for (size_t i = 1; i < t.numbers.size(); ++i) {
            ASSERT_GE(t.numbers[i], t.numbers[i - 1]);
            ASSERT_LE(t.numbers[i], t.numbers[i - 1] + 1) << "no picture may be dropped";
            if (t.numbers[i] == t.numbers[i - 1])
                repeated.push_back(t.numbers[i]);
        }
        // Five output frames for every four pictures.
        if (t.numbers.size() > 100) {
            const double share = static_cast<double>(repeated.size()) / static_cast<double>(t.numbers.size());
            EXPECT_NEAR(share, 0.2, 0.01);
        }
        ASSERT_GE(repeated.size(), 4u);
        EXPECT_EQ(std::vector<int>(repeated.begin(), repeated.begin() + 4), (std::vector<int>{3, 7, 12, 15}));
        int64_t sum = 0;
        for (size_t k = 0; k < t.samples.size(); ++k) {
            EXPECT_TRUE(t.samples[k] == 1471 || t.samples[k] == 1472) << k;
            sum += t.samples[k];
            ASSERT_EQ(sum, cumulative_samples(static_cast<int64_t>(k), 30000, 1001)) << k;
        }
        dvdsrc_close();
    }
}

TEST_F(Session, CumulativeSamplesFollowEachTargetRate)
{
    REQUIRE_DISC("ntsc");
    for (int rate : {0, 1, 3, 4}) {  // 25 is a constant 1764, shown above
        SCOPED_TRACE(rate);
        Opened o;
        Choice c;
        c.rate = rate;
        open_disc(o, "ntsc", c);
        ASSERT_EQ(o.result, 1);
        const Taken t = take_all(120);
        ASSERT_EQ(t.samples.size(), 120u);
        int64_t sum = 0;
        for (size_t k = 0; k < t.samples.size(); ++k) {
            sum += t.samples[k];
            ASSERT_EQ(sum, cumulative_samples(static_cast<int64_t>(k), kTargetRates[rate].num,
                                              kTargetRates[rate].den))
                << k;
        }
        dvdsrc_close();
    }
}

// ---- Pictures ----

TEST_F(Session, PicturesEqualTheDecodersOwnWithOddRowsInterpolated)
{
    REQUIRE_DISC("ntsc");
    // Title 1 progressive, title 2 interlaced with field prediction.
    for (int title : {0, 1}) {
        SCOPED_TRACE(title);
        const std::map<int, uint64_t> want =
            decode_elementary(fixture_path(title == 0 ? "dvd-src/ntsc/t1.m2v" : "dvd-src/ntsc/t2.m2v"));
        ASSERT_GT(want.size(), 100u);
        Opened o;
        Choice c;
        c.title = title;
        c.rate = 3;
        open_disc(o, "ntsc", c);
        ASSERT_EQ(o.result, 1);
        const Taken t = take_all(100000, false, true);
        ASSERT_EQ(t.numbers.size(), want.size()) << "every picture the decoder gives is handed out";
        const testfx::CommandResult count = testfx::run_command(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of "
            "csv=p=0 '" +
            fixture_path(title == 0 ? "dvd-src/ntsc/t1.m2v" : "dvd-src/ntsc/t2.m2v") + "'");
        ASSERT_EQ(static_cast<int>(t.numbers.size()), std::atoi(count.out.c_str()))
            << "ffprobe -count_frames";
        for (size_t i = 0; i < t.numbers.size(); ++i) {
            ASSERT_EQ(t.numbers[i], static_cast<int>(i));
            ASSERT_EQ(t.hashes[i], want.at(t.numbers[i])) << "picture " << i;
        }
        dvdsrc_close();
    }
}

// Every title of every generated disc, at the rate of its NTSC pictures and without pulldown:
// every picture FFmpeg finds in the title's sectors is handed out, the last one included, in
// order; PAL pictures (25 Hz to 29.97) are handed out once or twice each, none dropped.
TEST_F(Session, EveryTitleHandsOutEveryPictureFfprobeCounts)
{
    const std::string tmp = testfx::temp_path("session_title.vob");
    for (const char *disc : {"ntsc", "pal", "lpcm", "lpcm96", "session/pulldown", "demux/disc"}) {
        const std::string ifo = fixture_path(std::string(disc) + "/VIDEO_TS/VTS_01_0.IFO");
        ASSERT_TRUE(exists(ifo)) << "no generated disc " << disc;
        TitleTable *table = ifo_open_titles(ifo.c_str());
        ASSERT_NE(table, nullptr) << disc;
        const int titles = table->count;
        for (int title = 0; title < titles; ++title) {
            SCOPED_TRACE(std::string(disc) + " title " + std::to_string(title));
            // The sectors the session reads, as the input gives them, for ffprobe to count.
            Opened probe;
            Choice c;
            c.title = title;
            c.rate = 3;
            c.pulldown_detect = 0;
            open_disc(probe, disc, c);
            ASSERT_EQ(probe.result, 1);
            dvdsrc_close();
            {
                const char *paths[9];
                for (size_t i = 0; i < probe.parts.size(); ++i)
                    paths[i] = probe.parts[i].c_str();
                ASSERT_TRUE(
                    dvdinput_open(static_cast<int>(probe.parts.size()), paths, 1, 0, 1, title, 1, 0, 1));
                FILE *out = std::fopen(tmp.c_str(), "wb");
                ASSERT_NE(out, nullptr);
                uint8_t block[4096];
                int r;
                while ((r = ps_read_block(block, 4096)) > 0)
                    std::fwrite(block, 1, static_cast<size_t>(r), out);
                std::fclose(out);
                dvdinput_close();
            }
            const testfx::CommandResult count =
                testfx::run_command("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames -of csv=p=0 '" +
                                    tmp + "'");
            const int pictures = std::atoi(count.out.c_str());
            ASSERT_GT(pictures, 0) << count.out;

            Opened o;
            open_disc(o, disc, c);
            ASSERT_EQ(o.result, 1);
            const Taken t = take_all();
            ASSERT_FALSE(t.numbers.empty());
            int distinct = 1;
            for (size_t i = 1; i < t.numbers.size(); ++i) {
                ASSERT_GE(t.numbers[i], t.numbers[i - 1]);
                ASSERT_LE(t.numbers[i], t.numbers[i - 1] + 1) << "no picture may be dropped";
                distinct += t.numbers[i] != t.numbers[i - 1];
            }
            EXPECT_EQ(t.numbers.front(), 0);
            EXPECT_EQ(distinct, pictures) << "pictures handed out against ffprobe -count_frames";
            if (std::abs(o.s.frame_rate - 30000.0 / 1001) < 1e-6) {
                EXPECT_EQ(static_cast<int>(t.numbers.size()), pictures) << "each picture once";
            }
            dvdsrc_close();
            title_table_reset();
        }
    }
    std::remove(tmp.c_str());
}

TEST_F(Session, SeekingToAChapterHandsOutItsFirstIPictureFirst)
{
    REQUIRE_DISC("ntsc");
    const std::map<int, uint64_t> want = decode_elementary(fixture_path("dvd-src/ntsc/t1.m2v"));
    Opened o;
    open_disc(o, "ntsc", Choice{});
    ASSERT_EQ(o.result, 1);
    const TitleTable *table = title_table_get();
    const DvdTitle &t = table->titles[0];
    // Cells start at 0, 2.002, 4.004 and 7.007 s: the I pictures 0, 60, 120 and 210 (GOPs of 15).
    const int first_picture[] = {0, 60, 120, 210};
    ASSERT_EQ(t.cell_count, 4);
    int chapter = -1;
    for (int ci = 0; ci < t.cell_count; ++ci) {
        if (t.cells[ci].chapter == chapter)
            continue;
        chapter = t.cells[ci].chapter;
        SCOPED_TRACE("chapter " + std::to_string(chapter) + " cell " + std::to_string(ci));
        ASSERT_EQ(dvdsrc_seek(t.cells[ci].first_sector), 1);
        DecodedFrame f;
        int w = 0, h = 0, n = 0;
        const int16_t *pcm = nullptr;
        ASSERT_EQ(dvdsrc_next_frame(&f, &w, &h, &pcm, &n), 1);
        EXPECT_EQ(f.number, 0);
        EXPECT_EQ(frame_hash(f, w, h), want.at(first_picture[ci]));
    }
    EXPECT_GE(chapter, 2);
    // Past the end of the files: message 6.
    EXPECT_EQ(dvdsrc_seek(1 << 24), 0);
    ASSERT_FALSE(host.texts().empty());
    EXPECT_EQ(host.texts().back(), lang_message(6));
}

// Sectors that cannot be read, and pictures lost without a sector skipped: damage_test.cpp.

// ---- Damaged copies: sectors that read but hold no pack ----

namespace {

// A copy of the NTSC title set with sectors of its first title overwritten: the copy, and the
// title's first and last sector.
struct DamagedCopy {
    testfx::TempDir dir;
    int64_t first = 0, last = 0;
    std::string video_ts() const { return dir / "VIDEO_TS/"; }
};

void make_damaged_copy(DamagedCopy &d,
                       const std::function<void(std::vector<uint8_t> &, DamagedCopy &)> &damage)
{
    const std::string from = fixture_path("ntsc/VIDEO_TS/");
    ASSERT_EQ(mkdir((d.dir / "VIDEO_TS").c_str(), 0755), 0);
    ASSERT_TRUE(testfx::write_file(d.video_ts() + "VTS_01_0.IFO", testfx::read_file(from + "VTS_01_0.IFO")));
    TitleTable *t = ifo_open_titles((from + "VTS_01_0.IFO").c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->count, 0);
    d.first = t->titles[0].cells[0].first_sector;
    d.last = t->titles[0].cells[t->titles[0].cell_count - 1].last_sector;
    std::vector<uint8_t> vob = testfx::read_file(from + "VTS_01_1.VOB");
    ASSERT_GE(vob.size(), static_cast<size_t>(d.last + 1) * 2048);
    damage(vob, d);
    ASSERT_TRUE(testfx::write_file(d.video_ts() + "VTS_01_1.VOB", vob));
}

void fill_sectors(std::vector<uint8_t> &vob, int64_t from, int64_t count, bool random)
{
    uint32_t x = 12345;
    for (size_t i = static_cast<size_t>(from) * 2048; i < static_cast<size_t>(from + count) * 2048; ++i) {
        x = x * 1664525u + 1013904223u;
        vob[i] = random ? static_cast<uint8_t>(x >> 24) : 0;
    }
}

}  // namespace

TEST_F(Session, ADamagedSectorIsSkippedByItselfAndCounted)
{
    REQUIRE_DISC("ntsc");
    Opened o;
    open_disc(o, "ntsc", Choice{});
    ASSERT_EQ(o.result, 1);
    const Taken whole = take_all(100000, false, true);
    ASSERT_GT(whole.numbers.size(), 200u);
    EXPECT_EQ(dvdsrc_skipped_sectors(), 0);
    dvdsrc_close();

    struct Case {
        const char *what;
        int64_t count;  // damaged sectors from `at`
        double at;      // where in the title, 0 its first sector, 1 its last
        bool random;    // random bytes, else zeros
        double keep;    // share of the undamaged decode's pictures that must come out
    };
    const Case cases[] = {
        {"one zeroed sector in the middle", 1, 0.5, false, 0.98},
        {"one sector of random bytes in the middle", 1, 0.5, true, 0.98},
        // A run is passed over one sector at a time and never read again.
        {"a run of 300 zeroed sectors", 300, 0.3, false, 0.0},
        {"the title's last 40 sectors zeroed", 40, 1.0, false, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DamagedCopy d;
        ASSERT_NO_FATAL_FAILURE(make_damaged_copy(d, [&](std::vector<uint8_t> &vob, DamagedCopy &copy) {
            const int64_t span = copy.last - copy.first + 1 - c.count;
            fill_sectors(vob, copy.first + static_cast<int64_t>(span * c.at), c.count, c.random);
        }));
        host.clear();
        open_folder(o, d.video_ts(), Choice{});
        ASSERT_EQ(o.result, 1);
        const Taken damaged = take_all(100000, false, true);
        EXPECT_FALSE(dvdsrc_is_open()) << "the title did not read to its end";
        EXPECT_GE(static_cast<double>(damaged.numbers.size()),
                  c.keep * static_cast<double>(whole.numbers.size()))
            << damaged.numbers.size() << " of " << whole.numbers.size() << " pictures";
        EXPECT_LE(damaged.numbers.size(), whole.numbers.size() + 1);
        // Counted after the end of the title has closed the session, as a run asks for it.
        EXPECT_EQ(dvdsrc_skipped_sectors(), c.count);
        EXPECT_TRUE(host.texts().empty());
        // Damage before the end leaves the title's last picture as it was.
        if (c.at < 1.0) {
            ASSERT_FALSE(damaged.hashes.empty());
            EXPECT_EQ(damaged.hashes.back(), whole.hashes.back());
        }
        dvdsrc_close();
        title_table_reset();
    }
    // The next open starts counting afresh.
    open_disc(o, "ntsc", Choice{});
    ASSERT_EQ(o.result, 1);
    EXPECT_EQ(dvdsrc_skipped_sectors(), 0);
}

// A copy whose VOB ends inside the title, at a sector boundary or inside a pack: the title is
// read to where the data ends, and every sector of it beyond counts as skipped.
TEST_F(Session, ATitleCutShortCountsTheSectorsItLacks)
{
    REQUIRE_DISC("ntsc");
    for (const int64_t extra : {0, 1000}) {
        SCOPED_TRACE(extra);
        DamagedCopy d;
        int64_t cut = 0;
        ASSERT_NO_FATAL_FAILURE(make_damaged_copy(d, [&](std::vector<uint8_t> &vob, DamagedCopy &copy) {
            cut = copy.first + (copy.last - copy.first) / 3;
            vob.resize(static_cast<size_t>(cut) * 2048 + static_cast<size_t>(extra));
        }));
        Opened o;
        host.clear();
        open_folder(o, d.video_ts(), Choice{});
        ASSERT_EQ(o.result, 1);
        const Taken taken = take_all(100000, false, true);
        EXPECT_FALSE(dvdsrc_is_open());
        EXPECT_GT(taken.numbers.size(), 20u);
        EXPECT_LT(taken.numbers.size(), 200u);
        EXPECT_EQ(dvdsrc_skipped_sectors(), d.last - cut + 1);
        dvdsrc_close();
        title_table_reset();
    }
}

// ---- Mends ----

TEST_F(Session, OpeningAgainClosesTheSessionStillOpen)
{
    REQUIRE_DISC("ntsc");
    Opened a, b;
    open_disc(a, "ntsc", Choice{});
    ASSERT_EQ(a.result, 1);
    ASSERT_EQ(take_all(10).numbers.size(), 10u);
    Choice c;
    c.title = 1;
    open_disc(b, "ntsc", c);
    ASSERT_EQ(b.result, 1);
    // The new session starts from its own first picture with an empty queue.
    const Taken t = take_all(3);
    EXPECT_EQ(t.numbers, (std::vector<int>{0, 1, 2}));
}

TEST_F(Session, TitleAngleAndPartCountOutsideTheTableAreRefused)
{
    REQUIRE_DISC("ntsc");
    struct Case {
        const char *what;
        int title, angle, parts;
    };
    const Case cases[] = {
        {"title past the table", 2, 1, -1},
        {"negative title", -1, 1, -1},
        {"angle 2 of a one-angle title", 0, 2, -1},
        {"angle 16", 0, 16, -1},
        {"no parts", 0, 1, 0},
        {"21 parts", 0, 1, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A good session first: a refused open must not leave it (or anything of its own) open.
        Opened good;
        open_disc(good, "ntsc", Choice{});
        ASSERT_EQ(good.result, 1);
        host.clear();
        ui_forget_error_once();
        Opened o;
        Choice ch;
        ch.title = c.title;
        ch.angle = c.angle;
        open_disc(o, "ntsc", ch);
        if (c.parts >= 0) {
            o.s.part_count = c.parts;
            o.result = dvdsrc_open(&o.s);
        }
        EXPECT_EQ(o.result, 0);
        EXPECT_FALSE(dvdsrc_is_open());
        EXPECT_FALSE(dvdinput_is_open());
        EXPECT_EQ(mpeg2_dec.initialised, 0);
        EXPECT_EQ(dvdsrc_queue_count(), 0);
        EXPECT_EQ(host.texts().size(), 1u);
        DecodedFrame f;
        int w, h, n;
        const int16_t *pcm;
        EXPECT_EQ(dvdsrc_next_frame(&f, &w, &h, &pcm, &n), 0);
    }
}

TEST_F(Session, AudioQuestionNoLeavesNothingOpen)
{
    REQUIRE_DISC("ntsc");
    Opened o;
    source_settings_defaults(&o.s);
    host.answer({IDNO});
    Choice c;
    open_disc(o, "ntsc", c);
    ASSERT_EQ(o.result, 1);  // AC-3: no question
    EXPECT_TRUE(host.boxes().empty());
    // The same title with its track stored as DTS: the question, and No.
    o.s.audio_coding = AUDIO_CODING_DTS;
    EXPECT_EQ(dvdsrc_open(&o.s), 0);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "Detect DVD Audio format is DTS. Do you want to Continue?");
    EXPECT_EQ(host.boxes()[0].caption, "Warning");
    EXPECT_FALSE(dvdsrc_is_open());
    EXPECT_FALSE(dvdinput_is_open());
    // In video-only mode nobody is asked.
    dvdsrc_set_stream_mode(STREAM_VIDEO_ONLY);
    EXPECT_EQ(dvdsrc_open(&o.s), 1);
    EXPECT_EQ(host.boxes().size(), 1u);
}

TEST_F(Session, DecodedAudioIsNeverDropped)
{
    FrameQueueConfig q;
    q.width = 16;
    q.height = 16;
    q.chroma_width = q.chroma_height = 8;
    dvdsrc_queue_configure(q);
    std::vector<int16_t> block(30000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(i);
    int64_t pushed = 0;
    for (int i = 0; i < 10; ++i) {
        dvdsrc_queue_audio(static_cast<int>(block.size() * 2), block.data());
        pushed += static_cast<int64_t>(block.size());
    }
    EXPECT_GT(pushed, kAudioBufferValues);
    EXPECT_EQ(dvdsrc_audio_count(), pushed);
    dvdsrc_queue_release();
}

TEST_F(Session, AudioOnlyHandsOutSamplesAndNoPictures)
{
    REQUIRE_DISC("pal");
    dvdsrc_set_stream_mode(STREAM_AUDIO_ONLY);
    Opened o;
    Choice c;
    c.rate = 2;
    open_disc(o, "pal", c);
    ASSERT_EQ(o.result, 1);
    DecodedFrame f;
    f.y = reinterpret_cast<uint8_t *>(&f);  // must stay as it was
    int w = 0, h = 0, n = 0;
    const int16_t *pcm = nullptr;
    int frames = 0;
    while (dvdsrc_next_frame(&f, &w, &h, &pcm, &n)) {
        EXPECT_EQ(n, 2 * 1764);
        EXPECT_EQ(w, 720);
        ++frames;
    }
    EXPECT_EQ(f.y, reinterpret_cast<uint8_t *>(&f));
    EXPECT_GE(frames, 140);
    EXPECT_LE(frames, 152);
}

// A conversion that writes no pictures switches an open session to sound alone and back; each switch
// is taken at the next seek, and neither the sound nor the pictures after it change.
TEST_F(Session, SwitchingToSoundAloneAtASeekKeepsTheSound)
{
    REQUIRE_DISC("pal");
    dvdsrc_set_stream_mode(STREAM_VIDEO_AUDIO);
    Opened o;
    Choice c;
    c.rate = 2;
    open_disc(o, "pal", c);
    ASSERT_EQ(o.result, 1);
    struct Read {
        int frames = 0, pictures = 0;
        std::vector<int16_t> pcm;
        std::vector<uint8_t> first;  // the first picture's luma
    };
    const auto read = [](int mode) {
        dvdsrc_set_stream_mode(mode);
        Read r;
        EXPECT_EQ(dvdsrc_seek(0), 1);
        for (int i = 0; i < 40; ++i) {
            DecodedFrame f;
            f.y = nullptr;
            int w = 0, h = 0, n = 0;
            const int16_t *pcm = nullptr;
            if (!dvdsrc_next_frame(&f, &w, &h, &pcm, &n))
                break;
            ++r.frames;
            r.pcm.insert(r.pcm.end(), pcm, pcm + n);
            if (f.y) {
                if (r.pictures++ == 0)
                    r.first.assign(f.y, f.y + w * h);
            }
        }
        return r;
    };
    const Read both = read(STREAM_VIDEO_AUDIO);
    const Read sound = read(STREAM_AUDIO_ONLY);
    const Read again = read(STREAM_VIDEO_AUDIO);
    ASSERT_EQ(both.frames, 40);
    EXPECT_EQ(both.pictures, 40);
    ASSERT_EQ(sound.frames, 40);
    EXPECT_EQ(sound.pictures, 0);
    ASSERT_EQ(sound.pcm.size(), both.pcm.size());
    EXPECT_TRUE(sound.pcm == both.pcm);
    ASSERT_EQ(again.frames, 40);
    EXPECT_EQ(again.pictures, 40);
    ASSERT_EQ(again.first.size(), both.first.size());
    EXPECT_TRUE(again.first == both.first);
    EXPECT_TRUE(again.pcm == both.pcm);
}

// ---- Sound against FFmpeg ----

namespace {

// Amplitude of the tone f in x (full scale 1.0).
double tone_amplitude(const std::vector<double> &x, double f, double rate = 44100.0)
{
    const double w = 2 * M_PI * f / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(p, 0.0)) / static_cast<double>(x.size());
}

std::vector<double> channel(const std::vector<int16_t> &pcm, int ch, size_t from, size_t count)
{
    std::vector<double> out;
    for (size_t i = from; i < from + count && 2 * i + 1 < pcm.size(); ++i)
        out.push_back(pcm[2 * i + ch] / 32768.0);
    return out;
}

size_t onset(const std::vector<int16_t> &pcm)
{
    for (size_t i = 0; 2 * i < pcm.size(); ++i)
        if (std::abs(pcm[2 * i]) > 1600)
            return i;
    return pcm.size() / 2;
}

// Best normalised correlation of a against b shifted by -range..range frames from `at`.
double best_correlation(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int64_t at, int range)
{
    double best = -1;
    const size_t n = std::min<size_t>(a.size() / 2, 2048);
    for (int lag = -range; lag <= range; ++lag) {
        const int64_t start = at + lag;
        if (start < 0 || static_cast<size_t>(start + n) * 2 > b.size())
            continue;
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < 2 * n; ++i) {
            const double x = a[i], y = b[static_cast<size_t>(start) * 2 + i];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

struct TrackCase {
    const char *disc;
    int track;
    const char *map;  // FFmpeg's stream
    std::vector<double> tones;
    double lfe;  // a tone FFmpeg's downmix leaves out and ours keeps (0: none)
    double tolerance_db;
};
const TrackCase kTrackCases[] = {
    {"ntsc", 0, "0:a:0", {440, 660}, 0, 0.5},    // AC-3 2.0
    {"ntsc", 1, "0:a:1", {550, 770}, 0, 0.5},    // MP2
    {"lpcm", 0, "0:a:0", {1000, 1500}, 0, 0.5},  // LPCM 16-bit 48 kHz
    // AC-3 5.1: our fixed 3/2 mix levels are not FFmpeg's normalised downmix (and the surround
    // tones come out 3 dB below FFmpeg's, 1.8 dB below the nominal level).
    {"lpcm", 1, "0:a:1", {440, 660, 880, 1100, 1320}, 110, 3.5},
    {"lpcm96", 0, "0:a:0", {1000, 2500}, 0, 0.5},  // LPCM 24-bit 96 kHz
};
}  // namespace

class SessionTrack : public Session, public ::testing::WithParamInterface<int>
{
};

TEST_P(SessionTrack, SoundsAsFfmpegDecodesIt)
{
    {
        const TrackCase &c = kTrackCases[GetParam()];
        SCOPED_TRACE(std::string(c.disc) + " track " + std::to_string(c.track));
        REQUIRE_DISC(c.disc);
        const std::string vob = fixture_path(std::string(c.disc) + "/VIDEO_TS/VTS_01_1.VOB");
        const testfx::CommandResult ff =
            testfx::run_command(std::string("ffmpeg -v error -nostdin -i '") + vob + "' -map " + c.map +
                                " -ac 2 -ar 44100 -f s16le -");
        ASSERT_EQ(ff.status, 0);
        std::vector<int16_t> ref(ff.out.size() / 2);
        std::memcpy(ref.data(), ff.out.data(), ref.size() * 2);
        ASSERT_GT(ref.size(), 2u * 88200);

        // Gain 1.0 and the plain weighted mix: the default gain of 3.0 triples the
        // level (a -6 dBFS tone clips), and its surround matrix puts the surrounds on both sides.
        Opened o;
        Choice ch;
        ch.track = c.track;
        ch.rate = 3;
        ch.gain = 1.0;
        ch.surround = 0;
        open_disc(o, c.disc, ch);
        ASSERT_EQ(o.result, 1);
        const std::vector<DvdCell> cells = dvdsrc_title_cells();  // the end of the title closes
        const Taken t = take_all(100000, true);
        ASSERT_GT(t.pcm.size(), 2u * 88200);

        // Timing: both begin with the tone where the title's first picture is (the discs start
        // audio and video together); within one output frame.
        EXPECT_NEAR(static_cast<double>(onset(t.pcm)), static_cast<double>(onset(ref)), 1472.0);

        // Level and tones over one second from 0.5 s.
        for (int side = 0; side < 2; ++side) {
            const std::vector<double> ours = channel(t.pcm, side, 22050, 44100);
            const std::vector<double> theirs = channel(ref, side, 22050, 44100);
            for (double f : c.tones) {
                const double a = tone_amplitude(ours, f), b = tone_amplitude(theirs, f);
                if (b > 0.02) {
                    EXPECT_NEAR(20 * std::log10(a / b), 0.0, c.tolerance_db)
                        << "side " << side << " tone " << f;
                } else {
                    EXPECT_LT(a, 0.02) << "side " << side << " tone " << f;
                }
            }
            if (c.lfe > 0) {
                EXPECT_LT(tone_amplitude(theirs, c.lfe), 0.02);
                EXPECT_GT(tone_amplitude(ours, c.lfe), 0.05) << "the 3/2 mix keeps the LFE";
            }
        }

        // After a seek to the second chapter the sound starts with that chapter's first picture.
        size_t cell = 1;
        while (cell < cells.size() && cells[cell].chapter == cells[0].chapter)
            ++cell;
        ASSERT_LT(cell, cells.size());
        double start = 0;
        for (size_t i = 0; i < cell; ++i)
            start += cells[i].duration;
        open_disc(o, c.disc, ch);
        ASSERT_EQ(o.result, 1);
        ASSERT_EQ(dvdsrc_seek(cells[cell].first_sector), 1);
        const Taken after = take_all(3, true);
        ASSERT_EQ(after.numbers.size(), 3u);
        const int64_t at = std::llround(start * 44100.0) + static_cast<int64_t>(onset(ref));
        if (c.lfe == 0) {
            EXPECT_GT(best_correlation(after.pcm, ref, at, 60), 0.9) << "chapter at " << start << " s";
        } else {
            // The LFE in our mix keeps the waveforms apart: the first frames carry the steady
            // level of the left tone instead.
            const double first = tone_amplitude(channel(after.pcm, 0, 0, after.pcm.size() / 2), c.tones[0]);
            const double steady = tone_amplitude(channel(t.pcm, 0, 22050, 44100), c.tones[0]);
            EXPECT_NEAR(20 * std::log10(first / steady), 0.0, 1.0);
        }
        dvdsrc_close();
    }
}

// AC-3 2.0, MP2, LPCM 16-bit, AC-3 5.1, LPCM 24-bit 96 kHz.
INSTANTIATE_TEST_SUITE_P(Tracks, SessionTrack, ::testing::Range(0, 5));

// ---- Subtitles burnt in ----

namespace {

struct Caption {
    double start, end;  // seconds from the first picture, as given to spumux
    int x, y, w, h;
};

// The generated NTSC title 1's captions (tests/fixtures/README.md, ntsc/subs/captions.json).
const Caption kCaptions[] = {
    {1.000, 3.000, 240, 380, 240, 64},
    {4.000, 6.500, 80, 48, 240, 64},
    {7.500, 9.500, 400, 280, 240, 64},
};
constexpr int kMargin = 4;  // a little room around each caption area for the search

bool in_area(int col, int row)
{
    for (const Caption &c : kCaptions)
        if (col >= c.x - kMargin && col < c.x + c.w + kMargin && row >= c.y - kMargin &&
            row < c.y + c.h + kMargin)
            return true;
    return false;
}

struct SubRun {
    std::vector<uint64_t> outside;            // hash of every sample outside the areas
    std::vector<std::vector<uint8_t>> areas;  // luma of the three areas (with margins)
};

SubRun take_with_areas()
{
    SubRun r;
    DecodedFrame f;
    int w = 0, h = 0, n = 0;
    const int16_t *pcm = nullptr;
    std::string outside;
    while (dvdsrc_next_frame(&f, &w, &h, &pcm, &n)) {
        // Runs of samples outside the areas, gathered and hashed in one go.
        outside.clear();
        for (int row = 0; row < h; ++row) {
            int col = 0;
            while (col < w) {
                int end = col;
                while (end < w && !in_area(end, row))
                    ++end;
                outside.append(reinterpret_cast<const char *>(f.y) + row * w + col,
                               static_cast<size_t>(end - col));
                col = end;
                while (col < w && in_area(col, row))
                    ++col;
            }
        }
        for (int row = 0; row < h / 2; ++row)
            for (int col = 0; col < w / 2; ++col)
                if (!in_area(2 * col, 2 * row) && !in_area(2 * col + 1, 2 * row + 1)) {
                    outside.push_back(static_cast<char>(f.u[row * (w / 2) + col]));
                    outside.push_back(static_cast<char>(f.v[row * (w / 2) + col]));
                }
        std::vector<uint8_t> area;
        for (const Caption &c : kCaptions)
            for (int row = c.y - kMargin; row < c.y + c.h + kMargin; ++row)
                area.insert(area.end(), f.y + row * w + c.x - kMargin, f.y + row * w + c.x + c.w + kMargin);
        r.outside.push_back(std::hash<std::string>{}(outside));
        r.areas.push_back(std::move(area));
    }
    return r;
}

}  // namespace

TEST_F(Session, SubtitleIsBurntIntoThePicturesOfItsWindows)
{
    REQUIRE_DISC("ntsc");
    Choice c;
    c.rate = 3;  // every picture once
    Opened o;
    open_disc(o, "ntsc", c);
    ASSERT_EQ(o.result, 1);
    const SubRun plain = take_with_areas();
    c.subtitle = 1;
    open_disc(o, "ntsc", c);
    ASSERT_EQ(o.result, 1);
    ASSERT_GE(o.s.subpic_stream, 0);
    const SubRun burnt = take_with_areas();
    ASSERT_EQ(plain.outside.size(), burnt.outside.size());
    ASSERT_GT(plain.outside.size(), 290u);
    const double rate = 30000.0 / 1001.0;

    size_t offset = 0;
    for (size_t k = 0; k < std::size(kCaptions); ++k) {
        const Caption &cap = kCaptions[k];
        SCOPED_TRACE("caption " + std::to_string(k + 1));
        const int aw = cap.w + 2 * kMargin, ah = cap.h + 2 * kMargin;
        int first = -1, last = -1;
        for (size_t n = 0; n < plain.outside.size(); ++n) {
            int x0 = aw, x1 = -1, y0 = ah, y1 = -1;
            for (int row = 0; row < ah; ++row)
                for (int col = 0; col < aw; ++col) {
                    const size_t i = offset + static_cast<size_t>(row) * aw + col;
                    if (plain.areas[n][i] != burnt.areas[n][i]) {
                        x0 = std::min(x0, col);
                        x1 = std::max(x1, col);
                        y0 = std::min(y0, row);
                        y1 = std::max(y1, row);
                    }
                }
            if (x1 < 0)
                continue;
            if (first < 0)
                first = static_cast<int>(n);
            last = static_cast<int>(n);
            // The caption (a 2-pixel black frame around white text) fills its area, as FFmpeg's
            // overlay of the same stream does; the frame's top and bottom lines are line-end codes.
            EXPECT_EQ(x0, kMargin) << "picture " << n;
            EXPECT_EQ(x1, kMargin + cap.w - 1) << "picture " << n;
            EXPECT_EQ(y0, kMargin) << "picture " << n;
            EXPECT_EQ(y1, kMargin + cap.h - 1) << "picture " << n;
        }
        ASSERT_GE(first, 0) << "the caption was never drawn";
        // Every picture between the first and the last carries it.
        for (int n = first; n <= last; ++n)
            EXPECT_NE(plain.areas[n], burnt.areas[n]) << "picture " << n;
        // Within one picture of the first picture at or after the start and the last before the stop.
        EXPECT_NEAR(first, std::ceil(cap.start * rate), 1.0);
        EXPECT_NEAR(last, std::ceil(cap.end * rate) - 1, 1.0);
        offset += static_cast<size_t>(aw) * ah;
    }
    // Nothing outside the caption areas changes.
    for (size_t n = 0; n < plain.outside.size(); ++n)
        ASSERT_EQ(plain.outside[n], burnt.outside[n]) << "picture " << n;
}

TEST_F(Session, PicturesPilingUpGetSilenceThenOverflow)
{
    // Audio that never comes (a DTS track, say): at 49 queued pictures the queue gives them their
    // share of audio as silence; a picture arriving at 50 is refused with message 1 and status 100.
    FrameQueueConfig q;
    q.width = 32;
    q.height = 16;
    q.chroma_width = 16;
    q.chroma_height = 8;
    q.source_rate = 25.0;
    dvdsrc_queue_configure(q);
    std::vector<uint8_t> y(32 * 16, 100), u(16 * 8, 128), v(16 * 8, 128);
    uint8_t *const planes[3] = {y.data(), u.data(), v.data()};
    session_status = STATUS_OK;
    for (int n = 0; n < 49; ++n)
        dvdsrc_queue_picture(planes, n);
    EXPECT_EQ(dvdsrc_queue_count(), 49);
    EXPECT_EQ(dvdsrc_audio_count(), 0);
    dvdsrc_queue_picture(planes, 49);
    EXPECT_EQ(dvdsrc_queue_count(), 50);
    EXPECT_EQ(dvdsrc_audio_count(), 50 * 1764 * 2);
    EXPECT_TRUE(host.texts().empty());
    dvdsrc_queue_picture(planes, 50);
    EXPECT_EQ(dvdsrc_queue_count(), 50);
    EXPECT_EQ(session_status, STATUS_ERROR);
    ASSERT_EQ(host.texts().size(), 1u);
    EXPECT_EQ(host.texts()[0], lang_message(1));
    DecodedFrame f;
    ASSERT_EQ(dvdsrc_peek_frame(&f, nullptr, nullptr), 1);
    EXPECT_EQ(f.number, 0);
    EXPECT_EQ(f.y[0], 100);
    session_status = STATUS_OK;
    dvdsrc_queue_release();
}
