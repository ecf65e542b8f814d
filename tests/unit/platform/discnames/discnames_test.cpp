// Disc file names found whatever their case.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/discnames.h"
#include "support/fixtures.h"

using testfx::TempDir;
using testfx::write_file;

namespace {

// Each asked spelling resolves to the one on disk, component by component: upper-case asks find
// lower-case files and the reverse, mixed case matches too, and doubled slashes and "." segments
// are dropped. A folder resolves the same way a file does.
TEST(DiscNames, FindsNamesInEitherCase)
{
    TempDir dir;
    ::mkdir((dir / "VIDEO_TS").c_str(), 0755);
    ::mkdir((dir / "audio_ts").c_str(), 0755);
    // The two files sit in folders of opposite case, so lookups must fold case in both directions
    // and at every path component.
    write_file(dir / "VIDEO_TS/VTS_01_1.VOB", {1});
    write_file(dir / "audio_ts/vts_02_0.ifo", {2});
    struct Case {
        const char *asked, *found;
    } cases[] = {
        {"video_ts/vts_01_1.vob", "VIDEO_TS/VTS_01_1.VOB"},
        {"VIDEO_TS/VTS_01_1.VOB", "VIDEO_TS/VTS_01_1.VOB"},
        {"Video_Ts/Vts_01_1.Vob", "VIDEO_TS/VTS_01_1.VOB"},
        {"AUDIO_TS/VTS_02_0.IFO", "audio_ts/vts_02_0.ifo"},
        {"video_ts//./vts_01_1.vob", "VIDEO_TS/VTS_01_1.VOB"},
        {"VIDEO_TS", "VIDEO_TS"},
    };
    for (const Case &c : cases) {
        std::string found;
        ASSERT_TRUE(disc_find_path(dir / c.asked, &found)) << c.asked;
        EXPECT_EQ(found, dir / c.found) << c.asked;
    }
    // Preset so the three failing lookups below can show they leave the out-parameter alone: a
    // file missing from a folder that exists, a folder that does not exist, and an empty path.
    std::string found = "unchanged";
    EXPECT_FALSE(disc_find_path(dir / "video_ts/vts_01_2.vob", &found));
    EXPECT_FALSE(disc_find_path(dir / "nothing/vts_01_1.vob", &found));
    EXPECT_FALSE(disc_find_path("", &found));
    EXPECT_EQ(found, "unchanged");
    // When no spelling exists, disc_resolve_path gives back the path as asked.
    EXPECT_EQ(disc_resolve_path(dir / "video_ts/none.vob"), dir / "video_ts/none.vob");
    // disc_file_exists folds case as well, yet answers false for a folder, as the next check
    // shows.
    EXPECT_TRUE(disc_file_exists(dir / "video_ts/vts_01_1.vob"));
    EXPECT_FALSE(disc_file_exists(dir / "video_ts"));
}

// Both spellings exist as separate files here, which takes a case-sensitive file system; each must
// resolve to itself rather than to the other-case file.
TEST(DiscNames, ExactNameWinsOverOtherCase)
{
    TempDir dir;
    write_file(dir / "a.vob", {1});
    write_file(dir / "A.VOB", {2});
    EXPECT_EQ(disc_resolve_path(dir / "a.vob"), dir / "a.vob");
    EXPECT_EQ(disc_resolve_path(dir / "A.VOB"), dir / "A.VOB");
}

// Parts are collected from _1 upward, each found in any case, and the run stops at the first
// missing number: parts 1 to 3 are taken, and part 5 is not because part 4 is absent.
TEST(DiscNames, TitleSetPartsFollowTheIfoName)
{
    TempDir dir;
    write_file(dir / "VTS_03_0.IFO", {0});
    write_file(dir / "VTS_03_1.VOB", {1});
    write_file(dir / "vts_03_2.vob", {2});
    write_file(dir / "VTS_03_3.VOB", {3});
    write_file(dir / "VTS_03_5.VOB", {5});  // after a gap: not a part
    std::vector<std::string> parts = disc_title_set_parts(dir / "vts_03_0.ifo");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], dir / "VTS_03_1.VOB");
    EXPECT_EQ(parts[1], dir / "vts_03_2.vob");
    EXPECT_EQ(parts[2], dir / "VTS_03_3.VOB");
    // The third argument caps the count: with 2, only parts 1 and 2 come back.
    EXPECT_EQ(disc_title_set_parts(dir / "VTS_03_0.IFO", false, 2).size(), 2u);
    write_file(dir / "VTS_03_0.VOB", {0});
    // With the second argument true, the _0 VOB written just above joins the list, so parts 0 to 3
    // give four names.
    EXPECT_EQ(disc_title_set_parts(dir / "VTS_03_0.IFO", true).size(), 4u);
    // An IFO that does not exist and a name without an extension both yield an empty list.
    EXPECT_TRUE(disc_title_set_parts(dir / "VTS_04_0.IFO").empty());
    EXPECT_TRUE(disc_title_set_parts("noextension").empty());
}

// A part's name in two spellings: the disc's own file and an earlier output beside it. The one
// taken is the one that fits the size the IFO gives the parts, else the one spelled as the IFO is,
// whichever spelling the IFO was opened by; a name past the parts' size is no part.
TEST(DiscNames, TitleSetPartsTakeTheFileThatFitsNotItsShadow)
{
    // Sizes in 2048-byte sectors: the disc's file is 30 sectors, the shadow 7 and the longer
    // shadow 40, so a sector count can tell them apart.
    const std::vector<uint8_t> disc(2048 * 30, 1), shadow(2048 * 7, 2), longer(2048 * 40, 3);
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const std::vector<uint8_t> *>> files;
        const char *opened;
        // Total size of the parts in sectors; -1 leaves the size unknown, so only the IFO's
        // spelling can choose.
        int64_t sectors;
        std::vector<const char *> parts;
    } cases[] = {
        {"upper-case disc, lower-case shadow, opened in lower case",
         {{"VTS_01_0.IFO", &shadow}, {"VTS_01_1.VOB", &disc}, {"vts_01_1.vob", &shadow}},
         "vts_01_0.ifo",
         30,
         {"VTS_01_1.VOB"}},
        {"the same, size not known: the IFO's spelling",
         {{"VTS_01_0.IFO", &shadow}, {"VTS_01_1.VOB", &disc}, {"vts_01_1.vob", &shadow}},
         "vts_01_0.ifo",
         -1,
         {"VTS_01_1.VOB"}},
        {"a shadow larger than the disc's file",
         {{"VTS_01_0.IFO", &shadow}, {"VTS_01_1.VOB", &disc}, {"vts_01_1.vob", &longer}},
         "VTS_01_0.IFO",
         30,
         {"VTS_01_1.VOB"}},
        {"lower-case disc, upper-case shadow",
         {{"vts_01_0.ifo", &shadow}, {"vts_01_1.vob", &disc}, {"VTS_01_1.VOB", &shadow}},
         "VTS_01_0.IFO",
         30,
         {"vts_01_1.vob"}},
        {"the shadow in the IFO's spelling: the size decides",
         {{"vts_01_0.ifo", &shadow}, {"VTS_01_1.VOB", &disc}, {"vts_01_1.vob", &shadow}},
         "vts_01_0.ifo",
         30,
         {"VTS_01_1.VOB"}},
        {"two parts, the second shadowed",
         {{"VTS_01_0.IFO", &shadow},
          {"VTS_01_1.VOB", &disc},
          {"VTS_01_2.VOB", &shadow},
          {"vts_01_2.vob", &longer}},
         "vts_01_0.ifo",
         37,
         {"VTS_01_1.VOB", "VTS_01_2.VOB"}},
        {"an output named as a next part once the parts are whole",
         {{"VTS_01_0.IFO", &shadow}, {"VTS_01_1.VOB", &disc}, {"vts_01_2.vob", &shadow}},
         "VTS_01_0.IFO",
         30,
         {"VTS_01_1.VOB"}},
        {"a part cut short still reads",
         {{"VTS_01_0.IFO", &shadow}, {"VTS_01_1.VOB", &shadow}},
         "VTS_01_0.IFO",
         30,
         {"VTS_01_1.VOB"}},
        {"an IFO that gives less than its first part: every part still reads",
         {{"VTS_01_0.IFO", &shadow}, {"VTS_01_1.VOB", &disc}, {"VTS_01_2.VOB", &shadow}},
         "VTS_01_0.IFO",
         20,
         {"VTS_01_1.VOB", "VTS_01_2.VOB"}},
    };
    // Worked case: in "two parts, the second shadowed" the total is 37 = 30 + 7, so after
    // VTS_01_1.VOB's 30 sectors only the 7-sector VTS_01_2.VOB fits, while the 40-sector
    // vts_01_2.vob would overrun. With a total of 20 the first part alone exceeds it, yet both
    // parts are still taken.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto &f : c.files)
            ASSERT_TRUE(write_file(dir / f.first, *f.second));
        // After the IFO path: no _0 VOB, at most 20 parts, and the case's sector count.
        const std::vector<std::string> parts = disc_title_set_parts(dir / c.opened, false, 20, c.sectors);
        ASSERT_EQ(parts.size(), c.parts.size());
        for (size_t i = 0; i < parts.size(); ++i)
            EXPECT_EQ(parts[i], dir / c.parts[i]);
    }
}

// A folder counts when it holds a two-digit title-set IFO or the VIDEO_TS IFO in any case; a
// one-digit number, a VOB alone, unrelated files or a missing folder do not count.
TEST(DiscNames, FoldersHoldingTitleSetsAreKnown)
{
    TempDir dir;
    for (const char *d : {"disc", "copy", "menus", "plain", "vobs"})
        ::mkdir((dir / d).c_str(), 0755);
    write_file(dir / "disc/VTS_01_0.IFO", {0});
    write_file(dir / "copy/vts_12_0.ifo", {0});
    write_file(dir / "menus/Video_TS.Ifo", {0});
    write_file(dir / "plain/movie.avi", {0});
    write_file(dir / "plain/VTS_1_0.IFO", {0});
    write_file(dir / "vobs/VTS_01_1.VOB", {0});
    EXPECT_TRUE(disc_folder_holds_title_sets(dir / "disc"));
    EXPECT_TRUE(disc_folder_holds_title_sets(dir / "copy"));
    EXPECT_TRUE(disc_folder_holds_title_sets(dir / "menus"));
    EXPECT_FALSE(disc_folder_holds_title_sets(dir / "plain"));
    EXPECT_FALSE(disc_folder_holds_title_sets(dir / "vobs"));
    EXPECT_FALSE(disc_folder_holds_title_sets(dir / "missing"));
}

// A name shaped like a disc file (VTS_nn_m with VOB, IFO or BUP, and VIDEO_TS.*) is taken whether
// or not it exists; any other name is taken only when a file of the folder matches it in another
// case.
TEST(DiscNames, NamesTheLookupsWouldTakeForDiscFiles)
{
    TempDir dir;
    write_file(dir / "VTS_01_1.VOB", {1});
    write_file(dir / "notes.txt", {2});
    struct Case {
        const char *name;
        bool taken;
    } cases[] = {
        {"VTS_01_1.VOB", true},                            // the file itself
        {"vts_01_1.vob", true},                            // read in its place by the lookups
        {"Vts_01_1.Vob", true},   {"VTS_01_2.VOB", true},  // would be read as the title set's next part
        {"vts_09_0.ifo", true},                            // another title set's table
        {"VTS_01_0.BUP", true},   {"video_ts.ifo", true},  {"VIDEO_TS.VOB", true},
        {"NOTES.TXT", true},    // any file of the folder in another case
        {"VTS_01.vob", false},  // the form of no disc file
        {"VTS_01_1.avi", false},  {"VTS_1_1.VOB", false},  {"VTS_0A_1.VOB", false},
        {"XVTS_01_1.VOB", false}, {"video_ts.txt", false}, {"movie.vob", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(disc_name_taken(dir.path(), c.name), c.taken) << c.name;
    // With the folder missing, a disc-shaped name is still taken but an ordinary one is not, since
    // no file can match it.
    EXPECT_TRUE(disc_name_taken(dir / "missing", "vts_01_1.vob"));
    EXPECT_FALSE(disc_name_taken(dir / "missing", "notes.txt"));
}

// Only files of the form VTS_nn_0.IFO are listed, in either case: the BUP, VIDEO_TS.IFO, the VOB,
// a one-digit number, letters in the number and a folder named like an IFO are all left out.
TEST(DiscNames, TitleSetIfosInEitherCase)
{
    TempDir dir;
    ::mkdir((dir / "video_ts").c_str(), 0755);
    for (const char *n : {"VTS_02_0.IFO", "vts_01_0.ifo", "VTS_01_0.BUP", "VIDEO_TS.IFO", "VTS_01_1.VOB",
                          "VTS_1_0.IFO", "VTS_AB_0.IFO"})
        write_file(dir / ("video_ts/" + std::string(n)), {0});
    ::mkdir((dir / "video_ts/VTS_03_0.IFO").c_str(), 0755);  // a folder is no IFO
    std::vector<std::string> want = {dir / "video_ts/VTS_02_0.IFO", dir / "video_ts/vts_01_0.ifo"};
    // Given the root, the VIDEO_TS folder inside it is searched; naming that folder directly, in
    // another case or with a trailing slash, gives the same list.
    EXPECT_EQ(disc_title_set_ifos(dir.path()), want);
    EXPECT_EQ(disc_title_set_ifos(dir / "VIDEO_TS"), want);
    EXPECT_EQ(disc_title_set_ifos(dir / "video_ts/"), want);
    EXPECT_TRUE(disc_title_set_ifos(dir / "nothing").empty());
}

}  // namespace
