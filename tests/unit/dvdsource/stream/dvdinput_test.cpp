// Reading titles cell by cell through the pack filter, against dd of lsdvd's sector ranges.

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "demux_run.h"
#include "dvdsource/stream/dvdinput.h"
#include "common/host.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/disc/vobfile.h"
#include "dvdsource/disc/vobfilter.h"
#include "support.h"
#include "support/fake_host.h"

namespace {

// One play range from the oracle file: a 1-based title number and the first and last sector, both
// inclusive, so a cell covers last - first + 1 sectors.
struct Cell {
    int title, first, last;
};

// Reads whitespace-separated triples until the first one that fails to parse; a missing or empty
// file gives an empty list, which makes the loops over cells below do nothing.
std::vector<Cell> disc_cells()
{
    std::vector<Cell> cells;
    std::ifstream in(fixture("oracle/disc.cells"));
    Cell c;
    while (in >> c.title >> c.first >> c.last)
        cells.push_back(c);
    return cells;
}

// Both are relative to the fixture directory; the IFO supplies the title table and the VOB is the
// only part every title reads from.
const std::string kIfo = "disc/VIDEO_TS/VTS_01_0.IFO";
const std::string kVob = "disc/VIDEO_TS/VTS_01_1.VOB";

class DvdInput : public ::testing::Test
{
protected:
    // Skips the test when the disc fixture is absent, then loads the title table; the status is
    // reset so a stop left by an earlier test cannot end this one's reads at once.
    void SetUp() override
    {
        REQUIRE_FIXTURE(fixture(kIfo));
        vobfile_reset();
        ASSERT_NE(ifo_open_titles(fixture(kIfo).c_str()), nullptr);
        session_status = STATUS_OK;
    }
    // The input is closed before the part state and title table it reads from are reset.
    void TearDown() override
    {
        dvdinput_close();
        vobfile_reset();
        title_table_reset();
    }
    // Title index -1 reads whole files instead of cells; the fifth argument of dvdinput_open is
    // the angle choice, and mib sets the bulk buffer size, so 20 gives 20 * 1024 * 1024 / 2048 =
    // 10240 sectors per refill.
    static bool open_title(int title_index, int bulk, int mib = 1, int read_mode = 1)
    {
        const std::string vob = fixture(kVob);
        const char *paths[] = {vob.c_str()};
        if (!dvdinput_open(1, paths, read_mode, 0, 1, title_index, mib, 0, 1))
            return false;
        dvdinput_set_bulk_read(bulk);
        return true;
    }
    // Everything ps_read_block hands out, 4096 bytes at a time, and its last result.
    static std::vector<uint8_t> read_all(int *last = nullptr)
    {
        std::vector<uint8_t> out;
        // Two 2048-byte sectors per call, so a title with an odd sector count ends on a call that
        // can return only half a buffer.
        uint8_t block[4096];
        int r;
        // A result of 0 is the end and a negative one is a read error; the loop stops on either,
        // and last keeps which one so tests can tell them apart.
        while ((r = ps_read_block(block, 4096)) > 0)
            out.insert(out.end(), block, block + r);
        if (last)
            *last = r;
        return out;
    }
};

}  // namespace

TEST_F(DvdInput, TitlesReadExactlyTheSectorsOfTheirCells)
{
    for (int title : {1, 2}) {
        const std::vector<uint8_t> expected =
            read_file(fixture("oracle/disc_t" + std::to_string(title) + ".vob"));
        ASSERT_FALSE(expected.empty());
        for (int bulk : {0, 1}) {
            SCOPED_TRACE("title " + std::to_string(title) + (bulk ? " bulk" : " 16 sectors"));
            ASSERT_TRUE(open_title(title - 1, bulk));
            // A value the reader never returns, so the check below shows that the final result
            // really was written.
            int last = 99;
            // Each title is read once with bulk refills and once in 16-sector steps, and both must
            // match the dd copy byte for byte.
            const std::vector<uint8_t> got = read_all(&last);
            EXPECT_EQ(last, 0);
            EXPECT_EQ(dvdinput_error_sector(), -1);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
        }
    }
    // The second title has an odd number of sectors: its last one must not be lost.
    int odd = 0;
    // Counts the second title's sectors; for example cells 10-12 and 20-21 give 3 + 2 = 5, odd, so
    // the last read carries a single sector.
    for (const Cell &c : disc_cells())
        if (c.title == 2)
            odd += c.last - c.first + 1;
    EXPECT_EQ(odd % 2, 1) << "the material no longer shows the odd-length case";
}

TEST_F(DvdInput, WithoutTheCellCheckEverySectorPasses)
{
    const std::vector<uint8_t> vob = read_file(fixture(kVob));
    // Title -1 reads whole files (the file scan); read mode 4 copies sectors without the filter.
    for (int mode : {1, 4}) {
        SCOPED_TRACE(mode);
        // With the whole-file title both the filtered mode 1 and the unfiltered mode 4 must return
        // the VOB unchanged.
        ASSERT_TRUE(open_title(-1, 0, 1, mode));
        const std::vector<uint8_t> got = read_all();
        EXPECT_EQ(got.size(), vob.size());
        EXPECT_TRUE(got == vob);
    }
}

TEST_F(DvdInput, TitleDurationIsTheSumOfItsCells)
{
    ASSERT_TRUE(open_title(0, 0));
    const DvdTitle &t = title_table_get()->titles[0];
    double sum = 0;
    for (int c = 0; c < t.cell_count; ++c)
        sum += t.cells[c].duration;
    EXPECT_GT(sum, 0.0);
    // Exact equality holds because the title duration is required to be this same sum, added in
    // cell order.
    EXPECT_DOUBLE_EQ(t.duration, sum);
}

TEST_F(DvdInput, SeekingToEachChapterContinuesFromThatSector)
{
    const std::vector<uint8_t> vob = read_file(fixture(kVob));
    for (const Cell &c : disc_cells()) {
        SCOPED_TRACE(c.first);
        ASSERT_TRUE(open_title(c.title - 1, 0));
        // Seek returns 0 on success and must leave the input in the cell that holds the sector;
        // the next 4096 bytes are sectors first and first + 1, at byte offset first * 2048, e.g.
        // sector 100 at 204800.
        EXPECT_EQ(dvdinput_seek(c.first), 0);
        EXPECT_EQ(dvdinput_current_cell(), dvdinput_find_cell(c.first));
        uint8_t block[4096];
        ASSERT_EQ(ps_read_block(block, 4096), 4096);
        EXPECT_EQ(0, std::memcmp(block, vob.data() + static_cast<size_t>(c.first) * 2048, 4096));
    }
    // A sector past every part is refused.
    ASSERT_TRUE(open_title(0, 0));
    // Ten sectors past the end of the only part, so no cell or file can contain it and the seek
    // reports a negative result.
    EXPECT_LT(dvdinput_seek(static_cast<int64_t>(vob.size() / 2048) + 10), 0);
}

// A sector that cannot be read costs itself alone: the title reads on from the next sector to its
// end, and the sector counts as skipped. The file scan, which reads whole files, still stops there.
TEST_F(DvdInput, AnUnreadableSectorIsPassedByItselfAndCounted)
{
    const std::vector<uint8_t> vob = read_file(fixture(kVob));
    const std::vector<Cell> cells = disc_cells();
    for (const Cell &c : cells) {
        // Reading goes on past this cell to the end of its title, so the expected bytes run up to
        // the title's highest last sector.
        int title_last = c.last;
        for (const Cell &o : cells)
            if (o.title == c.title)
                title_last = std::max(title_last, o.last);
        // The middle sector of the cell, e.g. first 10 and last 20 give 15.
        const int bad = c.first + (c.last - c.first) / 2;
        std::vector<uint8_t> expected;
        for (int sector = c.first; sector <= title_last; ++sector)
            if (sector != bad)
                expected.insert(expected.end(), vob.begin() + sector * 2048L,
                                vob.begin() + (sector + 1) * 2048L);
        for (int bulk : {0, 1}) {
            SCOPED_TRACE("sector " + std::to_string(bad) + (bulk ? " bulk" : " 16 sectors"));
            // The failure is set before opening and cleared after each pass, so no other pass or
            // test sees it.
            vobfile_fail_sectors({bad});
            ASSERT_TRUE(open_title(c.title - 1, bulk));
            ASSERT_EQ(dvdinput_seek(c.first), 0);
            int last = 99;
            const std::vector<uint8_t> got = read_all(&last);
            EXPECT_EQ(last, 0);
            EXPECT_EQ(dvdinput_error_sector(), -1);
            // Exactly the one failed sector is counted, and it does not turn into a read error or
            // an early end.
            EXPECT_EQ(dvdinput_skipped_sectors(), 1);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
            dvdinput_close();
            vobfile_fail_sectors({});
        }
    }
    // Whole files, as the scan reads them: everything before the sector, then a read error.
    const int bad = cells[0].first + 100;
    vobfile_fail_sectors({bad});
    ASSERT_TRUE(open_title(-1, 0));
    int last = 0;
    const std::vector<uint8_t> got = read_all(&last);
    EXPECT_EQ(last, -1) << "a read error must not look like the end of the file";
    // The scan's input names the run of sectors it was reading.
    EXPECT_GE(dvdinput_error_sector(), 0);
    // The reported sector may lie before the bad one because it is where the failing run of
    // sectors began.
    EXPECT_LE(dvdinput_error_sector(), bad);
    ASSERT_EQ(got.size(), static_cast<size_t>(bad) * 2048);
    EXPECT_EQ(0, std::memcmp(got.data(), vob.data(), got.size()));
    vobfile_fail_sectors({});
}

TEST_F(DvdInput, ASectorThatReadsButIsNoPackIsDroppedByItself)
{
    const std::vector<uint8_t> vob = read_file(fixture(kVob));
    std::vector<int> title;  // the first title's sectors in play order
    for (const Cell &c : disc_cells())
        if (c.title == 1)
            for (int s = c.first; s <= c.last; ++s)
                title.push_back(s);
    ASSERT_GT(title.size(), 40u);
    // A sector in the middle that is no navigation pack, so that the cell decisions stay as they were.
    size_t at = title.size() / 2;
    // Offset 17 is the stream id of the start code after the 14-byte pack header; 0xBB there is a
    // system header, which starts a navigation pack, so such sectors are passed over.
    while (at < title.size() && vob[static_cast<size_t>(title[at]) * 2048 + 14 + 3] == 0xBB)
        ++at;
    ASSERT_LT(at, title.size());
    const size_t bad = static_cast<size_t>(title[at]) * 2048;
    struct Case {
        const char *what;
        std::function<void(uint8_t *)> damage;
    };
    const Case cases[] = {
        {"zeroed", [](uint8_t *p) { std::fill(p, p + 2048, 0); }},
        {"random bytes",
         [](uint8_t *p) {
             // A fixed seed keeps the damaged bytes the same on every run.
             uint32_t x = 7;
             for (int i = 0; i < 2048; ++i)
                 p[i] = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
         }},
        {"a packet running past the sector", [](uint8_t *p) { p[14 + 4] = 0x0F; }},
    };
    std::vector<uint8_t> expected;
    // Expected output is the first title in play order with only the damaged sector left out.
    for (int s : title)
        if (static_cast<size_t>(s) * 2048 != bad)
            expected.insert(expected.end(), vob.begin() + s * 2048L, vob.begin() + (s + 1) * 2048L);
    const std::string path = testing::TempDir() + "/dvdinput_damaged.vob";
    for (const Case &c : cases) {
        std::vector<uint8_t> damaged = vob;
        c.damage(damaged.data() + bad);
        ASSERT_TRUE(testfx::write_file(path, damaged));
        const char *paths[] = {path.c_str()};
        for (int bulk : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (bulk ? " bulk" : " 16 sectors"));
            // Opens title index 0 straight on the damaged copy, with read mode 1 so the pack
            // filter sees every sector.
            ASSERT_TRUE(dvdinput_open(1, paths, 1, 0, 1, 0, 1, 0, 1));
            dvdinput_set_bulk_read(bulk);
            int last = 99;
            const std::vector<uint8_t> got = read_all(&last);
            EXPECT_EQ(last, 0) << "the damaged sector ended the read";
            EXPECT_EQ(dvdinput_error_sector(), -1);
            EXPECT_EQ(dvdinput_skipped_sectors(), 1);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
            dvdinput_close();
            // The skipped count outlives dvdinput_close, so a caller can read it after the title
            // is done.
            EXPECT_EQ(dvdinput_skipped_sectors(), 1);  // still told after the close
        }
    }
    std::remove(path.c_str());
}

// Where reading stops at a read error (whole files, as the scan reads them), the reader is told so.
TEST_F(DvdInput, ReadErrorReachesTheReaderAsStatus102)
{
    // Sector 100 fails on a whole-file read, so the demultiplexer must stop with a read error and
    // not with a plain end of stream.
    vobfile_fail_sectors({100});
    ASSERT_TRUE(open_title(-1, 0));
    PsSettings s;
    s.output_kind = 0;
    ps_configure(s);
    ps_reset_streams();
    ps_reader.ps_mode = 1;
    session_status = STATUS_OK;
    ps_init();
    // Pulls video bytes until the status stops the session, whatever ended it.
    while (!session_stopped())
        ps_video_byte();
    EXPECT_EQ(session_status, STATUS_READ_ERROR);
    EXPECT_GE(dvdinput_error_sector(), 0);
    EXPECT_LE(dvdinput_error_sector(), 100);
}

namespace {

// Presses Stop while the long read shows its progress.
class StopPressingHost final : public HostServices
{
public:
    // steps counts progress updates and ends the closing of the progress display.
    int steps = 0, ends = 0;
    int message_box(WindowHandle, const char *, const char *, unsigned) override { return IDOK; }
    void progress_begin(const char *) override {}
    void progress_step(const char *, int) override
    {
        ++steps;
        // Sets the abort flag on the first progress step, as a user pressing Stop would.
        dvdinput_abort_flag.store(1);
    }
    void progress_end() override { ++ends; }
    void pump_messages() override {}
};

}  // namespace

TEST_F(DvdInput, AbortFlagStopsALongRead)
{
    StopPressingHost host;
    HostServices *old = host_install(&host);
    ASSERT_TRUE(open_title(0, 1, 20));  // 20 MiB: a bulk refill asks for 10240 sectors
    EXPECT_EQ(dvdinput_abort_flag.load(), 0);
    // A 10240-sector bulk read aborted at its first step delivers no sectors but still closes the
    // progress display once.
    EXPECT_EQ(dvdinput_read(10240), 0);
    EXPECT_EQ(host.steps, 1);
    EXPECT_EQ(host.ends, 1);
    // Opening clears the flag; without it the same read delivers the whole title.
    host_install(old);
    ASSERT_TRUE(open_title(0, 1, 20));
    EXPECT_EQ(dvdinput_abort_flag.load(), 0);
    int sectors = 0;
    for (const Cell &c : disc_cells())
        if (c.title == 1)
            sectors += c.last - c.first + 1;
    ASSERT_GT(sectors, 1024) << "the material is too short to show a long read";
    // Without the abort the same request returns every sector of the first title; the guard above
    // makes sure it is long enough to show progress.
    EXPECT_EQ(dvdinput_read(10240), sectors);
}

TEST_F(DvdInput, EachTitleDemultiplexesAsFfmpegReadsItsCells)
{
    for (int title : {1, 2}) {
        SCOPED_TRACE(title);
        const std::string base = fixture("oracle/disc_t" + std::to_string(title) + "_vob");
        // Audio coding 1 selects the AC-3 track and 3 the MPEG audio track, each compared with the
        // file FFmpeg extracted from the same cells.
        for (int coding1 : {1, 3}) {
            ASSERT_TRUE(open_title(title - 1, 1));
            PsSettings s;
            s.audio_coding1 = coding1;
            s.output_kind = 0;
            const DemuxCapture &c = demux_source(s);
            EXPECT_EQ(session_status, STATUS_END);
            EXPECT_TRUE(c.video == read_file(base + ".video.m2v"));
            if (coding1 == 1)
                EXPECT_TRUE(c.ac3 == read_file(base + ".a0.ac3"));
            else
                EXPECT_TRUE(c.mpa == read_file(base + ".a1.mp2"));
        }
    }
}

// ---- The pack filter on its own ----

namespace {

struct KeptSectors {
    // kept holds the indices of kept sectors; left counts every sector handed to the sink, kept or
    // not.
    std::vector<int> kept;
    int left = 0;
};

bool record_sector(void *context, const uint8_t *, uint32_t, bool keep)
{
    auto *k = static_cast<KeptSectors *>(context);
    if (keep)
        k->kept.push_back(k->left);
    ++k->left;
    return true;
}

// Runs the filter over a whole file; the result that ended it.
int filter_file(const std::string &path, const DvdTitle *title, int check, KeptSectors *kept)
{
    // The sink is set before the filter opens and cleared afterwards, so no later run writes into
    // a KeptSectors that no longer exists.
    vobfilter_set_sink(record_sector, kept);
    vobfilter_state_init(path);
    if (vobfilter_init() != 0)
        return -1;
    int r;
    // Each call handles one step and returns 0 while more is to come; any other value ends the run
    // and is returned, and -1 means the filter never opened.
    while ((r = vobfilter_process(title ? title->cell_count : 0, title ? title->cells : nullptr, check)) ==
           0) {
    }
    vobfilter_close_if_open();
    vobfilter_set_sink(nullptr, nullptr);
    return r;
}

// VOB id and cell id that each sector falls under, from the navigation packs (read here on their
// own: a DSI packet at its fixed place in the pack).
std::vector<std::pair<int, int>> sector_ids(const std::vector<uint8_t> &vob)
{
    std::vector<std::pair<int, int>> ids;
    std::pair<int, int> current{-1, -1};
    // Only whole sectors count; a trailing partial sector gets no entry.
    for (size_t s = 0; s + 2048 <= vob.size(); s += 2048) {
        const uint8_t *p = vob.data() + s;
        // pack header 14, system header 24, PCI packet 6 + 980, DSI packet at 1024.
        const uint8_t *dsi = p + 1024;
        // A navigation pack needs the system header id, private stream 2 at the DSI, and substream
        // 1; its VOB id is big-endian at DSI bytes 31-32 and its cell id at byte 34.
        if (p[14 + 3] == 0xBB && dsi[3] == 0xBF && dsi[6] == 1)
            current = {(dsi[6 + 25] << 8) | dsi[6 + 26], dsi[6 + 28]};
        // Every sector carries the ids of the last navigation pack before it, and sectors before
        // the first one get -1/-1.
        ids.push_back(current);
    }
    return ids;
}

}  // namespace

TEST_F(DvdInput, PackFilterKeepsExactlyTheCellsOfEachTitle)
{
    const std::vector<uint8_t> vob = read_file(fixture(kVob));
    const std::vector<std::pair<int, int>> ids = sector_ids(vob);
    const TitleTable *table = title_table_get();
    ASSERT_EQ(table->count, 2);
    std::set<int> all;
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        const DvdTitle &title = table->titles[t];
        std::vector<int> expected;
        for (size_t s = 0; s < ids.size(); ++s)
            for (int c = 0; c < title.cell_count; ++c)
                if (ids[s].first == title.cells[c].vob_id && ids[s].second == title.cells[c].cell_id) {
                    expected.push_back(static_cast<int>(s));
                    break;
                }
        ASSERT_FALSE(expected.empty());
        KeptSectors kept;
        EXPECT_EQ(filter_file(fixture(kVob), &title, 1, &kept), VOBFILTER_END);
        EXPECT_EQ(kept.kept, expected);
        EXPECT_EQ(kept.left, static_cast<int>(ids.size()));
        for (int s : kept.kept)
            EXPECT_TRUE(all.insert(s).second) << "sector " << s << " kept by both titles";
    }
    EXPECT_EQ(all.size(), ids.size());  // between them the titles keep every sector

    KeptSectors unchecked;
    // With the cell check off every sector is kept, even for a title with cells.
    EXPECT_EQ(filter_file(fixture(kVob), &table->titles[0], 0, &unchecked), VOBFILTER_END);
    EXPECT_EQ(unchecked.kept.size(), ids.size());
}

TEST_F(DvdInput, PackFilterWildcardsAndDisabledCells)
{
    DvdCell cells[2] = {};
    // 0xFF as cell id and 0xFFFF as VOB id act as wildcards: cell 0 takes any cell of VOB 1, cell
    // 1 cell 3 of any VOB.
    cells[0].vob_id = 1;
    cells[0].cell_id = 0xFF;
    cells[1].vob_id = 0xFFFF;
    cells[1].cell_id = 3;
    struct Case {
        int vob, cell, check, allowed;
    };
    const Case cases[] = {
        {1, 1, 1, 1}, {1, 9, 1, 1}, {2, 3, 1, 1}, {7, 3, 1, 1}, {2, 1, 1, 0}, {2, 1, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vobfilter_cell_allowed(c.vob, c.cell, c.check, 2, cells), c.allowed)
            << c.vob << "/" << c.cell;
    // A title with no cells refuses nothing.
    EXPECT_EQ(vobfilter_cell_allowed(5, 5, 1, 0, nullptr), 1);
    // A cell disabled by the angle choice matches nothing, not even ids 0.
    DvdCell disabled = {};
    EXPECT_EQ(vobfilter_cell_allowed(0, 0, 1, 1, &disabled), 0);
}

TEST_F(DvdInput, MpegOneProgramStreamDoesNotPassThePackFilter)
{
    KeptSectors kept;
    // MPEG-1 packs differ from the DVD layout, so the filter loses sync at once and keeps no
    // sector.
    EXPECT_EQ(filter_file(fixture("mpeg1.mpg"), nullptr, 0, &kept), VOBFILTER_LOST_SYNC);
    EXPECT_TRUE(kept.kept.empty());
}

TEST_F(DvdInput, PackFilterLosesSyncOnBadLengthsInsteadOfReadingPastTheSector)
{
    const std::vector<uint8_t> vob = read_file(fixture(kVob));
    struct Case {
        const char *what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Offsets inside the first sector (a navigation pack): 14 system header, 38 PCI, 1024 DSI.
    const Case cases[] = {
        {"system header longer than the sector", 14 + 4, {0x0F, 0xFF}},
        {"PCI packet longer than the sector", 38 + 4, {0x07, 0xFF}},
        {"DSI packet running one byte past the sector", 1024 + 4, {0x03, 0xFB}},
        {"garbage where a start code must be", 14, {0x12, 0x34, 0x56, 0x78}},
        {"pack stuffing past the sector", 13, {0xFF}},
    };
    const std::string path = testing::TempDir() + "/damaged.vob";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the first four sectors are kept, and the damage always lands in the first, a
        // navigation pack.
        std::vector<uint8_t> damaged(vob.begin(), vob.begin() + 4 * 2048);
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + static_cast<long>(c.offset));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(damaged.data()),
                   static_cast<std::streamsize>(damaged.size()));
        KeptSectors kept;
        const int r = filter_file(path, nullptr, 0, &kept);
        // A prefix test; stuffing is the one case where the filter may either lose sync or reach
        // the end.
        if (std::string(c.what).rfind("pack stuffing", 0) == 0)
            EXPECT_TRUE(r == VOBFILTER_LOST_SYNC || r == VOBFILTER_END);
        else
            EXPECT_EQ(r, VOBFILTER_LOST_SYNC);
    }
}

TEST_F(DvdInput, PathsThatCannotBeReadAreNamedOnce)
{
    FakeHost fake;
    ScopedHost installed(fake);
    // The once-only memory is cleared before and after, so other tests neither suppress nor
    // inherit this message.
    ui_forget_error_once();
    const std::string missing = fixture("disc/VIDEO_TS/VTS_01_9.VOB");
    const char *paths[] = {missing.c_str()};
    EXPECT_EQ(dvdinput_open(1, paths, 1, 0, 1, 0, 1, 0, 1), 0);
    // A second open of the same path fails again but shows no second message.
    EXPECT_EQ(dvdinput_open(1, paths, 1, 0, 1, 0, 1, 0, 1), 0);
    ASSERT_EQ(fake.texts().size(), 1u);
    EXPECT_EQ(fake.texts()[0], std::string(lang_message(13)) + " \"" + missing + "\"");
    EXPECT_EQ(fake.boxes()[0].caption, ui_error_caption());

    // The filter names the part list as its text reads: ':' and the first path.
    const std::string list = vobfile_make_part_list({missing, fixture(kVob)});
    vobfilter_state_init(list);
    EXPECT_EQ(vobfilter_init(), VOBFILTER_OPEN_FAILED);
    ASSERT_EQ(fake.texts().size(), 2u);
    // The filter's message has a line break before the quoted text and names the whole list as it
    // reads, which starts with ':' and the first path.
    EXPECT_EQ(fake.texts()[1], std::string(lang_message(13)) + "\n \":" + missing + "\"");
    ui_forget_error_once();
}

TEST_F(DvdInput, TheAngleChoiceDisablesTheOtherAnglesOfABlock)
{
    struct Case {
        int angle;
        std::vector<int> disabled;
    };
    const Case cases[] = {{2, {1, 3}}, {1, {2, 3}}, {4, {}}, {0, {}}};
    // Per the cases, these flags make indices 1 to 3 one group of angles: angle 2 disables indices
    // 1 and 3, and an angle of 4 or 0 disables none.
    const uint8_t flags[5] = {0x11, 0x31, 0x32, 0x33, 0x11};
    const std::string vob = fixture(kVob);
    const char *paths[] = {vob.c_str()};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        DvdCell cells[5] = {};
        for (int i = 0; i < 5; ++i) {
            cells[i].first_sector = i * 10;
            cells[i].last_sector = i * 10 + 9;
            cells[i].vob_id = 1;
            cells[i].cell_id = static_cast<uint8_t>(i + 1);
            cells[i].angle_flags = flags[i];
            cells[i].duration = 1.0 + i;
        }
        DvdTitle title = {};
        title.cell_count = 5;
        title.cells = cells;
        TitleTable table = {1, &title};
        // A stack table replaces the one from the IFO and is removed after each case, so later
        // tests never see it.
        dvdinput_set_title_table(&table);
        ASSERT_TRUE(dvdinput_open(1, paths, 1, 0, c.angle, 0, 1, 0, 1));
        double duration = 0;
        for (int i = 0; i < 5; ++i) {
            const bool off = std::find(c.disabled.begin(), c.disabled.end(), i) != c.disabled.end();
            // A disabled cell has its VOB id, cell id and duration all zeroed.
            EXPECT_EQ(cells[i].vob_id == 0 && cells[i].cell_id == 0 && cells[i].duration == 0.0, off) << i;
            duration += off ? 0.0 : 1.0 + i;
        }
        // The title duration adds only the enabled cells, e.g. angle 2 keeps durations 1 + 3 + 5 =
        // 9.
        EXPECT_DOUBLE_EQ(title.duration, duration);
        dvdinput_close();
        dvdinput_set_title_table(nullptr);
    }
}
