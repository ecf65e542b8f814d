// Sound and picture variants of a run against the session's own output: other audio tracks,
// mono and six-channel layouts, B frames, two passes, and the picture modes against FFmpeg's
// filters on the session's pictures.

#include <cstdio>
#include <fstream>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine_rig.h"
#include "media_check.h"

using namespace engine_test;

namespace {

// Output format names in the form Rig's first argument takes them. The sound tests write MPEG-2,
// and the geometry and two-pass tests write AVI.
const char *const kAvi = "AVI - Audio-Video Interleaved";
const char *const kMpeg2 = "MPEG-2 Video Format";

// Level in dB full scale of the sine at `freq` in channel c of n (amplitude from its DFT bin).
double tone_db(const std::vector<int16_t> &s, int c, int n, size_t skip, double freq, double rate)
{
    const size_t frames = s.size() / n;
    // A single-bin DFT run as a recurrence: w is the tone's angle per sample and k = 2cos(w) is
    // the recurrence's coefficient.
    const double w = 2 * M_PI * freq / rate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    size_t count = 0;
    // Leaves out `skip` frames at each end of the channel, and `count` keeps the number of frames
    // that went in. For example, skip 22050 at 44100 Hz drops half a second from the start and
    // half a second from the end.
    for (size_t i = skip; i + skip < frames; ++i, ++count) {
        const double s0 = s[i * n + c] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // This is the bin's squared magnitude. It is clamped at zero because rounding can push it
    // slightly below zero.
    const double power = std::max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0);
    // Amplitude is 2·sqrt(power)/count, scaled to 16-bit full scale. A full-scale sine gives 1,
    // which is 0 dB. The 1e-12 keeps silence finite at about -240 dB, and no frames at all gives
    // -999.
    return count ? 20 * std::log10(2 * std::sqrt(power) / count / 32768.0 + 1e-12) : -999;
}

// One audio track of a fixture: a label for the trace, the title's IFO, the track index handed to
// Rig, and the tone frequencies in Hz to measure.
struct Track {
    const char *name;
    const char *ifo;
    int track;
    std::vector<double> tones;
};

// Every tone of the session's sound (above -50 dB) at the same level in the output, per channel.
TEST(EngineVariants, OtherTracksKeepTheirTonesLevels)
{
    const Track tracks[] = {
        {"NTSC MP2", "ntsc/VIDEO_TS/VTS_01_0.IFO", 1, {550, 770}},
        {"16:9 LPCM 16-bit", "lpcm/VIDEO_TS/VTS_01_0.IFO", 0, {1000, 1500}},
        {"16:9 AC-3 5.1", "lpcm/VIDEO_TS/VTS_01_0.IFO", 1, {440, 660, 880, 1100, 1320}},
    };
    for (const Track &t : tracks) {
        SCOPED_TRACE(t.name);
        Rig r(kMpeg2, t.ifo, 2, t.track);
        ASSERT_EQ(r.loaded, 1);
        r.add_clip(0, 4);
        // Wraps the session's frame source so that source.pcm holds the exact sound fed to the
        // run. The reference levels are measured there, not on a file.
        RecordingSource source(session_frame_source());
        r.engine.seams.frameSource = &source;
        r.run();
        ASSERT_EQ(r.result().errorCode, 0);
        const std::vector<int16_t> out = decode_audio(r.out());
        // Needs enough samples that the DFT still has frames left after half a second is skipped
        // at each end.
        ASSERT_GT(out.size(), 44100u * 4);
        int checked = 0;
        for (int c = 0; c < 2; ++c)
            for (double f : t.tones) {
                const double want = tone_db(source.pcm, c, 2, 22050, f, 44100);
                // A tone below -50 dB in a source channel is taken as absent from that channel. It
                // is skipped, so that only tones actually present are compared.
                if (want < -50)
                    continue;
                ++checked;
                EXPECT_NEAR(tone_db(out, c, 2, 22050, f, 44100), want, 0.5)
                    << "channel " << c << " " << f << " Hz";
            }
        // At least two channel-and-tone pairs must have been compared, so a track whose tones all
        // vanished cannot pass with nothing checked.
        EXPECT_GE(checked, 2);
    }
}

TEST(EngineVariants, MonoHoldsBothTonesHalved)
{
    for (const char *codec : {"mp2", "ac3"}) {
        SCOPED_TRACE(codec);
        Rig r(kMpeg2, "ntsc/VIDEO_TS/VTS_01_0.IFO", 2);
        convopt_set_audio_codec(&r.job->options, codec);
        r.job->options.audioChannels = 1;
        r.add_clip(0, 4);
        RecordingSource source(session_frame_source());
        r.engine.seams.frameSource = &source;
        r.run();
        ASSERT_EQ(r.result().errorCode, 0);
        EXPECT_EQ(probe(r.out(), "a")["channels"], "1");
        const std::vector<int16_t> out = decode_audio(r.out());
        ASSERT_GT(out.size(), 44100u * 3);
        // Mono is the mean of both channels. The 440 Hz tone of the left channel therefore arrives
        // at half amplitude, and 20·log10(0.5) = -6.02 dB.
        EXPECT_NEAR(tone_db(out, 0, 1, 22050, 440, 44100),
                    tone_db(source.pcm, 0, 2, 22050, 440, 44100) - 6.02, 0.5);
        EXPECT_NEAR(tone_db(out, 0, 1, 22050, 660, 44100),
                    tone_db(source.pcm, 1, 2, 22050, 660, 44100) - 6.02, 0.5);
    }
}

TEST(EngineVariants, SixChannelsPutTheMeanInTheCentreAndSilenceElsewhere)
{
    Rig r(kMpeg2, "ntsc/VIDEO_TS/VTS_01_0.IFO", 2);
    convopt_set_audio_codec(&r.job->options, "ac3");
    r.job->options.audioChannels = 6;
    // At 48000 Hz the output is measured skipping 24000 frames, again half a second at each end.
    r.job->options.audioSampleRate = 48000;
    r.job->options.audioBitrate = 448000;
    r.add_clip(0, 4);
    RecordingSource source(session_frame_source());
    r.engine.seams.frameSource = &source;
    r.run();
    ASSERT_EQ(r.result().errorCode, 0);
    EXPECT_EQ(probe(r.out(), "a")["channels"], "6");
    const std::vector<int16_t> out = decode_audio(r.out());
    ASSERT_GT(out.size(), 48000u * 6 * 3);
    const double left = tone_db(source.pcm, 0, 2, 22050, 440, 44100);
    const double right = tone_db(source.pcm, 1, 2, 22050, 660, 44100);
    // Front left and right keep their source tones at the source levels.
    EXPECT_NEAR(tone_db(out, 0, 6, 24000, 440, 48000), left, 0.5);
    EXPECT_NEAR(tone_db(out, 1, 6, 24000, 660, 48000), right, 0.5);
    // The centre channel carries the mean of left and right, so each tone is 6.02 dB down.
    EXPECT_NEAR(tone_db(out, 2, 6, 24000, 440, 48000), left - 6.02, 0.5);
    EXPECT_NEAR(tone_db(out, 2, 6, 24000, 660, 48000), right - 6.02, 0.5);
    // The last three channels must lie at least 60 dB under the source's left-channel level.
    const double reference = level_db(source.pcm, 0, 2, 22050);
    for (int c = 3; c < 6; ++c)
        EXPECT_LE(level_db(out, c, 6, 24000), reference - 60) << "channel " << c;
}

TEST(EngineVariants, BFramesAreAllFlushed)
{
    Rig r(kMpeg2, "ntsc/VIDEO_TS/VTS_01_0.IFO", 2);
    r.job->options.bFrames = 2;
    r.add_clip(0, 2);
    int sent = 0;
    // Counts every picture handed to the encoder.
    r.engine.seams.videoTap = [&](const AVFrame *) { ++sent; };
    r.run();
    ASSERT_EQ(r.result().errorCode, 0);
    EXPECT_EQ(sent, 50);
    // The packets read back must equal the pictures sent. Any picture the encoder held for B-frame
    // reordering and never flushed would make the file short.
    EXPECT_EQ(std::atoi(probe(r.out(), "v")["nb_read_packets"].c_str()), sent);
}

TEST(EngineVariants, TwoPassesMeetTheBitRate)
{
    Rig r(kAvi, "ntsc/VIDEO_TS/VTS_01_0.IFO", 2);
    r.default_clips();
    // Pass 1 writes the stats file named by OutputFile::StatsFileName for stream 0.
    r.job->options.pass = 1;
    int sent = 0;
    r.engine.seams.videoTap = [&](const AVFrame *) { ++sent; };
    r.run();
    ASSERT_EQ(r.result().errorCode, 0);
    std::ifstream stats(OutputFile::StatsFileName(r.out(), 0));
    int lines = 0;
    // Expects one non-empty stats line per picture sent to the encoder.
    for (std::string l; std::getline(stats, l);)
        lines += !l.empty();
    EXPECT_EQ(lines, sent);
    r.job->options.pass = 2;
    // Reopens the same job so that pass 2 runs over the same clips and reads pass 1's statistics.
    r.reopen();
    r.run();
    ASSERT_EQ(r.result().errorCode, 0);
    const double rate = std::atof(probe(r.out(), "v")["bit_rate"].c_str());
    std::printf("pass 2: %.0f bit/s for %d\n", rate, r.job->options.videoBitrate);
    // Pass 2's measured bit rate must lie within 5% of the configured video bit rate.
    EXPECT_NEAR(rate, r.job->options.videoBitrate, r.job->options.videoBitrate * 0.05);
}

// Pictures handed to the encoder, packed planes of 4:2:0, in memory.
struct Tapped {
    std::vector<uint8_t> bytes;
    int count = 0, width = 0, height = 0;
    // Rows are appended without line padding, so picture k starts at k times width·height·3/2
    // bytes.
    void operator()(const AVFrame *f)
    {
        ++count;
        width = f->width;
        height = f->height;
        for_each_packed_row(
            f, [this](const uint8_t *row, size_t n) { bytes.insert(bytes.end(), row, row + n); });
    }
};

// The session's own pictures, packed 4:2:0, into a file.
class PictureSource : public RecordingSource
{
public:
    // Keeps the pictures before `until` seconds of the title: the run reads the first frame at or
    // after its clip's end only to see that the clip has ended.
    PictureSource(FrameSource &inner, const std::string &path, double until)
        : RecordingSource(inner), out_(path, std::ios::binary), until_(until)
    {}
    int next_frame(DecodedFrame *f, int *w, int *h, const int16_t **samples, int *count) override
    {
        const int r = RecordingSource::next_frame(f, w, h, samples, count);
        // The frame that only shows the clip has ended is not written, and it is taken back out of
        // `pictures`. That keeps the count equal to the pictures in the file and to the encoder's
        // taps.
        if (r && frame_title_time() >= until_ - 1e-6) {
            --pictures;
            return r;
        }
        if (r) {
            out_.write(reinterpret_cast<const char *>(f->y), std::streamsize(*w) * *h);
            out_.write(reinterpret_cast<const char *>(f->u), std::streamsize(*w / 2) * (*h / 2));
            out_.write(reinterpret_cast<const char *>(f->v), std::streamsize(*w / 2) * (*h / 2));
            out_.flush();
            // The size recorded here is the one filtered() passes to FFmpeg's -s, because the raw
            // file carries no size.
            width = *w;
            height = *h;
        }
        return r;
    }
    int width = 0, height = 0;

private:
    std::ofstream out_;
    double until_;
};

// Runs a two-second AVI conversion of one title. The session's pictures are recorded to
// session.yuv and the encoder's input is captured in `tap`, so the two can be compared after the
// run.
struct Geometry {
    Rig rig;
    Tapped tap;
    std::string sessionFile;
    int sessionWidth = 0, sessionHeight = 0, pictures = 0;
    Geometry(const char *ifo, int title, const char *size, void (*arrange)(ConvertOptions &))
        : rig(kAvi, ifo, 2, 0, title)
    {
        convopt_set_frame_size(&rig.job->options, size);
        arrange(rig.job->options);
        rig.add_clip(0, 2);
        sessionFile = (rig.dir / "session.yuv").string();
        PictureSource source(session_frame_source(), sessionFile, 2.0);
        rig.engine.seams.frameSource = &source;
        rig.engine.seams.videoTap = [this](const AVFrame *f) { tap(f); };
        rig.run();
        sessionWidth = source.width;
        sessionHeight = source.height;
        pictures = source.pictures;
    }
    // FFmpeg's filters on the session's pictures.
    std::vector<uint8_t> filtered(const std::string &filters) const
    {
        // Reads the raw session file back at its recorded size, applies `filters`, and writes
        // packed yuv420p. The result is then comparable byte for byte with tap.bytes.
        return read_bytes("ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(sessionWidth) +
                          "x" + std::to_string(sessionHeight) + " -i " + sessionFile + " -vf " + filters +
                          " -f rawvideo -pix_fmt yuv420p -");
    }
};

TEST(EngineGeometry, CropIsFfmpegsCropExactly)
{
    Geometry g("pal/VIDEO_TS/VTS_01_0.IFO", 0, "720x480", [](ConvertOptions &o) {
        // The PAL picture's 576 rows minus 48 at top and bottom leave 480 rows, starting at row
        // 48, as crop=720:480:0:48 cuts them.
        o.cropTop = 48;
        o.cropBottom = 48;
    });
    ASSERT_EQ(g.rig.result().errorCode, 0);
    ASSERT_EQ(g.tap.count, g.pictures);
    EXPECT_EQ(g.tap.bytes, g.filtered("crop=720:480:0:48"));
}

TEST(EngineGeometry, PadKeepsThePictureAndPaintsTheBandsRed)
{
    Geometry g("ntsc/VIDEO_TS/VTS_01_0.IFO", 0, "720x480", [](ConvertOptions &o) {
        o.padTop = 48;
        o.padBottom = 48;
        // Here 0x0000FF paints red (Y 76, U 85, V 255) and 0xFF0000 paints blue, so the lowest
        // byte is red.
        o.padColor = 0x0000FF;
    });
    ASSERT_EQ(g.rig.result().errorCode, 0);
    ASSERT_EQ(g.tap.count, g.pictures);
    ASSERT_EQ(g.tap.width, 720);
    ASSERT_EQ(g.tap.height, 576);
    const std::vector<uint8_t> session = testfx::read_file(g.sessionFile);
    // One picture is 518400 bytes before padding and 622080 bytes after, both 4:2:0.
    const size_t in = 720 * 480 * 3 / 2, out = 720 * 576 * 3 / 2;
    ASSERT_EQ(session.size(), in * g.pictures);
    for (int k = 0; k < g.tap.count; ++k) {
        const uint8_t *o = g.tap.bytes.data() + k * out, *s = session.data() + k * in;
        // Y rows 48..527 are the picture; chroma rows 24..263.
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 720; x += 37) {
                // Only every 37th column is sampled. Rows 48 to 527 must match session row y-48,
                // and every other row is the red band's 76.
                const uint8_t want = (y >= 48 && y < 528) ? s[(y - 48) * 720 + x] : 76;
                ASSERT_EQ(o[y * 720 + x], want) << "Y " << x << "," << y << " picture " << k;
            }
        for (int p = 0; p < 2; ++p)
            for (int y = 0; y < 288; ++y)
                for (int x = 0; x < 360; x += 17) {
                    // U starts right after the 720×576 luma plane, and V follows 360×288 bytes
                    // later.
                    const uint8_t *op = o + 720 * 576 + p * 360 * 288, *sp = s + 720 * 480 + p * 360 * 240;
                    const uint8_t want = (y >= 24 && y < 264) ? sp[(y - 24) * 360 + x] : (p ? 255 : 85);
                    ASSERT_EQ(op[y * 360 + x], want) << "plane " << p + 1 << " " << x << "," << y;
                }
    }
}

TEST(EngineGeometry, RescaleIsFfmpegsCropAndBicubicScale)
{
    Geometry g("ntsc/VIDEO_TS/VTS_01_0.IFO", 0, "352x288", [](ConvertOptions &o) {
        o.cropLeft = 8;
        o.cropRight = 8;
    });
    ASSERT_EQ(g.rig.result().errorCode, 0);
    ASSERT_EQ(g.tap.count, g.pictures);
    // The crop removes 8 columns on each side, leaving 704×480, which FFmpeg then scales
    // bicubically to 352×288. The bytes must match exactly.
    EXPECT_EQ(g.tap.bytes, g.filtered("crop=704:480:8:0,scale=352:288:flags=bicubic"));
}

TEST(EngineGeometry, OddPadBandsLeaveNoByteUnpainted)
{
    Geometry g("ntsc/VIDEO_TS/VTS_01_0.IFO", 0, "720x480", [](ConvertOptions &o) {
        o.padLeft = 7;
        o.padTop = 8;
        o.padRight = 7;
        o.padBottom = 8;
        o.padColor = 0xFF0000;  // blue: 29/255/107
    });
    ASSERT_EQ(g.rig.result().errorCode, 0);
    // The padded size is 720+7+7 by 480+8+8.
    ASSERT_EQ(g.tap.width, 734);
    ASSERT_EQ(g.tap.height, 496);
    // The chroma planes are 367×248, half of 734×496.
    const size_t out = 734 * 496 + 2 * 367 * 248;
    ASSERT_EQ(g.tap.bytes.size(), out * g.tap.count);
    int wrong = 0;
    for (int k = 0; k < g.tap.count; ++k) {
        const uint8_t *o = g.tap.bytes.data() + k * out;
        for (int y = 0; y < 496; ++y)
            for (int x = 0; x < 734; ++x)
                if ((y < 8 || y >= 488 || x < 7 || x >= 727) && o[y * 734 + x] != 29)
                    ++wrong;
        // Chroma picture area: rows 4..243, columns 3..362 (the bands halved, rounded down).
        for (int p = 0; p < 2; ++p)
            for (int y = 0; y < 248; ++y)
                for (int x = 0; x < 367; ++x)
                    if ((y < 4 || y >= 244 || x < 3 || x >= 363) &&
                        o[734 * 496 + p * 367 * 248 + y * 367 + x] != (p ? 107 : 255))
                        ++wrong;
    }
    // Each unpainted byte is counted, so one failure reports the total instead of stopping at the
    // first one.
    EXPECT_EQ(wrong, 0);
}

TEST(EngineGeometry, DeinterlaceIsFfmpegsFieldFilter)
{
    Geometry g("ntsc/VIDEO_TS/VTS_01_0.IFO", 1, "720x480", [](ConvertOptions &o) { o.deinterlace = 1; });
    ASSERT_EQ(g.rig.result().errorCode, 0);
    ASSERT_EQ(g.tap.count, g.pictures);
    const std::vector<uint8_t> want = g.filtered("pp=fd");
    ASSERT_EQ(g.tap.bytes.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::abs(int(g.tap.bytes[i]) - int(want[i])));
    // The field filter may differ from the run's output by at most one level per byte.
    EXPECT_LE(worst, 1);
}

}  // namespace
