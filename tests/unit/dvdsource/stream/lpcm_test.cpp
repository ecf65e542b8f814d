// LPCM tracks leave the demultiplexer as 16-bit stereo 48 kHz whatever their header says.

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "demux_run.h"
#include "dvdsource/stream/lpcm.h"
#include "support.h"
#include "tests/support/fixtures.h"

namespace {

std::vector<int16_t> as_samples(const std::vector<uint8_t> &bytes)
{
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Runs the demultiplexer on LPCM track 0 and returns what reached the frame queue.
std::vector<int16_t> demux_lpcm(const std::string &path, int stream = 0)
{
    PsSettings s;
    s.audio_stream = stream;
    s.audio_coding1 = 5;
    s.output_kind = 0;
    run_demux(read_file(path), s);
    std::vector<int16_t> out = as_samples(capture().sink);
    return out;
}

// Silent frames the demultiplexer puts in front of an LPCM track: the track's first time stamp
// after the first video time stamp (read by ffprobe), in milliseconds x 48.
size_t lead_frames(const std::string &path, long audio_pts)
{
    const testfx::CommandResult r = testfx::run_command(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts -read_intervals %+#1 -of csv=p=0 '" +
        path + "'");
    const long video_pts = std::atol(r.out.c_str());
    const long ms = audio_pts / 90 - video_pts / 90;
    return ms > 0 ? static_cast<size_t>(ms) * 48 : 0;
}

size_t leading_zero_frames(const std::vector<int16_t> &s)
{
    size_t i = 0;
    while (i + 1 < s.size() && s[i] == 0 && s[i + 1] == 0)
        i += 2;
    return i / 2;
}

double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &ours, size_t from, size_t count,
              long lag)
{
    double sig = 0, err = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double r = ref[i];
        const double o = ours[static_cast<size_t>(static_cast<long>(i) + lag)];
        sig += r * r;
        err += (r - o) * (r - o);
    }
    return 10.0 * std::log10(sig / std::max(err, 1e-9));
}

// Frequency (Hz) and RMS of one channel, by zero crossings over a stretch at 48 kHz.
void tone_of(const std::vector<int16_t> &s, int channel, size_t from, size_t frames, double *freq,
             double *rms)
{
    int crossings = 0;
    double sum = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < from + frames; ++i) {
        const int a = s[2 * (i - 1) + channel], b = s[2 * i + channel];
        if (a < 0 && b >= 0) {
            if (!crossings)
                first = i;
            last = i;
            ++crossings;
        }
        sum += static_cast<double>(b) * b;
    }
    *freq = crossings > 1 ? (crossings - 1) * 48000.0 / static_cast<double>(last - first) : 0.0;
    *rms = std::sqrt(sum / static_cast<double>(frames - 1));
}

}  // namespace

TEST(Lpcm, SixteenAndTwentyFourBitTracksEqualFfmpegsDecode)
{
    // name, oracle; 16-bit in every layout and 24-bit cut to 16 bits must be equal sample for sample.
    const char *cases[][2] = {
        {"lpcm_s16.vob", "lpcm_s16_vob"},
        {"lpcm_mono.vob", "lpcm_mono_vob"},
        {"lpcm_6ch.vob", "lpcm_6ch_vob"},
        {"lpcm_s24.vob", "lpcm_s24_vob"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c[0]);
        const std::string path = fixture(c[0]);
        REQUIRE_FIXTURE(path);
        const std::vector<int16_t> ref =
            as_samples(read_file(fixture(std::string("oracle/") + c[1] + ".a0.s16")));
        ASSERT_FALSE(ref.empty());
        std::vector<int16_t> ours = demux_lpcm(path);
        // The track starts in step with the first picture: silence in front only when its first
        // time stamp is later than the first picture's (here they are equal). The oracle starts
        // at the first sample; the track's first sample is silent too (a sine at 0), so cut by
        // the stamps, not at the first non-zero value.
        const std::vector<long> pts = read_numbers(fixture(std::string("oracle/") + c[1] + ".a0.pts"));
        ASSERT_FALSE(pts.empty());
        const size_t lead = lead_frames(path, pts[0]);
        ASSERT_GE(leading_zero_frames(ours), lead);
        ours.erase(ours.begin(), ours.begin() + static_cast<long>(lead * 2));
        ASSERT_EQ(ours.size(), ref.size());
        size_t differ = 0;
        for (size_t i = 0; i < ref.size(); ++i)
            differ += ours[i] != ref[i];
        EXPECT_EQ(differ, 0u);
    }
}

TEST(Lpcm, NinetySixKilohertzTracksAreDecimatedCleanly)
{
    struct Case {
        const char *file, *oracle;
        double freq[2], amplitude[2];
    };
    const Case cases[] = {
        {"lpcm_s16_96k.vob", "lpcm_s16_96k_vob", {500, 500}, {0.5, 0.5}},
        {"mix.vob", "mix_vob", {300, 700}, {0.5, 0.4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixture(c.file);
        REQUIRE_FIXTURE(path);
        const int index = std::string(c.file) == "mix.vob" ? 2 : 0;
        const std::string base = fixture(std::string("oracle/") + c.oracle + ".a" + std::to_string(index));
        const std::vector<int16_t> ref = as_samples(read_file(base + ".s16"));
        ASSERT_FALSE(ref.empty());
        std::vector<int16_t> ours = demux_lpcm(path);
        const std::vector<long> pts = read_numbers(base + ".pts");
        const size_t lead = lead_frames(path, pts.at(0));
        ours.erase(ours.begin(), ours.begin() + static_cast<long>(lead * 2));
        const size_t frames = ours.size() / 2;
        // Half as many frames as went in at 96 kHz, within one.
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(ref.size() / 2), 2.0);

        // Tones at the right frequency and level, away from the ends.
        for (int ch = 0; ch < 2; ++ch) {
            double f, rms;
            tone_of(ours, ch, 4800, frames - 9600, &f, &rms);
            EXPECT_NEAR(f, c.freq[ch], 1.0) << "channel " << ch;
            EXPECT_NEAR(rms, c.amplitude[ch] * 32767 / std::sqrt(2.0), 32767 * 0.005) << "channel " << ch;
        }
        // Against FFmpeg's resampling, once aligned for the decimator's delay.
        const long delay = lpcm_decimator_delay();
        const double snr = snr_db(ref, ours, 2 * 4800, 2 * (frames - 9600 - delay), 2 * delay);
        EXPECT_GT(snr, 60.0);
        std::printf("[ measure ] %s: SNR %.1f dB against FFmpeg's resampler (delay %ld frames)\n", c.file,
                    snr, delay);
    }
}

namespace {

// A 24- or 20-bit group of two frames, the DVD way: the top 16 bits of every sample, then the
// low bits.
std::vector<uint8_t> group(int bits, const std::vector<int32_t> &frame0, const std::vector<int32_t> &frame1)
{
    std::vector<uint8_t> g;
    for (const auto *f : {&frame0, &frame1})
        for (int32_t v : *f) {
            g.push_back(static_cast<uint8_t>(v >> (bits - 8)));
            g.push_back(static_cast<uint8_t>(v >> (bits - 16)));
        }
    if (bits == 24) {
        for (const auto *f : {&frame0, &frame1})
            for (int32_t v : *f)
                g.push_back(static_cast<uint8_t>(v));
    } else {
        for (size_t c = 0; c < frame0.size(); ++c)
            g.push_back(static_cast<uint8_t>(((frame0[c] & 0xF) << 4) | (frame1[c] & 0xF)));
    }
    return g;
}

std::vector<int16_t> convert(const std::vector<uint8_t> &data, const LpcmFormat &f)
{
    const int n = lpcm_convert(data.data(), static_cast<int>(data.size()), f);
    return std::vector<int16_t>(lpcm_pcm_out(), lpcm_pcm_out() + n / 2);
}

}  // namespace

TEST(Lpcm, HeaderSaysSizeChannelsAndRate)
{
    struct Case {
        uint8_t info;
        bool ok;
        LpcmFormat f;
    };
    const Case cases[] = {
        {0x01, true, {16, 2, 48000}},
        {0x00, true, {16, 1, 48000}},
        {0x45, true, {20, 6, 48000}},
        {0x81, true, {24, 2, 48000}},
        {0x91, true, {24, 2, 96000}},
        {0xC1, false, {}},
        {0x21, false, {}},
        {0x31, false, {}},
    };
    for (const Case &c : cases) {
        LpcmFormat f;
        EXPECT_EQ(lpcm_parse_format(c.info, &f), c.ok) << int(c.info);
        if (c.ok) {
            EXPECT_TRUE(f == c.f) << int(c.info);
        }
    }
}

TEST(Lpcm, LayoutsBecomeSixteenBitStereo)
{
    lpcm_reset();
    // 20-bit, 3 channels: keeps the first two, top 16 bits.
    const std::vector<int32_t> a = {0x12345, -0x12345, 0x7FFFF}, b = {-1, 0x00010, 0x40000};
    EXPECT_EQ(convert(group(20, a, b), {20, 3, 48000}),
              (std::vector<int16_t>{0x1234, static_cast<int16_t>(-0x1235), -1, 0x0001}));
    // 24-bit stereo.
    EXPECT_EQ(convert(group(24, {0x123456, -0x800000}, {0x7FFFFF, 0x0000FF}), {24, 2, 48000}),
              (std::vector<int16_t>{0x1234, -0x8000, 0x7FFF, 0x0000}));
    // 16-bit mono goes to both sides.
    EXPECT_EQ(convert({0x80, 0x00, 0x12, 0x34}, {16, 1, 48000}),
              (std::vector<int16_t>{-0x8000, -0x8000, 0x1234, 0x1234}));
}

TEST(Lpcm, GroupsSplitAcrossPacketsLoseNothing)
{
    std::vector<uint8_t> data;
    std::vector<int16_t> expected;
    for (int i = 0; i < 50; ++i) {
        const int32_t v0 = (i * 7919) & 0xFFFFFF, v1 = (i * 104729) & 0xFFFFFF;
        const std::vector<uint8_t> g =
            group(24, {v0 - 0x800000, v1 - 0x800000}, {v1 - 0x800000, v0 - 0x800000});
        data.insert(data.end(), g.begin(), g.end());
        for (int32_t v : {v0, v1, v1, v0})
            expected.push_back(static_cast<int16_t>((v - 0x800000) >> 8));
    }
    for (size_t split : {1u, 5u, 11u, 12u, 13u, 299u}) {
        lpcm_reset();
        std::vector<int16_t> out;
        for (size_t pos = 0; pos < data.size(); pos += split) {
            const std::vector<uint8_t> piece(data.begin() + pos,
                                             data.begin() + std::min(data.size(), pos + split));
            const std::vector<int16_t> o = convert(piece, {24, 2, 48000});
            out.insert(out.end(), o.begin(), o.end());
        }
        EXPECT_EQ(out, expected) << "pieces of " << split;
    }
}

TEST(Lpcm, DecimatorPassesTheBandAndStopsWhatWouldFoldBack)
{
    // Gain of a 96 kHz sine after decimation, in dB.
    auto gain_db = [](double freq) {
        lpcm_reset();
        std::vector<uint8_t> data;
        const int n = 96000 / 4;
        for (int i = 0; i < n; ++i) {
            const int16_t v =
                static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * freq * i / 96000.0)));
            for (int ch = 0; ch < 2; ++ch) {
                data.push_back(static_cast<uint8_t>(v >> 8));
                data.push_back(static_cast<uint8_t>(v));
            }
        }
        const std::vector<int16_t> out = convert(data, {16, 2, 96000});
        double sum = 0;
        const size_t skip = 2000;
        for (size_t i = skip; i < out.size() / 2; ++i)
            sum += static_cast<double>(out[2 * i]) * out[2 * i];
        const double rms = std::sqrt(sum / static_cast<double>(out.size() / 2 - skip));
        return 20 * std::log10(std::max(rms, 0.01) / (16000.0 / std::sqrt(2.0)));
    };
    for (double f : {100.0, 1000.0, 10000.0, 18000.0, 20000.0})
        EXPECT_NEAR(gain_db(f), 0.0, 0.05) << f << " Hz";
    for (double f : {27000.0, 30000.0, 40000.0, 47000.0})
        EXPECT_LT(gain_db(f), -80.0) << f << " Hz";
}
