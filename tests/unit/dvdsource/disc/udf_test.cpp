// UDF lookup on genisoimage images, against what isoinfo and udfinfo read from the same images, and
// on damaged copies of them.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "dvdsource/disc/udf.h"
#include "rawdisc_support.h"

using namespace rawtest;

namespace {

class UdfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rawdisc_reset();
        udf_reset();
        ASSERT_FALSE(fixtures().empty());
    }
    void TearDown() override
    {
        rawdisc_reset();
        udf_reset();
    }

    static Image load(const std::string &name)
    {
        auto img = std::make_shared<std::vector<uint8_t>>(read_file(fixtures() + "/" + name));
        EXPECT_FALSE(img->empty()) << name;
        return img;
    }
};

struct Found {
    bool ok = false;
    uint32_t first = 0, last = 0;
    uint64_t info = 0;
    bool directory = false;
};

Found lookup(ScsiAddress a, const char *path, uint16_t partition = 0)
{
    Found f;
    UdfDirCursor *c = udf_find_file(a, partition, true, path);
    if (!c)
        return f;
    f.directory = c->is_directory;
    f.ok = udf_file_extent(a, c, &f.first, &f.last, &f.info);
    udf_free_cursor(c);
    return f;
}

// Every entry below the root, walked the way the fuzzer does (bounded depth): the count of entries.
size_t walk(ScsiAddress a, UdfDirCursor *dir, int depth)
{
    size_t n = 0;
    while (udf_next_entry(a, dir)) {
        ++n;
        uint32_t f, l;
        udf_file_extent(a, dir, &f, &l);
        if (depth < 6 && dir->is_directory && !dir->is_parent) {
            if (UdfDirCursor *sub = udf_open_subdir(a, dir)) {
                n += walk(a, sub, depth + 1);
                udf_free_cursor(sub);
            }
        }
    }
    return n;
}

// Where the structures of an image lie, found through the lookup itself on the clean image.
struct Layout {
    uint32_t last = 0, partition_start = 0;
    uint32_t main_pd = 0, main_lvd = 0, reserve_pd = 0, reserve_lvd = 0;
    uint32_t fsd = 0, root_fe = 0, videots_fe = 0, vob_fe = 0;
    uint32_t vob_first = 0, vob_last = 0;  // the file's data
    size_t videots_fid = 0, vob_fid = 0;   // byte offsets in the image
};

uint32_t find_tag(const std::vector<uint8_t> &img, uint32_t from, uint32_t blocks, uint16_t tag)
{
    for (uint32_t b = from; b < from + blocks; ++b)
        if (le16(img, static_cast<size_t>(b) * 2048) == tag)
            return b;
    return 0;
}

Layout layout_of(const Image &img)
{
    rawdisc_reset();
    ScsiAddress a = attach(img);
    Layout l;
    l.last = static_cast<uint32_t>(img->size() / 2048 - 1);
    UdfDirCursor *root = udf_mount(a, 0, true);
    EXPECT_NE(nullptr, root);
    if (!root)
        return l;
    UdfMountInfo m = udf_last_mount();
    l.partition_start = m.partition_start;
    l.main_pd = find_tag(*img, m.main_sequence, m.main_blocks, UDF_TAG_PARTITION);
    l.main_lvd = find_tag(*img, m.main_sequence, m.main_blocks, UDF_TAG_LOGICAL_VOLUME);
    l.reserve_pd = find_tag(*img, m.reserve_sequence, m.reserve_blocks, UDF_TAG_PARTITION);
    l.reserve_lvd = find_tag(*img, m.reserve_sequence, m.reserve_blocks, UDF_TAG_LOGICAL_VOLUME);
    l.fsd = m.partition_start + m.file_set_block;
    l.root_fe = m.partition_start + m.root_block;
    EXPECT_NE(nullptr, udf_search_dir(a, root, "VIDEO_TS"));
    l.videots_fid = static_cast<size_t>(root->partition_start + root->first_block) * 2048 + root->current;
    l.videots_fe = root->partition_start + root->current_icb;
    UdfDirCursor *vts = udf_open_subdir(a, root);
    EXPECT_NE(nullptr, vts);
    EXPECT_NE(nullptr, udf_search_dir(a, vts, "VTS_01_1.VOB"));
    l.vob_fid = static_cast<size_t>(vts->partition_start + vts->first_block) * 2048 + vts->current;
    l.vob_fe = vts->partition_start + vts->current_icb;
    EXPECT_TRUE(udf_file_extent(a, vts, &l.vob_first, &l.vob_last));
    udf_free_cursor(vts);
    udf_free_cursor(root);
    rawdisc_reset();
    return l;
}

// Offset in the image of the first allocation descriptor of the File Entry at `block`.
size_t first_ad(const std::vector<uint8_t> &img, uint32_t block)
{
    size_t fe = static_cast<size_t>(block) * 2048;
    return fe + 176 + le32(img, fe + 168);
}

}  // namespace

TEST_F(UdfTest, EveryVideoTsFileIsFoundWhereIsoinfoPutsIt)
{
    for (const auto &[image, listing] :
         {std::pair<std::string, std::string>{"ntsc.iso", "oracle/ntsc.iso.isoinfo-l.txt"},
          {"udf/minidvd.iso", "udf/minidvd.iso.isoinfo-l.txt"}}) {
        SCOPED_TRACE(image);
        rawdisc_reset();
        Image img = load(image);
        ScsiAddress a = attach(img);
        std::vector<IsoFile> files = parse_isoinfo(read_text(fixtures() + "/" + listing));
        size_t checked = 0;
        for (const IsoFile &f : files) {
            if (f.dir != "/VIDEO_TS/" || f.directory)
                continue;
            SCOPED_TRACE(f.name);
            const std::string upper = "\\VIDEO_TS\\" + f.name;
            std::string lower = "/video_ts/" + f.name;
            for (char &ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            for (const std::string &path : {upper, lower, std::string("VIDEO_TS//") + f.name + "/"}) {
                SCOPED_TRACE(path);
                Found got = lookup(a, path.c_str());
                ASSERT_TRUE(got.ok);
                EXPECT_FALSE(got.directory);
                EXPECT_EQ(f.sector, got.first);
                EXPECT_EQ(f.sector + (f.size + 2047) / 2048 - 1, got.last);
                EXPECT_EQ(f.size, got.info);
                EXPECT_EQ(f.size,
                          (static_cast<uint64_t>(got.last) - got.first + 1) * 2048);  // the caller's size
            }
            ++checked;
        }
        EXPECT_EQ(5u, checked);
    }
}

TEST_F(UdfTest, PartitionAndAnchorsAreThoseUdfinfoReads)
{
    Image img = load("ntsc.iso");
    std::vector<UdfArea> areas = parse_udfinfo(read_text(fixtures() + "/oracle/ntsc.iso.udfinfo.txt"));
    std::vector<uint32_t> anchors;
    uint32_t pspace = 0, mvds = 0, rvds = 0;
    for (const UdfArea &u : areas) {
        if (u.type == "ANCHOR")
            anchors.push_back(u.start);
        else if (u.type == "PSPACE")
            pspace = u.start;
        else if (u.type == "MVDS")
            mvds = u.start;
        else if (u.type == "RVDS")
            rvds = u.start;
    }
    ASSERT_EQ(2u, anchors.size());
    ASSERT_EQ(256u, anchors[0]);

    ScsiAddress a = attach(img);
    UdfDirCursor *root = udf_mount(a, 0, true);
    ASSERT_NE(nullptr, root);
    UdfMountInfo m = udf_last_mount();
    EXPECT_EQ(anchors[0], m.anchor_block);
    EXPECT_EQ(pspace, m.partition_start);
    EXPECT_EQ(pspace, root->partition_start);
    EXPECT_EQ(mvds, m.main_sequence);
    EXPECT_EQ(rvds, m.reserve_sequence);
    EXPECT_STREQ("QUONDREL_NTSC", root->name);
    udf_free_cursor(root);
    Found before = lookup(a, "/VIDEO_TS/VTS_01_1.VOB");

    // Zeroing the anchor at 256 leaves the one in the last block, which udfinfo names as well.
    std::fill(img->begin() + 256 * 2048, img->begin() + 257 * 2048, 0);
    root = udf_mount(a, 0, true);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(anchors[1], udf_last_mount().anchor_block);
    udf_free_cursor(root);
    Found after = lookup(a, "/VIDEO_TS/VTS_01_1.VOB");
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(before.first, after.first);
    EXPECT_EQ(before.last, after.last);
}

TEST_F(UdfTest, UnreadableAnchorAt256FallsBackToTheLastBlock)
{
    Image img = load("ntsc.iso");
    ScsiImageTransport *t = nullptr;
    ScsiAddress a = attach(img, &t);
    t->fail_sector(256, SCSI_SENSE_MEDIUM_ERROR, 0x11, 0);
    EXPECT_TRUE(lookup(a, "/VIDEO_TS/VIDEO_TS.IFO").ok);
    t->fail_sector(static_cast<uint32_t>(img->size() / 2048 - 1), SCSI_SENSE_MEDIUM_ERROR, 0x11, 0);
    EXPECT_FALSE(lookup(a, "/VIDEO_TS/VIDEO_TS.IFO").ok);
}

TEST_F(UdfTest, NamesPathsAndPartitionsOnTheSmallImage)
{
    Image img = load("udf/tiny.iso");
    ScsiAddress a = attach(img);
    std::vector<IsoFile> iso = parse_isoinfo(read_text(fixtures() + "/udf/tiny.iso.isoinfo-l.txt"));
    auto sector_of = [&](const std::string &dir, const std::string &name) {
        for (const IsoFile &f : iso)
            if (f.dir == dir && f.name == name)
                return f.sector;
        ADD_FAILURE() << dir << name << " not in the isoinfo listing";
        return 0u;
    };

    // One component: a file in the root, and the cursor stays usable after the lookup.
    UdfDirCursor *c = udf_find_file(a, 0, true, "readme.txt");
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("README.TXT", c->name);
    uint32_t first = 0, last = 0;
    uint64_t info = 0;
    ASSERT_TRUE(udf_file_extent(a, c, &first, &last, &info));
    EXPECT_EQ(sector_of("/", "README.TXT"), first);
    EXPECT_EQ(first, last);
    EXPECT_EQ(6u, info);
    udf_free_cursor(c);

    // Names keep their recorded case and are matched without regard to it.
    c = udf_find_file(a, 0, true, "/DOCS/DEEP/NOTES.BIN");
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("Notes.bin", c->name);
    udf_free_cursor(c);
    Found notes = lookup(a, "docs\\deep\\notes.bin");
    ASSERT_TRUE(notes.ok);
    EXPECT_EQ(sector_of("/DOCS/DEEP/", "NOTES.BIN"), notes.first);
    EXPECT_EQ(notes.first + 2, notes.last);
    EXPECT_EQ(5000u, notes.info);

    // A folder named with 16-bit characters ("Ωmega": its low bytes A9 6D 65 67 61).
    Found omega = lookup(a, "/\xA9MEGA/F.TXT");
    ASSERT_TRUE(omega.ok);
    EXPECT_EQ(sector_of("/__MEGA/", "F.TXT"), omega.first);

    // A path ending in a folder gives the folder's own extent: its identifiers.
    Found dir = lookup(a, "/docs/deep");
    ASSERT_TRUE(dir.ok);
    EXPECT_TRUE(dir.directory);
    EXPECT_EQ(UDF_TAG_FILE_IDENTIFIER, le16(*img, static_cast<size_t>(dir.first) * 2048));

    EXPECT_FALSE(lookup(a, "/DOCS/DEEP/NOTES.BI").ok);
    EXPECT_FALSE(lookup(a, "/README.TXT/x").ok);  // a file is not a folder
    EXPECT_FALSE(lookup(a, "/..").ok);            // the parent entry has no name
    EXPECT_EQ(nullptr, udf_find_file(a, 0, true, "///"));
    EXPECT_EQ(nullptr, udf_find_file(a, 0, true, ""));
    EXPECT_EQ(nullptr, udf_find_file(a, 1, true, "/README.TXT"));  // the only partition is 0

    // Walking the whole tree: root has ., AUDIO_TS, docs, README.TXT, VIDEO_TS, Ωmega.
    UdfDirCursor *root = udf_mount(a, 0, false);
    ASSERT_NE(nullptr, root);
    std::set<std::string> names;
    while (udf_next_entry(a, root))
        names.insert(root->is_parent ? std::string("..") : std::string(root->name));
    EXPECT_EQ((std::set<std::string>{"..", "AUDIO_TS", "docs", "README.TXT", "VIDEO_TS", "\xA9mega"}), names);
    EXPECT_EQ(nullptr, udf_next_entry(a, root));  // stays at the end
    udf_free_cursor(root);
}

TEST(UdfNames, EightAndSixteenBitCharacters)
{
    char out[256];
    const uint8_t eight[] = {8, 'V', 'I', 'D', 'E', 'O', '_', 'T', 'S'};
    EXPECT_STREQ("VIDEO_TS", udf_decode_name(eight, sizeof eight, out));
    const uint8_t sixteen[] = {16, 0, 'v', 0, 'i', 1, 'd', 0, 'e', 0, 'o', 0};  // trailing odd byte
    EXPECT_STREQ("vide", udf_decode_name(sixteen, sizeof sixteen - 2, out));    // odd byte dropped
    EXPECT_STREQ("video", udf_decode_name(sixteen, sizeof sixteen, out));
    EXPECT_STREQ("", udf_decode_name(eight, 0, out));
    std::vector<uint8_t> longest(400, 'x');
    longest[0] = 8;
    EXPECT_EQ(255u, std::strlen(udf_decode_name(longest.data(), static_cast<uint32_t>(longest.size()), out)));
}

TEST(UdfExtents, MaskAndDescriptorKinds)
{
    std::vector<uint8_t> fe(2048, 0);
    put16(fe, 0, UDF_TAG_FILE_ENTRY);
    put32(fe, 172, 8);                    // L_AD: one short descriptor
    put32(fe, 176, 0x40000000u | 4096u);  // bit 30 set
    put32(fe, 180, 100);
    uint32_t first = 0, last = 0;
    ASSERT_TRUE(udf_first_extent(fe.data(), 2048, 0x7FFFFFFF, &first, &last));
    EXPECT_EQ(100u, first);
    EXPECT_EQ(100u + (0x40000000u + 4096u - 1) / 2048, last);
    ASSERT_TRUE(udf_first_extent(fe.data(), 2048, 0x3FFFFFFF, &first, &last));
    EXPECT_EQ(101u, last);

    put16(fe, 34, 1);  // long descriptors: the same place for length and block
    put32(fe, 172, 16);
    ASSERT_TRUE(udf_first_extent(fe.data(), 2048, 0x3FFFFFFF, &first, &last));
    EXPECT_EQ(100u, first);
    put16(fe, 34, 2);  // extended: location at +12
    put32(fe, 172, 20);
    put32(fe, 188, 300);
    ASSERT_TRUE(udf_first_extent(fe.data(), 2048, 0x3FFFFFFF, &first, &last));
    EXPECT_EQ(300u, first);
    put16(fe, 34, 3);  // data inside the entry
    EXPECT_FALSE(udf_first_extent(fe.data(), 2048, 0x3FFFFFFF, &first, &last));

    put16(fe, 34, 0);
    put32(fe, 172, 8);
    put32(fe, 176, 0);  // empty file: no last block to give
    EXPECT_FALSE(udf_first_extent(fe.data(), 2048, 0x3FFFFFFF, &first, &last));
    put32(fe, 176, 4096);
    put32(fe, 180, 0xFFFFFFFF);  // the last block would wrap
    EXPECT_FALSE(udf_first_extent(fe.data(), 2048, 0x3FFFFFFF, &first, &last));
    put32(fe, 180, 5);
    put32(fe, 168, 2048 - 176 - 4);  // L_EA leaves no room for the descriptor
    EXPECT_FALSE(udf_first_extent(fe.data(), 2048, 0x3FFFFFFF, &first, &last));
    put32(fe, 168, 0xFFFFFFF8);  // L_EA + L_AD wraps
    EXPECT_FALSE(udf_first_extent(fe.data(), 2048, 0x3FFFFFFF, &first, &last));
}

TEST_F(UdfTest, FileInSeveralExtentsIsReadWholeOrRefused)
{
    Image clean = load("udf/tiny.iso");
    Layout l = layout_of(clean);
    const size_t ad = first_ad(*clean, l.vob_fe);
    const uint32_t kind = le16(*clean, static_cast<size_t>(l.vob_fe) * 2048 + 34) & 7;
    ASSERT_LE(kind, 1u);
    const size_t step = kind == 0 ? 8 : 16;
    const uint32_t pos = le32(*clean, ad + 4);
    ASSERT_EQ(40960u, le32(*clean, ad));

    struct Case {
        const char *what;
        uint32_t len1, len2, pos2;
        bool ok;
    } cases[] = {
        {"two extents one after the other", 10 * 2048, 10 * 2048, pos + 10, true},
        {"three-block gap between them", 10 * 2048, 10 * 2048, pos + 13, false},
        {"first extent not whole blocks", 10 * 2048 - 100, 10 * 2048 + 100, pos + 10, false},
        {"second extent missing: information length not covered", 10 * 2048, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image img = std::make_shared<std::vector<uint8_t>>(*clean);
        put32(*img, static_cast<size_t>(l.vob_fe) * 2048 + 172, static_cast<uint32_t>(2 * step));
        put32(*img, ad, c.len1);
        put32(*img, ad + step, c.len2);
        put32(*img, ad + step + 4, c.pos2);
        rawdisc_reset();
        ScsiAddress a = attach(img);
        Found f = lookup(a, "/VIDEO_TS/VTS_01_1.VOB");
        EXPECT_EQ(c.ok, f.ok);
        if (c.ok) {
            EXPECT_EQ(l.partition_start + pos, f.first);
            EXPECT_EQ(l.partition_start + pos + 19, f.last);
        }
    }
}

TEST_F(UdfTest, DamagedImagesGiveNotFound)
{
    // The small image: the same structures as a DVD's in a quarter of the bytes, copied once a case.
    Image clean = load("udf/tiny.iso");
    const Layout l = layout_of(clean);
    ASSERT_LT(l.vob_first + 5, l.vob_last);
    ASSERT_NE(0u, l.main_pd);
    ASSERT_NE(0u, l.reserve_pd);
    const size_t B = 2048;
    using Patch = std::function<void(std::vector<uint8_t> &)>;
    auto tag = [](uint32_t block, uint16_t v) {
        return [=](std::vector<uint8_t> &d) { put16(d, block * 2048, v); };
    };
    struct Case {
        const char *what;
        Patch patch;
        bool found;  // /VIDEO_TS/VTS_01_1.VOB still found
    } cases[] = {
        {"truncated below 257 blocks", [](auto &d) { d.resize(200 * 2048); }, false},
        {"truncated inside the file data", [&](auto &d) { d.resize((l.vob_first + 5) * B); }, false},
        {"both anchors with a wrong tag id",
         [&](auto &d) {
             tag(256, 3)(d);
             tag(l.last, 0x1234)(d);
         },
         false},
        {"anchor at 256 with a wrong tag id", tag(256, 7), true},
        {"anchor sequences past the disc",
         [&](auto &d) {
             put32(d, 256 * B + 20, 0xFFFFFF00);
             put32(d, 256 * B + 28, l.last + 1);
             tag(l.last, 0)(d);
         },
         false},
        {"main sequence length 4 GiB from block 0",
         [&](auto &d) {
             put32(d, 256 * B + 16, 0xFFFFFFFF);
             put32(d, 256 * B + 20, 0);
             tag(l.last, 0)(d);
         },
         true},
        {"main sequence of length 0",
         [&](auto &d) {
             put32(d, 256 * B + 16, 0);
             tag(l.last, 0)(d);
         },
         true},
        {"partition descriptor of the main sequence damaged", tag(l.main_pd, 0), true},
        {"partition descriptors of both sequences damaged",
         [&](auto &d) {
             tag(l.main_pd, 0)(d);
             tag(l.reserve_pd, 0)(d);
         },
         false},
        {"partition start past the disc",
         [&](auto &d) {
             put32(d, l.main_pd * B + 188, 0xFFFFFFF0);
             put32(d, l.reserve_pd * B + 188, 0xFFFFFFF0);
         },
         false},
        {"logical block size 4096",
         [&](auto &d) {
             put32(d, l.main_lvd * B + 212, 4096);
             put32(d, l.reserve_lvd * B + 212, 4096);
         },
         false},
        {"file set descriptor with a wrong tag id", tag(l.fsd, 261), false},
        {"root file entry with a wrong tag id", tag(l.root_fe, 256), false},
        {"root file entry not a directory", [&](auto &d) { d[l.root_fe * B + 27] = 5; }, false},
        {"root L_EA past the block", [&](auto &d) { put32(d, l.root_fe * B + 168, 0xFFFFFFF0); }, false},
        {"root L_AD past the block", [&](auto &d) { put32(d, l.root_fe * B + 172, 4000); }, false},
        {"root L_EA + L_AD past the block",
         [&](auto &d) {
             put32(d, l.root_fe * B + 168, 1800);
             put32(d, l.root_fe * B + 172, 100);
         },
         false},
        {"root data embedded in the entry", [&](auto &d) { d[l.root_fe * B + 34] |= 3; }, false},
        {"root directory extent of a million blocks",
         [&](auto &d) { put32(d, first_ad(d, l.root_fe), 1000000u * 2048); }, false},
        {"root directory extent past the disc",
         [&](auto &d) { put32(d, first_ad(d, l.root_fe) + 4, 0xFFFFFFF0); }, false},
        {"root information length 2 GiB (walk bounded by the data read)",
         [&](auto &d) {
             put32(d, l.root_fe * B + 56, 0x7FFFFFFF);
             put32(d, l.root_fe * B + 60, 0x7FFFFFFF);
         },
         true},
        {"VIDEO_TS identifier with a wrong tag id", [&](auto &d) { put16(d, l.videots_fid, 1); }, false},
        {"VIDEO_TS identifier L_IU past the directory",
         [&](auto &d) { put16(d, l.videots_fid + 36, 0xFFFF); }, false},
        {"VTS_01_1.VOB identifier L_FI past the directory",
         [&](auto &d) {
             put16(d, l.vob_fid + 36, 2048 - 38 - 4);
             d[l.vob_fid + 19] = 255;
         },
         false},
        {"VTS_01_1.VOB marked deleted", [&](auto &d) { d[l.vob_fid + 18] |= 0x04; }, false},
        {"VIDEO_TS identifier pointing back at the root",
         [&](auto &d) { put32(d, l.videots_fid + 24, l.root_fe - l.partition_start); }, false},
        {"VIDEO_TS file entry with a wrong tag id", tag(l.videots_fe, 0), false},
        {"VOB file entry with a wrong tag id", tag(l.vob_fe, 5), false},
        {"VOB extent past the disc", [&](auto &d) { put32(d, first_ad(d, l.vob_fe), 0x3FFFF800); }, false},
        {"VOB extent at block 0xFFFFFFFF", [&](auto &d) { put32(d, first_ad(d, l.vob_fe) + 4, 0xFFFFFFFF); },
         false},
        {"VOB information length past its extents",
         [&](auto &d) { put32(d, l.vob_fe * B + 56, le32(d, l.vob_fe * B + 56) + 2048); }, false},
        {"VOB of length 0",
         [&](auto &d) {
             put32(d, first_ad(d, l.vob_fe), 0);
             put32(d, l.vob_fe * B + 56, 0);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image img = std::make_shared<std::vector<uint8_t>>(*clean);
        c.patch(*img);
        rawdisc_reset();
        ScsiAddress a = attach(img);
        EXPECT_EQ(c.found, lookup(a, "/VIDEO_TS/VTS_01_1.VOB").ok);
        // A long path through a looping folder ends as well.
        std::string deep;
        for (int i = 0; i < 200; ++i)
            deep += "/VIDEO_TS";
        lookup(a, deep.c_str());
        if (UdfDirCursor *root = udf_mount(a, 0, true)) {
            walk(a, root, 0);
            udf_free_cursor(root);
        }
    }
}

TEST_F(UdfTest, CompactImageFindsWhatTheWholeImageFinds)
{
    // The fuzzer's seed form must carry a mountable disc, or the fuzzer would only ever see noise.
    struct Case {
        const char *image, *compact;
        std::vector<const char *> paths;
    } cases[] = {
        {"udf/tiny.iso",
         "udf/tiny.udfc",
         {"/VIDEO_TS/VTS_01_1.VOB", "readme.txt", "/docs/deep/notes.bin", "/\xA9MEGA/F.TXT"}},
        {"udf/minidvd.iso",
         "udf/minidvd.udfc",
         {"/VIDEO_TS/VIDEO_TS.IFO", "/VIDEO_TS/VTS_01_0.IFO", "/VIDEO_TS/VTS_01_1.VOB"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.compact);
        rawdisc_reset();
        Image img = load(c.image);
        std::vector<uint8_t> compact = read_file(fixtures() + "/" + c.compact);
        ASSERT_FALSE(compact.empty());
        ASSERT_LT(compact.size(), 65536u);
        ScsiAddress whole = attach(img);
        ScsiAddress small = 0;
        ASSERT_TRUE(
            scsi_attach_transport("compact", compact_transport(compact.data(), compact.size()), &small));
        for (const char *path : c.paths) {
            SCOPED_TRACE(path);
            Found a = lookup(whole, path), b = lookup(small, path);
            ASSERT_TRUE(a.ok);
            ASSERT_TRUE(b.ok);
            EXPECT_EQ(a.first, b.first);
            EXPECT_EQ(a.last, b.last);
            EXPECT_EQ(a.info, b.info);
        }
    }
}
