// The clip loop and per-frame encoding: clips, progress and previews, the ends of a run (Stop,
// clips that cannot be sought, the end of the source, write failures), frame counts against the
// clock, sound (start gaps, volume, channel layouts) and pictures (crop, pad, rescale, deinterlace,
// chroma formats) against FFmpeg's own tools.

#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "convert/engine/thread_budget.h"
#include "convert/run_result.h"
#include "engine_rig.h"
#include "media_check.h"
#include "support/synthetic_source.h"

using namespace engine_test;

namespace {

const char *const kNtsc = "ntsc/VIDEO_TS/VTS_01_0.IFO";
const char *const kAvi = "AVI - Audio-Video Interleaved";

// Frames for pictures 0..count-1 at the session's rate into a stream of time base num/den.
std::vector<int> frames_per_picture(int rate_index, int num, int den, int count)
{
    std::vector<int> n;
    int64_t sync = 0;
    for (int k = 0; k < count; ++k) {
        const int f = conv_frames_to_send(k * conv_frame_clock_step(rate_index), num, den, sync);
        n.push_back(f);
        sync += f;
    }
    return n;
}

TEST(EngineRun, FrameCountFollowsTheClock)
{
    struct Row {
        int rate_index, num, den;  // session rate; stream time base
        int irregular, first[3];   // pictures not sent once; the first three
        int64_t total;
    } rows[] = {
        {2, 1, 25, 0, {-1, -1, -1}, 56000},          {3, 1001, 30000, 1, {55055, -1, -1}, 55999},
        {2, 1001, 30000, 11132, {8, 13, 18}, 67132}, {0, 1001, 30000, 13998, {7, 11, 15}, 69998},
        {3, 1, 25, 9287, {7, 13, 19}, 46713},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.rate_index);
        const std::vector<int> n = frames_per_picture(r.rate_index, r.num, r.den, 56000);
        std::vector<int> odd;
        int64_t total = 0;
        for (int k = 0; k < 56000; ++k) {
            total += n[k];
            if (n[k] != 1)
                odd.push_back(k);
        }
        EXPECT_EQ(total, r.total);
        ASSERT_EQ(static_cast<int>(odd.size()), r.irregular);
        for (int i = 0; i < 3 && r.first[i] >= 0; ++i)
            EXPECT_EQ(odd[i], r.first[i]);
    }
    EXPECT_EQ(conv_frame_clock_step(3), 33366);
    EXPECT_EQ(conv_frame_clock_step(0), 41708);
    EXPECT_EQ(conv_seconds_to_frames(10.0333, 2), 250);
}

// Frame counts at the NTSC rates are those of 30000/1001 and 24000/1001, not of 29.97 and 23.976,
// and a time made from a whole number of frames counts as that number.
TEST(EngineRun, FrameCountsUseTheExactRates)
{
    const struct {
        double seconds;
        int rate, frames;
    } rows[] = {
        {1001, 3, 30000},
        {1001, 0, 24000},
        {10.01, 3, 300},
        {300 * 1001 / 30000.0, 3, 300},
        {119 * 1001 / 30000.0, 3, 119},
        {4.0, 3, 119},
        {2.0, 3, 59},
        {10.0, 2, 250},
        {3600, 3, 107892},
        {3600, 0, 86313},
        {6.006, 3, 180},
        {0.0333, 3, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(conv_seconds_to_frames(r.seconds, r.rate), r.frames)
            << r.seconds << " s at index " << r.rate;
}

// A rig whose source is synthetic: MPEG-2 profile, picture of the source's size.
struct SyntheticRig : Rig {
    SyntheticSource synth;
    explicit SyntheticRig(const char *profile = "MPEG-2 Video Format") : Rig(profile)
    {
        engine.seams.frameSource = &synth;
        engine.control().MarkSourceLoaded(true);
    }
    void prepare(int seconds)
    {
        job->sourceSettings.target_rate_index = synth.rate_index;
        job->sourceSettings.duration = seconds + 0.5;
        job->options.frameWidth = synth.width;
        job->options.frameHeight = synth.height;
        synth.frames = conv_seconds_to_frames(seconds, synth.rate_index) + 5;
        add_clip(0, static_cast<uint32_t>(seconds));
    }
};

TEST(EngineRun, SyntheticPicturesFollowTheClockEndToEnd)
{
    struct Pair {
        int rate_index;
        const char *stream;
        int num, den;
    } pairs[] = {{2, "25", 1, 25},
                 {3, "30000/1001", 1001, 30000},
                 {2, "30000/1001", 1001, 30000},
                 {0, "30000/1001", 1001, 30000},
                 {3, "25", 1, 25}};
    for (const Pair &p : pairs)
        for (int b : {0, 2}) {
            SCOPED_TRACE(std::string(p.stream) + " from rate " + std::to_string(p.rate_index) + " B " +
                         std::to_string(b));
            SyntheticRig r;
            r.synth.rate_index = p.rate_index;
            r.synth.width = 64;
            r.synth.height = 48;
            r.prepare(10);
            convopt_set_frame_rate(&r.job->options, p.stream);
            r.job->options.bFrames = b;
            int sent = 0;
            r.engine.seams.videoTap = [&](const AVFrame *) { ++sent; };
            r.run();
            ASSERT_EQ(r.result().errorCode, 0);
            // The frames whose time k / rate lies in the clip's [0 s, 10 s).
            const int pictures = static_cast<int>(std::ceil(10 * OutputFrameRates[p.rate_index] - 1e-9));
            const std::vector<int> n = frames_per_picture(p.rate_index, p.num, p.den, pictures);
            std::vector<int> want;
            for (int k = 0; k < pictures; ++k)
                want.insert(want.end(), n[k], k);
            ASSERT_EQ(sent, static_cast<int>(want.size()));
            const std::vector<uint8_t> got = decode_video(r.out());
            const size_t size = 64 * 48 * 3 / 2;
            ASSERT_EQ(got.size(), want.size() * size);
            std::vector<int> numbers;
            for (size_t i = 0; i < want.size(); ++i)
                numbers.push_back(SyntheticSource::read_number(got.data() + i * size, 64, 48));
            EXPECT_EQ(numbers, want);
            EXPECT_EQ(std::atoi(probe(r.out(), "v")["nb_read_packets"].c_str()), sent);
        }
}

// Ten minutes of a small synthetic picture with a flash and a beep every 10 s: sound and picture
// stay together to the end.
TEST(EngineRun, BeepsStayWithTheirFlashesForTenMinutes)
{
    SyntheticRig r;
    r.synth.flash_every = 250;
    r.prepare(600);
    r.run();
    ASSERT_EQ(r.result().errorCode, 0);
    const std::vector<uint8_t> video = decode_video(r.out());
    const size_t size = 64 * 48 * 3 / 2;
    ASSERT_EQ(video.size(), size * 15000);
    std::vector<double> flashes;
    for (size_t k = 0; k < 15000; ++k)
        if (SyntheticSource::read_number(video.data() + k * size, 64, 48) == 0xFFFF)
            flashes.push_back(k / 25.0);
    const std::vector<uint8_t> raw =
        read_bytes("ffmpeg -v error -i " + testfx::shell_quote(r.out()) + " -map 0:a:0 -ac 1 -f s16le -");
    std::vector<int16_t> sound(raw.size() / 2);
    std::memcpy(sound.data(), raw.data(), sound.size() * 2);
    std::vector<double> beeps;
    size_t quiet = 44100;
    for (size_t i = 0; i < sound.size(); ++i) {
        if (std::abs(sound[i]) > 8000) {
            if (quiet > 4410)
                beeps.push_back(i / 44100.0);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_EQ(flashes.size(), 60u);
    ASSERT_EQ(beeps.size(), flashes.size());
    // One video frame plus the encoder's delay (mp2: 1152 + 529 samples at most).
    const double allowed = 0.040 + 1681 / 44100.0;
    for (size_t i = 0; i < flashes.size(); ++i)
        EXPECT_NEAR(beeps[i], flashes[i], allowed) << "beep " << i;
    // The streams end together: the last picture's end against the last sample.
    auto v = probe(r.out(), "v"), a = probe(r.out(), "a");
    const double videoEnd =
        std::atof(v["start_time"].c_str()) + std::atoi(v["nb_read_packets"].c_str()) / 25.0;
    const double audioEnd = std::atof(a["start_time"].c_str()) + std::atof(a["duration"].c_str());
    EXPECT_NEAR(audioEnd, videoEnd, 0.100)
        << v["start_time"] << " " << a["start_time"] << " " << a["duration"];
}

TEST(EngineRun, ChromaFormatsReachTheEncoderAsFormatMakesThem)
{
    for (int chroma : {2, 3}) {
        SCOPED_TRACE(chroma);
        SyntheticRig r;
        r.synth.chroma = chroma;
        r.synth.width = 64;
        r.synth.height = 48;
        r.prepare(1);
        std::vector<uint8_t> tapped;
        r.engine.seams.videoTap = [&](const AVFrame *f) {
            if (!tapped.empty())
                return;
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < (p ? 24 : 48); ++y)
                    tapped.insert(tapped.end(), f->data[p] + y * f->linesize[p],
                                  f->data[p] + y * f->linesize[p] + (p ? 32 : 64));
        };
        // The first picture as the source gives it, through FFmpeg's format filter.
        SyntheticSource copy = r.synth;
        DecodedFrame pic;
        int w, h, count;
        const int16_t *pcm;
        copy.next_frame(&pic, &w, &h, &pcm, &count);
        const std::string raw = (r.dir / "pic.yuv").string();
        {
            std::ofstream f(raw, std::ios::binary);
            const size_t cw = chroma == 3 ? 64 : 32;
            f.write(reinterpret_cast<const char *>(pic.y), 64 * 48);
            f.write(reinterpret_cast<const char *>(pic.u), std::streamsize(cw * 48));
            f.write(reinterpret_cast<const char *>(pic.v), std::streamsize(cw * 48));
        }
        r.run();
        ASSERT_EQ(r.result().errorCode, 0);
        const std::vector<uint8_t> want = read_bytes(std::string("ffmpeg -v error -f rawvideo -pix_fmt ") +
                                                     (chroma == 2 ? "yuv422p" : "yuv444p") + " -s 64x48 -i " +
                                                     raw + " -vf format=yuv420p -f rawvideo -");
        ASSERT_EQ(tapped.size(), want.size());
        int worst = 0;
        for (size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, std::abs(int(tapped[i]) - int(want[i])));
        EXPECT_LE(worst, 1);
    }
}

// The run stops at a picture of impossible size; that is a failure like any other: its box, no file.
TEST(EngineRun, PictureOfWidthZeroEndsTheRunWithItsBox)
{
    SyntheticRig r;
    r.prepare(2);
    r.synth.change_size_at = 10;
    r.synth.new_width = 0;
    r.synth.new_height = 48;
    r.run();
    EXPECT_NE(r.result().errorCode, 0);
    ASSERT_EQ(r.fake.boxes().size(), 1u);
    EXPECT_EQ(r.fake.boxes()[0].caption, "ERROR");
    EXPECT_EQ(r.fake.boxes()[0].text, conversion_failure_text(r.out(), r.result()));
    EXPECT_EQ(r.reporter.of(UM_RUN_STATE).size(), 2u);  // no "Convert complete"
    EXPECT_EQ(r.reporter.of(UM_PROGRESS).size(), 10u);
    EXPECT_FALSE(file_exists(r.out()));
}

// A run that writes no picture fails: one box saying so, no "Convert complete", no file, and an
// earlier output with that name left as it was.
TEST(EngineRun, NothingConvertedIsAFailureThatLeavesNoFile)
{
    struct Case {
        const char *name;
        std::function<void(SyntheticRig &)> arrange;
    } cases[] = {
        {"every picture lost", [](SyntheticRig &r) { r.synth.frames = 0; }},
        {"no clip can be sought", [](SyntheticRig &r) { r.synth.fail_seeks = true; }},
    };
    for (const Case &c : cases)
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (earlier ? " over an earlier output" : ""));
            SyntheticRig r;
            r.prepare(2);
            c.arrange(r);
            if (earlier)
                std::ofstream(r.out()) << "earlier";
            r.run();
            EXPECT_EQ(r.result().errorCode, CONVERR_NOTHING_CONVERTED);
            ASSERT_EQ(r.fake.boxes().size(), 1u);
            EXPECT_EQ(r.fake.boxes()[0].caption, "ERROR");
            EXPECT_NE(r.fake.boxes()[0].text.find("nothing was converted"), std::string::npos);
            for (const auto &s : r.reporter.of(UM_RUN_STATE))
                EXPECT_NE(s.wParam, 1);
            EXPECT_EQ(file_exists(r.out()), earlier);
            if (earlier) {
                std::ifstream f(r.out());
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "earlier");
            }
        }
    // A clip past the end of a real title.
    Rig r(kAvi, kNtsc, 2);
    r.add_clip(20, 30);
    r.run();
    EXPECT_EQ(r.result().errorCode, CONVERR_NOTHING_CONVERTED);
    EXPECT_FALSE(file_exists(r.out()));
}

// A clip end of 2^32 - 1 seconds is bounded before it becomes a frame count: the run converts what
// the source has and ends where it ends.
TEST(EngineRun, HugeClipTimesAreBounded)
{
    EXPECT_EQ(conv_seconds_to_frames(-3, 2), 0);
    EXPECT_GT(conv_seconds_to_frames(4294967295.0, 2), 0);
    EXPECT_LT(conv_seconds_to_frames(4294967295.0, 0), (1 << 30));
    SyntheticRig r(kAvi);
    r.prepare(2);
    r.clips.Clear();
    r.add_clip(0, 4294967295u);
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_EQ(r.synth.handed, r.synth.frames);
}

// A source that counts damaged sectors, some of them skipped during the run.
struct DamagedSource : SyntheticSource {
    int64_t skipped = 7;  // before the run: not this run's damage
    bool damaged = true;  // false: nothing is skipped during the run
    int next_frame(DecodedFrame *frame, int *w, int *h, const int16_t **samples, int *count) override
    {
        if (handed == 20 && damaged)
            skipped += 3;
        return SyntheticSource::next_frame(frame, w, h, samples, count);
    }
    int64_t skipped_sectors() override { return skipped; }
};

// The damage a run skipped is told once, after "Convert complete"; a run without damage says nothing.
TEST(EngineRun, SkippedDamageIsToldAfterConvertComplete)
{
    for (bool damaged : {true, false}) {
        SCOPED_TRACE(damaged);
        SyntheticRig r(kAvi);
        DamagedSource source;
        if (!damaged)
            source.skipped = 0;
        r.engine.seams.frameSource = &source;
        r.prepare(2);
        source.frames = r.synth.frames;
        source.damaged = damaged;
        r.run();
        EXPECT_EQ(r.result().errorCode, 0);
        const auto recs = r.reporter.records();
        ASSERT_GE(recs.size(), 3u);
        EXPECT_EQ(recs.back().id, UM_RUN_STATE);
        EXPECT_EQ(recs.back().wParam, 0);
        if (!damaged) {
            EXPECT_TRUE(r.fake.boxes().empty());
            continue;
        }
        ASSERT_EQ(r.fake.boxes().size(), 1u);
        const std::string text = r.fake.boxes()[0].text;
        EXPECT_NE(text.find(" 3 sectors"), std::string::npos) << text;
        EXPECT_NE(text.find("seconds"), std::string::npos) << text;
        EXPECT_EQ(recs[recs.size() - 3].id, UM_RUN_STATE);
        EXPECT_EQ(recs[recs.size() - 3].wParam, 1);
        EXPECT_EQ(recs[recs.size() - 2].id, UM_MESSAGE_BOX);
    }
}

// A source that ends before the clip does (a title cut short): from half a second on, the seconds
// the output lacks are told after "Convert complete", and the bar ends full all the same. Sound
// alone is filled with silence to the clip's end, and says so.
TEST(EngineRun, ASourceEndingEarlyIsToldWithTheSecondsItLacks)
{
    struct Case {
        const char *profile;
        int lacking;       // of the 100 frames of the 4 s clip
        const char *told;  // the end of the notice; null: none
    } cases[] = {
        {kAvi, 40, "The source is damaged: about 1.6 seconds of the title are missing."},
        {kAvi, 5, nullptr},
        {"MP3 - MPEG Layer-3 Audio", 40,
         "The source is damaged: about 1.6 seconds of the title's sound are missing (silence in their "
         "place)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " lacking " + std::to_string(c.lacking));
        SyntheticRig r(c.profile);
        r.prepare(4);
        r.synth.frames = 100 - c.lacking;
        r.run();
        EXPECT_EQ(r.result().errorCode, 0);
        const auto ranges = r.reporter.of(UM_PROGRESS_RANGE), steps = r.reporter.of(UM_PROGRESS);
        ASSERT_FALSE(ranges.empty());
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().wParam, ranges.back().lParam);
        if (!c.told) {
            EXPECT_TRUE(r.fake.boxes().empty());
            continue;
        }
        ASSERT_EQ(r.fake.boxes().size(), 1u);
        EXPECT_EQ(r.fake.boxes()[0].caption, "Information");
        EXPECT_EQ(r.fake.boxes()[0].text, c.told);
        // The notice is said to be one, and the result carries what it told.
        EXPECT_EQ(r.reporter.of(UM_MESSAGE_BOX).at(0).kind, BoxKind::Notice);
        EXPECT_EQ(loss_notice_text(r.result().losses), c.told);
        if (std::string(c.profile) != kAvi) {
            // 4 s of sound in the file: FFmpeg decodes it to 176400 sample frames.
            EXPECT_EQ(steps.back().wParam, 100);
            const testfx::CommandResult pcm = testfx::run_command(
                "ffmpeg -v error -nostdin -i " + testfx::shell_quote(r.job->options.outputFileName) +
                " -f s16le -ac 2 -ar 44100 - | wc -c");
            EXPECT_EQ(std::atol(pcm.out.c_str()), 176400L * 4);
        }
    }
}

// Silence the source put where sound was lost is part of what the notice tells, added to the
// pictures that are missing, however little of it there is; an output of pictures alone has lost
// no sound.
TEST(EngineRun, SilenceInPlaceOfLostSoundIsTold)
{
    const char *const kMp3 = "MP3 - MPEG Layer-3 Audio";
    struct Case {
        const char *profile;
        int lacking;  // of the 100 frames of the 4 s clip
        double silence;
        const char *told;  // null: none
    } cases[] = {
        {kAvi, 0, 1.2,
         "The source is damaged: about 1.2 seconds of the title's sound are missing (silence in their "
         "place)."},
        {kAvi, 0, 0.31,
         "The source is damaged: about 0.4 seconds of the title's sound are missing (silence in their "
         "place)."},
        {kAvi, 0, 0.05,
         "The source is damaged: less than 0.1 seconds of the title's sound are missing (silence in their "
         "place)."},
        {kAvi, 40, 0.3, "The source is damaged: about 1.9 seconds of the title are missing."},
        {kMp3, 0, 0.3,
         "The source is damaged: about 0.3 seconds of the title's sound are missing (silence in their "
         "place)."},
        {nullptr, 0, 1.2, nullptr},  // MPEG-2 with its sound switched off
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.profile ? c.profile : "no sound") + " silence " +
                     std::to_string(c.silence));
        SyntheticRig r(c.profile ? c.profile : "MPEG-2 Video Format");
        r.prepare(4);
        r.synth.frames = 100 - c.lacking;
        r.synth.gap_seconds = c.silence;
        r.job->options.audioDisabled = c.profile ? 0 : 1;
        r.run();
        EXPECT_EQ(r.result().errorCode, 0);
        if (!c.told) {
            EXPECT_TRUE(r.fake.boxes().empty());
            continue;
        }
        ASSERT_EQ(r.fake.boxes().size(), 1u);
        EXPECT_EQ(r.fake.boxes()[0].caption, "Information");
        EXPECT_EQ(r.fake.boxes()[0].text, c.told);
    }
}

// "Convert All" on a title of 2.6 s: its pictures to the end, not only those of the first 2 s.
TEST(EngineRun, ConvertAllReachesTheLastPictureOfAShortTitle)
{
    const std::string ifo = testfx::fixture_path("short/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(ifo);
    Rig r(kAvi, ifo.c_str(), 2);
    ASSERT_EQ(r.loaded, 1);
    r.default_clips();
    int sent = 0;
    r.engine.seams.videoTap = [&](const AVFrame *) { ++sent; };
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_GE(sent, 64);
    EXPECT_LE(sent, 66);
}

TEST(EngineRun, DeinterlacerLeavesWidthsNotAMultipleOfFourAlone)
{
    std::vector<uint8_t> src(66 * 48, 7), dst(66 * 48, 0);
    uint8_t *d[3] = {dst.data(), dst.data(), dst.data()};
    const uint8_t *s[3] = {src.data(), src.data(), src.data()};
    const int ls[3] = {66, 33, 33};
    EXPECT_EQ(conv_deinterlace(d, ls, s, ls, 1, 66, 48), -1);
    EXPECT_EQ(dst, std::vector<uint8_t>(66 * 48, 0));
}

// A title of no known length converts its clip with the slider at 0; one shorter than an output
// frame holds the one picture at its start (time 0 lies in [0, 0.01 s)), also at 0 (and divides by
// nothing either way).
TEST(EngineRun, TitleShorterThanOneFrameReportsPositionZero)
{
    for (const auto &[duration, frames] : {std::pair{0.0, 25u}, std::pair{0.01, 1u}}) {
        SCOPED_TRACE(duration);
        SyntheticRig r("AVI - Audio-Video Interleaved");
        r.prepare(1);
        r.job->sourceSettings.duration = duration;
        r.run();
        const auto progress = r.reporter.of(UM_PROGRESS);
        ASSERT_EQ(progress.size(), frames);
        EXPECT_EQ(r.result().errorCode, 0);
        for (const auto &p : progress)
            EXPECT_EQ(p.lParam, 0);
    }
}

// Sound on AVI as 16-bit PCM, where every sample can be checked.
std::vector<int16_t> pcm_run(SyntheticRig &r)
{
    convopt_set_audio_codec(&r.job->options, "pcm_s16le");
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    return decode_audio(r.out());
}

std::vector<int16_t> source_sound(SyntheticSource s)
{
    s.handed = 0;
    s.samples_out = 0;
    std::vector<int16_t> all;
    DecodedFrame f;
    int w, h, count;
    const int16_t *pcm;
    while (s.next_frame(&f, &w, &h, &pcm, &count))
        all.insert(all.end(), pcm, pcm + count);
    return all;
}

TEST(EngineRun, StartGapsAreFilledOrCut)
{
    {
        SyntheticRig r(kAvi);
        r.prepare(2);
        r.synth.frames = 50;
        r.synth.first_samples = 0;
        const std::vector<int16_t> in = source_sound(r.synth);
        const std::vector<int16_t> out = pcm_run(r);
        ASSERT_EQ(out.size(), in.size() + 1764 * 2);
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 1764 * 2),
                  std::vector<int16_t>(1764 * 2, 0));
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin() + 1764 * 2));
    }
    {
        SyntheticRig r(kAvi);
        r.prepare(2);
        r.synth.frames = 50;
        r.synth.first_samples = 2 * 1764;
        const std::vector<int16_t> in = source_sound(r.synth);
        const std::vector<int16_t> out = pcm_run(r);
        ASSERT_EQ(out.size(), in.size() - 1764 * 2);
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + 3528 * 2, out.begin()));
        EXPECT_TRUE(std::equal(in.begin() + 5292 * 2, in.end(), out.begin() + 3528 * 2));
    }
}

TEST(EngineRun, VolumeIsExactAndNeverFlipsSigns)
{
    for (int volume : {128, 131072}) {
        SCOPED_TRACE(volume);
        SyntheticRig r(kAvi);
        r.prepare(2);
        r.job->options.volume = volume;
        const std::vector<int16_t> in = source_sound(r.synth);
        const std::vector<int16_t> out = pcm_run(r);
        ASSERT_GE(in.size(), out.size());
        ASSERT_EQ(out.size(), size_t(conv_seconds_to_frames(2, 2)) * 1764 * 2);
        for (size_t i = 0; i < out.size(); ++i) {
            const int64_t want = std::clamp<int64_t>((int64_t(in[i]) * volume + 128) >> 8, -32768, 32767);
            ASSERT_EQ(out[i], want) << "sample " << i;
        }
    }
}

// The NTSC title at 25 on AVI: chapters 0 and 3, clips, progress and previews. Each chapter is
// its cell (0-2.002 s, and 7.007 s to the end, 301 frames of the IFO's clock): the range asks for
// the frames at 25 whose time lies in them (51 and 76), the run converts the cells' pictures at 25
// (50 and 75: the first picture goes to the rate conversion), and the bar ends full.
TEST(EngineRun, CheckedChaptersGiveTheirFramesAndPositions)
{
    Rig r(kAvi, kNtsc, 2);
    r.default_clips();
    ASSERT_EQ(r.clips.count, 5);
    r.clips[0].checked = 0;
    r.clips[1].checked = 1;
    r.clips[4].checked = 1;
    EXPECT_STREQ(r.clips[1].label, "Chapter #0 ");
    EXPECT_STREQ(r.clips[4].label, "Chapter #3 ");
    r.run();
    ASSERT_EQ(r.result().errorCode, 0);
    EXPECT_TRUE(r.fake.boxes().empty());
    const auto range = r.reporter.of(UM_PROGRESS_RANGE);
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(range[0].lParam, 127);
    EXPECT_EQ(range[1].lParam, 125);
    // The slider follows the title: the frames before each frame's own at 25 over the title's 251;
    // the last reaches the end.
    std::vector<int> positions, want;
    for (const auto &p : r.reporter.of(UM_PROGRESS))
        positions.push_back(p.lParam);
    for (int i = 1; i <= 50; ++i)
        want.push_back(i * 500 / 251);
    for (int i = 1; i <= 75; ++i)
        want.push_back((176 + i) * 500 / 251);
    want.push_back(500);  // the bar made full with the run's own count
    EXPECT_EQ(positions, want);
    EXPECT_EQ(r.reporter.of(UM_PROGRESS).back().wParam, 125);
    const auto shows = r.reporter.of(UM_SHOW_FRAME);
    ASSERT_EQ(shows.size(), 5u);
    const char *const texts[] = {"Converting frame 0 / 127", "Converting frame 25 / 127",
                                 "Converting frame 50 / 127", "Converting frame 75 / 127",
                                 "Converting frame 100 / 127"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(shows[i].text, texts[i]);
    EXPECT_TRUE(shows[0].planes);
    // Each preview comes just before the progress of its frame.
    const auto all = r.reporter.records();
    int frame = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].id == UM_SHOW_FRAME) {
            ASSERT_LT(i + 1, all.size());
            EXPECT_EQ(all[i + 1].id, UM_PROGRESS);
            EXPECT_EQ(all[i + 1].wParam, frame + 1);
        }
        if (all[i].id == UM_PROGRESS)
            frame = all[i].wParam;
    }
    EXPECT_EQ(std::atoi(probe(r.out(), "v")["nb_read_packets"].c_str()), 125);
}

TEST(EngineRun, StopAtTheHundredthProgressCompletesTheFile)
{
    Rig r(kAvi, kNtsc, 2);
    r.default_clips();
    int seen = 0;
    r.reporter.on_report = [&](const RecordingReporter::Record &rec) {
        if (rec.id == UM_PROGRESS && ++seen == 100)
            r.engine.RequestStop();
        return true;
    };
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_EQ(r.reporter.of(UM_PROGRESS).size(), 100u);
    const auto states = r.reporter.of(UM_RUN_STATE);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[1].wParam, 1);
    EXPECT_EQ(std::atoi(probe(r.out(), "v")["nb_read_packets"].c_str()), 100);
    EXPECT_EQ(testfx::run_command("ffmpeg -v error -xerror -i " + r.out() + " -f null - 2>&1").out, "");
}

TEST(EngineRun, ClipBeyondTheTitleIsSkippedWithOneSeekBox)
{
    Rig r(kAvi, kNtsc, 2);
    r.add_clip(11, 12);
    r.add_clip(0, 1);
    EXPECT_EQ(r.clips[0].startPosition, -1);
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    const auto boxes = r.reporter.of(UM_MESSAGE_BOX);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Ocurred error while seeking DVD video");
    EXPECT_EQ(r.reporter.of(UM_RUN_STATE).size(), 3u);
    EXPECT_EQ(std::atoi(probe(r.out(), "v")["nb_read_packets"].c_str()), 25);
}

TEST(EngineRun, SourceEndingInAClipLeavesTheNextOneToItsSeeks)
{
    // A copy of the title set whose VOB ends halfway through the last cell.
    const fs::path vts = fs::path(testing::TempDir()) / ("cut-" + std::to_string(getpid()));
    fs::remove_all(vts);
    fs::create_directories(vts);
    const fs::path from = testfx::fixture_path("ntsc/VIDEO_TS");
    for (const char *f : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.BUP"})
        fs::copy_file(from / f, vts / f);
    int64_t cut = 0;
    {
        TitleTable *t = ifo_open_titles((from / "VTS_01_0.IFO").c_str());
        ASSERT_TRUE(t && t->count > 0);
        const DvdCell &last = t->titles[0].cells[t->titles[0].cell_count - 1];
        cut = (last.first_sector + (last.last_sector - last.first_sector) / 2) * int64_t(2048);
        title_table_reset();
    }
    fs::copy_file(from / "VTS_01_1.VOB", vts / "VTS_01_1.VOB");
    fs::resize_file(vts / "VTS_01_1.VOB", static_cast<uintmax_t>(cut));
    {
        Rig r(kAvi, (vts / "VTS_01_0.IFO").c_str(), 2);
        ASSERT_EQ(r.loaded, 1);
        r.add_clip(7, 10);
        r.add_clip(0, 1);
        r.run();
        EXPECT_EQ(r.result().errorCode, 0);
        // The seek's box, then the notice of what the run lacks: the rest of the first clip and
        // the whole second one.
        const auto boxes = r.reporter.of(UM_MESSAGE_BOX);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, "Ocurred error while seeking DVD video");
        EXPECT_EQ(r.reporter.of(UM_RUN_STATE).size(), 3u);
        const int packets = std::atoi(probe(r.out(), "v")["nb_read_packets"].c_str());
        EXPECT_GT(packets, 10);
        EXPECT_LT(packets, 75);
        char lacking[64];
        std::snprintf(lacking, sizeof lacking, "about %.1f seconds of the title are missing.",
                      std::ceil((100 - packets) / 2.5) / 10);
        EXPECT_EQ(boxes[1].text.rfind("The source is damaged: ", 0), 0u) << boxes[1].text;
        EXPECT_NE(boxes[1].text.find(lacking), std::string::npos) << boxes[1].text << " for " << packets;
    }
    fs::remove_all(vts);
}

// A run in a child process whose files may not grow past `limit` bytes (-1: no limit). The child
// reports its result code, its boxes and whether it completed through a pipe.
struct ChildResult {
    int code = -1;
    bool complete = false;
    std::vector<std::string> boxes;
    long size = -1;
};

ChildResult run_limited(const std::string &out, long limit)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // No SIGXFSZ handling here: the engine itself must keep the limit from killing the process.
        std::string report;
        {
            Rig r(kAvi, kNtsc, 2);
            r.job->options.outputFileName = out;
            r.add_clip(0, 2);
            if (limit >= 0) {
                struct rlimit rl = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
                setrlimit(RLIMIT_FSIZE, &rl);
            }
            r.run();
            report = std::to_string(r.result().errorCode) + "\n" +
                     std::to_string(r.reporter.of(UM_RUN_STATE).size() == 3) + "\n";
            for (const auto &b : r.fake.boxes())
                report += b.caption + "|" + b.text + "\n";
        }
        (void)!write(fds[1], report.data(), report.size());
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ChildResult r;
    std::istringstream in(text);
    std::string line;
    if (std::getline(in, line))
        r.code = std::atoi(line.c_str());
    if (std::getline(in, line))
        r.complete = line == "1";
    while (std::getline(in, line))
        r.boxes.push_back(line);
    struct stat sb;
    if (stat(out.c_str(), &sb) == 0)
        r.size = sb.st_size;
    return r;
}

TEST(EngineRun, WriteFailuresEndTheRunWithCode23)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("limit-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string out = (dir / "full.avi").string();
    const ChildResult full = run_limited(out, -1);
    ASSERT_EQ(full.code, 0);
    ASSERT_TRUE(full.complete);
    ASSERT_GT(full.size, 1000);
    for (long limit : {0L, full.size / 2, full.size - 1}) {
        SCOPED_TRACE(limit);
        const ChildResult r = run_limited((dir / "cut.avi").string(), limit);
        EXPECT_EQ(r.code, 23);
        EXPECT_FALSE(r.complete);
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0],
                  "ERROR|Error while writing \"" + (dir / "cut.avi").string() + "\": File too large");
        // The cut file is not left behind, nor its temporary file.
        EXPECT_EQ(r.size, -1);
        size_t files = 0;
        for (const auto &e : fs::directory_iterator(dir))
            files += e.path().filename() != "full.avi";
        EXPECT_EQ(files, 0u);
    }
    fs::remove_all(dir);
}

// The session as the run reads it, noting the lanes the run asks its video decoder for.
class LaneNotingSource final : public SessionSource
{
public:
    std::vector<int> lanes;
    void set_slice_lanes(int n, bool spin) override
    {
        lanes.push_back(n);
        SessionSource::set_slice_lanes(n, spin);
    }
};

// The staged run decodes a picture's rows on lanes only beside an encoder that splits its pictures
// over lanes too: one on a single thread is the slowest stage whatever the decoder does.
TEST(EngineRun, TheDecoderTakesLanesOnlyBesideAnEncoderThatSplitsItsPictures)
{
    const int budget = machine_thread_budget().decoder.lanes;
    for (const auto &[profile, splits] : {std::pair{kAvi, false}, std::pair{"MPEG-2 Video Format", true}}) {
        SCOPED_TRACE(profile);
        Rig r(profile);
        ASSERT_EQ(r.loaded, 1);
        LaneNotingSource source;
        r.engine.seams.frameSource = &source;
        r.default_clips();
        r.run();
        ASSERT_EQ(r.result().errorCode, 0);
        // Asked once for the run and once, after it, for none.
        ASSERT_EQ(source.lanes.size(), 2u);
        EXPECT_EQ(source.lanes[0], splits ? budget : 1);
        EXPECT_LE(source.lanes[1], 1);
    }
}

}  // namespace
