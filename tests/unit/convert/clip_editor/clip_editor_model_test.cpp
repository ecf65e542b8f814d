// The clip editor's model without a window, on the generated discs: the open of an IFO title and
// of a scanned VOB file, the length a title without playback time gets, seeks checked against
// FFmpeg's pictures, the reopening after a run that read the title to its end, and the clip
// commands with their boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/clip_editor_model.h"
#include "convert/engine.h"
#include "convert/frame_source.h"
#include "convert/jobmaker.h"
#include "common/host.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/frameconv.h"
#include "dvdsource/session.h"
#include "support/fake_host.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace testfx;

namespace {

constexpr int kW = 720, kH = 480;
// The preview area the window would have; its size rounds down to multiples of 16.
constexpr int kAreaW = 421, kAreaH = 390;

std::string ntsc_ifo() { return fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO"); }
std::string ntsc_vob() { return fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"); }

struct Picture {
    std::vector<uint8_t> y, u, v;
};

// FFmpeg's first `count` pictures of the NTSC VOB (title 1 comes first), integer IDCT, odd rows
// interpolated as the default field mode does.
std::vector<Picture> ffmpeg_pictures(int count)
{
    const std::string command = "ffmpeg -v error -nostdin -threads 1 -flags2 fast -idct xvid -i '" +
                                ntsc_vob() + "' -map 0:v:0 -frames:v " + std::to_string(count) +
                                " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -";
    std::vector<Picture> pictures;
    const std::string raw = run_command(command).out;
    const size_t luma = size_t(kW) * kH, chroma = size_t(kW / 2) * (kH / 2);
    for (size_t at = 0; at + luma + 2 * chroma <= raw.size(); at += luma + 2 * chroma) {
        const uint8_t *b = reinterpret_cast<const uint8_t *>(raw.data()) + at;
        Picture pic;
        pic.y.assign(b, b + luma);
        pic.u.assign(b + luma, b + luma + chroma);
        pic.v.assign(b + luma + chroma, b + luma + 2 * chroma);
        interpolate_odd_lines(pic.y.data(), kW, kH / 2);
        interpolate_odd_lines(pic.u.data(), kW / 2, kH / 4);
        interpolate_odd_lines(pic.v.data(), kW / 2, kH / 4);
        pictures.push_back(std::move(pic));
    }
    return pictures;
}

// True when the model's preview planes are `pic` through the preview scaler.
bool shows(Picture &pic, const ClipEditorModel &m)
{
    const PreviewGeometry g =
        ComputePreviewGeometry(kW, kH, 1, m.outputSettings.videoWidth, m.outputSettings.videoHeight);
    std::vector<uint8_t> want[3] = {std::vector<uint8_t>(size_t(g.luma.dst_cols) * g.luma.dst_rows),
                                    std::vector<uint8_t>(size_t(g.chroma.dst_cols) * g.chroma.dst_rows),
                                    std::vector<uint8_t>(size_t(g.chroma.dst_cols) * g.chroma.dst_rows)};
    ScalePreviewPlanes({want[0].data(), want[1].data(), want[2].data()},
                       DecodedFrame{pic.y.data(), pic.u.data(), pic.v.data(), 0, 0.0}, g);
    for (int i = 0; i < 3; ++i)
        if (m.previewPlane(i).size() != want[i].size() || m.previewPlane(i) != want[i])
            return false;
    return true;
}

uint32_t be32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

class ClipEditorModelTest : public ::testing::Test
{
protected:
    FakeHost host;
    std::unique_ptr<ScopedHost> installed;
    std::vector<_VOB_INFO *> jobs;

    void SetUp() override
    {
        installed = std::make_unique<ScopedHost>(host);
        REQUIRE_FIXTURE(ntsc_ifo());
        REQUIRE_FIXTURE(ntsc_vob());
    }
    void TearDown() override
    {
        for (_VOB_INFO *j : jobs)
            job_release(j);
        dvdsrc_close();
        title_table_reset();
        installed.reset();
    }
    // A job as the main window makes it when a file is added (title 1, the first profile).
    _VOB_INFO *job(const std::string &path, bool vob_file = false)
    {
        OutputSettings out;
        output_settings_defaults(&out);
        SourceSettings src;
        source_settings_defaults(&src);
        const MadeJob made = job_make(path, vob_file ? SourceKind::Vob : SourceKind::Ifo, &src, out, nullptr);
        EXPECT_EQ(made.status, MakeJobStatus::Made) << path;
        if (made.job)
            jobs.push_back(made.job);
        return made.job;
    }
};

// The open step as the window runs it; the loaded flag as the window sets it.
bool open(ClipEditorModel &m)
{
    m.beginOpen(kAreaW, kAreaH);
    if (m.sourceLoaded()) {
        m.closeSession();
        m.setSourceLoaded(false);
    }
    if (!m.buildTitleTable())
        return false;
    const SessionOpen opened = m.openSession();
    if (!opened.partsFound)
        return false;
    m.setSourceLoaded(opened.loaded);
    m.startAtTitleStart();
    m.buildClips();
    m.applyFallbackDuration();
    return m.sourceLoaded();
}

TEST_F(ClipEditorModelTest, OpensAnIfoTitleAndAScannedVobFile)
{
    struct Case {
        const char *name;
        bool vobFile;
        double duration;  // the IFO's cells, or the scan's count of the pictures
        int clipCount;
    };
    for (const Case &c : {Case{"ifo", false, 10.0, 5}, Case{"vob", true, 14.0, 2}}) {
        SCOPED_TRACE(c.name);
        ClipEditorModel m(job(c.vobFile ? ntsc_vob() : ntsc_ifo(), c.vobFile));
        ASSERT_TRUE(open(m));
        EXPECT_EQ(m.sourceSettings.part_count, 1);
        EXPECT_EQ(m.sourceSettings.source_path[0] == '\0', c.vobFile);
        EXPECT_NEAR(m.sourceSettings.duration, c.duration, 0.1);
        const ClipTimeline t = m.timeline();
        ASSERT_NE(t.title, nullptr);
        EXPECT_EQ(t.duration, m.sourceSettings.duration);
        // Reading starts on the title's first cell.
        EXPECT_EQ(m.currentPosition, t.title->cells[0].first_sector);
        ASSERT_EQ(m.clips.count, c.clipCount);
        EXPECT_STREQ(m.clips[0].label, "Convert All");
        EXPECT_EQ(m.clips[0].checked, 1);
        // The preview size is the area's in multiples of 16, and what a run reads is set.
        EXPECT_EQ(m.outputSettings.videoWidth, 416);
        EXPECT_EQ(m.outputSettings.videoHeight, 384);
        const ConversionInputs in = m.runInputs();
        EXPECT_EQ(in.source, &m.sourceSettings);
        EXPECT_EQ(in.clips, &m.clips);
        EXPECT_EQ(in.title, t.title);
        EXPECT_TRUE(host.boxes().empty());
        dvdsrc_close();
        title_table_reset();
    }
}

TEST_F(ClipEditorModelTest, MissingIfoOrVobPartLeavesTheSourceClosed)
{
    const fs::path dir = fs::path(testing::TempDir()) / "clipmodel_novob" / "VIDEO_TS";
    fs::remove_all(dir.parent_path());
    fs::create_directories(dir);
    fs::copy_file(ntsc_ifo(), dir / "VTS_01_0.IFO");
    ClipEditorModel m(job((dir / "VTS_01_0.IFO").string()));
    m.beginOpen(kAreaW, kAreaH);
    ASSERT_TRUE(m.buildTitleTable());
    EXPECT_FALSE(m.openSession().partsFound);
    EXPECT_FALSE(m.sourceLoaded());
    EXPECT_EQ(host.texts(), std::vector<std::string>{"No corresponding vob file found."});
    // Nothing to seek in, nothing to preview, no clip to make.
    EXPECT_FALSE(m.SeekToTime(1.0));
    EXPECT_EQ(m.peekPreview(), PreviewResult::Kept);
    EXPECT_FALSE(m.createClip(1, 2));
}

// A job record holding a path longer than the settings record's field (a saved job read back) is
// refused with a box: cut to the field, this one would name another disc's IFO and open it. A
// path that just fits still opens.
TEST_F(ClipEditorModelTest, SourcePathLongerThanTheSettingsFieldIsRefusedWithABox)
{
    const size_t field = sizeof(SourceSettings::source_path);
    const fs::path base = fs::path(testing::TempDir()) / "clipmodel_longpath";
    fs::remove_all(base);
    const std::string tail = "/VIDEO_TS/VTS_01_0.IFO";
    const size_t folder_length = field - 1 - base.string().size() - 1 - tail.size();
    ASSERT_GT(folder_length, 0u);
    ASSERT_LT(folder_length, 256u);  // one name of the file system
    const std::string fits = base.string() + "/" + std::string(folder_length, 'd') + tail;
    ASSERT_EQ(fits.size(), field - 1);
    fs::create_directories(fs::path(fits).parent_path());
    fs::copy_file(ntsc_ifo(), fits);

    _VOB_INFO *j = job(ntsc_ifo());
    ASSERT_NE(j, nullptr);
    struct Case {
        std::string path;
        bool opens;
    };
    // One byte over the field and what the job record holds at most, both ending past the IFO.
    const Case cases[] = {{fits, true},
                          {fits + "X", false},
                          {fits + std::string(sizeof j->sourcePath - 1 - field, 'X'), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.size());
        ASSERT_LT(c.path.size(), sizeof j->sourcePath);
        std::memcpy(j->sourcePath, c.path.c_str(), c.path.size() + 1);
        host.clear();
        ClipEditorModel m(j);
        m.beginOpen(kAreaW, kAreaH);
        const char before = m.sourceSettings.source_path[0];
        EXPECT_EQ(m.buildTitleTable(), c.opens);
        if (c.opens) {
            EXPECT_STREQ(m.sourceSettings.source_path, fits.c_str());
            EXPECT_TRUE(host.boxes().empty());
        } else {
            ASSERT_EQ(host.boxes().size(), 1u);
            EXPECT_EQ(host.boxes()[0].text, path_too_long_text(c.path));
            EXPECT_EQ(host.boxes()[0].caption, "ERROR");
            EXPECT_EQ(m.sourceSettings.source_path[0], before) << "the settings record keeps no cut path";
        }
        title_table_reset();
    }
}

TEST_F(ClipEditorModelTest, TitleWithoutPlaybackTimeGetsSixSecondsInTheTable)
{
    const fs::path dir = fs::path(testing::TempDir()) / "clipmodel_notime" / "VIDEO_TS";
    fs::remove_all(dir.parent_path());
    fs::create_directories(dir);
    fs::create_symlink(ntsc_vob(), dir / "VTS_01_1.VOB");
    std::vector<uint8_t> b = read_file(ntsc_ifo());
    ASSERT_GT(b.size(), 0x100u);
    // Every program chain's and every cell's playback time zeroed.
    const size_t pgcit = size_t(be32(b, 0xCC)) * 2048;
    ASSERT_LT(pgcit + 8, b.size());
    for (int i = 0; i < be16(b, pgcit); ++i) {
        const size_t pgc = pgcit + be32(b, pgcit + 8 + 8 * size_t(i) + 4);
        std::fill(b.begin() + long(pgc + 4), b.begin() + long(pgc + 8), 0);
        const size_t table = pgc + be16(b, pgc + 0xE8);
        for (int c = 0; c < b[pgc + 3]; ++c)
            std::fill(b.begin() + long(table + 24 * size_t(c) + 4),
                      b.begin() + long(table + 24 * size_t(c) + 8), 0);
    }
    std::ofstream(dir / "VTS_01_0.IFO", std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), long(b.size()));

    ClipEditorModel m(job((dir / "VTS_01_0.IFO").string()));
    ASSERT_TRUE(open(m));
    EXPECT_EQ(m.sourceSettings.duration, 6.0);
    // The run reads the length from the title table: it holds the same.
    const TitleTable *table = title_table_get();
    ASSERT_NE(table, nullptr);
    ASSERT_GT(table->count, m.sourceSettings.title_index);
    EXPECT_EQ(table->titles[m.sourceSettings.title_index].duration, 6.0);
    EXPECT_EQ(m.timeline().duration, 6.0);
}

TEST_F(ClipEditorModelTest, SeeksByTimeAndPeeksFfmpegsPicture)
{
    ClipEditorModel m(job(ntsc_ifo()));
    ASSERT_TRUE(open(m));
    std::vector<Picture> pictures = ffmpeg_pictures(240);
    ASSERT_EQ(pictures.size(), 240u);

    // After the open: the title's first picture, with the bars of the letter box.
    ASSERT_EQ(m.peekPreview(), PreviewResult::Made);
    const PreviewGeometry &g = m.previewGeometry();
    ASSERT_EQ(m.previewPlane(0).size(), size_t(g.luma.dst_cols) * size_t(g.luma.dst_rows));
    ASSERT_EQ(m.previewPlane(1).size(), size_t(g.chroma.dst_cols) * size_t(g.chroma.dst_rows));
    ASSERT_GT(g.luma.first_row, 0);
    EXPECT_EQ(m.previewPlane(0)[0], 16);
    EXPECT_EQ(m.previewPlane(1)[0], 128);
    EXPECT_TRUE(shows(pictures[0], m));

    // A seek shows the picture of its time: the first whose time (k x 1001 / 30000 s) is not before
    // it, within one picture, whether its group of pictures starts at a cell, inside one, or a
    // group after the sector the time interpolates to. Reading goes on from at or before the
    // walk's sector.
    const double rate = 30000.0 / 1001;
    for (const double t : {5.0, 2.0, 7.0, 1.5, 6.5, 0.0}) {
        SCOPED_TRACE(t);
        const int32_t walked = ::TimeToPosition(m.timeline(), t);
        ASSERT_GE(walked, 0);
        ASSERT_TRUE(m.SeekToTime(t));
        EXPECT_LE(m.currentPosition, walked);
        EXPECT_EQ(m.sourceSettings.current_sector, m.currentPosition);
        ASSERT_EQ(m.peekPreview(), PreviewResult::Made);
        const int want = static_cast<int>(std::ceil(t * rate - 1e-9));
        std::vector<int> shown;
        for (int n = 0; n < static_cast<int>(pictures.size()); ++n)
            if (shows(pictures[size_t(n)], m))
                shown.push_back(n);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NEAR(shown[0], want, 1);
    }
    ASSERT_TRUE(m.SeekToTime(5.0));
    const int32_t expected = m.currentPosition;

    // Past the title's end nothing moves.
    EXPECT_FALSE(m.SeekToTime(m.sourceSettings.duration + 1));
    EXPECT_EQ(m.currentPosition, expected);

    // While a run drives the session the preview does not peek; the run hands it back at its end.
    std::atomic<bool> done{false};
    m.engine().run = [&](ConversionEngine &) {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return RunResult{};
    };
    m.engine().StartWorker(m.runInputs());
    EXPECT_EQ(m.peekPreview(), PreviewResult::Kept);
    done = true;
    m.engine().Join();
    m.runEnded("Convert", nullptr, false, false);
    EXPECT_EQ(m.peekPreview(), PreviewResult::Made);
}

TEST_F(ClipEditorModelTest, ZeroPreviewSizeIsSaidOncePerOpening)
{
    ClipEditorModel m(job(ntsc_ifo()));
    ASSERT_TRUE(open(m));
    m.beginOpen(12, 12);
    EXPECT_EQ(m.peekPreview(), PreviewResult::ZeroSize);
    EXPECT_EQ(m.peekPreview(), PreviewResult::ZeroSize);
    ASSERT_EQ(host.texts(), std::vector<std::string>{"Width or Height can be zero."});
    m.beginOpen(12, 12);
    EXPECT_EQ(m.peekPreview(), PreviewResult::ZeroSize);
    EXPECT_EQ(host.texts().size(), 2u);
}

TEST_F(ClipEditorModelTest, ReopensAfterARunThatReadToTheEnd)
{
    ClipEditorModel m(job(ntsc_ifo()));
    ASSERT_TRUE(open(m));
    const double duration = m.sourceSettings.duration;
    const int start = m.currentPosition;
    ASSERT_TRUE(m.SeekToTime(7.0));
    ASSERT_NE(m.currentPosition, start);
    // Open: nothing to reopen.
    EXPECT_FALSE(m.reopenSession().partsFound);

    // A run that reads every frame: the session closes at its end and the run drops the flag.
    int frames = 0;
    m.engine().run = [&](ConversionEngine &engine) {
        FrameSource &source = session_frame_source();
        DecodedFrame frame;
        int w = 0, h = 0, count = 0;
        const int16_t *samples = nullptr;
        while (source.next_frame(&frame, &w, &h, &samples, &count))
            ++frames;
        engine.control().SetSourceLoaded(0);
        return RunResult{};
    };
    ASSERT_EQ(m.engine().ConvertBtnClick(m.runInputs(), nullptr), CONVERT_STARTED);
    m.engine().Join();
    ASSERT_GT(frames, 60);  // the last 3 s, from the seek on
    ASSERT_FALSE(m.sourceLoaded());
    ASSERT_FALSE(dvdsrc_is_open());
    m.runEnded("Convert", nullptr, false, false);

    const SessionOpen opened = m.reopenSession();
    ASSERT_TRUE(opened.partsFound);
    ASSERT_TRUE(opened.loaded);
    m.setSourceLoaded(opened.loaded);
    m.startAtTitleStart();
    EXPECT_EQ(m.sourceSettings.duration, duration);
    EXPECT_EQ(m.currentPosition, start);
    // The first picture again, and seeking works.
    std::vector<Picture> pictures = ffmpeg_pictures(1);
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_EQ(m.peekPreview(), PreviewResult::Made);
    EXPECT_TRUE(shows(pictures[0], m));
    EXPECT_TRUE(m.SeekToTime(5.0));
    EXPECT_TRUE(host.boxes().empty());
}

// What the editor says after a run, without running one: the run's reports as the window passes
// them on, and the boxes that follow.
TEST_F(ClipEditorModelTest, RunEndSaysWhyNothingWasConverted)
{
    _VOB_INFO *j = job(ntsc_ifo());
    const std::string nothing = "Nothing was converted to \"" + j->options.outputFileName + "\".";
    struct Case {
        const char *name;
        bool completed;
        int frames;
        const char *runBox;  // a failure box the run asked for, or none
        bool batch;
        std::string failure;
        bool ownBox;        // the editor shows the failure in a box of its own
        size_t shownBoxes;  // boxes on screen, the run's and the editor's
    };
    const Case cases[] = {
        {"finished", true, 120, nullptr, false, "", false, 0},
        {"no picture", true, 0, nullptr, false, nothing, true, 1},
        {"no picture in a batch", true, 0, nullptr, true, nothing, false, 0},
        {"own box", false, 40, "Cannot write the file.", false, "Cannot write the file.", false, 1},
        {"own box in a batch", false, 40, "Cannot write the file.", true, "Cannot write the file.", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipEditorModel m(j);
        m.setBoxOwner(reinterpret_cast<WindowHandle>(&host));
        host.clear();
        // Before any run ended: nothing converted.
        EXPECT_EQ(m.runFailure(), nothing);
        m.runStarted("&Stop");
        m.runProgress(c.frames);
        if (c.runBox) {
            EXPECT_EQ(m.answerRunBox(c.runBox, "ERROR", MB_OK, BoxKind::Failure, c.batch), IDOK);
        }
        if (c.completed)
            m.runCompleted();
        EXPECT_EQ(m.runEnded("Convert", nullptr, c.batch, false), c.ownBox);
        EXPECT_EQ(m.runFailure(), c.failure);
        if (c.ownBox)
            m.showRunFailureBox();
        ASSERT_EQ(host.boxes().size(), c.shownBoxes);
        if (c.ownBox) {
            EXPECT_EQ(host.boxes().back().text, c.failure);
            EXPECT_EQ(host.boxes().back().caption, "ERROR");
        }
        // Quitting shows no box of the editor's.
        m.runStarted("&Stop");
        EXPECT_FALSE(m.runEnded("Convert", nullptr, c.batch, true));
    }
}

TEST_F(ClipEditorModelTest, ClipsCreatedDeletedAndMerged)
{
    _VOB_INFO *j = job(ntsc_ifo());
    {
        ClipEditorModel m(j);
        m.setBoxOwner(reinterpret_cast<WindowHandle>(&host));
        ASSERT_TRUE(open(m));
        ASSERT_EQ(m.clips.count, 5);  // "Convert All" and chapters 0-1, 2-3, 4-6, 7-9

        struct Refused {
            uint32_t start, end;
            const char *box;
        };
        for (const Refused &r : {Refused{6, 3, "Ending time of clip is earlier than beginning time of clip!"},
                                 Refused{2, 11, "Ending time is larger than total video play time!"}}) {
            SCOPED_TRACE(r.box);
            const size_t before = host.boxes().size();
            EXPECT_FALSE(m.createClip(r.start, r.end));
            ASSERT_EQ(host.boxes().size(), before + 1);
            EXPECT_EQ(host.boxes().back().text, r.box);
            EXPECT_EQ(host.boxes().back().caption, "ERROR");
            EXPECT_EQ(host.boxes().back().owner, reinterpret_cast<WindowHandle>(&host));
            EXPECT_EQ(m.clips.count, 5);
        }

        ASSERT_TRUE(m.createClip(5, 8));
        ASSERT_EQ(m.clips.count, 6);
        EXPECT_STREQ(m.clips[5].label, "00:00:05 - 00:00:08");
        EXPECT_EQ(m.clips[5].checked, 0);
        EXPECT_EQ(m.clips[5].startPosition, ::TimeToPosition(m.timeline(), 5));
        EXPECT_EQ(m.clips[5].endPosition, ::TimeToPosition(m.timeline(), 8));

        // Line 0 stays; another line goes and the later ones move up.
        EXPECT_FALSE(m.deleteClip(0));
        EXPECT_EQ(host.boxes().back().text, "Can't delete 'convert all' item!");
        ASSERT_TRUE(m.deleteClip(1));
        ASSERT_EQ(m.clips.count, 5);
        EXPECT_STREQ(m.clips[1].label, "Chapter #1 ");
        EXPECT_FALSE(m.deleteClip(5));

        // Chapter 1 (2.002-4.004 s), chapter 2 (4.004-7.007 s) that it touches, and the new 5-8
        // that overlaps it make one range, from chapter 1's first picture to 8 s; chapter 3 and
        // the new 5-8 make one from 5 s to the title's end.
        m.clips[0].checked = 0;
        EXPECT_FALSE(m.anyChecked());
        m.clips[1].checked = 1;
        m.clips[2].checked = 1;
        m.clips[4].checked = 1;
        _Array<_CLIP_INFO> merged{16};
        m.MergeCheckedClips(&merged);
        ASSERT_EQ(merged.count, 1);
        EXPECT_EQ(merged[0].startSecond, 2u);
        EXPECT_EQ(merged[0].endSecond, 8u);
        EXPECT_NEAR(merged[0].startTime, 2.002, 1e-9);
        EXPECT_NEAR(merged[0].endTime, 8.0, 1e-9);
        EXPECT_EQ(merged[0].startPosition, m.clips[1].startPosition);
        EXPECT_EQ(merged[0].endPosition, ClipTimeToPosition(m.timeline(), 8));
        m.clips[1].checked = 0;
        m.clips[2].checked = 0;
        m.clips[3].checked = 1;
        m.MergeCheckedClips(&merged);
        ASSERT_EQ(merged.count, 1);
        EXPECT_EQ(merged[0].startSecond, 5u);
        EXPECT_EQ(merged[0].endSecond, 11u);
        EXPECT_NEAR(merged[0].startTime, 5.0, 1e-9);
        EXPECT_NEAR(merged[0].endTime, 301 * 1001 / 30000.0, 1e-6);
        m.clips[1].checked = 1;
        m.clips[2].checked = 1;
        m.clips[3].checked = 0;
        m.keepClips();
    }
    // The job keeps the list with its marks; the next model starts from it.
    ClipEditorModel again(j);
    ASSERT_TRUE(open(again));
    ASSERT_EQ(again.clips.count, 5);
    EXPECT_STREQ(again.clips[4].label, "00:00:05 - 00:00:08");
    EXPECT_EQ(again.clips[4].checked, 1);
    EXPECT_EQ(again.clips[0].checked, 0);
}

}  // namespace
