// The VOB file layer: sectors across parts, part trouble, failing sectors, 64-bit offsets, the raw
// route seam and the sector stream's accessors.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "dvdsource/disc/vobfile.h"
#include "test_support.h"

using namespace ifotest;

namespace {

using Bytes = std::vector<uint8_t>;

// Sector i starts with its number, so any shifted sector shows.
Bytes pattern(size_t bytes, uint32_t seed = 0)
{
    // Fills every byte from its position, with the k >> 8 and k >> 11 terms making each 256-byte
    // run and each 2048-byte sector differ, and seed shifting the whole fill so two parts made
    // with different seeds never match each other.
    Bytes b(bytes);
    for (size_t k = 0; k < bytes; ++k)
        b[k] = static_cast<uint8_t>((k * 7 + (k >> 11) * 131 + (k >> 8) + seed) & 0xFF);
    // Overwrites the first eight bytes of each whole sector with the sector index plus seed *
    // 1000, its four low bytes little-endian and then repeated; a trailing partial sector shorter
    // than eight bytes keeps only the filler.
    for (size_t s = 0; s * 2048 + 8 <= bytes; ++s)
        for (int k = 0; k < 8; ++k)
            b[s * 2048 + k] = static_cast<uint8_t>(((s + seed * 1000) >> (8 * (k & 3))) & 0xFF);
    return b;
}

// Copies n bytes starting at from; the caller keeps from + n within b.
Bytes slice(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// Every sector the stream enters until it stops, and how it stopped.
struct Drained {
    std::vector<Bytes> sectors;
    std::vector<int64_t> numbers;
    int error = 0;
    int64_t error_sector = -1;
};

// Records each sector's bytes and number before advancing, so the sector current at open counts
// too; the loop stops on any nonzero error, and the sector number left then is where reading
// stopped.
Drained drain(SectorStream *s)
{
    Drained d;
    while (!s->error) {
        d.sectors.emplace_back(s->data, s->data + s->bytes);
        d.numbers.push_back(s->sector);
        sectorstream_next(s);
    }
    d.error = s->error;
    d.error_sector = s->sector;
    return d;
}

Bytes joined(const std::vector<Bytes> &sectors)
{
    Bytes all;
    for (const Bytes &s : sectors)
        all.insert(all.end(), s.begin(), s.end());
    return all;
}

// SetUp and TearDown both reset the module's global state (failing-sector list, installed raw
// route, raw-drive switch), so a test never sees what the one run before it set.
class VobFile : public ::testing::Test
{
protected:
    void SetUp() override { vobfile_reset(); }
    void TearDown() override { vobfile_reset(); }

    // Writes `whole` as parts of the given sizes in bytes; returns their paths.
    std::vector<std::string> split(const Bytes &whole, const std::vector<size_t> &sizes,
                                   const char *stem = "VTS_01_")
    {
        // Parts are consecutive slices of whole named stem plus a 1-based index plus ".VOB"; the
        // sizes must add up to no more than whole.
        std::vector<std::string> paths;
        size_t at = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::string p = dir_ / (std::string(stem) + std::to_string(i + 1) + ".VOB");
            write_file(p, slice(whole, at, sizes[i]));
            at += sizes[i];
            paths.push_back(p);
        }
        return paths;
    }

    TempDir dir_;
};

// 37 * 2048 + 100 bytes gives 37 full sectors and a 38th of 100 bytes, numbered 0 to 37.
TEST_F(VobFile, SingleFileWithRaggedEndEndsWithAShortSector)
{
    Bytes whole = pattern(37 * 2048 + 100);
    write_file(dir_ / "a.vob", whole);
    SectorStream *s = sectorstream_open((dir_ / "a.vob").c_str());
    ASSERT_NE(s, nullptr);
    Drained d = drain(s);
    ASSERT_EQ(d.sectors.size(), 38u);
    EXPECT_EQ(d.sectors.back().size(), 100u);
    EXPECT_EQ(d.error, SECTORSTREAM_END);
    EXPECT_EQ(joined(d.sectors), whole);
    for (size_t i = 0; i < d.numbers.size(); ++i)
        EXPECT_EQ(d.numbers[i], static_cast<int64_t>(i));
    sectorstream_close(s);
}

TEST_F(VobFile, WholeUnitsAndTinyFilesEnd)
{
    // The sizes are 32 sectors (two 16-sector units), one sector, 17 sectors (a unit and one
    // more), and one byte, which drains as a single 1-byte sector.
    for (size_t bytes : {size_t(32768 * 2), size_t(2048), size_t(32768 + 2048), size_t(1)}) {
        Bytes whole = pattern(bytes);
        write_file(dir_ / "b.vob", whole);
        SectorStream *s = sectorstream_open((dir_ / "b.vob").c_str());
        ASSERT_NE(s, nullptr);
        Drained d = drain(s);
        EXPECT_EQ(d.error, SECTORSTREAM_END) << bytes;
        EXPECT_EQ(joined(d.sectors), whole) << bytes;
        sectorstream_close(s);
    }
}

TEST_F(VobFile, EmptyAndMissingFiles)
{
    // An empty file still opens, but the stream is at its end before any sector is entered.
    write_file(dir_ / "empty.vob", {});
    SectorStream *s = sectorstream_open((dir_ / "empty.vob").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->error, SECTORSTREAM_END);
    sectorstream_close(s);
    EXPECT_EQ(sectorstream_open((dir_ / "none.vob").c_str()), nullptr);
    EXPECT_EQ(vobfile_open(""), nullptr);
    EXPECT_EQ(vobfile_open(nullptr), nullptr);
    // A directory path opens nothing, just like an empty, null or missing path.
    EXPECT_EQ(vobfile_open(dir_.path().c_str()), nullptr);
}

TEST_F(VobFile, PartsReadAsOneStreamAndEqualDd)
{
    // Part sizes off the 16-sector unit, one of a single sector, and one of exactly one unit.
    Bytes whole = pattern(75 * 2048);
    // Parts hold sectors 0-36, 37, 38-53 and 54-74, so 75 in all.
    std::vector<std::string> parts = split(whole, {37 * 2048, 2048, 16 * 2048, 21 * 2048});
    write_file(dir_ / "whole.vob", whole);
    std::string list = vobfile_make_part_list(parts);
    SectorStream *s = sectorstream_open(list.c_str());
    ASSERT_NE(s, nullptr);
    Drained d = drain(s);
    EXPECT_EQ(d.error, SECTORSTREAM_END);
    ASSERT_EQ(d.sectors.size(), 75u);
    EXPECT_EQ(joined(d.sectors), whole);
    for (size_t i = 0; i < d.numbers.size(); ++i)
        ASSERT_EQ(d.numbers[i], static_cast<int64_t>(i));
    EXPECT_EQ(vobfile_total_sectors(s->set), 75);

    // Seeks to the first and last sector of every part and a few inside, against dd of the whole.
    for (int64_t sector : {0, 36, 37, 38, 39, 53, 54, 60, 74}) {
        // Seeking to sector 74, the last, leaves no second sector, and dd returns only one sector
        // there, so both sides hold 2048 bytes.
        ASSERT_EQ(sectorstream_seek(s, sector), 0) << sector;
        ASSERT_EQ(s->error, SECTORSTREAM_OK);
        EXPECT_EQ(s->sector, sector);
        std::string dd = run("dd if='" + (dir_ / "whole.vob") + "' bs=2048 skip=" + std::to_string(sector) +
                             " count=2 status=none");
        Bytes got(s->data, s->data + s->bytes);
        sectorstream_next(s);
        // Only append the following sector if next reached one; at the end of the stream the
        // comparison is against one sector.
        if (!s->error)
            got.insert(got.end(), s->data, s->data + s->bytes);
        EXPECT_EQ(got, Bytes(dd.begin(), dd.end())) << "sector " << sector;
    }
    // Valid sectors are 0 to 74; 75 and -1 are both refused.
    EXPECT_EQ(sectorstream_seek(s, 75), -1);
    EXPECT_EQ(sectorstream_seek(s, -1), -1);
    sectorstream_close(s);
}

TEST_F(VobFile, PartNamesAreFoundInEitherCase)
{
    Bytes whole = pattern(20 * 2048);
    std::vector<std::string> parts = split(whole, {10 * 2048, 10 * 2048});
    std::vector<std::string> lower;
    for (const std::string &p : parts) {
        // The substring starts at the slash after the directory, so only the file name is
        // lowercased, not the directory path.
        std::string base = p.substr(dir_.path().size());
        for (char &c : base)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lower.push_back(dir_.path() + base);
    }
    std::string list = vobfile_make_part_list(lower);
    SectorStream *s = sectorstream_open(list.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(joined(drain(s).sectors), whole);
    sectorstream_close(s);
    VobFileSet *one = vobfile_open(lower[1].c_str());
    ASSERT_NE(one, nullptr);
    // Opening one part by its path gives a set sized to that part alone, not to the whole series.
    EXPECT_EQ(one->size, 10 * 2048);
    vobfile_close(one);
}

TEST_F(VobFile, MissingMiddlePartIsReportedNotSkipped)
{
    Bytes whole = pattern(30 * 2048);
    std::vector<std::string> parts = split(whole, {10 * 2048, 10 * 2048, 10 * 2048});
    ::unlink(parts[1].c_str());
    std::string list = vobfile_make_part_list(parts);
    SectorStream *s = sectorstream_open(list.c_str());
    ASSERT_NE(s, nullptr);
    Drained d = drain(s);
    EXPECT_EQ(d.error, SECTORSTREAM_READ_ERROR);
    // The missing second part would have started at sector 10, right after the ten sectors of the
    // first.
    EXPECT_EQ(d.error_sector, 10);
    EXPECT_EQ(s->set->failed_part, 1);
    EXPECT_EQ(joined(d.sectors), slice(whole, 0, 10 * 2048));
    // Where the third part's sectors lie is unknown without the second: no seek can place them.
    EXPECT_EQ(vobfile_total_sectors(s->set), -1);
    EXPECT_EQ(sectorstream_seek(s, 25), -1);
    // Sectors in the first part, whose place is known, can still be sought after the failure.
    EXPECT_EQ(sectorstream_seek(s, 5), 0);
    EXPECT_EQ(s->sector, 5);
    sectorstream_close(s);
}

TEST_F(VobFile, RaggedMiddlePartIsReportedAndLaterPartsKeepTheirPlace)
{
    // Different seeds make the two parts' bytes differ, so reading the wrong part would show; the
    // first part ends 100 bytes into a sixth sector.
    Bytes a = pattern(5 * 2048 + 100, 1), b = pattern(8 * 2048, 2);
    write_file(dir_ / "VTS_01_1.VOB", a);
    write_file(dir_ / "VTS_01_2.VOB", b);
    std::string list = vobfile_make_part_list({dir_ / "VTS_01_1.VOB", dir_ / "VTS_01_2.VOB"});
    SectorStream *s = sectorstream_open(list.c_str());
    ASSERT_NE(s, nullptr);
    Drained d = drain(s);
    EXPECT_EQ(d.error, SECTORSTREAM_READ_ERROR);
    // The five whole sectors 0-4 read fine; the trailing 100 bytes are reported at sector 5 rather
    // than handed on as a short sector.
    EXPECT_EQ(d.error_sector, 5);
    EXPECT_EQ(s->set->failed_part, 0);
    EXPECT_EQ(joined(d.sectors), slice(a, 0, 5 * 2048));
    // The second part starts at sector 5, the whole sectors of the first.
    ASSERT_EQ(sectorstream_seek(s, 5), 0);
    // The sector right after the seek is the first of b, not the ragged tail of a.
    EXPECT_EQ(Bytes(s->data, s->data + s->bytes), slice(b, 0, 2048));
    Drained rest = drain(s);
    EXPECT_EQ(rest.error, SECTORSTREAM_END);
    EXPECT_EQ(joined(rest.sectors), b);
    sectorstream_close(s);
}

TEST_F(VobFile, PartThatShrankAfterOpeningIsReported)
{
    Bytes whole = pattern(40 * 2048);
    std::vector<std::string> parts = split(whole, {20 * 2048, 20 * 2048});
    std::string list = vobfile_make_part_list(parts);
    SectorStream *s = sectorstream_open(list.c_str());
    ASSERT_NE(s, nullptr);
    // The first part is cut to 18 sectors after the stream has opened, so the sizes measured at
    // open no longer match the file.
    ASSERT_EQ(::truncate(parts[0].c_str(), 18 * 2048), 0);
    Drained d = drain(s);
    EXPECT_EQ(d.error, SECTORSTREAM_READ_ERROR);
    EXPECT_EQ(d.error_sector, 18);
    EXPECT_EQ(s->set->failed_part, 0);
    EXPECT_EQ(joined(d.sectors), slice(whole, 0, 18 * 2048));
    sectorstream_close(s);
}

TEST_F(VobFile, LaterPartThatShrankBeforeItWasOpenedIsReported)
{
    Bytes whole = pattern(60 * 2048);
    std::vector<std::string> parts = split(whole, {20 * 2048, 20 * 2048, 20 * 2048});
    std::string list = vobfile_make_part_list(parts);
    SectorStream *s = sectorstream_open(list.c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(::truncate(parts[1].c_str(), 3 * 2048), 0);  // the second part is not open yet
    Drained d = drain(s);
    EXPECT_EQ(d.error, SECTORSTREAM_READ_ERROR);
    // The first part gives sectors 0-19 and the truncated second only three more, 20-22, so the
    // failure falls at 20 + 3 = 23.
    EXPECT_EQ(d.error_sector, 23);
    EXPECT_EQ(s->set->failed_part, 1);
    EXPECT_EQ(joined(d.sectors), slice(whole, 0, 23 * 2048));
    // The third part is still where it was measured.
    ASSERT_EQ(sectorstream_seek(s, 40), 0);
    EXPECT_EQ(Bytes(s->data, s->data + s->bytes), slice(whole, 40 * 2048, 2048));
    EXPECT_EQ(sectorstream_seek(s, 30), -1);  // inside the lost tail
    sectorstream_close(s);
}

TEST_F(VobFile, ChosenSectorsFailWhereTheyAre)
{
    Bytes whole = pattern(40 * 2048);
    // Parts of 17 and 23 sectors put failing sector 20 at index 3 of the second part and 39 at its
    // last sector.
    std::vector<std::string> parts = split(whole, {17 * 2048, 23 * 2048});
    std::string list = vobfile_make_part_list(parts);
    // Set before opening, the list gives sector numbers across the whole series, not within one
    // part.
    vobfile_fail_sectors({3, 20, 39});
    SectorStream *s = sectorstream_open(list.c_str());
    ASSERT_NE(s, nullptr);
    Drained d = drain(s);
    EXPECT_EQ(d.error, SECTORSTREAM_READ_ERROR);
    EXPECT_EQ(d.error_sector, 3);
    EXPECT_EQ(joined(d.sectors), slice(whole, 0, 3 * 2048));
    // Reading resumes after the failing sector; the next one fails at its own place.
    ASSERT_EQ(sectorstream_seek(s, 4), 0);
    d = drain(s);
    EXPECT_EQ(d.error_sector, 20);
    // Sectors 4 to 19 read before sector 20 fails, 16 sectors in all.
    EXPECT_EQ(joined(d.sectors), slice(whole, 4 * 2048, 16 * 2048));
    ASSERT_EQ(sectorstream_seek(s, 21), 0);
    d = drain(s);
    EXPECT_EQ(d.error, SECTORSTREAM_READ_ERROR);
    EXPECT_EQ(d.error_sector, 39);
    EXPECT_EQ(s->set->failed_part, -1);  // a failing sector is no missing part
    ASSERT_EQ(sectorstream_seek(s, 39), 0);
    // Seeking onto a failing sector succeeds as a seek but leaves the stream in the read-error
    // state.
    EXPECT_EQ(s->error, SECTORSTREAM_READ_ERROR);

    // An empty list clears the failures, after which the same stream reads the whole series from
    // sector 0.
    vobfile_fail_sectors({});
    ASSERT_EQ(sectorstream_seek(s, 0), 0);
    EXPECT_EQ(joined(drain(s).sectors), whole);
    sectorstream_close(s);

    // Plain reads meet the failing sector too.
    vobfile_fail_sectors({2});
    VobFileSet *set = vobfile_open(parts[0].c_str());
    ASSERT_NE(set, nullptr);
    Bytes buf(8 * 2048);
    // Asked for 8 sectors from part 0 with sector 2 failing, the read returns the 4096 bytes
    // before it, and the next call, starting at the failing sector, returns -2.
    EXPECT_EQ(vobfile_read(set, buf.data(), buf.size()), 2 * 2048);
    EXPECT_EQ(vobfile_read(set, buf.data(), buf.size()), -2);
    vobfile_close(set);
}

TEST_F(VobFile, OffsetsPast4GiB)
{
    // A sparse first part of 4.5 GiB: the second part's sectors start past every 32-bit offset.
    std::string big = dir_ / "VTS_01_1.VOB";
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // 9 << 29 bytes is 4,831,838,208, which is 4.5 GiB, past both 2^31 and 2^32; divided by 2048
    // it is 2,359,296 sectors.
    const int64_t big_bytes = (int64_t(9) << 29);
    Bytes marker = pattern(2048, 7);
    // Writing only the last sector leaves the rest of the file a hole that reads as zeros, so no
    // 4.5 GiB is written to disk.
    ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), big_bytes - 2048), 2048);
    ::close(fd);
    Bytes small = pattern(3 * 2048, 9);
    write_file(dir_ / "VTS_01_2.VOB", small);
    std::string list = vobfile_make_part_list({big, dir_ / "VTS_01_2.VOB"});
    SectorStream *s = sectorstream_open(list.c_str());
    ASSERT_NE(s, nullptr);
    const int64_t big_sectors = big_bytes / 2048;
    EXPECT_EQ(vobfile_total_sectors(s->set), big_sectors + 3);
    ASSERT_EQ(sectorstream_seek(s, big_sectors - 1), 0);
    EXPECT_EQ(Bytes(s->data, s->data + s->bytes), marker);
    EXPECT_EQ(s->sector, big_sectors - 1);
    // Stepping from the first part's last sector to the second part's first must cross the 4 GiB
    // boundary with no truncated offset.
    sectorstream_next(s);
    EXPECT_EQ(s->sector, big_sectors);
    EXPECT_EQ(Bytes(s->data, s->data + s->bytes), slice(small, 0, 2048));
    ASSERT_EQ(sectorstream_seek(s, big_sectors + 2), 0);
    EXPECT_EQ(Bytes(s->data, s->data + s->bytes), slice(small, 2 * 2048, 2048));
    sectorstream_close(s);

    VobFileSet *set = vobfile_open(big.c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->size, big_bytes);
    EXPECT_EQ(vobfile_seek(set, big_bytes - 2048, SEEK_SET), big_bytes - 2048);
    Bytes buf(4096);
    EXPECT_EQ(vobfile_read(set, buf.data(), buf.size()), 2048);
    EXPECT_EQ(slice(buf, 0, 2048), marker);
    // At the end of the part a read returns 0 rather than an error.
    EXPECT_EQ(vobfile_read(set, buf.data(), buf.size()), 0);
    // One byte past the file's size is refused; the size itself was accepted above.
    EXPECT_EQ(vobfile_seek(set, big_bytes + 1, SEEK_SET), -1);
    vobfile_close(set);
}

TEST_F(VobFile, PartListWithoutOpenFileAndOddSeeks)
{
    Bytes whole = pattern(4 * 2048);
    std::vector<std::string> parts = split(whole, {4 * 2048});
    std::string list = vobfile_make_part_list(parts);
    VobFileSet *set = vobfile_open(list.c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->part_count, 1);
    Bytes buf(2048);
    // Opening a part list opens no part file, so a read or seek fails until a part is opened by
    // index.
    EXPECT_EQ(vobfile_read(set, buf.data(), buf.size()), -1);  // lazily opened: nothing open yet
    EXPECT_EQ(vobfile_seek(set, 0, SEEK_SET), -1);
    ASSERT_TRUE(vobfile_open_part_index(set, 0));
    // The part is open and 2048 lies inside its four sectors, yet this SEEK_CUR seek still returns
    // -1.
    EXPECT_EQ(vobfile_seek(set, 2048, SEEK_CUR), -1);
    EXPECT_EQ(vobfile_seek(set, -1, SEEK_SET), -1);
    // With part_count 1, only index 0 opens.
    EXPECT_FALSE(vobfile_open_part_index(set, 1));
    EXPECT_FALSE(vobfile_open_part_index(set, -1));
    vobfile_close(set);

    // An empty part list still gives a set, but it has no data to get.
    VobFileSet *none = vobfile_open(vobfile_make_part_list({}).c_str());
    ASSERT_NE(none, nullptr);
    uint8_t *data;
    uint32_t got;
    EXPECT_EQ(vobfile_get(&data, 2048, &got, none), -1);
    vobfile_close(none);
}

// ---- Raw-disc seam ----

struct FakeDrive {
    Bytes image;
    int locates = 0, reads = 0;
};
// The locate callback takes no context pointer, so the test hands it the drive through this
// global; a test must set it before installing the route.
FakeDrive *fake_drive;

bool fake_locate(const char *path, RawFileExtent *e)
{
    ++fake_drive->locates;
    // Paths outside the 11-character prefix are refused, which makes the layer fall back to
    // reading a plain file.
    if (std::strncmp(path, "/fake-disc/", 11) != 0)
        return false;
    e->drive = fake_drive;
    // The file's extent is blocks 2 up to the image's last block; with a 12-block image that is
    // blocks 2-11, 10 blocks or 20,480 bytes.
    e->first_block = 2;
    e->last_block = static_cast<uint32_t>(fake_drive->image.size() / 2048 - 1);
    e->block_length = 2048;
    return true;
}

int fake_read(const RawFileExtent *e, uint32_t block, uint32_t count, void *dst)
{
    auto *drive = static_cast<FakeDrive *>(e->drive);
    ++drive->reads;
    // Block numbers are absolute in the image, not relative to the file, and no bounds are checked
    // against the image size.
    std::memcpy(dst, drive->image.data() + size_t(block) * 2048, size_t(count) * 2048);
    return static_cast<int>(count);
}

const RawDiscRoute fake_route = {fake_locate, fake_read, nullptr};

TEST_F(VobFile, RawRouteIsNotAvailableUntilInstalledAndPlainFilesAreRead)
{
    // No route is installed after the reset, so switching the raw drive on changes nothing and the
    // plain file is read.
    EXPECT_FALSE(vobfile_raw_available());
    EXPECT_FALSE(vobfile_raw_drive());
    vobfile_set_raw_drive(true);
    Bytes whole = pattern(5 * 2048);
    write_file(dir_ / "c.vob", whole);
    SectorStream *s = sectorstream_open((dir_ / "c.vob").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->set->raw, nullptr);
    EXPECT_EQ(joined(drain(s).sectors), whole);
    sectorstream_close(s);
}

TEST_F(VobFile, RawRouteReadsTheFileBlocksWhenSwitchedOn)
{
    FakeDrive drive;
    drive.image = pattern(12 * 2048);
    fake_drive = &drive;
    vobfile_install_raw_route(&fake_route);
    EXPECT_TRUE(vobfile_raw_available());
    // Switched off: the route is not asked.
    EXPECT_EQ(vobfile_open("/fake-disc/VIDEO_TS/VTS_01_1.VOB"), nullptr);
    EXPECT_EQ(drive.locates, 0);

    vobfile_set_raw_drive(true);
    SectorStream *s = sectorstream_open("/fake-disc/VIDEO_TS/VTS_01_1.VOB");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->set->raw, nullptr);
    EXPECT_EQ(s->set->size, 10 * 2048);
    Drained d = drain(s);
    EXPECT_EQ(d.error, SECTORSTREAM_END);
    EXPECT_EQ(joined(d.sectors), slice(drive.image, 2 * 2048, 10 * 2048));
    ASSERT_EQ(sectorstream_seek(s, 7), 0);
    // File sector 7 is image block 2 + 7 = 9.
    EXPECT_EQ(Bytes(s->data, s->data + 2048), slice(drive.image, 9 * 2048, 2048));
    EXPECT_GT(drive.reads, 0);
    // A path the route cannot place is read as a plain file.
    Bytes whole = pattern(3 * 2048);
    write_file(dir_ / "d.vob", whole);
    SectorStream *plain = sectorstream_open((dir_ / "d.vob").c_str());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->set->raw, nullptr);
    EXPECT_EQ(joined(drain(plain).sectors), whole);
    sectorstream_close(plain);
    sectorstream_close(s);
    // Cleared so no later test's callback can reach this stack-local drive.
    fake_drive = nullptr;
}

// ---- Sector stream accessors ----

struct SinkLog {
    int left = 0, kept = 0;
    bool refuse = false;
    Bytes taken;
};

// Counts every call in left, returns true for unmarked sectors without taking them, and for marked
// ones either refuses or appends the bytes.
bool sink(void *context, const uint8_t *data, uint32_t length, bool keep)
{
    auto *log = static_cast<SinkLog *>(context);
    ++log->left;
    if (!keep)
        return true;
    if (log->refuse)
        return false;
    ++log->kept;
    log->taken.insert(log->taken.end(), data, data + length);
    return true;
}

TEST_F(VobFile, ReadsNumbersAcrossSectorsAndSkips)
{
    Bytes whole = pattern(6 * 2048);
    write_file(dir_ / "e.vob", whole);
    SectorStream *s = sectorstream_open((dir_ / "e.vob").c_str());
    ASSERT_NE(s, nullptr);
    // A two-byte read gives a big-endian number built from the first two bytes of sector 0.
    EXPECT_EQ(sectorstream_read(2, s), (uint32_t(whole[0]) << 8) | whole[1]);
    // A length past four bytes just skips forward; 2 + 2044 leaves the offset at 2046.
    sectorstream_read(2044, s);  // skip to two bytes before the end of sector 0
    EXPECT_EQ(s->offset, 2046u);
    uint32_t want = (uint32_t(whole[2046]) << 24) | (uint32_t(whole[2047]) << 16) |
                    (uint32_t(whole[2048]) << 8) | whole[2049];
    // The four bytes come from both sectors, the last two of sector 0 and the first two of sector
    // 1, still big-endian; crossing into sector 1 makes two sectors entered.
    EXPECT_EQ(sectorstream_read(4, s), want);
    EXPECT_EQ(s->sector, 1);
    EXPECT_EQ(s->sector_count, 2u);
    sectorstream_read(2 * 2048 + 10, s);  // skip across two sectors
    // From offset 2 in sector 1, skipping 4106 bytes gives 4108 = 2 * 2048 + 12, so sector 3,
    // offset 12.
    EXPECT_EQ(s->sector, 3);
    EXPECT_EQ(s->offset, 12u);
    EXPECT_EQ(sectorstream_read(1, s), whole[3 * 2048 + 12]);
    EXPECT_EQ(sectorstream_read(0, s), 0u);
    sectorstream_read(1 << 20, s);  // past the end
    EXPECT_EQ(s->error, SECTORSTREAM_END);
    // Once the stream has ended, further reads give 0.
    EXPECT_EQ(sectorstream_read(4, s), 0u);
    sectorstream_close(s);
}

TEST_F(VobFile, PeeksAndPokesStayInsideTheSector)
{
    Bytes whole = pattern(2 * 2048);
    write_file(dir_ / "f.vob", whole);
    SectorStream *s = sectorstream_open((dir_ / "f.vob").c_str());
    ASSERT_NE(s, nullptr);
    sectorstream_read(100, s);
    // Peek offsets count from the current offset 100, so -100 reaches byte 0 and 1947 reaches byte
    // 2047, the sector's last; one byte further either way gives 0.
    EXPECT_EQ(sectorstream_peek(0, s), whole[100]);
    EXPECT_EQ(sectorstream_peek(-100, s), whole[0]);
    EXPECT_EQ(sectorstream_peek(-101, s), 0);
    EXPECT_EQ(sectorstream_peek(1947, s), whole[2047]);
    EXPECT_EQ(sectorstream_peek(1948, s), 0);
    EXPECT_EQ(sectorstream_peek_number(1944, 4, s), (uint32_t(whole[2044]) << 24) |
                                                        (uint32_t(whole[2045]) << 16) |
                                                        (uint32_t(whole[2046]) << 8) | whole[2047]);
    // A number must fit wholly inside the sector and be at most four bytes long; otherwise the
    // result is 0.
    EXPECT_EQ(sectorstream_peek_number(1945, 4, s), 0u);  // one byte over the end
    EXPECT_EQ(sectorstream_peek_number(-101, 2, s), 0u);
    EXPECT_EQ(sectorstream_peek_number(0, 5, s), 0u);
    // The poke writes into the current sector's buffer, as the following peek reads back, and
    // refuses the same out-of-sector offsets that peek does.
    EXPECT_TRUE(sectorstream_poke(5, 0xAB, s));
    EXPECT_EQ(sectorstream_peek(5, s), 0xAB);
    EXPECT_FALSE(sectorstream_poke(1948, 1, s));
    EXPECT_FALSE(sectorstream_poke(-101, 1, s));
    sectorstream_close(s);
}

TEST_F(VobFile, SinkSeesEverySectorAndTakesMarkedOnes)
{
    Bytes whole = pattern(5 * 2048);
    write_file(dir_ / "g.vob", whole);
    SinkLog log;
    SectorStream *s = sectorstream_open((dir_ / "g.vob").c_str());
    ASSERT_NE(s, nullptr);
    sectorstream_set_sink(s, sink, &log);
    for (int i = 0; i < 4; ++i) {
        // Marks sectors 0 and 2; the sink is called as each sector is left, with its mark as the
        // keep flag.
        s->output_mark = (i % 2 == 0);
        sectorstream_next(s);
    }
    EXPECT_EQ(log.left, 4);
    EXPECT_EQ(log.kept, 2);
    Bytes want = slice(whole, 0, 2048);
    Bytes third = slice(whole, 2 * 2048, 2048);
    want.insert(want.end(), third.begin(), third.end());
    EXPECT_EQ(log.taken, want);
    s->output_mark = 1;
    log.refuse = true;
    sectorstream_next(s);
    // The sink refusing the marked sector 4 stops the stream with the refused state rather than a
    // read error.
    EXPECT_EQ(s->error, SECTORSTREAM_REFUSED);
    log.refuse = false;
    // Seeking back to sector 4 clears the refused state, which is why the mark must be set again
    // before closing.
    ASSERT_EQ(sectorstream_seek(s, 4), 0);
    s->output_mark = 1;
    sectorstream_close(s);  // a marked sector is handed on when the stream closes
    EXPECT_EQ(slice(log.taken, log.taken.size() - 2048, 2048), slice(whole, 4 * 2048, 2048));
}

}  // namespace
