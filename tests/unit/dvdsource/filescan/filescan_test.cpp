// File-list scan: picture counts and stream labels against ffprobe, cells of several files at once,
// pulldown film durations, the progress texts, Stop, and the failures the user must be told about
// (MPEG-1 program streams, files that cannot be read to their end).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "common/lang.h"
#include "dvdsource/stream/dvdinput.h"
#include "dvdsource/filescan.h"
#include "common/host.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/session.h"
#include "dvdsource/disc/vobfile.h"
#include "tests/support/fake_host.h"
#include "tests/support/fixtures.h"

namespace {

using testfx::fixture_path;

int64_t file_size(const std::string &path)
{
    struct stat sb;
    return stat(path.c_str(), &sb) == 0 ? static_cast<int64_t>(sb.st_size) : -1;
}

#define NEED_FILE(path) REQUIRE_FIXTURE(path)

// What ffprobe reads from a file: counted video frames, the frame rate of the video, and the
// streams as (coding + 1 as the reader keys them, stream number) and subpicture numbers.
struct Probe {
    int frames = -1;
    std::set<std::pair<int, int>> audio;
    std::set<int> subpic;
};

Probe ffprobe(const std::string &path)
{
    Probe p;
    auto frames = testfx::run_command("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 '" +
                                      path + "'");
    if (frames.status == 0)
        p.frames = std::atoi(frames.out.c_str());
    auto streams =
        testfx::run_command("ffprobe -v error -show_entries stream=codec_name,id -of csv=p=0 '" + path + "'");
    std::istringstream lines(streams.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const std::string codec = line.substr(0, comma);
        const int id = static_cast<int>(std::strtol(line.c_str() + comma + 1, nullptr, 16));
        if (codec == "ac3")
            p.audio.insert({1, id - 0x80});
        else if (codec == "mp2" || codec == "mp1")
            p.audio.insert({3, id - 0x1C0});
        else if (codec == "pcm_dvd")
            p.audio.insert({5, id - 0xA0});
        else if (codec == "dvd_subtitle")
            p.subpic.insert(id - 0x20);
    }
    return p;
}

// A host that records and, when asked, presses Stop at a chosen progress step.
class StoppingHost : public FakeHost
{
public:
    int stop_at_step = -1;
    int steps = 0;
    void progress_step(const char *status, int value) override
    {
        FakeHost::progress_step(status, value);
        if (steps++ == stop_at_step)
            dvdinput_abort_flag = 1;
    }
};

class FileScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host_set_gui_thread();
        title_table_reset();
    }
    void TearDown() override
    {
        vobfile_reset();
        title_table_reset();
        dvdsrc_close();
    }
    int scan(const std::vector<std::string> &files, int pulldown_detect = 1, int pulldown_start = 0)
    {
        std::vector<const char *> paths;
        for (const std::string &f : files)
            paths.push_back(f.c_str());
        return dvdsrc_scan_files(static_cast<int>(paths.size()), paths.data(), 0, 1, pulldown_detect,
                                 pulldown_start);
    }
    StoppingHost host;
    ScopedHost installed{host};
};

// Every generated VOB and program stream, one at a time: the picture count, the streams and the
// table's shape, against ffprobe.
struct ScannedFile {
    const char *name;  // test name
    const char *rel;   // below the material folder
    double rate;
};

void PrintTo(const ScannedFile &f, std::ostream *os) { *os << f.rel; }

class FileScanEach : public FileScan, public ::testing::WithParamInterface<ScannedFile>
{
};

TEST_P(FileScanEach, MatchesFfprobe)
{
    const char *rel = GetParam().rel;
    const std::string path = fixture_path(rel);
    NEED_FILE(path);
    const Probe want = ffprobe(path);
    ASSERT_GT(want.frames, 0);
    ASSERT_EQ(scan({path}), 1);
    EXPECT_TRUE(host.boxes().empty());
    const TitleTable *t = title_table_get();
    ASSERT_EQ(t->count, 1);
    const DvdTitle &title = t->titles[0];
    ASSERT_EQ(title.cell_count, 1);
    EXPECT_EQ(title.is_file_list, 1);

    // The progress: message 7 first, then a step every 50 pictures, each with the GUI's messages
    // pumped, then the end.
    const auto progress = host.progress();
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front().kind, FakeHost::Progress::Begin);
    EXPECT_EQ(progress.front().status, lang_message(7));
    EXPECT_EQ(progress.back().kind, FakeHost::Progress::End);
    std::vector<FakeHost::Progress> steps;
    for (const auto &p : progress)
        if (p.kind == FakeHost::Progress::Step)
            steps.push_back(p);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(static_cast<int>(steps.size()), (want.frames + 49) / 50);
    EXPECT_EQ(host.pumps(), static_cast<int>(steps.size()));
    EXPECT_EQ(steps[0].status, std::string(lang_message(8)) + " 1/1 " + path + " [0]");
    if (steps.size() > 1) {
        EXPECT_EQ(steps[1].status, std::string(lang_message(8)) + " 1/1 " + path + " [50]");
    }
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_GE(steps[i].value, steps[i - 1].value);
    EXPECT_LE(steps.back().value, 100);
    // The picture count itself, through the duration at the stream's rate: the pictures' own
    // length, not its whole seconds, so that the file converts to its last picture.
    EXPECT_DOUBLE_EQ(title.cells[0].duration, want.frames / GetParam().rate) << want.frames << " frames";

    std::set<std::pair<int, int>> audio;
    for (int i = 0; i < title.audio_count; ++i) {
        const std::string label = title.audio_labels[i];
        if (label.find("Free channel") == std::string::npos)
            audio.insert({title.audio_codings[i] + 1, title.audio_streams[i]});
        else
            EXPECT_EQ(title.audio_codings[i], 0);
    }
    EXPECT_EQ(audio, want.audio);
    EXPECT_GE(title.audio_count, 8);
    std::set<int> subpic;
    ASSERT_EQ(title.subpic_count, 32);
    for (int i = 0; i < 32; ++i) {
        char free_label[32];
        std::snprintf(free_label, sizeof free_label, "[%02d] Free channel", i);
        if (std::string(title.subpic_labels[i]) != free_label)
            subpic.insert(i);
    }
    EXPECT_EQ(subpic, want.subpic);
}

constexpr double kNtsc = 30000.0 / 1001.0;
INSTANTIATE_TEST_SUITE_P(
    Material, FileScanEach,
    ::testing::Values(ScannedFile{"ntsc_vob", "ntsc/VIDEO_TS/VTS_01_1.VOB", kNtsc},
                      ScannedFile{"pal_vob", "pal/VIDEO_TS/VTS_01_1.VOB", 25.0},
                      ScannedFile{"lpcm_vob", "lpcm/VIDEO_TS/VTS_01_1.VOB", kNtsc},
                      ScannedFile{"lpcm96_vob", "lpcm96/VIDEO_TS/VTS_01_1.VOB", kNtsc},
                      ScannedFile{"ntsc_t1", "dvd-src/ntsc/t1.mpg", kNtsc},
                      ScannedFile{"ntsc_t1s", "dvd-src/ntsc/t1s.mpg", kNtsc},
                      ScannedFile{"ntsc_t2", "dvd-src/ntsc/t2.mpg", kNtsc},
                      ScannedFile{"lpcm_t", "dvd-src/lpcm/t.mpg", kNtsc},
                      ScannedFile{"lpcm96_t", "dvd-src/lpcm96/t.mpg", kNtsc},
                      ScannedFile{"pal_t", "dvd-src/pal/t.mpg", 25.0},
                      ScannedFile{"demux_mix", "demux/mix.vob", kNtsc},
                      ScannedFile{"demux_lpcm_s16", "demux/lpcm_s16.vob", kNtsc},
                      ScannedFile{"demux_lpcm_mono", "demux/lpcm_mono.vob", kNtsc},
                      ScannedFile{"demux_lpcm_6ch", "demux/lpcm_6ch.vob", kNtsc},
                      ScannedFile{"demux_lpcm_s24", "demux/lpcm_s24.vob", kNtsc},
                      ScannedFile{"demux_lpcm_s16_96k", "demux/lpcm_s16_96k.vob", kNtsc},
                      ScannedFile{"demux_disc", "demux/disc/VIDEO_TS/VTS_01_1.VOB", kNtsc}),
    [](const ::testing::TestParamInfo<ScannedFile> &info) { return std::string(info.param.name); });

// Several files at once: one cell each, placed one after the other in one sector space, with the
// label giving the total time.
TEST_F(FileScan, CellsOfAFileListFollowEachOther)
{
    const std::vector<std::string> files = {fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"),
                                            fixture_path("dvd-src/pal/t.mpg"), fixture_path("demux/mix.vob")};
    for (const auto &f : files)
        NEED_FILE(f);
    ASSERT_EQ(scan(files), 1);
    const DvdTitle &title = title_table_get()->titles[0];
    ASSERT_EQ(title.cell_count, 3);
    int64_t first = 0;
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        const DvdCell &c = title.cells[i];
        const int64_t sectors = file_size(files[i]) / 2048;
        EXPECT_EQ(c.first_sector, first);
        EXPECT_EQ(c.last_sector, first + sectors - 1);
        EXPECT_EQ(c.vob_id, i + 1);
        EXPECT_EQ(c.cell_id, i + 1);
        EXPECT_EQ(c.chapter, i);
        EXPECT_EQ(c.angle_flags, 1);
        first += sectors;
        total += c.duration;
    }
    char label[64];
    const int secs = static_cast<int>(total);
    std::snprintf(label, sizeof label, "[00] Duration  %02d:%02d:%02d", secs / 3600, secs / 60 % 60,
                  secs % 60);
    EXPECT_STREQ(title.label, label);
    // Streams of every file are gathered in the order met: AC-3 0 and MP2 1 from the NTSC disc
    // (AC-3 0 again in the PAL file), MP2 0, LPCM 0 and the subtitle from the mixed file; codings
    // as the IFO has them.
    struct Entry {
        const char *label;
        int coding, stream;
    };
    const Entry want[8] = {{"[00] AC3 audio", 0, 0},          {"[01] MPA (48000Hz Stereo)", 2, 1},
                           {"[00] MPA (48000Hz Mono)", 2, 0}, {"[00] LPCM audio", 4, 0},
                           {"[04] Free channel", 0, 0},       {"[05] Free channel", 0, 0},
                           {"[06] Free channel", 0, 0},       {"[07] Free channel", 0, 0}};
    ASSERT_EQ(title.audio_count, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(title.audio_labels[i], want[i].label) << i;
        EXPECT_EQ(title.audio_codings[i], want[i].coding) << i;
        EXPECT_EQ(title.audio_streams[i], want[i].stream) << i;
    }
    EXPECT_STREQ(title.subpic_labels[0], "[00] subtitle");
    EXPECT_STREQ(title.subpic_labels[31], "[31] Free channel");
    EXPECT_EQ(title.palette[0][0], 0);
    EXPECT_EQ(title.palette[5][0], 255);
    EXPECT_EQ(title.palette[5][1], 128);
    EXPECT_EQ(dvdsrc_stream_mode(), STREAM_SCAN);
    // The progress names each file in turn.
    bool saw_third = false;
    for (const auto &p : host.progress())
        if (p.kind == FakeHost::Progress::Step &&
            p.status.find(" 3/3 " + files[2] + " [0]") != std::string::npos)
            saw_third = true;
    EXPECT_TRUE(saw_third);
}

TEST_F(FileScan, StopLeavesAnEmptyTable)
{
    const std::vector<std::string> files = {fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"),
                                            fixture_path("pal/VIDEO_TS/VTS_01_1.VOB")};
    for (const auto &f : files)
        NEED_FILE(f);
    for (int stop_at : {0, 3, 9}) {  // first picture; inside the first file; inside the second
        SCOPED_TRACE(stop_at);
        host.clear();
        host.steps = 0;
        host.stop_at_step = stop_at;
        EXPECT_EQ(scan(files), 0);
        EXPECT_EQ(title_table_get()->count, 0);
        EXPECT_EQ(title_table_get()->titles, nullptr);
        EXPECT_EQ(host.steps, stop_at + 1);  // nothing read after Stop
        EXPECT_TRUE(host.boxes().empty());
        ASSERT_FALSE(host.progress().empty());
        EXPECT_EQ(host.progress().back().kind, FakeHost::Progress::End);
        EXPECT_FALSE(dvdinput_is_open());
    }
    dvdinput_abort_flag = 0;
}

// 24 film pictures coded as 29.97 Hz with repeat-first-field flags: 1.001 s at 24000/1001 Hz,
// 0.8 s when detection is off.
TEST_F(FileScan, PulldownFilmCountsAtFilmRate)
{
    const std::string film = fixture_path("session/pulldown/VIDEO_TS/VTS_01_1.VOB");
    NEED_FILE(film);
    const Probe want = ffprobe(film);
    ASSERT_EQ(want.frames, 24);
    ASSERT_EQ(scan({film}, 1, 0), 1);
    EXPECT_DOUBLE_EQ(title_table_get()->titles[0].cells[0].duration, 24 / (24000.0 / 1001.0));
    ASSERT_EQ(scan({film}, 0, 0), 1);
    EXPECT_DOUBLE_EQ(title_table_get()->titles[0].cells[0].duration, 24 / (30000.0 / 1001.0));
    // A set start flag means film without looking; on a 25 Hz stream it means nothing.
    const std::string pal = fixture_path("pal/VIDEO_TS/VTS_01_1.VOB");
    NEED_FILE(pal);
    ASSERT_EQ(scan({pal}, 1, 1), 1);
    EXPECT_EQ(title_table_get()->titles[0].cells[0].duration, 6.0);  // 150 pictures at 25 Hz
}

TEST_F(FileScan, Mpeg1ProgramStreamIsRefusedWithAReason)
{
    const std::string mpeg1 = fixture_path("demux/mpeg1.mpg");
    NEED_FILE(mpeg1);
    EXPECT_EQ(scan({mpeg1}), 0);
    EXPECT_EQ(title_table_get()->count, 0);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text,
              mpeg1 + " is an MPEG-1 program stream; only MPEG-2 program streams (VOB) can be opened.");
    EXPECT_EQ(host.boxes()[0].caption, ui_error_caption());
    EXPECT_FALSE(dvdinput_is_open());
}

TEST_F(FileScan, ReadErrorIsReportedNotAShortDuration)
{
    const std::string vob = fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB");
    NEED_FILE(vob);
    const int64_t sectors = file_size(vob) / 2048;
    vobfile_fail_sectors({sectors / 2});
    EXPECT_EQ(scan({vob}), 0);
    EXPECT_EQ(title_table_get()->count, 0);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_NE(host.boxes()[0].text.find(vob), std::string::npos);
    // The input reads ahead in runs of sectors and names the run that failed.
    const std::string text = host.boxes()[0].text;
    EXPECT_EQ(text.rfind(vob + " could not be read to its end: reading stopped at sector ", 0), 0u) << text;
    const auto at = text.find("sector ");
    ASSERT_NE(at, std::string::npos) << text;
    const long long sector = std::atoll(text.c_str() + at + 7);
    EXPECT_LE(sector, sectors / 2);
    EXPECT_GT(sector, sectors / 2 - 512);
    EXPECT_FALSE(dvdinput_is_open());
}

TEST_F(FileScan, FilesThatCannotBeOpenedOrHoldNoVideo)
{
    const std::string missing = testing::TempDir() + "/filescan_missing.vob";
    std::remove(missing.c_str());
    EXPECT_EQ(scan({missing}), 0);
    EXPECT_EQ(title_table_get()->count, 0);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_NE(host.boxes()[0].text.find(lang_message(13)), std::string::npos);

    // A missing second file: the table goes and the display begun for the first one ends.
    const std::string pal = fixture_path("pal/VIDEO_TS/VTS_01_1.VOB");
    REQUIRE_FIXTURE(pal);
    host.clear();
    ui_forget_error_once();
    EXPECT_EQ(scan({pal, missing}), 0);
    EXPECT_EQ(title_table_get()->count, 0);
    EXPECT_EQ(host.boxes().size(), 1u);
    ASSERT_FALSE(host.progress().empty());
    EXPECT_EQ(host.progress().back().kind, FakeHost::Progress::End);

    // Sectors of zeros: not a program stream, said so; and a program stream with sound only holds
    // no sequence header.
    const std::string zeros = testing::TempDir() + "/filescan_zeros.vob";
    {
        std::FILE *f = std::fopen(zeros.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::vector<char> z(2048 * 4, 0);
        std::fwrite(z.data(), 1, z.size(), f);
        std::fclose(f);
    }
    host.clear();
    ui_forget_error_once();
    EXPECT_EQ(scan({zeros}), 0);
    EXPECT_EQ(title_table_get()->count, 0);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(
        host.boxes()[0].text.rfind(zeros + " could not be read to its end: reading stopped at sector 0", 0),
        0u)
        << host.boxes()[0].text;
    std::remove(zeros.c_str());

    const std::string sound = testing::TempDir() + "/filescan_sound.vob";
    ASSERT_EQ(
        testfx::run_command("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.5:r=48000 -c:a ac3 -f dvd "
                            "-packetsize 2048 -muxrate 10080000 '" +
                            sound + "'")
            .status,
        0);
    host.clear();
    ui_forget_error_once();
    EXPECT_EQ(scan({sound}), 0);
    EXPECT_EQ(title_table_get()->count, 0);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, std::string(lang_message(9)) + " (" + sound + ")");
    std::remove(sound.c_str());

    EXPECT_EQ(dvdsrc_scan_files(0, nullptr, 0, 1, 1, 0), 0);
    EXPECT_EQ(title_table_get()->count, 0);
}

// A copy of the program stream `from` with every video start code `code` (00 00 01 code) changed by
// `patch`, which gets the bytes from the start code on.
template <typename Patch>
std::string patched_copy(const std::string &from, const std::string &name, uint8_t code, Patch patch)
{
    std::vector<unsigned char> data = testfx::read_file(from);
    int patched = 0;
    // Only inside video packets (a pack header of 14 bytes, then 00 00 01 E0): navigation packs
    // hold such byte runs as plain numbers.
    for (size_t sector = 0; sector + 2048 <= data.size(); sector += 2048) {
        const unsigned char *v = &data[sector + 14];
        if (v[0] != 0 || v[1] != 0 || v[2] != 1 || v[3] != 0xE0)
            continue;
        for (size_t i = sector + 18; i + 8 < sector + 2048; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == code) {
                patch(&data[i]);
                ++patched;
            }
    }
    EXPECT_GT(patched, 0);
    const std::string to = testing::TempDir() + "/" + name;
    std::FILE *f = std::fopen(to.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    return to;
}

// No pictures (every picture start code turned into user data) and a forbidden frame rate code 0:
// the durations come out without a division by zero, 0 s and the rate the picture height implies.
TEST_F(FileScan, NoPicturesAndRateCodeZeroGiveDurations)
{
    const std::string film = fixture_path("session/pulldown/VIDEO_TS/VTS_01_1.VOB");
    const std::string pal = fixture_path("pal/VIDEO_TS/VTS_01_1.VOB");
    NEED_FILE(film);
    NEED_FILE(pal);
    const std::string no_pictures =
        patched_copy(film, "filescan_nopics.vob", 0x00, [](unsigned char *p) { p[3] = 0xB2; });
    ASSERT_EQ(scan({no_pictures}), 1) << (host.boxes().empty() ? "" : host.boxes()[0].text);
    EXPECT_EQ(title_table_get()->titles[0].cells[0].duration, 0.0);
    EXPECT_STREQ(title_table_get()->titles[0].label, "[00] Duration  00:00:00");
    std::remove(no_pictures.c_str());

    const std::string rate0 =
        patched_copy(pal, "filescan_rate0.vob", 0xB3, [](unsigned char *p) { p[7] &= 0xF0; });
    ASSERT_EQ(scan({rate0, pal}), 1);
    const DvdTitle &t = title_table_get()->titles[0];
    EXPECT_EQ(t.cells[0].duration, 6.0);  // 150 pictures, 576 lines: 25 Hz
    EXPECT_EQ(t.cells[1].duration, 6.0);
    EXPECT_STREQ(t.label, "[00] Duration  00:00:12");
    EXPECT_TRUE(host.boxes().empty());
    std::remove(rate0.c_str());
}

}  // namespace
