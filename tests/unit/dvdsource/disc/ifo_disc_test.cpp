// The title table of the generated discs against lsdvd, the stream ids against ffprobe, and sector
// reads through the file layer against dd, across part boundaries of a split title set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "dvdsource/disc/ifo.h"
#include "dvdsource/disc/vobfile.h"
#include "platform/discnames.h"
#include "test_support.h"

using namespace ifotest;

namespace {

const char *const kDiscs[] = {"ntsc", "pal", "lpcm", "lpcm96"};

// Takes the two characters just before the last six of the path as the title-set number: for
// ".../VTS_03_0.IFO" the substring at size minus 8 is "03", giving 3.
int title_set_number(const std::string &ifo) { return std::atoi(ifo.substr(ifo.size() - 8, 2).c_str()); }

// Turns our audio coding into the format word lsdvd prints, so our tracks and lsdvd's can be
// compared as strings; any other coding gives "?", which matches no lsdvd track.
const char *lsdvd_format(int coding)
{
    switch (coding) {
    case AUDIO_CODING_AC3:
        return "ac3";
    case AUDIO_CODING_MPEG1:
        return "mpeg1";
    case AUDIO_CODING_MPEG2X:
        return "mpeg2";
    case AUDIO_CODING_LPCM:
        return "lpcm";
    case AUDIO_CODING_DTS:
        return "dts";
    default:
        return "?";
    }
}

// The PES stream id ffprobe prints for an audio track of ours.
std::string ffprobe_audio_id(int coding, int stream)
{
    char buf[16];
    // MPEG audio gets a "0x1" prefix and so prints three hex digits (id 0xc0 becomes "0x1c0");
    // every other coding prints two lowercase digits, such as "0x80".
    int id = ifo_audio_stream_id(coding, stream);
    std::snprintf(buf, sizeof buf,
                  coding == AUDIO_CODING_MPEG1 || coding == AUDIO_CODING_MPEG2X ? "0x1%02x" : "0x%02x", id);
    return buf;
}

std::set<std::string> ffprobe_ids(const std::string &vob)
{
    // The large probe size and analyze duration let streams that first appear late in the VOB be
    // listed; csv=p=0 prints one bare id per line.
    std::string out =
        run("ffprobe -v error -probesize 50M -analyzeduration 100M -show_entries stream=id -of csv=p=0 '" +
            vob + "'");
    std::set<std::string> ids;
    size_t at = 0;
    // Splits the output into lines; a last line without a newline ends at out.size(), after which
    // at passes the end and the loop stops.
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos)
            nl = out.size();
        std::string line = out.substr(at, nl - at);
        // Trailing CR, comma and space are stripped so ids compare equal to the strings built by
        // ffprobe_audio_id; blank lines are dropped and the set removes duplicates.
        while (!line.empty() && (line.back() == '\r' || line.back() == ',' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            ids.insert(line);
        at = nl + 1;
    }
    return ids;
}

// Only trailing spaces go; used on lsdvd's audio format before it is compared with lsdvd_format's
// words.
std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The language part of one of our labels, by the code lsdvd gives.
std::string language_of(const PyValue &entry)
{
    const std::string &code = entry["langcode"].text;
    // A code that is not exactly two characters, empty included, is looked up as two spaces, which
    // the language table gives as "Not Specified".
    if (code.size() != 2)
        return ifo_language_name(' ', ' ');
    return ifo_language_name(static_cast<uint8_t>(code[0]), static_cast<uint8_t>(code[1]));
}

// What compare_with_lsdvd checked: titles and cells compared, and how many of those titles were
// 16:9.
struct Compared {
    int titles = 0, cells = 0;
    int wide = 0;  // titles at 16:9
};

// Compares our table of every title set in `video_ts` with lsdvd's reading of `disc`.
Compared compare_with_lsdvd(const std::string &disc, const std::string &video_ts)
{
    Compared done;
    PyValue dvd = lsdvd(disc);
    EXPECT_EQ(dvd.kind, PyValue::Dict) << "lsdvd could not read " << disc;
    const PyValue &tracks = dvd["track"];
    std::vector<std::string> ifos = disc_title_set_ifos(video_ts);
    EXPECT_FALSE(ifos.empty()) << video_ts;
    // Sum of lsdvd tracks matched to a title set we read; compared at the end with all of lsdvd's
    // tracks so a title in a set we did not open is reported.
    size_t lsdvd_titles = 0;
    for (const std::string &ifo : ifos) {
        int vts = title_set_number(ifo);
        std::vector<const PyValue *> mine;
        // lsdvd's tracks for this set, sorted by their number within the set so that mine[i] lines
        // up with table->titles[i].
        for (const PyValue &t : tracks.items)
            if (static_cast<int>(t["vts"].number) == vts)
                mine.push_back(&t);
        std::sort(mine.begin(), mine.end(),
                  [](auto *a, auto *b) { return (*a)["ttn"].number < (*b)["ttn"].number; });
        lsdvd_titles += mine.size();
        // Stream ids come from the set's first VOB part only.
        std::set<std::string> stream_ids = ffprobe_ids(disc_title_set_parts(ifo).at(0));

        TitleTable *table = ifo_open_titles(ifo.c_str());
        EXPECT_NE(table, nullptr) << ifo;
        // A set that cannot be opened is skipped after the expectation above has already recorded
        // it.
        if (!table)
            continue;
        EXPECT_EQ(table->count, static_cast<int>(mine.size())) << ifo;
        // Bounded by both counts so a count mismatch, reported just above, never reads past either
        // array.
        for (size_t i = 0; i < mine.size() && i < static_cast<size_t>(table->count); ++i) {
            const PyValue &ls = *mine[i];
            const DvdTitle &t = table->titles[i];
            std::string where = disc + " vts " + std::to_string(vts) + " title " + std::to_string(i);
            int ttn = static_cast<int>(ls["ttn"].number);
            EXPECT_EQ(ttn, static_cast<int>(i) + 1) << where;
            // One frame in seconds; with the 0.0005 for lsdvd's millisecond rounding it is the
            // duration tolerance, about 0.0405 s at 25 fps.
            double frame = 1.0 / ls["fps"].number;
            // The picture's display aspect and TV system from the title set's video attributes.
            EXPECT_EQ(std::to_string(t.display_aspect_x) + "/" + std::to_string(t.display_aspect_y),
                      ls["aspect"].text)
                << where;
            // The rate must be exactly 25 for PAL and 30000/1001 for NTSC; the next check rejects
            // any other format lsdvd might report.
            EXPECT_EQ(t.frame_rate, ls["format"].text == "PAL" ? 25.0 : 30000.0 / 1001) << where;
            EXPECT_TRUE(ls["format"].text == "PAL" || ls["format"].text == "NTSC") << where;
            // Cells: sectors exactly, durations within a frame (lsdvd prints milliseconds).
            const PyValue &cells = ls["cell"];
            EXPECT_EQ(t.cell_count, static_cast<int>(cells.items.size())) << where;
            double total = 0;
            for (size_t c = 0; c < cells.items.size() && c < static_cast<size_t>(t.cell_count); ++c) {
                const PyValue &lc = cells.items[c];
                EXPECT_EQ(t.cells[c].first_sector, static_cast<int>(lc["first_sector"].number))
                    << where << " cell " << c;
                EXPECT_EQ(t.cells[c].last_sector, static_cast<int>(lc["last_sector"].number))
                    << where << " cell " << c;
                EXPECT_NEAR(t.cells[c].duration, lc["length"].number, frame + 0.0005)
                    << where << " cell " << c;
                // 0x11 is the flag of a cell outside any angle block, so these discs are expected
                // to have none.
                EXPECT_EQ(t.cells[c].angle_flags, 0x11) << where;
                EXPECT_NE(t.cells[c].vob_id, 0) << where;
                EXPECT_NE(t.cells[c].cell_id, 0) << where;
                total += t.cells[c].duration;
                ++done.cells;
            }
            EXPECT_NEAR(total, ls["length"].number, frame + 0.0005) << where;
            // The bool adds one for each title whose aspect is exactly 16/9.
            done.wide += t.display_aspect_x == 16 && t.display_aspect_y == 9;
            // The label's whole seconds are those of the chain's playback time.
            int secs = static_cast<int>(ls["length"].number + 0.0005);
            char label[64];
            // For i = 0 and 3723 seconds this gives "[00] Length:01:02:03".
            std::snprintf(label, sizeof label, "[%02zu] Length:%02d:%02d:%02d", i, secs / 3600,
                          secs / 60 % 60, secs % 60);
            EXPECT_STREQ(t.label, label) << where;
            // Chapters: each cell belongs to the last chapter that starts at or before it.
            const PyValue &chapters = ls["chapter"];
            // lsdvd's cells are 1-based, hence c + 1; want ends as the index of the last listed
            // chapter starting at or before the cell, so chapters starting at cells 1 and 3 give
            // cells 0 and 1 chapter 0 and cell 2 chapter 1.
            for (int c = 0; c < t.cell_count; ++c) {
                int want = 0;
                for (const PyValue &ch : chapters.items)
                    if (ch["startcell"].number <= c + 1)
                        want = static_cast<int>(ch["ix"].number) - 1;
                EXPECT_EQ(t.cells[c].chapter, want) << where << " cell " << c;
            }
            // Audio: language, format and channels of each track; the stream id is in the VOB.
            const PyValue &audio = ls["audio"];
            EXPECT_EQ(t.audio_count, static_cast<int>(audio.items.size())) << where;
            // Multisets because two tracks may share language, format and channel count.
            std::multiset<std::string> theirs, ours;
            for (const PyValue &a : audio.items) {
                theirs.insert(language_of(a) + " " + trimmed(a["format"].text) + " " +
                              std::to_string(static_cast<int>(a["channels"].number)));
            }
            for (int a = 0; a < t.audio_count; ++a) {
                std::string label = t.audio_labels[a];
                // The language is the label text before " <coding name> ", so "English AC3 6ch
                // (0x80)" gives "English".
                std::string lang =
                    label.substr(0, label.find(' ' + std::string(ifo_coding_name(t.audio_codings[a])) + ' '));
                // Reads the number starting at the character before "ch (", the 6 of "6ch (0x80)".
                int channels = std::atoi(label.c_str() + label.rfind("ch (") - 1);
                ours.insert(lang + " " + lsdvd_format(t.audio_codings[a]) + " " + std::to_string(channels));
                // Each of our tracks must name a stream id that ffprobe found in the first VOB
                // part.
                EXPECT_TRUE(stream_ids.count(ffprobe_audio_id(t.audio_codings[a], t.audio_streams[a])))
                    << where << ": " << label << " not among ffprobe's streams";
            }
            EXPECT_EQ(ours, theirs) << where;
            // Subpictures: the same languages; every stream number we list is in the VOB.
            std::set<std::string> their_langs, our_langs;
            for (const PyValue &s : ls["subp"].items)
                their_langs.insert(language_of(s));
            for (int s = 0; s < t.subpic_count; ++s) {
                std::string label = t.subpic_labels[s];
                size_t open = label.rfind(" (0x");
                // The language lies between "] " and the last " (0x": "[1] English (0x22)" gives
                // "English".
                our_langs.insert(label.substr(label.find("] ") + 2, open - label.find("] ") - 2));
                char id[8];
                // A subpicture stream's id is 0x20 plus its number, so stream 2 must appear as
                // "0x22".
                std::snprintf(id, sizeof id, "0x%02x", 0x20 + t.subpic_streams[s]);
                EXPECT_TRUE(stream_ids.count(id)) << where << ": " << label;
            }
            EXPECT_EQ(our_langs, their_langs) << where;
            // Palette: kept only for titles with subpictures.
            const PyValue &palette = ls["palette"];
            // At most 16 entries; a title without subpictures must hold all zeros whatever lsdvd
            // prints.
            for (int k = 0; k < 16 && k < static_cast<int>(palette.items.size()); ++k) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%02x%02x%02x", t.palette[k][0], t.palette[k][1],
                              t.palette[k][2]);
                EXPECT_EQ(hex, t.subpic_count ? palette.items[k].text : std::string("000000"))
                    << where << " entry " << k;
            }
            ++done.titles;
        }
        // Clears the shared table before the next set's IFO is opened.
        title_table_reset();
    }
    EXPECT_EQ(lsdvd_titles, tracks.items.size()) << disc << ": titles outside the title sets we read";
    return done;
}

class IfoOnGeneratedDiscs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root_ = fixtures_dir();
        for (const char *d : kDiscs) {
            REQUIRE_FIXTURE(root_ + "/" + d + "/VIDEO_TS/VTS_01_0.IFO");
            // Only discs whose title-set IFO passed the fixture check are listed, in kDiscs order.
            present_.push_back(d);
        }
    }
    std::string root_;
    std::vector<std::string> present_;
    // Records messages shown to the user; the tests expect its boxes() to stay empty.
    RecordingHost host_;
};

TEST_F(IfoOnGeneratedDiscs, TitleTablesEqualLsdvd)
{
    for (const std::string &disc : present_) {
        Compared c = compare_with_lsdvd(root_ + "/" + disc, root_ + "/" + disc + "/VIDEO_TS");
        EXPECT_GT(c.titles, 0) << disc;
        // The one 16:9 title set is authored as such; the others are 4:3.
        EXPECT_EQ(c.wide, disc == "lpcm" ? c.titles : 0) << disc;
        std::printf("%s: %d titles, %d cells agree with lsdvd\n", disc.c_str(), c.titles, c.cells);
    }
    EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(IfoOnGeneratedDiscs, IsoImageEqualsItsFolder)
{
    std::string iso = root_ + "/ntsc.iso";
    ASSERT_TRUE(is_file(iso)) << iso;
    // lsdvd reads the image itself; our table comes from the IFO pulled out of the image.
    TempDir dir;
    std::string video_ts = dir / "VIDEO_TS";
    ::mkdir(video_ts.c_str(), 0755);
    // isoinfo -f prints each file's full path, one per line.
    std::string listing = run("isoinfo -i '" + iso + "' -f");
    int extracted = 0;
    // ++at moves past each match so the next search finds the following name.
    for (size_t at = 0; (at = listing.find("/VIDEO_TS/VTS_", at)) != std::string::npos; ++at) {
        // Skips the ten characters of "/VIDEO_TS/" and takes the twelve of a name such as
        // "VTS_01_0.IFO".
        std::string name = listing.substr(at + 10, 12);
        // Only the IFOs and first VOB parts are pulled out, which is all compare_with_lsdvd reads.
        if (name.substr(6) != "_0.IFO" && name.substr(6) != "_1.VOB")
            continue;
        // ";1" is the ISO 9660 version suffix isoinfo needs to find the file.
        run("isoinfo -i '" + iso + "' -x '/VIDEO_TS/" + name + ";1' > '" + video_ts + "/" + name + "'");
        ++extracted;
    }
    ASSERT_GE(extracted, 2) << listing;
    Compared c = compare_with_lsdvd(iso, video_ts);
    EXPECT_GT(c.titles, 0);
    // The IFO inside the image must be byte for byte the one in the ntsc folder.
    EXPECT_EQ(read_file(video_ts + "/VTS_01_0.IFO"), read_file(root_ + "/ntsc/VIDEO_TS/VTS_01_0.IFO"));
}

TEST_F(IfoOnGeneratedDiscs, IfoNamesInLowerCaseOpen)
{
    // present_[0] is the first disc; the lower-case path must still open and find its one VOB
    // part.
    std::string lower = root_ + "/" + present_[0] + "/video_ts/vts_01_0.ifo";
    TitleTable *t = ifo_open_titles(lower.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_GT(t->count, 0);
    title_table_reset();
    EXPECT_EQ(disc_title_set_parts(lower).size(), 1u);
}

// The size the IFO gives its title set's VOBs is theirs, sector for sector; a file that is no
// title-set IFO gives none.
TEST_F(IfoOnGeneratedDiscs, TitleVobSectorsAreTheFilesOwn)
{
    for (const std::string &disc : present_) {
        SCOPED_TRACE(disc);
        const std::string ifo = root_ + "/" + disc + "/VIDEO_TS/VTS_01_0.IFO";
        int64_t sectors = 0;
        for (const std::string &part : disc_title_set_parts(ifo))
            sectors += static_cast<int64_t>(read_file(part).size() / 2048);
        ASSERT_GT(sectors, 0);
        EXPECT_EQ(ifo_title_vobs_sectors(ifo.c_str()), sectors);
        EXPECT_EQ(ifo_title_vobs_sectors((root_ + "/" + disc + "/video_ts/vts_01_0.ifo").c_str()), sectors);
        // A VOB is no title-set IFO and gives -1, as do a missing file and an empty path below.
        EXPECT_EQ(ifo_title_vobs_sectors((root_ + "/" + disc + "/VIDEO_TS/VTS_01_1.VOB").c_str()), -1);
    }
    EXPECT_EQ(ifo_title_vobs_sectors((root_ + "/missing/VTS_01_0.IFO").c_str()), -1);
    EXPECT_EQ(ifo_title_vobs_sectors(""), -1);
    EXPECT_TRUE(host_.boxes().empty());
}

// The title set's VOB split into parts at sizes off the 16-sector unit reads as the same sectors as
// dd of the whole file, at every cell's first and last sector and across every part boundary.
TEST_F(IfoOnGeneratedDiscs, SplitTitleSetSectorsEqualDd)
{
    std::string ifo = root_ + "/" + present_[0] + "/VIDEO_TS/VTS_01_0.IFO";
    std::vector<std::string> vobs = disc_title_set_parts(ifo);
    ASSERT_EQ(vobs.size(), 1u);
    const std::string &whole = vobs[0];
    std::vector<uint8_t> bytes = read_file(whole);
    int64_t sectors = static_cast<int64_t>(bytes.size() / 2048);
    ASSERT_GT(sectors, 100);
    TempDir dir;
    // Part sizes are 37, 1, 513 sectors, then up to the middle plus five, then the rest, so one
    // part holds a single sector.
    std::vector<int64_t> cuts = {0, 37, 38, 38 + 513, sectors / 2 + 5, sectors};
    std::vector<std::string> parts;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        // Parts are named in order VTS_01_1.VOB, VTS_01_2.VOB and so on.
        std::string p = dir / ("VTS_01_" + std::to_string(i + 1) + ".VOB");
        write_file(p,
                   std::vector<uint8_t>(bytes.begin() + cuts[i] * 2048, bytes.begin() + cuts[i + 1] * 2048));
        parts.push_back(p);
    }
    std::vector<int64_t> probes;
    // At each inner cut, the last sector of one part and the first of the next.
    for (size_t i = 1; i + 1 < cuts.size(); ++i)
        probes.insert(probes.end(), {cuts[i] - 1, cuts[i]});
    TitleTable *t = ifo_open_titles(ifo.c_str());
    ASSERT_NE(t, nullptr);
    // Cell sectors come from the unsplit disc's IFO and are copied out before the table is reset.
    for (int i = 0; i < t->count; ++i)
        for (int c = 0; c < t->titles[i].cell_count; ++c)
            probes.insert(probes.end(),
                          {t->titles[i].cells[c].first_sector, t->titles[i].cells[c].last_sector});
    title_table_reset();

    // The part list string is what sectorstream_open takes to read the parts as one run of
    // sectors.
    std::string list = vobfile_make_part_list(parts);
    SectorStream *s = sectorstream_open(list.c_str());
    ASSERT_NE(s, nullptr);
    for (int64_t sector : probes) {
        ASSERT_EQ(sectorstream_seek(s, sector), 0) << sector;
        // dd reads the same single sector from the unsplit file as the reference.
        std::string dd =
            run("dd if='" + whole + "' bs=2048 skip=" + std::to_string(sector) + " count=1 status=none");
        ASSERT_EQ(s->bytes, 2048u);
        EXPECT_EQ(std::vector<uint8_t>(s->data, s->data + 2048), std::vector<uint8_t>(dd.begin(), dd.end()))
            << "sector " << sector;
    }
    // And straight through, every sector in order.
    ASSERT_EQ(sectorstream_seek(s, 0), 0);
    int64_t n = 0;
    bool same = true;
    // same stays true only if every sector read has 2048 bytes matching the file at n; n counts
    // sectors until an error, which must be SECTORSTREAM_END after exactly every sector.
    while (!s->error) {
        same = same && s->bytes == 2048 && std::equal(s->data, s->data + 2048, bytes.begin() + n * 2048);
        ++n;
        sectorstream_next(s);
    }
    EXPECT_EQ(s->error, SECTORSTREAM_END);
    EXPECT_EQ(n, sectors);
    EXPECT_TRUE(same);
    sectorstream_close(s);
}

}  // namespace
