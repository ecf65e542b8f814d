// The title table built from small IFOs made here, one behaviour per case.

#include <gtest/gtest.h>

#include "dvdsource/disc/ifo.h"
#include "dvdsource/disc/vobfile.h"
#include "dvdsource/disc/vobfilter.h"
#include "test_support.h"

using namespace ifotest;

namespace {

// TearDown resets the shared title table after each case, so no table carries into the next test.
class IfoTable : public ::testing::Test
{
protected:
    void TearDown() override { title_table_reset(); }

    // Writes the IFO and opens it; the table, or null.
    TitleTable *open(const IfoFixture &ifo)
    {
        // Always the same path, so a later open in one test overwrites the file and replaces the
        // previous table.
        path_ = dir_ / "VTS_01_0.IFO";
        write_file(path_, build_ifo(ifo));
        return ifo_open_titles(path_.c_str());
    }

    TempDir dir_;
    std::string path_;
    RecordingHost host_;
};

// Builds a cell with first and last sector and cell id; block mode 0 puts it outside any angle
// block.
CellFixture cell(uint32_t first, uint32_t last, uint8_t id, uint8_t mode = 0)
{
    CellFixture c;
    c.first = first;
    c.last = last;
    c.cell = id;
    c.block_mode = mode;
    return c;
}

TEST_F(IfoTable, EmptyPathGivesEmptyTableWithoutMessage)
{
    TitleTable *t = ifo_open_titles("");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 0);
    EXPECT_EQ(t->titles, nullptr);
    // A null path also gives a table rather than null.
    EXPECT_NE(ifo_open_titles(nullptr), nullptr);
    EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(IfoTable, CellsSectorsIdsAndLabel)
{
    IfoFixture ifo;
    // BCD 01:02:03 plus 0xC4, four frames at 30 fps by the durations case; the label shows whole
    // seconds only.
    ifo.chains[0].time = {0x01, 0x02, 0x03, 0xC4};
    ifo.chains[0].cells = {cell(0, 99, 1), cell(100, 250, 2), cell(400, 401, 3)};
    ifo.chains[0].cells[2].vob = 0x1234;
    ifo.chains[0].entry_cells = {1};
    TitleTable *t = open(ifo);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 1);
    const DvdTitle &title = t->titles[0];
    EXPECT_STREQ(title.label, "[00] Length:01:02:03");
    EXPECT_EQ(title.is_file_list, 0);
    // The title's own duration stays zero even though the chain carries a playback time.
    EXPECT_EQ(title.duration, 0.0);
    ASSERT_EQ(title.cell_count, 3);
    EXPECT_EQ(title.cells[1].first_sector, 100);
    EXPECT_EQ(title.cells[1].last_sector, 250);
    EXPECT_EQ(title.cells[2].vob_id, 0x1234);
    EXPECT_EQ(title.cells[2].cell_id, 3);
    EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(IfoTable, CellDurationsFollowTheFrameRateBits)
{
    struct Case {
        std::array<uint8_t, 4> time;
        double seconds;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x65}, 1.0},             // 25 frames at 25 per second
        {{0x00, 0x00, 0x02, 0xC0 | 0x15}, 2.5},      // 15 frames at 30
        {{0x01, 0x30, 0x59, 0x40 | 0x12}, 5459.48},  // 1:30:59 + 12/25
        {{0x00, 0x00, 0x00, 0x80 | 0x29}, 29 / 30.0},
    };
    IfoFixture ifo;
    ifo.chains[0].cells.clear();
    uint8_t id = 1;
    for (const Case &c : cases) {
        // Each cell gets its own sectors, 10..15, 20..25 and so on, with ids 1 to 4.
        CellFixture s = cell(id * 10, id * 10 + 5, id);
        s.time = c.time;
        ifo.chains[0].cells.push_back(s);
        ++id;
    }
    TitleTable *t = open(ifo);
    ASSERT_NE(t, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NEAR(t->titles[0].cells[i].duration, cases[i].seconds, 1e-9) << i;
}

TEST_F(IfoTable, AngleBlocksGiveAngleCountAndNumber)
{
    IfoFixture ifo;
    // Mode 1 opens a block, 2 continues it and 3 closes it; the last block, 1 then 2, is never
    // closed.
    ifo.chains[0].cells = {cell(0, 9, 1),      cell(10, 19, 2, 1), cell(20, 29, 3, 2),
                           cell(30, 39, 4, 3), cell(40, 49, 5),    cell(50, 59, 6, 1),
                           cell(60, 69, 7, 3), cell(70, 79, 8, 1), cell(80, 89, 9, 2)};
    TitleTable *t = open(ifo);
    ASSERT_NE(t, nullptr);
    // Outside a block 0x11; a block of three 0x31..0x33; of two 0x21, 0x22; a block that never
    // ends keeps 0xF in the high nibble.
    const uint8_t want[] = {0x11, 0x31, 0x32, 0x33, 0x11, 0x21, 0x22, 0xF1, 0xF2};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t->titles[0].cells[i].angle_flags, want[i]) << i;
}

TEST_F(IfoTable, ChaptersFromProgramEntryCells)
{
    IfoFixture ifo;
    ifo.chains[0].cells.clear();
    // Six cells with ids 1 to 6; entry cells below are 1-based cell numbers.
    for (uint8_t i = 0; i < 6; ++i)
        ifo.chains[0].cells.push_back(cell(i * 10u, i * 10u + 9, i + 1));
    struct Case {
        std::vector<uint8_t> entries;
        std::vector<int> chapters;
    } cases[] = {
        {{1}, {0, 0, 0, 0, 0, 0}},
        {{1, 3, 4}, {0, 0, 1, 2, 2, 2}},
        {{2, 6}, {0, 0, 0, 0, 0, 1}},  // cells before the first entry cell stay in chapter 0
        {{1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        ifo.chains[0].entry_cells = c.entries;
        // Each case rewrites the same IFO file and reopens it, replacing the previous table.
        TitleTable *t = open(ifo);
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(t->titles[0].cells[i].chapter, c.chapters[i])
                << "entries " << c.entries.size() << " cell " << i;
    }
}

TEST_F(IfoTable, ChainWithoutCellsHasNoCellArray)
{
    IfoFixture ifo;
    // Only the first of the two chains is emptied; the second keeps the default one-second chain
    // with one cell.
    ifo.chains.push_back(ChainFixture{});
    ifo.chains[0].cells.clear();
    ifo.chains[0].entry_cells.clear();
    TitleTable *t = open(ifo);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 2);
    EXPECT_EQ(t->titles[0].cell_count, 0);
    EXPECT_EQ(t->titles[0].cells, nullptr);
    EXPECT_STREQ(t->titles[1].label, "[01] Length:00:00:01");
    EXPECT_EQ(t->titles[1].cell_count, 1);
}

TEST_F(IfoTable, AudioLabelsCodingsAndStreams)
{
    IfoFixture ifo;
    // Each entry is coding, channels and language: 0 AC3, 2 MPEG1, 4 LPCM, 6 DTS; entry 3 is "xx",
    // which is not in the table, and entry 4 is dropped as unavailable below.
    ifo.audio = {{0, 6, {'e', 'n'}}, {2, 2, {'d', 'e'}}, {4, 2, {' ', ' '}},
                 {0, 2, {'x', 'x'}}, {3, 8, {'f', 'r'}}, {6, 6, {'j', 'a'}}};
    auto &ctl = ifo.chains[0].audio_control;
    ctl[0] = {0x80, 0};  // AC-3 stream 0
    ctl[1] = {0x80, 0};  // MPEG-1 stream 0: a track of its own
    ctl[2] = {0x82, 0};  // LPCM stream 2
    ctl[3] = {0x81, 0};  // AC-3 stream 1, language not in the table
    ctl[4] = {0x03, 0};  // not available in this chain
    ctl[5] = {0x85, 0};  // DTS stream 5
    TitleTable *t = open(ifo);
    ASSERT_NE(t, nullptr);
    const DvdTitle &title = t->titles[0];
    // Five tracks, since entry 4 is unavailable; they are expected in stream order 0, 0, 1, 2, 5,
    // not attribute order.
    ASSERT_EQ(title.audio_count, 5);
    // Ids are the coding's base plus the stream: AC3 0x80, MPEG1 0xC0, LPCM 0xA0, and DTS 0x88, so
    // DTS stream 5 is 0x8D.
    const char *labels[] = {"English AC3 6ch (0x80)", "Deutsch MPEG1 2ch (0xC0)", "??? AC3 2ch (0x81)",
                            "Not Specified LPCM 2ch (0xA2)", "Japanese DTS 6ch (0x8D)"};
    const int codings[] = {0, 2, 0, 4, 6}, streams[] = {0, 0, 1, 2, 5};
    for (int j = 0; j < 5; ++j) {
        EXPECT_STREQ(title.audio_labels[j], labels[j]) << j;
        EXPECT_EQ(title.audio_codings[j], codings[j]) << j;
        EXPECT_EQ(title.audio_streams[j], streams[j]) << j;
    }
}

TEST_F(IfoTable, SameCodingAndStreamIsOneTrackNamedByTheLaterEntry)
{
    IfoFixture ifo;
    // Both entries are AC3 stream 0, so they collapse into one track named from the French
    // 6-channel entry.
    ifo.audio = {{0, 2, {'e', 'n'}}, {0, 6, {'f', 'r'}}};
    ifo.chains[0].audio_control[0] = {0x80, 0};
    ifo.chains[0].audio_control[1] = {0x80, 0};
    TitleTable *t = open(ifo);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->titles[0].audio_count, 1);
    EXPECT_STREQ(t->titles[0].audio_labels[0], "Francais AC3 6ch (0x80)");
}

TEST_F(IfoTable, SubpictureLabelsStreamsAndPalette)
{
    IfoFixture ifo;
    ifo.subpic_langs = {{'e', 'n'}, {'n', 'l'}};
    ifo.video = 0x01;  // only the 4:3 stream numbers count
    // Available, 4:3 stream number 2; the other three numbers are ignored when the video byte is
    // 0x01.
    ifo.chains[0].subpic_control[0] = {0x82, 5, 6, 7};
    ifo.chains[0].subpic_control[1] = {0x80, 9, 9, 9};
    for (int k = 0; k < 16; ++k)
        ifo.chains[0].palette[k] = 0x00102030u + static_cast<uint32_t>(k);
    TitleTable *t = open(ifo);
    ASSERT_NE(t, nullptr);
    const DvdTitle &title = t->titles[0];
    ASSERT_EQ(title.subpic_count, 2);
    // Labels come in stream order, so the Dutch entry, stream 0, is listed first.
    EXPECT_STREQ(title.subpic_labels[0], "[0] Nederlands (0x20)");
    EXPECT_STREQ(title.subpic_labels[1], "[1] English (0x22)");
    EXPECT_EQ(title.subpic_streams[0], 0);
    EXPECT_EQ(title.subpic_streams[1], 2);
    EXPECT_EQ(title.palette[15][0], 0x10);
    EXPECT_EQ(title.palette[15][1], 0x20);
    EXPECT_EQ(title.palette[15][2], 0x3F);
}

TEST_F(IfoTable, WideVideoListsLetterboxWideAndPanScanNumbers)
{
    IfoFixture ifo;
    ifo.subpic_langs = {{'e', 'n'}};
    ifo.chains[0].subpic_control[0] = {0x80, 1, 2, 3};
    // With video 0x00 all three stream numbers 1, 2, 3 become entries of the one language.
    ifo.video = 0x00;
    TitleTable *t = open(ifo);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->titles[0].subpic_count, 3);
    EXPECT_EQ(t->titles[0].subpic_streams[0], 1);
    EXPECT_EQ(t->titles[0].subpic_streams[2], 3);
    ifo.video = 0x02;  // no pan-scan
    t = open(ifo);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->titles[0].subpic_count, 2);
    EXPECT_STREQ(t->titles[0].subpic_labels[1], "[1] English (0x22)");
}

// The first video-attribute byte gives every title of the set its display aspect (bits 3-2) and
// TV system (bits 5-4); the codes that mean nothing leave them unknown.
TEST_F(IfoTable, VideoAttributesGiveDisplayAspectAndRate)
{
    const struct {
        uint8_t video;
        int x, y;
        double rate;
    } cases[] = {
        {0x00, 4, 3, 30000.0 / 1001},
        {0x0C, 16, 9, 30000.0 / 1001},
        {0x10, 4, 3, 25.0},
        {0x1D, 16, 9, 25.0},
        {0x44, 0, 0, 30000.0 / 1001},
        {0x58, 0, 0, 25.0},
        {0x20, 4, 3, 0.0},
        {0x3C, 16, 9, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.video));
        IfoFixture ifo;
        // Two chains, to show every title of the set gets the attributes.
        ifo.chains.push_back(ifo.chains[0]);
        ifo.video = c.video;
        TitleTable *t = open(ifo);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->count, 2);
        for (int i = 0; i < t->count; ++i) {
            EXPECT_EQ(t->titles[i].display_aspect_x, c.x);
            EXPECT_EQ(t->titles[i].display_aspect_y, c.y);
            EXPECT_EQ(t->titles[i].frame_rate, c.rate);
        }
    }
}

TEST_F(IfoTable, TitleWithoutSubpicturesKeepsAZeroPalette)
{
    IfoFixture ifo;
    // A palette is authored, yet without subpictures the title must keep zeros.
    ifo.chains[0].palette.fill(0x00108080u);
    TitleTable *t = open(ifo);
    ASSERT_NE(t, nullptr);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(t->titles[0].palette[k][0], 0);
}

TEST_F(IfoTable, TakeHandsTheTableOverAndFreeClearsIt)
{
    IfoFixture ifo;
    ifo.chains.resize(3);
    ASSERT_NE(open(ifo), nullptr);
    // Takes the table out; the shared table is left empty and a reset must not free what was
    // taken.
    TitleTable mine = title_table_take();
    EXPECT_EQ(mine.count, 3);
    EXPECT_EQ(title_table_get()->count, 0);
    EXPECT_EQ(title_table_get()->titles, nullptr);
    title_table_reset();  // must not touch the table taken over
    EXPECT_STREQ(mine.titles[2].label, "[02] Length:00:00:01");
    title_table_free(&mine);
    EXPECT_EQ(mine.count, 0);
    EXPECT_EQ(mine.titles, nullptr);
    // Freeing again, or freeing null, is expected to do nothing.
    title_table_free(&mine);
    title_table_free(nullptr);
}

TEST_F(IfoTable, OpenResetsThePreviousTableAndClosesThePackFilter)
{
    IfoFixture ifo;
    ifo.chains.resize(2);
    ASSERT_NE(open(ifo), nullptr);
    EXPECT_EQ(title_table_get()->count, 2);
    // A filter open over some file is closed by the next IFO open.
    write_file(dir_ / "VTS_01_1.VOB", std::vector<uint8_t>(4 * 2048, 0));
    vobfilter_state_init(dir_ / "VTS_01_1.VOB");
    ASSERT_EQ(vobfilter_init(), 0);
    // Opening a missing IFO returns null yet still clears the previous table and closes the
    // filter.
    EXPECT_EQ(ifo_open_titles((dir_ / "missing.ifo").c_str()), nullptr);
    EXPECT_EQ(title_table_get()->count, 0);
    EXPECT_EQ(vobfilter_process(0, nullptr, 0), VOBFILTER_CLOSED);
}

// Counts locate calls; returning true would claim any file for the raw route, so a count of zero
// shows the IFO went through plain file reads.
int greedy_locates;
bool greedy_locate(const char *, RawFileExtent *e)
{
    ++greedy_locates;
    *e = RawFileExtent{nullptr, 0, 9, 2048, 0};
    return true;
}
// Fills count sectors of zeros and reports them all read.
int zero_read(const RawFileExtent *, uint32_t, uint32_t count, void *dst)
{
    std::memset(dst, 0, size_t(count) * 2048);
    return static_cast<int>(count);
}

TEST_F(IfoTable, IfoIsReadAsAPlainFileWhateverTheRawSetting)
{
    static const RawDiscRoute greedy = {greedy_locate, zero_read, nullptr};
    greedy_locates = 0;
    vobfile_install_raw_route(&greedy);
    vobfile_set_raw_drive(true);
    IfoFixture ifo;
    ifo.chains.resize(2);
    TitleTable *t = open(ifo);
    EXPECT_TRUE(vobfile_raw_drive());
    // The reset comes before the asserts so the installed route and raw setting are cleared even
    // when the test stops early.
    vobfile_reset();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 2);
    EXPECT_EQ(greedy_locates, 0);
}

TEST_F(IfoTable, LanguageTableEnds)
{
    EXPECT_STREQ(ifo_language_name(' ', ' '), "Not Specified");
    EXPECT_STREQ(ifo_language_name('a', 'a'), "Afar");
    EXPECT_STREQ(ifo_language_name('z', 'u'), "Zulu");
    EXPECT_STREQ(ifo_language_name('b', 'n'), "Bengali; Bangla");
    EXPECT_STREQ(ifo_language_name('E', 'N'), "???");
    EXPECT_STREQ(ifo_language_name(0, 0), "???");
}

}  // namespace
