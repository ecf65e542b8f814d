// The raw route of the VOB file layer: a title read from an "optical drive" whose disc is the
// generated ISO, answered by the image drive, against the folder the ISO was made from.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "dvdsource/stream/dvdinput.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/disc/rawroute.h"
#include "dvdsource/disc/vobfile.h"
#include "rawdisc_support.h"

using namespace rawtest;
namespace fs = std::filesystem;

namespace {

struct CellCopy {
    int32_t first, last;
    uint16_t vob;
    uint8_t cell;
    int32_t chapter;
    double duration;
    bool operator==(const CellCopy &) const = default;
};
struct TitleCopy {
    std::string label;
    std::vector<CellCopy> cells;
    std::vector<std::string> audio, subpic;
    bool operator==(const TitleCopy &) const = default;
};

std::vector<TitleCopy> titles_of(const std::string &ifo)
{
    std::vector<TitleCopy> out;
    TitleTable *t = ifo_open_titles(ifo.c_str());
    for (int i = 0; t && i < t->count; ++i) {
        const DvdTitle &d = t->titles[i];
        TitleCopy c;
        c.label = d.label ? d.label : "";
        for (int k = 0; k < d.cell_count; ++k)
            c.cells.push_back({d.cells[k].first_sector, d.cells[k].last_sector, d.cells[k].vob_id,
                               d.cells[k].cell_id, d.cells[k].chapter, d.cells[k].duration});
        for (int k = 0; k < d.audio_count && k < 32; ++k)
            c.audio.push_back(d.audio_labels[k] ? d.audio_labels[k] : "");
        for (int k = 0; k < d.subpic_count && k < 32; ++k)
            c.subpic.push_back(d.subpic_labels[k] ? d.subpic_labels[k] : "");
        out.push_back(c);
    }
    title_table_reset();
    return out;
}

class RawRouteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fixtures().empty());
        rawdisc_reset();
        vobfile_reset();
        folder_ = fixtures() + "/ntsc/VIDEO_TS";
        vob_ = read_file(folder_ + "/VTS_01_1.VOB");
        ASSERT_FALSE(vob_.empty());
        // The "mounted disc": its IFO files (always read as plain files) but no VOB, so every VOB
        // byte has to come through the drive.
        char tmpl[] = "/tmp/quondrel-rawroute-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(tmpl));
        mount_ = tmpl;
        fs::create_directories(mount_ + "/VIDEO_TS");
        for (const char *f : {"VIDEO_TS.IFO", "VTS_01_0.IFO"})
            fs::copy_file(folder_ + "/" + f, mount_ + "/VIDEO_TS/" + f);
        drives_.mounts = {{mount_, "image:ntsc", "udf"}};
        drive_provider_install(&drives_);
        scsi_set_transport_factory([this](const std::string &device) -> std::unique_ptr<ScsiTransport> {
            ++opened_;
            if (device != "image:ntsc")
                return nullptr;
            auto t = ScsiImageTransport::open_file(fixtures() + "/ntsc.iso");
            drive_ = t.get();
            return t;
        });
        ASSERT_TRUE(rawroute_open());
        vobfile_set_raw_drive(true);
    }
    void TearDown() override
    {
        rawroute_close();
        vobfile_reset();
        rawdisc_reset();
        drive_provider_install(nullptr);
        std::error_code ec;
        fs::remove_all(mount_, ec);
    }

    // Reads sectors [first, last] of the stream, comparing each with the folder's VOB. Returns the
    // sector at which the stream reported an error, or -1.
    int64_t compare_range(SectorStream *s, int64_t first, int64_t last)
    {
        if (sectorstream_seek(s, first) < 0)
            return first;
        for (int64_t sector = first; sector <= last; ++sector) {
            if (s->error != SECTORSTREAM_OK)
                return sector;
            EXPECT_EQ(sector, s->sector);
            EXPECT_EQ(2048u, s->bytes);
            if (s->bytes != 2048 || !std::equal(s->data, s->data + 2048, vob_.begin() + sector * 2048)) {
                ADD_FAILURE() << "sector " << sector << " differs";
                return -1;
            }
            if (sector < last)
                sectorstream_next(s);
        }
        return -1;
    }

    std::string folder_, mount_;
    std::vector<uint8_t> vob_;
    FakeDrives drives_;
    ScsiImageTransport *drive_ = nullptr;
    int opened_ = 0;
};

}  // namespace

TEST_F(RawRouteTest, TitleReadThroughTheDriveEqualsTheFolder)
{
    const std::vector<TitleCopy> folder = titles_of(folder_ + "/VTS_01_0.IFO");
    const std::vector<TitleCopy> disc = titles_of(mount_ + "/VIDEO_TS/VTS_01_0.IFO");
    ASSERT_EQ(2u, folder.size());
    EXPECT_EQ(folder, disc);

    // Names in either case, as copied discs have them.
    for (const char *name : {"/VIDEO_TS/VTS_01_1.VOB", "/video_ts/vts_01_1.vob"}) {
        SCOPED_TRACE(name);
        std::string list = vobfile_make_part_list({mount_ + name});
        SectorStream *s = sectorstream_open(list.c_str());
        ASSERT_NE(nullptr, s);
        ASSERT_NE(nullptr, s->set->raw);  // read through the drive
        EXPECT_EQ(static_cast<int64_t>(vob_.size()), s->set->size);
        for (const TitleCopy &t : disc)
            for (const CellCopy &c : t.cells)
                EXPECT_EQ(-1, compare_range(s, c.first, c.last));
        sectorstream_close(s);
    }
    ASSERT_NE(nullptr, drive_);
    EXPECT_EQ(1, opened_);  // one drive, opened once for every lookup

    // Every READ(10) of the file's data stayed inside the file's sectors (isoinfo: 315 on).
    uint32_t reads = 0;
    for (const auto &c : drive_->commands()) {
        if (c.opcode != SCSI_OP_READ10 || c.lba < 315)
            continue;
        ++reads;
        EXPECT_LE(c.lba + c.blocks, 315 + vob_.size() / 2048);
        EXPECT_LE(c.blocks, 32);
    }
    EXPECT_GE(reads, vob_.size() / 32768);
}

TEST_F(RawRouteTest, FailingSectorReachesTheReaderAsAReadErrorAtItsPosition)
{
    const std::vector<TitleCopy> titles = titles_of(mount_ + "/VIDEO_TS/VTS_01_0.IFO");
    ASSERT_FALSE(titles.empty());
    const int64_t bad = titles[0].cells[0].first + 37;
    struct Case {
        const char *what;
        uint8_t key, asc;
    } cases[] = {
        {"medium error", SCSI_SENSE_MEDIUM_ERROR, 0x11},
        {"unit attention", SCSI_SENSE_UNIT_ATTENTION, 0x28},
        {"not ready", SCSI_SENSE_NOT_READY, 0x04},
    };
    std::string list = vobfile_make_part_list({mount_ + "/VIDEO_TS/VTS_01_1.VOB"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SectorStream *s = sectorstream_open(list.c_str());
        ASSERT_NE(nullptr, s);
        ASSERT_NE(nullptr, drive_);
        ASSERT_NE(nullptr, s->set->raw);
        drive_->clear_failures();
        drive_->fail_sector(static_cast<uint32_t>(315 + bad), c.key, c.asc, 0);
        EXPECT_EQ(bad, compare_range(s, 0, bad + 10));
        EXPECT_EQ(SECTORSTREAM_READ_ERROR, s->error);
        EXPECT_EQ(-2, s->set->error);
        EXPECT_EQ(bad, s->set->error_sector);
        // After the damage the rest of the title is still reachable.
        EXPECT_EQ(-1, compare_range(s, bad + 1, bad + 40));
        sectorstream_close(s);
    }
    drive_->clear_failures();
}

TEST_F(RawRouteTest, PlainFilesWhenTheDriveCannotBeUsed)
{
    // The disc's folder as the mount point: the plain files are there too.
    drives_.mounts = {{fixtures() + "/ntsc", "image:none", "udf"}};
    auto read_all = [](const std::string &path, std::vector<uint8_t> *out, bool *raw) {
        VobFileSet *set = vobfile_open(path.c_str());
        if (!set)
            return false;
        *raw = set->raw != nullptr;
        out->resize(static_cast<size_t>(set->size));
        size_t done = 0;
        while (done < out->size()) {
            int64_t n = vobfile_read(set, out->data() + done, out->size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        vobfile_close(set);
        return done == out->size();
    };
    const std::string vob = fixtures() + "/ntsc/VIDEO_TS/VTS_01_1.VOB";
    std::vector<uint8_t> got;
    bool raw = true;
    // The drive does not open.
    ASSERT_TRUE(read_all(vob, &got, &raw));
    EXPECT_FALSE(raw);
    EXPECT_EQ(vob_, got);
    EXPECT_GT(opened_, 0);

    // The drive opens but the switch is off: it is not even asked.
    drives_.mounts = {{fixtures() + "/ntsc", "image:ntsc", "udf"}};
    vobfile_set_raw_drive(false);
    opened_ = 0;
    ASSERT_TRUE(read_all(vob, &got, &raw));
    EXPECT_FALSE(raw);
    EXPECT_EQ(0, opened_);
    vobfile_set_raw_drive(true);

    // The drive works but the disc does not hold the file.
    const std::string extra = fixtures() + "/ntsc/tones.json";
    ASSERT_TRUE(read_all(extra, &got, &raw));
    EXPECT_FALSE(raw);
    EXPECT_EQ(read_file(extra), got);
    EXPECT_EQ(1, opened_);

    // A path on no optical mount.
    ASSERT_TRUE(read_all(fixtures() + "/pal/VIDEO_TS/VTS_01_0.IFO", &got, &raw));
    EXPECT_FALSE(raw);

    // And with the drive usable, the same file comes through it.
    ASSERT_TRUE(read_all(vob, &got, &raw));
    EXPECT_TRUE(raw);
    EXPECT_EQ(vob_, got);
}

TEST_F(RawRouteTest, RouteStaysWhileASourceHoldsIt)
{
    EXPECT_TRUE(vobfile_raw_available());
    ASSERT_TRUE(rawroute_open());
    EXPECT_EQ(2, aspi_use_count());
    rawroute_close();
    EXPECT_TRUE(vobfile_raw_available());
    rawroute_close();
    EXPECT_FALSE(vobfile_raw_available());
    EXPECT_EQ(0, aspi_use_count());
    ASSERT_TRUE(rawroute_open());  // for TearDown's close
}

// Sectors of the title the drive cannot read: the input reads on past them, so that scattered
// sectors cost themselves alone; over a scratch its jumps widen (a drive block of 16 sectors, then
// doubling), so that the drive, which may retry for seconds on every sector it cannot read, is
// asked a few times instead of once per sector, and less than the scratch again is passed over.
// Whatever is passed over counts as skipped, and every other sector of the title is handed out as
// the disc holds it.
TEST_F(RawRouteTest, UnreadableSectorsArePassedFinelyAndOverScratchesWidely)
{
    const std::string ifo = mount_ + "/VIDEO_TS/VTS_01_0.IFO";
    const std::string vob = mount_ + "/VIDEO_TS/VTS_01_1.VOB";
    const char *paths[] = {vob.c_str()};
    TitleTable *table = ifo_open_titles(ifo.c_str());
    ASSERT_NE(nullptr, table);
    ASSERT_GT(table->count, 0);
    const DvdTitle &title = table->titles[0];
    const int64_t first = title.cells[0].first_sector, last = title.cells[title.cell_count - 1].last_sector;
    for (int c = 1; c < title.cell_count; ++c)
        ASSERT_EQ(title.cells[c].first_sector, title.cells[c - 1].last_sector + 1);
    ASSERT_GT(last - first, 1100);
    const auto run = [](int64_t from, int64_t count) {
        std::vector<int64_t> v;
        for (int64_t i = 0; i < count; ++i)
            v.push_back(from + i);
        return v;
    };
    struct Case {
        const char *what;
        std::vector<int64_t> bad;  // title sectors from its first
        int64_t scratch;           // the longest run of them
        int most_failed;           // READ commands that may fail, retries included
    } cases[] = {
        {"one sector", {300}, 1, 4},
        {"three scattered sectors", {100, 500, 900}, 1, 12},
        {"the title's first sector", {0}, 1, 4},
        {"two sectors side by side", {700, 701}, 2, 6},
        {"a scratch of 400 sectors over two cell starts", run(200, 400), 400, 16},
        {"the title's last 40 sectors", run(last - first - 39, 40), 40, 12},
    };
    for (const Case &c : cases) {
        for (int bulk : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (bulk ? " bulk" : " 16 sectors"));
            ASSERT_EQ(1, dvdinput_open(1, paths, 1, 1, 1, 0, 1, 0, 1));
            EXPECT_EQ(2, aspi_use_count());  // the input holds its own load of the layer
            ASSERT_NE(nullptr, drive_);
            drive_->clear_failures();
            std::set<uint32_t> failing;
            for (int64_t b : c.bad) {
                failing.insert(static_cast<uint32_t>(315 + first + b));
                drive_->fail_sector(static_cast<uint32_t>(315 + first + b), SCSI_SENSE_MEDIUM_ERROR, 0x11, 0);
            }
            dvdinput_set_bulk_read(bulk);
            ASSERT_EQ(0, dvdinput_seek(first));
            drive_->clear_commands();
            std::vector<uint8_t> got;
            uint8_t block[4096];
            int r;
            while ((r = ps_read_block(block, 4096)) > 0)
                got.insert(got.end(), block, block + r);
            EXPECT_EQ(0, r);
            EXPECT_EQ(-1, dvdinput_error_sector());

            // What was handed out is the title less one run of sectors, which holds the bad ones.
            const int64_t title_sectors = last - first + 1, skipped = dvdinput_skipped_sectors();
            ASSERT_EQ(got.size() % 2048, 0u);
            ASSERT_EQ(static_cast<int64_t>(got.size() / 2048), title_sectors - skipped);
            const int64_t from = c.bad.front();
            const int64_t lost = std::min(skipped, title_sectors - from);
            EXPECT_GE(skipped, static_cast<int64_t>(c.bad.size()));
            EXPECT_LE(skipped, c.bad.size() == 1 || c.scratch == 1 ? static_cast<int64_t>(c.bad.size())
                                                                   : 2 * c.scratch + 16);
            if (c.scratch > 1) {
                const auto title_at = [&](int64_t s) { return vob_.begin() + (first + s) * 2048; };
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + from * 2048, title_at(0)));
                EXPECT_TRUE(std::equal(got.begin() + from * 2048, got.end(), title_at(from + lost)));
            } else {
                std::vector<uint8_t> want;
                for (int64_t s = 0; s < title_sectors; ++s)
                    if (std::find(c.bad.begin(), c.bad.end(), s) == c.bad.end())
                        want.insert(want.end(), vob_.begin() + (first + s) * 2048,
                                    vob_.begin() + (first + s + 1) * 2048);
                EXPECT_TRUE(got == want);
            }

            int failed = 0;
            for (const ScsiImageTransport::Command &cmd : drive_->commands()) {
                if (cmd.opcode != SCSI_OP_READ10)
                    continue;
                auto hit = failing.lower_bound(cmd.lba);
                failed += hit != failing.end() && *hit < cmd.lba + cmd.blocks;
            }
            std::printf("%s, %s: %lld skipped, %d failed reads\n", c.what, bulk ? "bulk" : "16 sectors",
                        static_cast<long long>(skipped), failed);
            EXPECT_LE(failed, c.most_failed);
            dvdinput_close();
            EXPECT_EQ(1, aspi_use_count());
        }
    }
    drive_->clear_failures();

    // Stop pressed during a conversion (bulk reading) ends the read at the next sector that cannot
    // be read; the editor's reads (bulk off) still go on past it.
    const int64_t scratch = 500;
    for (int bulk : {1, 0}) {
        SCOPED_TRACE(bulk ? "stopped conversion" : "editor after a stop");
        ASSERT_EQ(1, dvdinput_open(1, paths, 1, 1, 1, 0, 1, 0, 1));
        for (int64_t b = scratch; b < scratch + 100; ++b)
            drive_->fail_sector(static_cast<uint32_t>(315 + first + b), SCSI_SENSE_MEDIUM_ERROR, 0x11, 0);
        dvdinput_set_bulk_read(bulk);
        ASSERT_EQ(0, dvdinput_seek(first));
        dvdinput_abort_flag.store(1);
        std::vector<uint8_t> got;
        uint8_t block[4096];
        while (ps_read_block(block, 4096) > 0)
            got.insert(got.end(), block, block + 4096);
        dvdinput_abort_flag.store(0);
        if (bulk)
            EXPECT_EQ(got.size(), static_cast<size_t>(scratch) * 2048);
        else
            EXPECT_EQ(static_cast<int64_t>(got.size() / 2048), last - first + 1 - dvdinput_skipped_sectors());
        dvdinput_close();
        drive_->clear_failures();
    }
    title_table_reset();

    // Opened without the raw flag, the input reads plain files: here there is no VOB to read.
    ASSERT_NE(nullptr, ifo_open_titles(ifo.c_str()));
    EXPECT_EQ(0, dvdinput_open(1, paths, 1, 0, 1, 0, 1, 0, 1));
    EXPECT_EQ(1, aspi_use_count());
    dvdinput_close();
    title_table_reset();
}
