// The decoding session on a damaged NTSC disc: sectors the file layer fails as a scratched disc's
// drive does, and picture headers spoilt inside sectors that still read. Pictures are compared
// with those of the undamaged disc by their hashes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/lang.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/disc/vobfile.h"
#include "dvdsource/session.h"
#include "dvdsource/title_open.h"
#include "tests/support/fake_host.h"
#include "tests/support/fixtures.h"

using testfx::fixture_path;

namespace {

const std::string kIfo = "ntsc/VIDEO_TS/VTS_01_0.IFO";

uint64_t fnv(uint64_t h, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

class SessionDamage : public ::testing::Test
{
protected:
    FakeHost host;
    ScopedHost installed{host};
    SourceSettings settings{};
    TitleParts parts;
    int64_t first = 0, last = 0;  // the first title's sectors

    void SetUp() override { REQUIRE_FIXTURE(fixture_path(kIfo)); }
    void TearDown() override
    {
        dvdsrc_close();
        vobfile_fail_sectors({});
        title_table_reset();
    }

    // Opens the first title of the title set at `ifo` at its own rate, with the file layer failing
    // `failing` once the IFO has been read (the failing sectors count in every file).
    int open(const std::string &ifo, const std::vector<int64_t> &failing = {})
    {
        source_settings_defaults(&settings);
        settings.target_rate_index = 3;
        std::snprintf(settings.source_path, sizeof settings.source_path, "%s", ifo.c_str());
        vobfile_fail_sectors({});
        const TitleTable *table = ifo_open_titles(settings.source_path);
        if (!table || table->count == 0)
            return -1;
        const DvdTitle &t = table->titles[0];
        first = t.cells[0].first_sector;
        last = t.cells[t.cell_count - 1].last_sector;
        vobfile_fail_sectors(failing);
        return dvdsrc_open_title_parts(table, &settings, &parts);
    }

    // Hashes of every picture handed out, to the end of the title.
    static std::vector<uint64_t> pictures()
    {
        std::vector<uint64_t> hashes;
        DecodedFrame f;
        int w = 0, h = 0, n = 0;
        const int16_t *pcm = nullptr;
        while (dvdsrc_next_frame(&f, &w, &h, &pcm, &n)) {
            const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
            hashes.push_back(fnv(fnv(fnv(1469598103934665603ull, f.y, luma), f.u, luma / 4), f.v, luma / 4));
        }
        return hashes;
    }
};

// The title's sectors at which its GOPs start (its navigation packs: a system header right after
// the pack header), from the VOB itself.
std::vector<int64_t> gop_starts(const std::vector<uint8_t> &vob, int64_t first, int64_t last)
{
    std::vector<int64_t> starts;
    for (int64_t s = first; s <= last; ++s) {
        const uint8_t *p = vob.data() + s * 2048;
        if (p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBB)
            starts.push_back(s);
    }
    return starts;
}

// Of `whole`'s pictures, how many are not found in `part` in their order.
size_t missing_in_order(const std::vector<uint64_t> &whole, const std::vector<uint64_t> &part,
                        const std::set<size_t> &excused)
{
    size_t from = 0, missing = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (excused.count(i))
            continue;
        const auto it = std::find(part.begin() + static_cast<long>(from), part.end(), whole[i]);
        if (it == part.end()) {
            ++missing;
            continue;
        }
        from = static_cast<size_t>(it - part.begin()) + 1;
    }
    return missing;
}

}  // namespace

// Sectors that cannot be read: the title reads on from the next sector, so that only the pictures
// of the GOPs that held them can be lost or spoilt. Every picture of every other GOP comes out as
// from the undamaged disc, in order, each once; each sector counts as skipped, once, and nothing is
// shown. A title whose first sector cannot be read still opens.
TEST_F(SessionDamage, UnreadableSectorsCostOnlyThePicturesOfTheirGops)
{
    ASSERT_EQ(open(fixture_path(kIfo)), 1);
    const std::vector<uint64_t> whole = pictures();
    const std::vector<uint8_t> vob = testfx::read_file(fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"));
    const std::vector<int64_t> gops = gop_starts(vob, first, last);
    // 300 pictures in closed GOPs of 15, one GOP to a navigation pack.
    ASSERT_EQ(whole.size(), 300u);
    ASSERT_EQ(gops.size(), 20u);
    dvdsrc_close();

    const auto scattered = [this](int n, uint32_t seed) {
        std::set<int64_t> v;
        while (static_cast<int>(v.size()) < n) {
            seed = seed * 1664525u + 1013904223u;
            v.insert(first + static_cast<int64_t>(seed >> 8) % (last - first + 1));
        }
        return std::vector<int64_t>(v.begin(), v.end());
    };
    struct Case {
        const char *what;
        std::vector<int64_t> bad;
    } cases[] = {
        {"one sector in the middle", {first + (last - first) / 2}},
        {"two scattered sectors", scattered(2, 1)},
        {"five scattered sectors", scattered(5, 2)},
        {"twenty scattered sectors", scattered(20, 3)},
        {"the title's first sector", {first}},
        {"the title's third sector", {first + 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.clear();
        ASSERT_EQ(open(fixture_path(kIfo), c.bad), 1);
        const std::vector<uint64_t> damaged = pictures();
        EXPECT_FALSE(dvdsrc_is_open()) << "the title did not read to its end";
        EXPECT_EQ(dvdsrc_skipped_sectors(), static_cast<int64_t>(c.bad.size()));
        EXPECT_TRUE(host.texts().empty());

        std::set<size_t> spoilt, excused;  // GOPs holding an unreadable sector, and their pictures
        for (int64_t b : c.bad)
            spoilt.insert(
                static_cast<size_t>(std::upper_bound(gops.begin(), gops.end(), b) - gops.begin() - 1));
        for (size_t g : spoilt)
            for (size_t i = 0; i < 15; ++i)
                excused.insert(15 * g + i);
        ASSERT_LE(damaged.size(), whole.size());
        EXPECT_GE(damaged.size(), whole.size() - excused.size());
        EXPECT_EQ(missing_in_order(whole, damaged, excused), 0u)
            << "pictures of GOPs without an unreadable sector";
        std::printf("%s: %zu of %zu pictures, %zu GOPs spoilt\n", c.what, damaged.size(), whole.size(),
                    spoilt.size());
        dvdsrc_close();
    }
}

// A title none of whose sectors can be read does not open, and says how many could not be read.
TEST_F(SessionDamage, ATitleThatCannotBeReadAtAllSaysHowMuchCouldNotBeRead)
{
    ASSERT_EQ(open(fixture_path(kIfo)), 1);
    dvdsrc_close();
    std::vector<int64_t> all;
    for (int64_t s = first; s <= last; ++s)
        all.push_back(s);
    host.clear();
    EXPECT_EQ(open(fixture_path(kIfo), all), 0);
    EXPECT_FALSE(dvdsrc_is_open());
    EXPECT_EQ(dvdsrc_skipped_sectors(), last - first + 1);
    ASSERT_EQ(host.texts().size(), 1u);
    EXPECT_EQ(host.texts()[0], std::string(lang_message(4)) + "\n" + std::to_string(last - first + 1) +
                                   " sectors of the title could not be read.");
}

// A picture whose header is spoilt inside a sector that still reads (its start code turned into
// another): the picture is lost with no sector passed over, and the group it belonged to is
// counted as short of pictures, so that a run knows it met damage. The undamaged title has none.
TEST_F(SessionDamage, AGroupShortOfAPictureIsCounted)
{
    ASSERT_EQ(open(fixture_path(kIfo)), 1);
    const std::vector<uint64_t> whole = pictures();
    EXPECT_EQ(dvdsrc_picture_gaps(), 0);
    dvdsrc_close();
    const std::vector<uint8_t> vob = testfx::read_file(fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"));
    const std::vector<int64_t> gops = gop_starts(vob, first, last);
    ASSERT_EQ(gops.size(), 20u);

    for (int spoilt : {1, 3}) {
        SCOPED_TRACE(spoilt);
        testfx::TempDir dir;
        const std::string folder = dir / "VIDEO_TS";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(testfx::write_file(folder + "/VTS_01_0.IFO", testfx::read_file(fixture_path(kIfo))));
        std::vector<uint8_t> copy = vob;
        for (int k = 0; k < spoilt; ++k) {
            // The third picture start code of GOPs 5, 10 and 15: a picture other than the GOP's first.
            size_t at = static_cast<size_t>(gops[5 * (k + 1)]) * 2048;
            for (int found = 0; at + 4 < copy.size(); ++at)
                if (copy[at] == 0 && copy[at + 1] == 0 && copy[at + 2] == 1 && copy[at + 3] == 0x00 &&
                    ++found == 3)
                    break;
            ASSERT_LT(at, static_cast<size_t>(gops[5 * (k + 1) + 1]) * 2048);
            copy[at + 3] = 0xB2;  // user data
        }
        ASSERT_TRUE(testfx::write_file(folder + "/VTS_01_1.VOB", copy));
        host.clear();
        ASSERT_EQ(open(folder + "/VTS_01_0.IFO"), 1);
        const std::vector<uint64_t> damaged = pictures();
        EXPECT_EQ(damaged.size(), whole.size() - static_cast<size_t>(spoilt));
        EXPECT_EQ(dvdsrc_skipped_sectors(), 0);
        EXPECT_EQ(dvdsrc_picture_gaps(), spoilt);  // counted after the end has closed the session
        dvdsrc_close();
        title_table_reset();
    }
}
