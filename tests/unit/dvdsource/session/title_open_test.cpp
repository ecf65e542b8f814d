// Opening a title as the clip editor opens a job's IFO: parts, stream choice, duration, first
// sector; a title set without VOB parts shows its box once and opens nothing.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "dvdsource/session.h"
#include "dvdsource/title_open.h"
#include "support/fake_host.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

using namespace testfx;

namespace {

struct OpenCase {
    const char *ifo;
    int title, track, subtitle, rate;
    int width, height, parts;
    int8_t audio_stream, subpic_stream;
    int32_t audio_coding;
    double duration;
};

class TitleOpenTest : public ::testing::TestWithParam<OpenCase>
{
};

TEST_P(TitleOpenTest, OpensWithTheJobsChoices)
{
    const OpenCase &c = GetParam();
    FakeHost fake;
    ScopedHost installed(fake);
    SourceSettings s;
    source_settings_defaults(&s);
    s.title_index = c.title;
    s.audio_track = c.track;
    s.subtitle = c.subtitle;
    s.target_rate_index = c.rate;
    TitleParts parts;
    // The settings carry the case's title, track, subtitle and rate choices in; on success the
    // open writes the parts, picture size, chosen streams, duration and start sector back into the
    // same settings.
    ASSERT_EQ(dvdsrc_open_title(fixture_path(c.ifo).c_str(), &s, &parts), 1);
    EXPECT_EQ(dvdsrc_stream_mode(), STREAM_VIDEO_AUDIO);
    ASSERT_EQ(s.part_count, c.parts);
    ASSERT_EQ(parts.paths.size(), static_cast<size_t>(c.parts));
    // The settings' first part path must match the first path that the open put in parts.
    EXPECT_EQ(s.part_paths[0], parts.paths[0].data());
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.audio_stream, c.audio_stream);
    EXPECT_EQ(s.audio_coding, c.audio_coding);
    EXPECT_EQ(s.subpic_stream, c.subpic_stream);
    EXPECT_NEAR(s.duration, c.duration, 0.001);
    const std::vector<DvdCell> &cells = dvdsrc_title_cells();
    ASSERT_FALSE(cells.empty());
    // A freshly opened title is positioned at the first sector of its first cell.
    EXPECT_EQ(s.current_sector, cells[0].first_sector);
    // A successful open must show no message box.
    EXPECT_TRUE(fake.boxes().empty());
    dvdsrc_close();
    // The title table is cleared so that the next case reads its IFO again.
    title_table_reset();
}

// Each case lists the IFO, title, track, subtitle and rate index, then the expected width, height,
// part count, audio stream, subpicture stream, audio coding and duration in seconds.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleOpenTest,
    ::testing::Values(
        // NTSC title 1: AC-3 track 0 (substream 0, coding 0), subtitle 1 = subpicture 0.
        OpenCase{"ntsc/VIDEO_TS/VTS_01_0.IFO", 0, 0, 1, 3, 720, 480, 1, 0, 0, 0, 10.0333},
        // The MP2 track; a track past the list falls back to stream 0 without a coding.
        OpenCase{"ntsc/VIDEO_TS/VTS_01_0.IFO", 0, 1, 0, 2, 720, 480, 1, 1, -1, 2, 10.0333},
        OpenCase{"ntsc/VIDEO_TS/VTS_01_0.IFO", 0, 5, 0, 2, 720, 480, 1, 0, -1, -1, 10.0333},
        OpenCase{"pal/VIDEO_TS/VTS_01_0.IFO", 0, 0, 0, 2, 720, 576, 1, 0, -1, 0, 6.0}));

TEST(TitleOpen, NoVobPartShowsItsBoxOnceAndOpensNothing)
{
    FakeHost fake;
    ScopedHost installed(fake);
    // The IFO is copied alone into an empty directory, so the title set has no VOB beside it.
    const fs::path dir = fs::path(testing::TempDir()) / "title_open_novob";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO"), dir / "VTS_01_0.IFO");
    // The second open runs without a table reset in between, which is what shows that the box
    // appears only once.
    for (int i = 0; i < 2; ++i) {
        SourceSettings s;
        source_settings_defaults(&s);
        TitleParts parts;
        EXPECT_EQ(dvdsrc_open_title((dir / "VTS_01_0.IFO").c_str(), &s, &parts), 0);
        EXPECT_EQ(s.part_count, 0);
        EXPECT_FALSE(dvdsrc_is_open());
    }
    ASSERT_EQ(fake.texts().size(), 1u);
    EXPECT_EQ(fake.texts()[0], "No corresponding vob file found.");
    title_table_reset();
    fs::remove_all(dir);
}

TEST(TitleOpen, MissingTitleOpensNothing)
{
    FakeHost fake;
    ScopedHost installed(fake);
    SourceSettings s;
    source_settings_defaults(&s);
    // Title index 7 lies past the titles in the NTSC fixture, so the open fails without showing a
    // VOB box.
    s.title_index = 7;
    TitleParts parts;
    EXPECT_EQ(dvdsrc_open_title(fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO").c_str(), &s, &parts), 0);
    EXPECT_FALSE(dvdsrc_is_open());
    title_table_reset();
}

}  // namespace
