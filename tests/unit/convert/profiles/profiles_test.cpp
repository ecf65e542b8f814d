/*
 * Checks, without opening any encoder, how the output profiles table and the target presets fill a
 * ConvertOptions record. It covers the table's order, names and extensions, each profile's
 * settings on a fresh record and under each video norm, how a later profile brings back the norm's
 * picture, and which frame rates name a norm. It also covers output file naming, and target
 * presets including their error texts. The Profiles fixture gives each test a record initialised
 * at 720x480, with /home/me/Videos as the default output folder, and releases it in TearDown.
 * Codec ids are compared by their libavcodec names.
 */
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "convert/profiles.h"

namespace {

// SetUp sets the default folder that output names built from an input file are placed in.
class Profiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        convopt_init(&o);
        o.frameWidth = 720;
        o.frameHeight = 480;
        convopt_set_default_output_folder("/home/me/Videos");
    }
    void TearDown() override { convopt_release(&o); }
    ConvertOptions o;
};

// Turns a numeric codec id into libavcodec's short name, so the cases can read "mp2" instead of an
// enum value.
std::string codec_name(int id) { return avcodec_get_name(static_cast<AVCodecID>(id)); }

TEST_F(Profiles, TableOrderNamesAndExtensions)
{
    const char *names[] = {"AVI - Audio-Video Interleaved", "DivX Movie",     "MPEG-1 Video Format",
                           "MPEG-2 Video Format",           "VideoCD Format", "Super VideoCD Format",
                           "MP3 - MPEG Layer-3 Audio"};
    const char *exts[] = {"avi", "avi", "mpg", "vob", "mpg", "vob", "mp3"};
    for (int i = 0; i < kOutputProfileCount; ++i) {
        EXPECT_STREQ(output_profiles[i].displayName, names[i]);
        EXPECT_STREQ(output_profiles[i].extension, exts[i]);
    }
    // The entry past the seven profiles has a null name.
    EXPECT_EQ(output_profiles[7].displayName, nullptr);
    // A lookup ignores case but needs the whole display name, so "vcd", a target name, finds
    // nothing.
    EXPECT_EQ(output_profile_find("videocd format"), &output_profiles[4]);
    EXPECT_EQ(output_profile_find("vcd"), nullptr);
    output_profile_apply(nullptr, &o);  // does nothing
}

// The values one profile row should leave on a fresh record. Zeros are settings the row leaves at
// their initial value, and video_disabled is 1 only for the audio-only profile.
struct ProfileCase {
    int row;
    const char *vcodec, *acodec, *format;
    int w, h, rate_num, rate_den, gop, vbit, maxrate, minrate, bufsize, abit, arate, pkt, mux;
    int video_disabled;
};

TEST_F(Profiles, EachProfileOnAFreshJob)
{
    // Row 4, the Video CD, is the only one with minimum and maximum rate both equal to its 1150000
    // bitrate and with a mux rate. Rows 4 and 5 both set the 2324 packet size. Row 6 still carries
    // video settings but turns video off.
    const ProfileCase cases[] = {
        {0, "msmpeg4v3", "mp3", "avi", 720, 480, 25, 1, 12, 200000, 0, 0, 0, 128000, 44100, 0, 0, 0},
        {1, "msmpeg4v3", "mp3", "avi", 720, 480, 25, 1, 12, 200000, 0, 0, 0, 128000, 44100, 0, 0, 0},
        {2, "mpeg1video", "mp2", "mpeg", 720, 480, 25, 1, 18, 1150000, 0, 0, 0, 192000, 44100, 0, 0, 0},
        {3, "mpeg2video", "mp2", "vob", 720, 480, 25, 1, 18, 6000000, 0, 0, 0, 64000, 44100, 0, 0, 0},
        {4, "mpeg1video", "mp2", "vcd", 352, 240, 30000, 1001, 18, 1150000, 1150000, 1150000, 327680, 224000,
         44100, 2324, 1411200, 0},
        {5, "mpeg2video", "mp2", "svcd", 480, 480, 30000, 1001, 18, 2040000, 2516000, 0, 1835008, 224000,
         44100, 2324, 0, 0},
        {6, "mpeg4", "mp3", "mp3", 720, 480, 25, 1, 12, 200000, 0, 0, 0, 128000, 44100, 0, 0, 1},
    };
    for (const ProfileCase &c : cases) {
        ConvertOptions job;
        convopt_init(&job);
        job.frameWidth = 720;
        job.frameHeight = 480;
        // The input's base name, VTS_01_0, gives the output name in the default folder, with the
        // row's extension.
        job.inputFileName = "/media/dvd/VIDEO_TS/VTS_01_0.IFO";
        output_profile_apply(&output_profiles[c.row], &job);
        const std::string row = output_profiles[c.row].displayName;
        EXPECT_EQ(job.errorFlag, 0) << row << ": " << job.errorText;
        EXPECT_EQ(codec_name(job.videoCodecId), c.vcodec) << row;
        EXPECT_EQ(codec_name(job.audioCodecId), c.acodec) << row;
        ASSERT_NE(job.outputFormat, nullptr);
        EXPECT_STREQ(job.outputFormat->name, c.format) << row;
        EXPECT_EQ(job.frameWidth, c.w) << row;
        EXPECT_EQ(job.frameHeight, c.h) << row;
        EXPECT_EQ(job.frameRateNum, c.rate_num) << row;
        EXPECT_EQ(job.frameRateBase, c.rate_den) << row;
        EXPECT_EQ(job.gopSize, c.gop) << row;
        EXPECT_EQ(job.videoBitrate, c.vbit) << row;
        EXPECT_EQ(job.rcMaxRate, c.maxrate) << row;
        EXPECT_EQ(job.rcMinRate, c.minrate) << row;
        EXPECT_EQ(job.rcBufferSize, c.bufsize) << row;
        EXPECT_EQ(job.audioBitrate, c.abit) << row;
        EXPECT_EQ(job.audioSampleRate, c.arate) << row;
        EXPECT_EQ(job.muxPacketSize, c.pkt) << row;
        EXPECT_EQ(job.muxRate, c.mux) << row;
        EXPECT_EQ(job.videoDisabled, c.video_disabled) << row;
        EXPECT_EQ(job.profileName, row);
        EXPECT_EQ(job.outputFileName,
                  std::string("/home/me/Videos/VTS_01_0.") + output_profiles[c.row].extension);
        convopt_release(&job);
    }
}

// A record of a known norm: the profiles that keep the source's size take the norm's DVD size and
// rate (the AVI ones leave the GOP as they always did), the Video CD and Super Video CD their norm's
// target picture with its GOP; the audio-only profile keeps what the record had. The other settings
// are those of the table above.
TEST_F(Profiles, EachProfileInTheTitlesNorm)
{
    // Film cases cover only rows 0, 2, 4 and 5. PAL's Video CD and Super Video CD take a GOP of
    // 15, and the others keep 18, or the user's 7 for the AVI rows and the audio-only row.
    const struct {
        VideoNorm norm;
        int row, w, h, rate_num, rate_den, gop;
    } cases[] = {
        {VideoNorm::Ntsc, 0, 720, 480, 30000, 1001, 7},  {VideoNorm::Ntsc, 1, 720, 480, 30000, 1001, 7},
        {VideoNorm::Ntsc, 2, 720, 480, 30000, 1001, 18}, {VideoNorm::Ntsc, 3, 720, 480, 30000, 1001, 18},
        {VideoNorm::Ntsc, 4, 352, 240, 30000, 1001, 18}, {VideoNorm::Ntsc, 5, 480, 480, 30000, 1001, 18},
        {VideoNorm::Ntsc, 6, 640, 360, 50, 1, 7},        {VideoNorm::Pal, 0, 720, 576, 25, 1, 7},
        {VideoNorm::Pal, 1, 720, 576, 25, 1, 7},         {VideoNorm::Pal, 2, 720, 576, 25, 1, 18},
        {VideoNorm::Pal, 3, 720, 576, 25, 1, 18},        {VideoNorm::Pal, 4, 352, 288, 25, 1, 15},
        {VideoNorm::Pal, 5, 480, 576, 25, 1, 15},        {VideoNorm::Pal, 6, 640, 360, 50, 1, 7},
        {VideoNorm::Film, 0, 720, 480, 24000, 1001, 7},  {VideoNorm::Film, 2, 720, 480, 24000, 1001, 18},
        {VideoNorm::Film, 4, 352, 240, 24000, 1001, 18}, {VideoNorm::Film, 5, 480, 480, 24000, 1001, 18},
    };
    for (const auto &c : cases) {
        const std::string row = output_profiles[c.row].displayName;
        SCOPED_TRACE(row + " in norm " + std::to_string(static_cast<int>(c.norm)));
        ConvertOptions job;
        convopt_init(&job);
        // Settings of the user's, which a profile of the norm replaces.
        job.frameWidth = 640;
        job.frameHeight = 360;
        job.frameRateNum = 50;
        job.gopSize = 7;
        job.titleNorm = c.norm;
        output_profile_apply(&output_profiles[c.row], &job);
        EXPECT_EQ(job.errorFlag, 0) << job.errorText;
        EXPECT_EQ(job.profileName, row);
        EXPECT_EQ(job.frameWidth, c.w);
        EXPECT_EQ(job.frameHeight, c.h);
        EXPECT_EQ(job.frameRateNum, c.rate_num);
        EXPECT_EQ(job.frameRateBase, c.rate_den);
        EXPECT_EQ(job.gopSize, c.gop);
        EXPECT_EQ(job.titleNorm, c.norm);
        convopt_release(&job);
    }
}

// What the user sets stays until they pick a profile; then the profile's picture in the norm comes
// back, whichever profile came before (a Super Video CD's 480 lines at 29.97 do not stay in an AVI).
TEST_F(Profiles, AnotherProfileBringsTheNormsPictureBack)
{
    // For each norm, a Super Video CD is picked first, then the user sets 352x288 at 24 fps, and
    // then the AVI profile restores 720 wide with the norm's height and rate.
    for (const VideoNorm norm : {VideoNorm::Pal, VideoNorm::Ntsc}) {
        const bool pal = norm == VideoNorm::Pal;
        o.titleNorm = norm;
        output_profile_apply(output_profile_find("Super VideoCD Format"), &o);
        EXPECT_EQ(o.frameWidth, 480);
        EXPECT_EQ(o.frameHeight, pal ? 576 : 480);
        convopt_set_frame_size(&o, "352x288");
        convopt_set_frame_rate(&o, "24");
        output_profile_apply(output_profile_find("AVI - Audio-Video Interleaved"), &o);
        EXPECT_EQ(o.frameWidth, 720);
        EXPECT_EQ(o.frameHeight, pal ? 576 : 480);
        EXPECT_EQ(o.frameRateNum, pal ? 25 : 30000);
        EXPECT_EQ(o.frameRateBase, pal ? 1 : 1001);
    }
    // Without a norm a profile leaves what it never set, as before titles told theirs.
    o.titleNorm = VideoNorm::Unknown;
    output_profile_apply(output_profile_find("Super VideoCD Format"), &o);
    output_profile_apply(output_profile_find("AVI - Audio-Video Interleaved"), &o);
    // With no norm, the Super Video CD's 480x480 at 30000 stays through the AVI profile.
    EXPECT_EQ(o.frameWidth, 480);
    EXPECT_EQ(o.frameHeight, 480);
    EXPECT_EQ(o.frameRateNum, 30000);
}

// The norm a title's coded rate tells: only the rates of the three norms tell one.
TEST(VideoNorms, ForATitlesRate)
{
    // The 29.97 case counts as NTSC although it is not exactly 30000/1001, so the match is not
    // exact equality. 24, 30 and 50 name no norm, and 0 names none either.
    const struct {
        double rate;
        VideoNorm norm;
    } cases[] = {{25, VideoNorm::Pal},     {30000.0 / 1001, VideoNorm::Ntsc},
                 {29.97, VideoNorm::Ntsc}, {24000.0 / 1001, VideoNorm::Film},
                 {24, VideoNorm::Unknown}, {30, VideoNorm::Unknown},
                 {50, VideoNorm::Unknown}, {0, VideoNorm::Unknown}};
    for (const auto &c : cases)
        EXPECT_EQ(video_norm_for_rate(c.rate), c.norm) << c.rate;
}

TEST_F(Profiles, SuperVideoCdAppliesScanOffsetAtOnce)
{
    // Applying the Super Video CD profile appends scan_offset as the last named codec option
    // straight away.
    output_profile_apply(output_profile_find("Super VideoCD Format"), &o);
    ASSERT_FALSE(o.codecOptionNames.empty());
    EXPECT_EQ(o.codecOptionNames.back(), "scan_offset");
    EXPECT_FLOAT_EQ(o.muxPreload, 0.5f);  // only the VCD profile sets a preload
}

// The MP3 profile turns video off, and a later video profile must turn it back on.
TEST_F(Profiles, VideoProfileAfterMp3SwitchesVideoBackOn)
{
    output_profile_apply(output_profile_find("MP3 - MPEG Layer-3 Audio"), &o);
    EXPECT_EQ(o.videoDisabled, 1);
    output_profile_apply(output_profile_find("AVI - Audio-Video Interleaved"), &o);
    EXPECT_EQ(o.videoDisabled, 0);
}

TEST_F(Profiles, OutputNames)
{
    // Four naming rules are shown. An existing name keeps its folder and base, and only its
    // extension is replaced. An empty name is built from the input's base name in the default
    // folder. A bare name stays without a folder, and a name without an extension gets one
    // appended.
    const OutputProfile *vcd = output_profile_find("VideoCD Format");
    o.outputFileName = "/srv/out/movie.avi";
    convopt_build_output_name(&o, vcd);
    EXPECT_EQ(o.outputFileName, "/srv/out/movie.mpg");

    o.outputFileName.clear();
    o.inputFileName = "/media/cdrom/VIDEO_TS/VTS_01_0.IFO";
    convopt_build_output_name(&o, vcd);
    EXPECT_EQ(o.outputFileName, "/home/me/Videos/VTS_01_0.mpg");

    o.outputFileName = "movie.avi";
    convopt_build_output_name(&o, vcd);
    EXPECT_EQ(o.outputFileName, "movie.mpg");

    o.outputFileName = "/my.videos/movie";
    convopt_build_output_name(&o, vcd);
    EXPECT_EQ(o.outputFileName, "/my.videos/movie.mpg");  // a dot in the folder is not the extension's

    // A trailing slash on the default folder does not give a doubled slash.
    convopt_set_default_output_folder("/home/me/Videos/");
    o.outputFileName.clear();
    convopt_build_output_name(&o, vcd);
    EXPECT_EQ(o.outputFileName, "/home/me/Videos/VTS_01_0.mpg");
}

// rate_num and rate_den are the record's rate before the target is applied. An unprefixed target
// takes its norm from them.
struct TargetCase {
    const char *target;
    int rate_num, rate_den;  // the rate before the target
    int w, h, out_num, out_den, gop;
    const char *acodec;
    int abit, arate;
    const char *error;
};

TEST_F(Profiles, TargetPresets)
{
    const char *norm_error = "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n"
                             "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n"
                             "or set framerate directly.\n";
    // "dvd" at 24000/1001 still gives the NTSC DVD at 30000/1001. At 24/1 it finds no norm, and
    // both errors leave the record as set. The DV target sets 48000 Hz but no audio codec and no
    // bitrate.
    const TargetCase cases[] = {
        {"pal-dvd", 30000, 1001, 720, 576, 25, 1, 15, "ac3", 448000, 48000, nullptr},
        {"dvd", 30000, 1001, 720, 480, 30000, 1001, 18, "ac3", 448000, 48000, nullptr},
        {"dvd", 24000, 1001, 720, 480, 30000, 1001, 18, "ac3", 448000, 48000, nullptr},
        {"dvd", 25, 1, 720, 576, 25, 1, 15, "ac3", 448000, 48000, nullptr},
        {"dvd", 24, 1, 100, 100, 24, 1, 7, "none", 1, 1, norm_error},
        {"ntsc-vhs", 25, 1, 100, 100, 25, 1, 7, "none", 1, 1, "Unknown target: vhs\n"},
        {"film-vcd", 25, 1, 352, 240, 24000, 1001, 18, "mp2", 224000, 44100, nullptr},
        {"pal-svcd", 25, 1, 480, 576, 25, 1, 15, "mp2", 224000, 44100, nullptr},
        {"ntsc-dv", 25, 1, 720, 480, 30000, 1001, 7, "none", 1, 48000, nullptr},
    };
    for (const TargetCase &c : cases) {
        ConvertOptions t;
        convopt_init(&t);
        // Marker values show which fields a target leaves untouched. 100x100, a GOP of 7 and audio
        // values of 1 cannot come from any preset.
        t.frameWidth = t.frameHeight = 100;
        t.frameRateNum = c.rate_num;
        t.frameRateBase = c.rate_den;
        t.gopSize = 7;
        t.audioBitrate = 1;
        t.audioSampleRate = 1;
        convopt_apply_target(&t, c.target);
        const std::string label = std::string(c.target) + " at " + std::to_string(c.rate_num);
        EXPECT_EQ(t.errorFlag, c.error ? 1 : 0) << label;
        EXPECT_EQ(t.errorText, c.error ? c.error : "") << label;
        EXPECT_EQ(t.frameWidth, c.w) << label;
        EXPECT_EQ(t.frameHeight, c.h) << label;
        EXPECT_EQ(t.frameRateNum, c.out_num) << label;
        EXPECT_EQ(t.frameRateBase, c.out_den) << label;
        EXPECT_EQ(t.gopSize, c.gop) << label;
        // An audio codec id of 0 is shown as "none", so a target that sets no audio codec compares
        // equal to "none".
        EXPECT_EQ(t.audioCodecId ? codec_name(t.audioCodecId) : "none", c.acodec) << label;
        EXPECT_EQ(t.audioBitrate, c.abit) << label;
        EXPECT_EQ(t.audioSampleRate, c.arate) << label;
        convopt_release(&t);
    }
}

TEST_F(Profiles, NormFromALargeRationalDoesNotOverflow)
{
    // This is the same rate as 30000/1001, written with terms a thousand times larger. A product
    // such as 30000000 × 1001 = 30030000000 is beyond a 32-bit int, yet "dvd" must still pick
    // NTSC's 480 lines.
    o.frameRateNum = 30000000;  // 29.97 written with large terms
    o.frameRateBase = 1001000;
    convopt_apply_target(&o, "dvd");
    EXPECT_EQ(o.errorFlag, 0) << o.errorText;
    EXPECT_EQ(o.frameHeight, 480);
}

}  // namespace
