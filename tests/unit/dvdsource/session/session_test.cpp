// The decoding session on the generated discs: what an open reports, frame-rate conversion and
// samples per frame, pictures against the video decoder's own output, seeking to chapters, and
// damaged copies. Its mends, its sound and its subtitles: session_mends_test.cpp.

#include "session_fixture.h"

using namespace session_test;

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
