// Title time on the generated discs: where the cells start in real seconds, and the time the
// session gives the pictures it hands out after any seek, against the ffmpeg tool's reading of the
// same VOB (the time stamp of the key picture a seek lands on, less that of the title's first
// picture); moving the queue to a time.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dvdsource/disc/ifo.h"
#include "dvdsource/disc/title_time.h"
#include "dvdsource/framequeue.h"
#include "dvdsource/session.h"
#include "dvdsource/title_open.h"
#include "support/fake_host.h"
#include "support/fixtures.h"

using namespace testfx;

namespace {

struct Disc {
    const char *name;
    int pictures;  // of title 1, which comes first in the VOB
    double rate;
    std::vector<double> bounds;  // cell starts and the end of the last, as the IFO times them
};

const Disc kDiscs[] = {
    {"ntsc", 300, 30000.0 / 1001, {0, 2.002, 4.004, 7.007, 301 * 1001 / 30000.0}},
    {"cells", 150, 25.0, {0, 1.8, 4.2, 6.0}},
};

std::string ifo_of(const Disc &d) { return fixture_path(std::string(d.name) + "/VIDEO_TS/VTS_01_0.IFO"); }
std::string vob_of(const Disc &d) { return fixture_path(std::string(d.name) + "/VIDEO_TS/VTS_01_1.VOB"); }

TEST(TitleTime, CellsStartWhereTheirFramesSay)
{
    for (const Disc &d : kDiscs) {
        SCOPED_TRACE(d.name);
        REQUIRE_FIXTURE(ifo_of(d));
        const TitleTable *t = ifo_open_titles(ifo_of(d).c_str());
        ASSERT_NE(t, nullptr);
        ASSERT_GE(t->count, 1);
        const std::vector<double> bounds = title_cell_bounds(t->titles[0]);
        ASSERT_EQ(bounds.size(), d.bounds.size());
        for (size_t i = 0; i < bounds.size(); ++i)
            EXPECT_NEAR(bounds[i], d.bounds[i], 1e-9) << "bound " << i;
        title_table_reset();
    }
}

// The video packets of the VOB as the ffmpeg tool reads them: byte position, time stamp, key.
struct Packet {
    long long pos, pts;
    bool key;
};

std::vector<Packet> video_packets(const std::string &vob)
{
    const CommandResult r =
        run_command("ffprobe -v error -select_streams v:0 -show_entries packet=pts,pos,flags "
                    "-of csv=p=0 " +
                    shell_quote(vob));
    std::vector<Packet> out;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? r.out.size() : end + 1;
        long long pts = 0, pos = 0;
        char flags[8] = {};
        if (std::sscanf(line.c_str(), "%lld,%lld,%7s", &pts, &pos, flags) == 3)
            out.push_back({pos, pts, flags[0] == 'K'});
    }
    return out;
}

// A seek anywhere in the title (at each cell's first sector, inside cells, in the title's last
// group of pictures) starts at a key picture whose title time is the ffmpeg tool's: the first key
// packet at or after the sector, its stamp less the first picture's. The pictures after it follow
// on the grid of k / rate, and so does the time of each frame handed out.
TEST(TitleTime, PicturesAreTimedByTheirStampsAfterAnySeek)
{
    FakeHost fake;
    ScopedHost installed(fake);
    for (const Disc &d : kDiscs) {
        SCOPED_TRACE(d.name);
        REQUIRE_FIXTURE(ifo_of(d));
        const std::vector<Packet> packets = video_packets(vob_of(d));
        // Packets without a stamp are passed over: each key picture has one.
        ASSERT_GT(packets.size(), size_t(d.pictures) / 15);
        SourceSettings s;
        source_settings_defaults(&s);
        s.target_rate_index = d.rate == 25.0 ? 2 : 3;
        TitleParts parts;
        ASSERT_EQ(dvdsrc_open_title(ifo_of(d).c_str(), &s, &parts), 1);
        EXPECT_EQ(dvdsrc_start_time(), 0.0);
        const long long first = packets.front().pts;
        const std::vector<DvdCell> cells = dvdsrc_title_cells();
        std::vector<int64_t> sectors;
        for (const DvdCell &c : cells) {
            sectors.push_back(c.first_sector);
            sectors.push_back((c.first_sector + c.last_sector) / 2);
        }
        sectors.push_back(cells.back().last_sector - 100);
        for (const int64_t sector : sectors) {
            SCOPED_TRACE(sector);
            ASSERT_EQ(dvdsrc_seek(sector), 1);
            long long key = -1;
            for (const Packet &p : packets)
                if (p.key && p.pos >= sector * 2048) {
                    key = p.pts;
                    break;
                }
            ASSERT_GE(key, 0);
            const double want = (key - first) / 90000.0;
            EXPECT_NEAR(dvdsrc_start_time(), want, 1e-6);
            for (int n = 0; n < 20; ++n) {
                DecodedFrame f;
                int w = 0, h = 0, count = 0;
                const int16_t *pcm = nullptr;
                if (!dvdsrc_next_frame(&f, &w, &h, &pcm, &count))
                    break;
                ASSERT_EQ(f.number, n);
                EXPECT_NEAR(f.title_time, want + n / d.rate, 1e-6);
                EXPECT_EQ(dvdsrc_frame_title_time(), f.title_time);
            }
            if (!dvdsrc_is_open()) {
                ASSERT_EQ(dvdsrc_open_title(ifo_of(d).c_str(), &s, &parts), 1);
            }
        }
        dvdsrc_close();
        title_table_reset();
    }
    EXPECT_TRUE(fake.boxes().empty());
}

// Once the title has ended (the session closed), where its pictures ended is kept: the last
// picture's time and length, with pictures and with sound alone (whose pictures are read, not
// decoded), though the IFO times the NTSC title's last cell a frame longer.
TEST(TitleTime, ThePicturesEndIsKeptAfterTheTitleEnds)
{
    FakeHost fake;
    ScopedHost installed(fake);
    for (const Disc &d : kDiscs) {
        for (const int mode : {STREAM_VIDEO_AUDIO, STREAM_AUDIO_ONLY}) {
            SCOPED_TRACE(std::string(d.name) + " mode " + std::to_string(mode));
            REQUIRE_FIXTURE(ifo_of(d));
            SourceSettings s;
            source_settings_defaults(&s);
            s.target_rate_index = d.rate == 25.0 ? 2 : 3;
            TitleParts parts;
            ASSERT_EQ(dvdsrc_open_title(ifo_of(d).c_str(), &s, &parts), 1);
            dvdsrc_set_stream_mode(mode);
            ASSERT_EQ(dvdsrc_seek(dvdsrc_title_cells().back().first_sector), 1);
            int frames = 0;
            DecodedFrame f;
            int w = 0, h = 0, count = 0;
            const int16_t *pcm = nullptr;
            while (dvdsrc_next_frame(&f, &w, &h, &pcm, &count) && frames < 1000)
                ++frames;
            ASSERT_FALSE(dvdsrc_is_open());
            EXPECT_GT(frames, 10);
            EXPECT_NEAR(dvdsrc_pictures_end_time(), d.pictures / d.rate, 1e-6);
            dvdsrc_set_stream_mode(STREAM_VIDEO_AUDIO);
            title_table_reset();
        }
    }
    EXPECT_TRUE(fake.boxes().empty());
}

// Moving the queue to a time leaves the picture of that time first, the first not before it; a
// time past the last picture keeps the last one queued and the session open.
TEST(TitleTime, AdvanceLeavesThePictureOfTheTimeFirst)
{
    FakeHost fake;
    ScopedHost installed(fake);
    const Disc &d = kDiscs[1];
    REQUIRE_FIXTURE(ifo_of(d));
    SourceSettings s;
    source_settings_defaults(&s);
    s.target_rate_index = 2;
    TitleParts parts;
    ASSERT_EQ(dvdsrc_open_title(ifo_of(d).c_str(), &s, &parts), 1);
    for (const double t : {0.0, 0.5, 1.79, 1.8, 2.01, 4.2, 5.96}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(dvdsrc_seek(dvdsrc_title_cells().front().first_sector), 1);
        ASSERT_EQ(dvdsrc_advance_to_time(t), 1);
        DecodedFrame head;
        int w = 0, h = 0;
        ASSERT_EQ(dvdsrc_peek_frame(&head, &w, &h), 1);
        EXPECT_NEAR(head.title_time, std::ceil(t * d.rate - 1e-9) / d.rate, 1e-6);
    }
    ASSERT_EQ(dvdsrc_seek(dvdsrc_title_cells().back().first_sector), 1);
    ASSERT_EQ(dvdsrc_advance_to_time(100.0), 1);
    EXPECT_TRUE(dvdsrc_is_open());
    DecodedFrame last;
    int w = 0, h = 0;
    ASSERT_EQ(dvdsrc_peek_frame(&last, &w, &h), 1);
    EXPECT_NEAR(last.title_time, (d.pictures - 1) / d.rate, 1e-6);
    dvdsrc_close();
    title_table_reset();
    EXPECT_TRUE(fake.boxes().empty());
}

}  // namespace
