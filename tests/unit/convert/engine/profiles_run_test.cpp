// The NTSC title's "Convert All" clip through the worker into every built-in profile, read back
// with FFmpeg's tools: codecs, sizes, rates, packet counts, durations, tone levels against the
// session's own sound, and the pictures against those handed to the encoder.

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine_rig.h"
#include "dvdsource/streams.h"
#include "media_check.h"

using namespace engine_test;

namespace {

// One expected outcome per profile. A null vcodec marks a sound-only output: the test then sets
// and checks tags and skips every picture check. A null tag skips the codec tag check.
struct ProfileRow {
    const char *profile;
    int rate;  // target_rate_index of the session
    const char *format, *vcodec, *tag;
    int width, height;
    const char *frame_rate;
    const char *acodec;
    // The audio bit rate, checked to within 1%.
    int bitrate;
    // When set, the file's length must be a whole multiple of 2324 bytes.
    bool sector_sized;
};

class ProfileRun : public ::testing::TestWithParam<ProfileRow>
{
};

// Pictures as the encoder received them, packed yuv420p, into a file.
struct TapFile {
    // Stays null if the file cannot be opened, and the destructor closes it only when it is open.
    FILE *f = nullptr;
    int count = 0, width = 0, height = 0;
    explicit TapFile(const std::string &path) : f(std::fopen(path.c_str(), "wb")) {}
    ~TapFile()
    {
        if (f)
            std::fclose(f);
    }
    // Each picture handed to the encoder bumps count and overwrites the size, so width and height
    // are those of the last picture. Its rows go out packed, which the later size check relies on.
    void operator()(const AVFrame *fr)
    {
        ++count;
        width = fr->width;
        height = fr->height;
        for_each_packed_row(fr, [this](const uint8_t *row, size_t n) { std::fwrite(row, 1, n, f); });
    }
};

TEST_P(ProfileRun, ConvertAllReadsBackAsAsked)
{
    const ProfileRow &row = GetParam();
    Rig r(row.profile, "ntsc/VIDEO_TS/VTS_01_0.IFO", row.rate);
    ASSERT_EQ(r.loaded, 1);
    ConvertOptions &o = r.job->options;
    // Sound-only rows get each text field and a time stamp, so that the tags read back below can
    // be compared with these values.
    if (!row.vcodec) {
        o.title = "T";
        o.author = "A";
        o.copyright = "C";
        o.comment = "N";
        o.timestamp = 1700000000;
    }
    r.default_clips();
    // The wrapper stands between the engine and the session's pictures and sound; its pcm, modes
    // and pictures are read after the run.
    RecordingSource source(session_frame_source());
    r.engine.seams.frameSource = &source;
    const std::string tapPath = (r.dir / "tap.yuv").string();
    TapFile tap(tapPath);
    r.engine.seams.videoTap = [&](const AVFrame *f) { tap(f); };
    r.run();
    // The tap file stays open until the end of the test, so its buffered bytes are flushed here
    // before read_file reads them back.
    std::fflush(tap.f);
    ASSERT_EQ(r.result().errorCode, 0);
    // The message names the first box's text and is only built when the check fails, that is, when
    // a box exists.
    ASSERT_TRUE(r.fake.boxes().empty()) << r.fake.boxes()[0].text;
    // Three run-state reports: the start's, "Convert complete" and the final one.
    ASSERT_EQ(r.reporter.of(UM_RUN_STATE).size(), 3u);
    const std::string out = r.out();

    // With -xerror, FFmpeg stops at the first decode error, so any text it prints means a damaged
    // file.
    EXPECT_EQ(
        testfx::run_command("ffmpeg -v error -xerror -i " + testfx::shell_quote(out) + " -f null - 2>&1").out,
        "");
    auto a = probe(out, "a");
    EXPECT_NE(a["format_name"].find(row.format), std::string::npos) << a["format_name"];
    EXPECT_EQ(a["codec_name"], row.acodec);
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_EQ(a["channels"], "2");
    // For example 128000 passes anywhere from 126720 to 129280.
    EXPECT_NEAR(std::atof(a["bit_rate"].c_str()), row.bitrate, row.bitrate * 0.01);
    if (row.sector_sized) {
        EXPECT_EQ(fs::file_size(out) % 2324, 0u);
    }

    // Sound: the duration of what the session handed out, each tone at the session's level. Sound
    // alone lasts the title however soon the session's sound ended: silence follows to the end.
    const double samples = double(source.pcm.size() / 2);
    // The title's 300 pictures at 30000/1001.
    const double title = 300 * 1001 / 30000.0;
    // samples counts stereo pairs (pcm.size()/2). Outputs with pictures must last what the session
    // handed out, samples/44100 seconds. A sound-only file lasts the whole title, 300*1001/30000 ≈
    // 10.01 s, either way within 0.08 s.
    EXPECT_NEAR(std::atof(a["duration"].c_str()), row.vcodec ? samples / 44100.0 : title, 0.08);
    EXPECT_LE(samples / 44100.0, title + 0.08);
    const std::vector<int16_t> decoded = decode_audio(out);
    ASSERT_GT(decoded.size(), 44100u * 2);
    const double tones[2] = {440, 660};
    // Channel 0 carries the 440 tone and channel 1 the 660 one; each must match the session's
    // level within 0.5 dB and hold over 95% of its energy at its tone.
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(level_db(decoded, c, 2, 22050), level_db(source.pcm, c, 2, 22050), 0.5)
            << "channel " << c;
        EXPECT_GT(tone_share(decoded, c, 2, 22050, tones[c], 44100), 0.95) << "channel " << c;
    }

    // Pictures are decoded only for outputs that have them; the session reads pictures again after.
    EXPECT_EQ(source.modes, std::set<int>{row.vcodec ? STREAM_VIDEO_AUDIO : STREAM_AUDIO_ONLY});
    // Whatever mode the run used, the session's source is left reading pictures and sound again.
    EXPECT_EQ(session_frame_source().stream_mode(), STREAM_VIDEO_AUDIO);
    // Sound-only outputs end here: no picture shown, no video stream, and the four tags plus the
    // creation time's date part as set above.
    if (!row.vcodec) {
        EXPECT_TRUE(r.reporter.of(UM_SHOW_FRAME).empty());
        auto v = probe(out, "v");
        EXPECT_EQ(v.count("codec_name"), 0u);
        for (const char *tag : {"TAG:title=T", "TAG:artist=A", "TAG:copyright=C", "TAG:comment=N"}) {
            const std::string t = tag;
            const size_t eq = t.find('=');
            // "TAG:title=T" splits at '=' into the key "TAG:title" and the expected value "T".
            EXPECT_EQ(a[t.substr(0, eq)], t.substr(eq + 1)) << tag;
        }
        EXPECT_EQ(a["TAG:creation_time"].substr(0, 10), "2023-11-14");
        return;
    }
    auto v = probe(out, "v");
    EXPECT_EQ(v["codec_name"], row.vcodec);
    if (row.tag) {
        EXPECT_EQ(v["codec_tag_string"], row.tag);
    }
    EXPECT_EQ(v["width"], std::to_string(row.width));
    EXPECT_EQ(v["height"], std::to_string(row.height));
    EXPECT_EQ(v["r_frame_rate"], row.frame_rate);
    // One packet per picture the encoder was handed.
    EXPECT_EQ(std::atoi(v["nb_read_packets"].c_str()), tap.count);
    int rn = 0, rd = 1;
    // "30000/1001" gives rn=30000 and rd=1001. The duration may differ by one picture, for example
    // 300 pictures give 10.01 s ± 0.033 s.
    std::sscanf(row.frame_rate, "%d/%d", &rn, &rd);
    if (v["duration"] != "N/A") {
        EXPECT_NEAR(std::atof(v["duration"].c_str()), tap.count * double(rd) / rn, double(rd) / rn);
    }
    // Checked only when the probe reports both start times; they must agree within 40 ms.
    if (v["start_time"] != "N/A" && a["start_time"] != "N/A") {
        EXPECT_NEAR(std::atof(v["start_time"].c_str()), std::atof(a["start_time"].c_str()), 0.040);
    }

    // Pictures: FFmpeg's decode against the tapped ones.
    const size_t size = size_t(row.width) * row.height * 3 / 2;
    const std::vector<uint8_t> sent = testfx::read_file(tapPath);
    const std::vector<uint8_t> got = decode_video(out);
    ASSERT_EQ(sent.size(), size * tap.count);
    ASSERT_EQ(got.size(), sent.size());
    // Starting at 99 lets the first picture's PSNR become the minimum.
    double minimum = 99, sum = 0;
    for (int i = 0; i < tap.count; ++i) {
        const double p = psnr(sent.data() + i * size, got.data() + i * size, size);
        minimum = std::min(minimum, p);
        sum += p;
    }
    std::printf("%s at rate %d: %d frames, PSNR min %.1f mean %.1f dB\n", row.profile, row.rate, tap.count,
                minimum, sum / tap.count);
    // Every picture must reach 30 dB and the mean 33 dB.
    EXPECT_GE(minimum, 30.0);
    EXPECT_GE(sum / tap.count, 33.0);
}

// Reading the sound alone must not change it: the MP3 run is handed the same samples, frame for frame,
// as a run that decodes the pictures too. That run goes on for the pictures left once the sound has
// ended, with silence under them; the sound-only run ends with the sound.
TEST(SoundOnlyRun, HandsOutTheSameSoundAsARunWithPictures)
{
    // Index 0 holds the sound-only MP3 run and index 1 the AVI run, which decodes pictures too.
    std::vector<int16_t> pcm[2];
    int frames[2] = {0, 0};
    const char *const profiles[2] = {"MP3 - MPEG Layer-3 Audio", "AVI - Audio-Video Interleaved"};
    for (int i = 0; i < 2; ++i) {
        Rig r(profiles[i], "ntsc/VIDEO_TS/VTS_01_0.IFO", 2);
        ASSERT_EQ(r.loaded, 1);
        r.default_clips();
        RecordingSource source(session_frame_source());
        r.engine.seams.frameSource = &source;
        r.run();
        ASSERT_EQ(r.result().errorCode, 0) << profiles[i];
        pcm[i] = source.pcm;
        frames[i] = source.pictures;
    }
    ASSERT_GT(frames[0], 200);
    // The sound-only run may decode at most three pictures fewer than the run that needs them.
    ASSERT_LE(frames[0], frames[1]);
    EXPECT_LE(frames[1] - frames[0], 3);
    ASSERT_LE(pcm[0].size(), pcm[1].size());
    // The MP3 samples must be an exact prefix of the AVI run's, and whatever the AVI run has
    // beyond them must be zero, the silence under its last pictures.
    EXPECT_TRUE(std::equal(pcm[0].begin(), pcm[0].end(), pcm[1].begin()));
    EXPECT_TRUE(std::all_of(pcm[1].begin() + static_cast<std::ptrdiff_t>(pcm[0].size()), pcm[1].end(),
                            [](int16_t v) { return v == 0; }));
}

// VideoCD appears at rates 3 and 2, and both must come out at 30000/1001. Names take the profile's
// first ten characters plus the rate, with non-alphanumerics turned to '_': "VideoCD Fo" becomes
// "VideoCD_Fo_rate3".
INSTANTIATE_TEST_SUITE_P(Profiles, ProfileRun,
                         ::testing::Values(ProfileRow{"AVI - Audio-Video Interleaved", 2, "avi", "msmpeg4v3",
                                                      "MP43", 720, 480, "25/1", "mp3", 128000, false},
                                           ProfileRow{"DivX Movie", 2, "avi", "msmpeg4v3", "MP43", 720, 480,
                                                      "25/1", "mp3", 128000, false},
                                           ProfileRow{"MPEG-1 Video Format", 2, "mpeg", "mpeg1video", nullptr,
                                                      720, 480, "25/1", "mp2", 192000, false},
                                           ProfileRow{"MPEG-2 Video Format", 2, "mpeg", "mpeg2video", nullptr,
                                                      720, 480, "25/1", "mp2", 224000, false},
                                           ProfileRow{"VideoCD Format", 3, "mpeg", "mpeg1video", nullptr, 352,
                                                      240, "30000/1001", "mp2", 224000, true},
                                           ProfileRow{"VideoCD Format", 2, "mpeg", "mpeg1video", nullptr, 352,
                                                      240, "30000/1001", "mp2", 224000, true},
                                           ProfileRow{"Super VideoCD Format", 3, "mpeg", "mpeg2video",
                                                      nullptr, 480, 480, "30000/1001", "mp2", 224000, true},
                                           ProfileRow{"MP3 - MPEG Layer-3 Audio", 2, "mp3", nullptr, nullptr,
                                                      0, 0, nullptr, "mp3", 128000, false}),
                         [](const ::testing::TestParamInfo<ProfileRow> &info) {
                             std::string name = std::string(info.param.profile).substr(0, 10) + "_rate" +
                                                std::to_string(info.param.rate);
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
