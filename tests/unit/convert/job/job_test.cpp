/*
 * Tests job defaults, job creation and release, default output names, the job list's row texts and
 * the parsing of mount tables into optical mounts. Before each test the fixture installs a fake
 * drive provider that reports one mount at /media/cdrom, and refills the output and source
 * settings with their defaults. This makes paths under /media/cdrom count as a disc for
 * default_output_name and job_row_texts. Each job comes from job_create with those settings and is
 * freed with job_release.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "convert/job.h"
#include "dvdsource/stream/dvdinput.h"
#include "convert/profiles.h"
#include "platform/drives.h"

namespace {

// Reports a single udf mount, /media/cdrom on /dev/sr0, whatever the machine has mounted.
class FakeDrives : public DriveProvider
{
public:
    std::vector<OpticalMount> optical_mounts() override { return {{"/media/cdrom", "/dev/sr0", "udf"}}; }
};

class Jobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        drive_provider_install(&drives);
        output_settings_defaults(&out);
        source_settings_defaults(&src);
    }
    // Installing nullptr removes the fake, which is destroyed with the fixture, so no later test
    // reaches it.
    void TearDown() override { drive_provider_install(nullptr); }
    FakeDrives drives;
    OutputSettings out;
    SourceSettings src;
};

TEST_F(Jobs, OutputSettingsDefaults)
{
    // The flag is raised first, so the check below shows that output_settings_defaults clears it.
    dvdinput_abort_flag = 1;
    output_settings_defaults(&out);
    EXPECT_EQ(dvdinput_abort_flag, 0);
    EXPECT_STREQ(out.outputName, "none.mpg");
    EXPECT_EQ(out.videoKbps, 1150);
    EXPECT_EQ(out.maxKbps, 2600);
    EXPECT_EQ(out.audioKbpsChoice, 11);
    EXPECT_EQ(out.videoWidth, 352);
    EXPECT_EQ(out.videoHeight, 288);
    EXPECT_EQ(out.previewInterval, 25);
    EXPECT_EQ(out.scalerType, 2);
    EXPECT_EQ(out.splitMode, 5);
    EXPECT_STREQ(out.aviCodecName, "None");
    EXPECT_DOUBLE_EQ(out.cropRight, 1.0);
    EXPECT_DOUBLE_EQ(out.cropBottom, 1.0);
}

TEST_F(Jobs, NewJobTakesTheTemplatesAndRates)
{
    src.title_index = 3;
    _VOB_INFO *job = job_create(out, src);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->sourceSettings.title_index, 3);
    // The settings hold kbit/s and the options hold bit/s: 1150 becomes 1150000 and 2600 becomes
    // 2600000.
    EXPECT_EQ(job->options.videoBitrate, 1150000);
    EXPECT_EQ(job->options.rcMaxRate, 2600000);
    EXPECT_EQ(job->options.audioBitrate, 224000);
    EXPECT_EQ(job->options.frameWidth, 720);
    EXPECT_EQ(job->reserved[3], 19500);
    // "MPEG-2 Video Format" leaves the audio rate alone: the new job keeps 224 kbit/s.
    output_profile_apply(output_profile_find("MPEG-2 Video Format"), &job->options);
    EXPECT_EQ(job->options.audioBitrate, 224000);
    // A clip list is attached by hand so that job_release also frees one.
    job->clips = new _Array<_CLIP_INFO>(16);
    job_release(job);  // clip list, options, title table, record: clean under the sanitizers
}

TEST_F(Jobs, DefaultOutputNames)
{
    EXPECT_EQ(default_output_name("/home/me/dvd/VIDEO_TS/VTS_01_0.IFO", ".mpg", "/home/me/Videos"),
              "/home/me/dvd/VIDEO_TS/VTS_01_0.mpg");
    // A read-only disc cannot take the output: it goes to the default output folder.
    EXPECT_EQ(default_output_name("/media/cdrom/VIDEO_TS/VTS_01_0.IFO", ".mpg", "/home/me/Videos"),
              "/home/me/Videos/VTS_01_0.mpg");
    // Only /media/cdrom is mounted here, and /media/cdrom2 is not under it, so the output stays
    // beside its source.
    EXPECT_EQ(default_output_name("/media/cdrom2/movie.vob", ".avi", "/x"), "/media/cdrom2/movie.avi");
    EXPECT_EQ(default_output_name("movie.vob", ".mpg", "/x"), "movie.mpg");
    // The dot belongs to a folder name, so the file has no extension and ".mpg" is appended.
    EXPECT_EQ(default_output_name("/a.b/noext", ".mpg", "/x"), "/a.b/noext.mpg");
}

TEST_F(Jobs, RowTexts)
{
    EXPECT_EQ(job_duration_text(0.0), "N/A");
    // 3725.9 s is 1 h 2 min 5.9 s, and the fraction is dropped rather than rounded (59.99 gives
    // 59). The hours are not limited to two digits: 360000 s gives 100.
    EXPECT_EQ(job_duration_text(3725.9), "01:02:05");
    EXPECT_EQ(job_duration_text(59.99), "00:00:59");
    EXPECT_EQ(job_duration_text(360000.0), "100:00:00");

    _VOB_INFO *job = job_create(out, src);
    std::strcpy(job->sourcePath, "/media/cdrom/VIDEO_TS/VTS_01_0.IFO");
    job->options.profileName = "VideoCD Format";
    job->options.outputFileName = "/home/me/Videos/VTS_01_0.mpg";
    job->sourceSettings.duration = 3725.9;
    JobRowTexts t = job_row_texts(*job);
    // The mount point is added in parentheses because the source lies under the fake's optical
    // mount.
    EXPECT_EQ(t.caption, "VTS_01_0.IFO (/media/cdrom)");
    EXPECT_EQ(t.target, "VideoCD Format");
    EXPECT_EQ(t.duration, "01:02:05");
    EXPECT_EQ(t.destination, "VTS_01_0.mpg");
    // The columns cut the paths to names; the tooltip tells two discs' VTS_01_0.IFO apart.
    EXPECT_EQ(t.tooltip, "Source: /media/cdrom/VIDEO_TS/VTS_01_0.IFO\nOutput: /home/me/Videos/VTS_01_0.mpg");

    std::strcpy(job->sourcePath, "/home/me/movie.vob");
    job->sourceSettings.duration = 0;
    t = job_row_texts(*job);
    EXPECT_EQ(t.caption, "movie.vob");  // not on a disc: no suffix
    EXPECT_EQ(t.duration, "N/A");
    job_release(job);
}

TEST(Drives, MountinfoParsing)
{
    // Only the sr0, sr1 and loop0 lines count as optical. The proc and ext4 mounts and the line
    // without fields are dropped, and the mountinfo escape \040 becomes a space.
    const std::string text = "22 1 0:21 / /proc rw,relatime shared:12 - proc proc rw\n"
                             "40 28 11:0 / /media/cdrom0 ro,nosuid - udf /dev/sr0 ro,utf8\n"
                             "41 28 11:1 / /media/My\\040Disc ro - iso9660 /dev/sr1 ro\n"
                             "42 28 7:0 / /mnt/iso ro - iso9660 /dev/loop0 ro\n"
                             "garbage line\n"
                             "43 28 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const std::vector<OpticalMount> m = parse_optical_mounts(text);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].mount_point, "/media/cdrom0");
    EXPECT_EQ(m[0].device, "/dev/sr0");
    EXPECT_EQ(m[1].mount_point, "/media/My Disc");
    EXPECT_EQ(m[2].fs_type, "iso9660");
    EXPECT_NE(optical_mount_for_path(m, "/media/cdrom0/VIDEO_TS/VTS_01_1.VOB"), nullptr);
    // /media/cdrom01 begins with /media/cdrom0 but is not inside it, so a mount matches only as a
    // whole path component.
    EXPECT_EQ(optical_mount_for_path(m, "/media/cdrom01/x"), nullptr);
    EXPECT_EQ(optical_mount_for_path(m, "/home/x"), nullptr);
}

}  // namespace
