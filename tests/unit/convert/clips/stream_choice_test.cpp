// The stream choice the clip editor opens a title with, on the generated NTSC title 1 (AC-3
// track 0 at substream 0, MP2 track 1 at 0xC1, one subtitle at subpicture 0).

#include <gtest/gtest.h>

#include "dvdsource/disc/ifo.h"
#include "dvdsource/settings.h"
#include "dvdsource/title_open.h"
#include "support/fake_host.h"
#include "support/fixtures.h"

namespace {

TEST(StreamChoice, NtscTitleOneTracksAndSubtitles)
{
    const std::string ifo = testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(ifo);
    FakeHost fake;
    ScopedHost installed(fake);
    const TitleTable *table = ifo_open_titles(ifo.c_str());
    ASSERT_NE(table, nullptr);
    ASSERT_GE(table->count, 1);

    struct Audio {
        int track, coding, stream;
    };
    for (const Audio &a : {Audio{0, AUDIO_CODING_AC3, 0}, Audio{1, AUDIO_CODING_MPEG1, 1}, Audio{2, -1, 0}}) {
        SCOPED_TRACE(a.track);
        SourceSettings s;
        source_settings_defaults(&s);
        s.audio_track = a.track;
        title_choose_streams(table, &s);
        EXPECT_EQ(s.audio_coding, a.coding);
        EXPECT_EQ(s.audio_stream, a.stream);
    }
    struct Subtitle {
        int subtitle, subpic;
    };
    for (const Subtitle &t : {Subtitle{0, -1}, Subtitle{1, 0}, Subtitle{2, -1}}) {
        SCOPED_TRACE(t.subtitle);
        SourceSettings s;
        source_settings_defaults(&s);
        s.subtitle = t.subtitle;
        title_choose_streams(table, &s);
        EXPECT_EQ(s.subpic_stream, t.subpic);
    }
    EXPECT_TRUE(fake.boxes().empty());
    title_table_reset();
}

}  // namespace
