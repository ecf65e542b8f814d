#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/jobmaker.h"
#include "platform/drives.h"
#include "support/fake_host.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using testfx::fixture_path;

namespace {

class Mounts : public DriveProvider
{
public:
    std::vector<OpticalMount> mounts;
    std::vector<OpticalMount> optical_mounts() override { return mounts; }
};

void link(const std::string &target, const std::string &name)
{
    fs::create_directories(fs::path(name).parent_path());
    fs::create_symlink(target, name);
}

// The main window's side of making a job: its templates, an output folder and the host services.
class MakeJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host_set_gui_thread();
        drive_provider_install(&drives);
        source_settings_defaults(&src);
        output_settings_defaults(&out);
        output_settings_codec_defaults(&out);
        convopt_set_default_output_folder(folder.path());
        liveBefore = job_live_count();
    }
    void TearDown() override
    {
        for (_VOB_INFO *j : jobs)
            job_release(j);
        EXPECT_EQ(job_live_count(), liveBefore);
        drive_provider_install(nullptr);
        convopt_set_default_output_folder("");
    }
    _VOB_INFO *make(const std::string &path, const OutputProfile *profile = nullptr)
    {
        MadeJob m = job_make(path, source_kind(path), &src, out, profile);
        if (m.job)
            jobs.push_back(m.job);
        status = m.status;
        refused = m.refused_path;
        return m.job;
    }

    FakeHost host;
    ScopedHost installed{host};
    Mounts drives;
    testfx::TempDir folder;
    SourceSettings src;
    OutputSettings out;
    std::vector<_VOB_INFO *> jobs;
    MakeJobStatus status = MakeJobStatus::SourceFailed;
    std::string refused;
    int liveBefore = 0;
};

TEST_F(MakeJob, IfoTitleSetWithItsParts)
{
    const std::string ifo = fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO");
    _VOB_INFO *job = make(ifo);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(status, MakeJobStatus::Made);
    EXPECT_TRUE(host.boxes().empty());

    const JobRowTexts t = job_row_texts(*job);
    EXPECT_EQ(t.caption, "VTS_01_0.IFO");
    EXPECT_EQ(t.target, "AVI - Audio-Video Interleaved");
    EXPECT_EQ(t.duration, "00:00:10");
    EXPECT_EQ(t.destination, "VTS_01_0.avi");
    EXPECT_EQ(job->options.outputFileName, folder / "VTS_01_0.avi");
    EXPECT_EQ(job->options.inputFileName, ifo);
    EXPECT_STREQ(job->sourcePath, ifo.c_str());
    EXPECT_EQ(std::string(job->outputSettings.outputName), fixture_path("ntsc/VIDEO_TS/VTS_01_0.mpg"));
    EXPECT_EQ(job->isVobFile, 0);
    EXPECT_EQ(job->reserved[0], 192);
    EXPECT_EQ(job->reserved[4], -1);

    // The job owns the titles; the DVD source's table is empty.
    EXPECT_EQ(job->titleTable.count, 2);
    EXPECT_EQ(title_table_get()->count, 0);
    // The probe ran (its results stay in the template) and no part list outlives it.
    EXPECT_STREQ(src.source_path, ifo.c_str());
    EXPECT_EQ(src.width, 720);
    EXPECT_EQ(src.height, 480);
    for (const SourceSettings *s : {&src, &job->sourceSettings}) {
        EXPECT_EQ(s->part_count, 0);
        for (char *p : s->part_paths)
            EXPECT_EQ(p, nullptr);
    }
}

TEST_F(MakeJob, LowerCaseCopyAndIfoAlone)
{
    link(fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO"), folder / "copy/video_ts/vts_01_0.ifo");
    link(fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"), folder / "copy/video_ts/vts_01_1.vob");
    link(fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO"), folder / "alone/video_ts/vts_01_0.ifo");

    _VOB_INFO *copy = make(folder / "copy/video_ts/vts_01_0.ifo");
    ASSERT_NE(copy, nullptr);
    JobRowTexts t = job_row_texts(*copy);
    EXPECT_EQ(t.caption, "vts_01_0.ifo");
    EXPECT_EQ(t.target, "AVI - Audio-Video Interleaved");
    EXPECT_EQ(t.duration, "00:00:10");
    EXPECT_EQ(t.destination, "vts_01_0.avi");

    // Without a VOB part there is nothing to probe: the template keeps its earlier results cleared.
    source_settings_defaults(&src);
    _VOB_INFO *alone = make(folder / "alone/video_ts/vts_01_0.ifo");
    ASSERT_NE(alone, nullptr);
    t = job_row_texts(*alone);
    EXPECT_EQ(t.caption, "vts_01_0.ifo");
    EXPECT_EQ(t.duration, "N/A");
    EXPECT_EQ(src.width, 0);
    EXPECT_EQ(alone->titleTable.count, 2);
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(MakeJob, VobFileIsScannedWithProgress)
{
    _VOB_INFO *job = make(fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"));
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->isVobFile, 1);
    EXPECT_EQ(job->titleTable.count, 1);
    EXPECT_EQ(job_row_texts(*job).caption, "VTS_01_1.VOB");
    EXPECT_NE(job_row_texts(*job).duration, "N/A");
    EXPECT_EQ(job->options.outputFileName, folder / "VTS_01_1.avi");
    const auto p = host.progress();
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p.front().kind, FakeHost::Progress::Begin);
    EXPECT_EQ(p.back().kind, FakeHost::Progress::End);
    int last = -1;
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        EXPECT_EQ(p[i].kind, FakeHost::Progress::Step);
        EXPECT_GE(p[i].value, last);
        last = p[i].value;
    }
    EXPECT_GT(last, 0);
    EXPECT_GT(host.pumps(), 0);
}

TEST_F(MakeJob, UnreadableSourceAndPathsThatDoNotFit)
{
    // An MPEG-1 program stream: the file scan says why, once; no job.
    EXPECT_EQ(make(fixture_path("demux/mpeg1.mpg")), nullptr);
    EXPECT_EQ(status, MakeJobStatus::SourceFailed);
    const auto boxes = host.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Quondrel Error");
    EXPECT_FALSE(boxes[0].text.empty());
    EXPECT_EQ(title_table_get()->count, 0);
    host.clear();

    // 256 bytes: refused before anything is read, whatever the file holds.
    const std::string dir = folder.path() + "/";
    const std::string long_path = dir + std::string(256 - dir.size() - 4, 'a') + ".IFO";
    ASSERT_EQ(long_path.size(), 256u);
    EXPECT_EQ(make(long_path), nullptr);
    EXPECT_EQ(status, MakeJobStatus::PathTooLong);
    EXPECT_EQ(refused, long_path);
    EXPECT_EQ(path_too_long_text(long_path), "The path is too long (at most 255 bytes): " + long_path);

    // 254 bytes without an extension fit, but the output name beside it ("<path>.mpg") does not.
    const std::string bare = dir + std::string(254 - dir.size(), 'b');
    EXPECT_EQ(make(bare), nullptr);
    EXPECT_EQ(status, MakeJobStatus::PathTooLong);
    EXPECT_EQ(refused, bare + ".mpg");
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_TRUE(host.progress().empty());

    // 255 bytes are taken (and fail only because there is no such file).
    const std::string fits = dir + std::string(255 - dir.size() - 4, 'c') + ".IFO";
    EXPECT_EQ(make(fits), nullptr);
    EXPECT_EQ(status, MakeJobStatus::SourceFailed);
    EXPECT_EQ(host.boxes().size(), 1u);
}

TEST_F(MakeJob, ChosenProfileNamesTheOutput)
{
    _VOB_INFO *job =
        make(fixture_path("pal/VIDEO_TS/VTS_01_0.IFO"), output_profile_find("MPEG-2 Video Format"));
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->options.profileName, "MPEG-2 Video Format");
    EXPECT_EQ(job->options.outputFileName, folder / "VTS_01_0.vob");
}

// A new job's session delivers the title's own rate, and its title keeps the picture's display
// aspect: from the title set's IFO, or from a program-stream file's own sequence header. The user's
// template (25) does not decide it.
TEST_F(MakeJob, NewJobTakesTheTitlesRateAndShape)
{
    const struct {
        const char *source;
        int rate_index, aspect_x, aspect_y;
    } cases[] = {
        {"ntsc/VIDEO_TS/VTS_01_0.IFO", 3, 4, 3},  {"pal/VIDEO_TS/VTS_01_0.IFO", 2, 4, 3},
        {"lpcm/VIDEO_TS/VTS_01_0.IFO", 3, 16, 9}, {"dvd-src/lpcm/t.mpg", 3, 16, 9},
        {"dvd-src/pal/t.mpg", 2, 4, 3},           {"ntsc/VIDEO_TS/VTS_01_1.VOB", 3, 4, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        REQUIRE_FIXTURE(fixture_path(c.source));
        ASSERT_EQ(src.target_rate_index, 2);
        _VOB_INFO *job = make(fixture_path(c.source));
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->sourceSettings.target_rate_index, c.rate_index);
        ASSERT_GE(job->titleTable.count, 1);
        for (int i = 0; i < job->titleTable.count; ++i) {
            EXPECT_EQ(job->titleTable.titles[i].display_aspect_x, c.aspect_x);
            EXPECT_EQ(job->titleTable.titles[i].display_aspect_y, c.aspect_y);
        }
    }
    EXPECT_TRUE(host.boxes().empty());
}

// A new job's profile keeps its title's norm, from the title set's IFO or a file's own sequence
// header: the picture size and rate of the norm (and the Video CD's GOP), so that the output carries
// every picture of the title once, at the rate the session delivers them.
TEST_F(MakeJob, NewJobsProfileKeepsTheTitlesNorm)
{
    const struct {
        const char *source, *profile;
        VideoNorm norm;
        int w, h, rate_num, rate_den, gop;
    } cases[] = {
        {"ntsc/VIDEO_TS/VTS_01_0.IFO", "AVI - Audio-Video Interleaved", VideoNorm::Ntsc, 720, 480, 30000,
         1001, 12},
        {"pal/VIDEO_TS/VTS_01_0.IFO", "AVI - Audio-Video Interleaved", VideoNorm::Pal, 720, 576, 25, 1, 12},
        {"pal/VIDEO_TS/VTS_01_0.IFO", "VideoCD Format", VideoNorm::Pal, 352, 288, 25, 1, 15},
        {"ntsc/VIDEO_TS/VTS_01_1.VOB", "MPEG-1 Video Format", VideoNorm::Ntsc, 720, 480, 30000, 1001, 18},
        {"dvd-src/pal/t.mpg", "Super VideoCD Format", VideoNorm::Pal, 480, 576, 25, 1, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + ", " + c.profile);
        REQUIRE_FIXTURE(fixture_path(c.source));
        _VOB_INFO *job = make(fixture_path(c.source), output_profile_find(c.profile));
        ASSERT_NE(job, nullptr);
        const ConvertOptions &o = job->options;
        EXPECT_EQ(o.titleNorm, c.norm);
        EXPECT_EQ(o.profileName, c.profile);
        EXPECT_EQ(o.frameWidth, c.w);
        EXPECT_EQ(o.frameHeight, c.h);
        EXPECT_EQ(o.frameRateNum, c.rate_num);
        EXPECT_EQ(o.frameRateBase, c.rate_den);
        EXPECT_EQ(o.gopSize, c.gop);
        // The session's rate is the same one.
        EXPECT_EQ(kTargetRates[job->sourceSettings.target_rate_index].num, c.rate_num);
        EXPECT_EQ(kTargetRates[job->sourceSettings.target_rate_index].den, c.rate_den);
    }
    EXPECT_TRUE(host.boxes().empty());
}

// The listed rates map to their own index; any other rate, or one not known, to 25.
TEST(TargetRate, ForASourceRate)
{
    const struct {
        double rate;
        int index;
    } cases[] = {{24000.0 / 1001, 0}, {24, 1}, {25, 2}, {30000.0 / 1001, 3},
                 {29.97, 3},          {30, 4}, {0, 2},  {50, 2},
                 {60000.0 / 1001, 2}, {-1, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(target_rate_index_for(c.rate), c.index) << c.rate;
}

TEST(SourceKinds, ByTheLastExtension)
{
    const struct {
        const char *path;
        SourceKind kind;
    } cases[] = {
        {"x.IFO", SourceKind::Ifo},
        {"/a/VTS_01_0.ifo", SourceKind::Ifo},
        {"x.Ifo", SourceKind::Ifo},
        {"x.ifo.bak", SourceKind::Vob},
        {"x", SourceKind::Vob},
        {"x.vob", SourceKind::Vob},
        {"/a.ifo/movie", SourceKind::Vob},
        {"x.ifox", SourceKind::Vob},
    };
    for (const auto &c : cases)
        EXPECT_EQ(source_kind(c.path), c.kind) << c.path;
}

TEST(PartList, CopiesNeverOwnOne)
{
    // The builder's strings, pointed at for a call; a job made from that template starts empty,
    // so releasing jobs (under the sanitizers) never frees what the builder keeps.
    std::vector<std::string> parts;
    for (int i = 0; i < 25; ++i)
        parts.push_back("/disc/VTS_01_" + std::to_string(i + 1) + ".VOB");
    SourceSettings src;
    source_settings_defaults(&src);
    source_settings_point_parts(&src, parts);
    ASSERT_EQ(src.part_count, 20);
    EXPECT_EQ(src.part_paths[19], parts[19].c_str());

    OutputSettings out;
    output_settings_defaults(&out);
    const int live = job_live_count();
    _VOB_INFO *a = job_create(out, src);
    _VOB_INFO *b = job_create(out, a->sourceSettings);
    for (const _VOB_INFO *j : {a, b}) {
        EXPECT_EQ(j->sourceSettings.part_count, 0);
        for (char *p : j->sourceSettings.part_paths)
            EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(job_live_count(), live + 2);
    job_release(a);
    job_release(b);
    EXPECT_EQ(job_live_count(), live);
    EXPECT_EQ(src.part_count, 20);  // the template itself is not touched
    source_settings_clear_parts(&src);
    EXPECT_EQ(src.part_count, 0);
    EXPECT_EQ(src.part_paths[0], nullptr);
}

TEST(MountedDiscs, OnePerDeviceInMountOrderWithTitleSetsByName)
{
    testfx::TempDir root;
    const std::string ntsc = fixture_path("ntsc/VIDEO_TS/");
    const std::string pal = fixture_path("pal/VIDEO_TS/");
    // Written out of name order: the listing still comes sorted.
    link(pal + "VTS_01_0.IFO", root / "A/video_ts/vts_02_0.ifo");
    link(pal + "VTS_01_1.VOB", root / "A/video_ts/vts_02_1.vob");
    link(ntsc + "VTS_01_0.IFO", root / "A/video_ts/vts_01_0.ifo");
    link(ntsc + "VTS_01_1.VOB", root / "A/video_ts/vts_01_1.vob");
    link(root / "A/video_ts", root / "A2/video_ts");
    link(ntsc + "VTS_01_0.IFO", root / "B/VIDEO_TS/VTS_01_0.IFO");
    fs::create_directories(root / "C/other");

    Mounts m;
    m.mounts = {{root / "C", "/dev/sr2", "udf"},
                {root / "A", "/dev/sr0", "udf"},
                {root / "A2", "/dev/sr0", "iso9660"},
                {root / "B", "/dev/sr1", "udf"}};
    drive_provider_install(&m);
    const std::vector<DiscTitleSets> discs = mounted_disc_title_sets();
    drive_provider_install(nullptr);

    ASSERT_EQ(discs.size(), 2u);
    EXPECT_EQ(discs[0].mount_point, root / "A");
    ASSERT_EQ(discs[0].ifos.size(), 2u);
    EXPECT_EQ(discs[0].ifos[0], root / "A/video_ts/vts_01_0.ifo");
    EXPECT_EQ(discs[0].ifos[1], root / "A/video_ts/vts_02_0.ifo");
    EXPECT_EQ(discs[1].mount_point, root / "B");
    EXPECT_EQ(discs[1].ifos.size(), 1u);
}

}  // namespace
