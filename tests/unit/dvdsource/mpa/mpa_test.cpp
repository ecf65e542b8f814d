#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dvdsource/audio_sink.h"
#include "dvdsource/mpa/mpa.h"
#include "unit/dvdsource/mpa/layer1_writer.h"
#include "unit/dvdsource/mpa/pcm_compare.h"

namespace {

std::string fixtures() { return testfx::fixture_path("mpa/"); }

struct Decoded {
    std::vector<int16_t> pcm;
    int rate = 0;
    int calls_with_output = 0;
};

// Feeds the stream in packets of `packet` bytes, as the demultiplexer does, then drains.
Decoded decode_all(const std::vector<uint8_t> &data, size_t packet = 2016)
{
    Decoded d;
    mpa_reset();
    size_t pos = 0;
    for (;;) {
        const int len = static_cast<int>(std::min(packet, data.size() - pos));
        int rate = 0;
        const int bytes = mpa_decode_buffer(data.data() + pos, len, &rate, nullptr);
        pos += static_cast<size_t>(len);
        d.rate = rate;
        if (bytes > 0) {
            ++d.calls_with_output;
            d.pcm.insert(d.pcm.end(), mpa_pcm_out(), mpa_pcm_out() + bytes / 2);
        }
        if (len == 0 && bytes == 0)
            break;
    }
    return d;
}

struct Case {
    std::string name;
    int channels;
    int rate;
};

std::vector<Case> layer2_cases()
{
    std::vector<Case> cases;
    std::ifstream in(fixtures() + "cases.txt");
    Case c;
    while (in >> c.name >> c.channels >> c.rate)
        cases.push_back(c);
    return cases;
}

}  // namespace

// Every stream made by FFmpeg's and TwoLAME's encoders decodes to what FFmpeg's float decoder
// gives, sample for sample.
TEST(MpaLayer2, MatchesFfmpegFloatDecoder)
{
    std::vector<Case> cases = layer2_cases();
    ASSERT_GE(cases.size(), 19u) << "generated material missing in " << fixtures();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded ours = decode_all(read_file(fixtures() + c.name + ".mp2"));
        std::vector<int16_t> ref = read_s16(fixtures() + c.name + ".ref.s16");
        EXPECT_EQ(ours.rate, c.rate);
        // FFmpeg's raw MPEG audio reader drops leading frames whose mode extension differs from
        // the ones after them (TwoLAME's joint stereo starts so). Its decoder then starts cold
        // at that frame: compare from one frame later, at the same stream position.
        const size_t ours_pairs = ours.pcm.size() / 2, ref_pairs = ref.size() / c.channels;
        ASSERT_GE(ours_pairs, ref_pairs);
        const size_t dropped = ours_pairs - ref_pairs;
        ASSERT_EQ(dropped % 1152, 0u);
        ASSERT_LE(dropped, 3u * 1152);
        const size_t settle = dropped ? 1152 : 0;
        std::vector<int16_t> a(ours.pcm.begin() + 2 * (dropped + settle), ours.pcm.end());
        std::vector<int16_t> b(ref.begin() + c.channels * settle, ref.end());
        for (int ch = 0; ch < c.channels; ++ch) {
            PcmDiff d = compare_pcm(a, 2, ch, b, c.channels, ch);
            EXPECT_GT(d.compared, ref_pairs / 2);
            EXPECT_LE(d.max_abs, 2) << "channel " << ch;
            EXPECT_GE(d.snr_db, 75.0) << "channel " << ch;
            std::printf("%-10s ch%d max %d snr %.1f dB\n", c.name.c_str(), ch, d.max_abs, d.snr_db);
        }
        if (c.channels == 1) {
            PcmDiff lr = compare_pcm(ours.pcm, 2, 0, ours.pcm, 2, 1);
            EXPECT_EQ(lr.max_abs, 0) << "mono must come out equal on both sides";
        }
    }
}

namespace {

std::string temp_path(const std::string &name) { return testing::TempDir() + "/quondrel_mpa_" + name; }

bool write_file(const std::string &path, const std::vector<uint8_t> &data)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(data.data(), 1, data.size(), f);
    return std::fclose(f) == 0;
}

// FFmpeg's decoder of the given name on a raw MPEG audio file, as 16-bit PCM in the stream's
// own channel count.
std::vector<int16_t> ffmpeg_decode(const std::string &decoder, const std::string &in)
{
    const std::string out = in + ".ref.s16";
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -c:a " + decoder +
                            " -f mp3 -i '" + in + "' -f s16le -c:a pcm_s16le '" + out + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return read_s16(out);
}

uint32_t lcg(uint32_t &state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

float random_unit(uint32_t &state) { return static_cast<float>(lcg(state) % 20001) / 10000.0f - 1.0f; }

struct Layer1Case {
    const char *name;
    int mode, mode_ext;
    bool lower_rates;
    int sf_index;
    int bitrate_index;
};

// Frames carrying random subband samples at every allocation from 1 to 14 bits, with levels
// that vary by subband so that many scale factors are used.
std::vector<uint8_t> layer1_stream(const Layer1Case &c, int frames, uint32_t seed)
{
    std::vector<uint8_t> stream;
    const int nch = c.mode == 3 ? 1 : 2;
    for (int n = 0; n < frames; ++n) {
        Layer1Frame f;
        f.mode = c.mode;
        f.mode_ext = c.mode_ext;
        for (int ch = 0; ch < nch; ++ch)
            for (int sb = 0; sb < 20; ++sb) {
                // 14 bits down to 1 across the low subbands, as an encoder spends them.
                int a = sb < 14 ? 14 - sb : 1 + (sb + ch + n) % 3;
                f.alloc[ch][sb] = (sb + n + ch) % 7 == 6 ? 0 : (nch == 2 && a > 8 ? a - 4 : a);
            }
        for (int ch = 0; ch < nch; ++ch)
            for (int t = 0; t < 12; ++t)
                for (int sb = 0; sb < 32; ++sb) {
                    const float level = 0.9f / static_cast<float>(1 + (sb * 7 + n) % 11);
                    f.samples[ch][t][sb] = level * random_unit(seed);
                }
        std::vector<uint8_t> bytes = layer1_write_frame(f, c.bitrate_index, c.sf_index, c.lower_rates);
        EXPECT_FALSE(bytes.empty()) << "allocation does not fit frame " << n;
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}

double rms(const std::vector<int16_t> &pcm, int stride, int offset, size_t from = 0)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from; i * stride + offset < pcm.size(); ++i, ++n)
        sum += double(pcm[i * stride + offset]) * pcm[i * stride + offset];
    return n ? std::sqrt(sum / n) : 0.0;
}

}  // namespace

// Layer I frames written here from known subband samples decode in FFmpeg's layer I decoder
// to a signal (so the writer is right) and in ours to the same samples.
TEST(MpaLayer1, MatchesFfmpegOnWrittenFrames)
{
    const Layer1Case cases[] = {
        {"stereo48", 0, 0, false, 1, 14},    {"joint441_b8", 1, 1, false, 0, 14},
        {"joint32_b16", 1, 3, false, 2, 14}, {"dual48", 2, 0, false, 1, 14},
        {"mono44", 3, 0, false, 0, 10},      {"lower24_joint_b4", 1, 0, true, 1, 14},
        {"lower16_mono", 3, 0, true, 2, 12},
    };
    for (const Layer1Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int nch = c.mode == 3 ? 1 : 2;
        std::vector<uint8_t> stream = layer1_stream(c, 40, 12345);
        const std::string path = temp_path(std::string(c.name) + ".mp1");
        ASSERT_TRUE(write_file(path, stream));
        std::vector<int16_t> ref = ffmpeg_decode("mp1float", path);
        ASSERT_EQ(ref.size(), static_cast<size_t>(40 * 384 * nch)) << "FFmpeg refused the frames";
        for (int ch = 0; ch < nch; ++ch)
            EXPECT_GT(rms(ref, nch, ch), 300.0) << "FFmpeg decoded near silence";

        Decoded ours = decode_all(stream, 1000);
        const int rates[3] = {44100, 48000, 32000};
        EXPECT_EQ(ours.rate, rates[c.sf_index] >> (c.lower_rates ? 1 : 0));
        ASSERT_EQ(ours.pcm.size(), static_cast<size_t>(40 * 384 * 2));
        for (int ch = 0; ch < nch; ++ch) {
            PcmDiff d = compare_pcm(ours.pcm, 2, ch, ref, nch, ch);
            EXPECT_LE(d.max_abs, 2) << "channel " << ch;
            EXPECT_GE(d.snr_db, 75.0) << "channel " << ch;
            std::printf("%-18s ch%d max %d snr %.1f dB\n", c.name, ch, d.max_abs, d.snr_db);
        }
    }
}

namespace {

// A layer II frame of the lower sampling frequencies: 24 kHz, 8 kbit/s, single channel, 48 bytes.
std::vector<uint8_t> small_lsf_frame(uint8_t fill)
{
    std::vector<uint8_t> f(48, fill);
    f[0] = 0xFF;
    f[1] = 0xF5;  // ID 0, layer II, no CRC
    f[2] = 0x14;  // 8 kbit/s, 24 kHz
    f[3] = 0xC0;  // single channel
    return f;
}

struct DriftCall {
    int rate;
    int held;
};

void record_drift(int rate, int held, void *context)
{
    static_cast<std::vector<DriftCall> *>(context)->push_back({rate, held});
}

}  // namespace

TEST(MpaStream, FrameSplitAcrossCallsDecodesInTheCallThatCompletesIt)
{
    std::vector<uint8_t> s = read_file(fixtures() + "ff48s192.mp2");
    ASSERT_GT(s.size(), 2000u);
    mpa_reset();
    int rate = -1;
    EXPECT_EQ(mpa_decode_buffer(s.data(), 300, &rate, nullptr), 0);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(mpa_decode_buffer(s.data() + 300, 276, &rate, nullptr), 2304 * 2);  // 576-byte frame
    // Header split across calls too.
    EXPECT_EQ(mpa_decode_buffer(s.data() + 576, 2, &rate, nullptr), 0);
    EXPECT_EQ(mpa_decode_buffer(s.data() + 578, 574, &rate, nullptr), 2304 * 2);
}

TEST(MpaStream, LayerThreeFramesGiveNothingAndDoNotDisturbTheSearch)
{
    Decoded l3 = decode_all(read_file(fixtures() + "l3_48.mp3"));
    EXPECT_TRUE(l3.pcm.empty());
    EXPECT_EQ(l3.rate, 48000);

    Decoded l2 = decode_all(read_file(fixtures() + "ff48s192.mp2"));
    Decoded mixed = decode_all(read_file(fixtures() + "mixed_l2_l3.mpa"), 777);
    ASSERT_EQ(mixed.pcm.size(), 2 * l2.pcm.size());
    EXPECT_TRUE(std::equal(l2.pcm.begin(), l2.pcm.end(), mixed.pcm.begin()));
    // The second copy follows the first one's synthesis history, so it settles within a frame.
    std::vector<int16_t> second(mixed.pcm.begin() + l2.pcm.size() + 2304, mixed.pcm.end());
    std::vector<int16_t> alone(l2.pcm.begin() + 2304, l2.pcm.end());
    EXPECT_EQ(compare_pcm(second, 1, 0, alone, 1, 0).max_abs, 0);
}

// Bit-rate index 0 has no frame length: such headers are passed over, not decoded as frames.
TEST(MpaStream, FreeFormatHeadersAreNotFrames)
{
    std::vector<uint8_t> free = read_file(fixtures() + "free.mp2");
    ASSERT_GT(free.size(), 1000u);
    ASSERT_EQ(free[0], 0xFF);
    ASSERT_EQ(free[2] >> 4, 0) << "not a free-format stream";
    Decoded d = decode_all(free);
    // Only a sync pattern inside the audio data could be taken; a whole second must not appear.
    EXPECT_LT(d.pcm.size(), 48000u * 2 / 10);
    char text[32];
    std::vector<uint8_t> head(free.begin(), free.begin() + 4);
    EXPECT_EQ(mpa_describe_stream(text, head.data(), 4), 0);
}

TEST(MpaStream, InvalidHeaderBitsAreSkipped)
{
    std::vector<uint8_t> s = read_file(fixtures() + "ff48s192.mp2");
    Decoded clean = decode_all(s);
    const std::vector<std::vector<uint8_t>> junk = {
        {0xFF, 0xFD, 0xF4, 0x04},        // bit-rate bits 1111
        {0xFF, 0xFD, 0xAC, 0x04},        // sampling-frequency bits 11
        {0xFF, 0xF9, 0xA4, 0x04, 0x00},  // layer bits 00
        {0xFF, 0xFF, 0xFF},              // sync bits only
    };
    for (const auto &j : junk) {
        std::vector<uint8_t> t = j;
        t.insert(t.end(), s.begin(), s.end());
        Decoded d = decode_all(t, 500);
        ASSERT_EQ(d.pcm.size(), clean.pcm.size());
        EXPECT_TRUE(d.pcm == clean.pcm);
    }
}

TEST(MpaStream, DescribeStreamNamesRateAndChannels)
{
    struct {
        std::vector<uint8_t> bytes;
        int result;
        const char *text;
    } cases[] = {
        {{0xFF, 0xFD, 0xA4, 0xC4}, 1, "48000Hz Mono"},
        {{0x00, 0x12, 0xFF, 0xFD, 0xA4, 0x04}, 1, "48000Hz Stereo"},
        {{0xFF, 0xF5, 0x84, 0x44}, 1, "24000Hz Stereo"},  // ID 0, index 1: joint stereo
        {{0xFF, 0xFF, 0x90, 0x84}, 1, "44100Hz Stereo"},  // layer I, dual channel
        {{0xFF, 0xF3, 0x48, 0xC0}, 1, "16000Hz Mono"},    // layer III, lower rates
        {{0x01, 0x02, 0xFF, 0xFD, 0xA4}, 0, ""},          // header cut by the end
        {{0xFF, 0xFD, 0xAC, 0x04}, 0, ""},                // index 3 is not a rate
        {{}, 0, ""},
    };
    for (const auto &c : cases) {
        char text[32] = "";
        EXPECT_EQ(mpa_describe_stream(text, c.bytes.data(), static_cast<int>(c.bytes.size())), c.result);
        if (c.result) {
            EXPECT_STREQ(text, c.text);
        }
    }
    // Describing leaves a decode in progress alone.
    std::vector<uint8_t> s = read_file(fixtures() + "tw48m96.mp2");
    mpa_reset();
    EXPECT_EQ(mpa_decode_buffer(s.data(), 100, nullptr, nullptr), 0);
    char text[32];
    ASSERT_EQ(mpa_describe_stream(text, s.data(), 200), 1);
    EXPECT_STREQ(text, "48000Hz Mono");
    EXPECT_EQ(mpa_decode_buffer(s.data() + 100, 188, nullptr, nullptr), 2304 * 2);
}

TEST(MpaStream, DriftCheckGetsPairsWrittenEarlierInTheCall)
{
    std::vector<uint8_t> s = read_file(fixtures() + "ff48s192.mp2");  // 576-byte frames
    std::vector<DriftCall> calls;
    av_drift_check_install(record_drift, &calls);
    mpa_reset();
    int flag = 1;
    mpa_decode_buffer(s.data(), 1000, nullptr, &flag);
    EXPECT_EQ(flag, 0);
    flag = 1;
    // Completes the second frame (no check: it started in the last call), then starts the third.
    mpa_decode_buffer(s.data() + 1000, 400, nullptr, &flag);
    flag = 0;
    mpa_decode_buffer(s.data() + 1400, 1000, nullptr, &flag);
    av_drift_check_install(nullptr, nullptr);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rate, 48000);
    EXPECT_EQ(calls[0].held, 0);
    EXPECT_EQ(calls[1].held, 1152);
}

// Many small frames in one packet: the call stops when the output area is full and the rest
// comes out of later calls, none lost.
TEST(MpaStream, PacketOfSmallFramesStopsWhenTheOutputAreaIsFull)
{
    std::vector<uint8_t> packet;
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> f = small_lsf_frame(0);
        packet.insert(packet.end(), f.begin(), f.end());
    }
    mpa_reset();
    int rate = 0;
    const int first = mpa_decode_buffer(packet.data(), static_cast<int>(packet.size()), &rate, nullptr);
    EXPECT_EQ(rate, 24000);
    EXPECT_LE(first, kMpaPcmValues * 2);
    EXPECT_EQ(first, 28 * 2304 * 2);
    int total = first, bytes;
    while ((bytes = mpa_decode_buffer(nullptr, 0, nullptr, nullptr)) > 0)
        total += bytes;
    EXPECT_EQ(total, 60 * 2304 * 2);

    // Kept input goes before the next packet's.
    mpa_reset();
    total = mpa_decode_buffer(packet.data(), static_cast<int>(packet.size()), nullptr, nullptr);
    total += mpa_decode_buffer(packet.data(), 480, nullptr, nullptr);
    while ((bytes = mpa_decode_buffer(nullptr, 0, nullptr, nullptr)) > 0)
        total += bytes;
    EXPECT_EQ(total, 70 * 2304 * 2);
}

// Group codes from n^3 up do not exist in the standard's tables; they decode as the last one.
TEST(MpaLayer2, GroupCodesBeyondTheTableAreClamped)
{
    // 48 kHz single channel, 32 kbit/s: table B.2c, 8 subbands (4-bit fields for 0-1, 3-bit
    // for 2-7). Subband 0 gets code 1 (3 levels, 5-bit groups), the others nothing.
    auto frame = [](uint32_t group) {
        std::vector<uint8_t> f(144 * 32 / 48, 0);  // 96 bytes
        f[0] = 0xFF;
        f[1] = 0xFD;
        f[2] = 0x14;
        f[3] = 0xC0;
        uint32_t bitpos = 32;
        auto put = [&](uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i, ++bitpos)
                if ((v >> i) & 1)
                    f[bitpos / 8] |= static_cast<uint8_t>(0x80 >> (bitpos % 8));
        };
        put(1, 4);
        put(0, 4);
        for (int sb = 2; sb < 8; ++sb)
            put(0, 3);
        put(2, 2);   // one scale factor for the frame
        put(10, 6);  // scale factor index
        for (int gr = 0; gr < 12; ++gr)
            put(group, 5);
        return f;
    };
    Decoded top = decode_all(frame(26));
    for (uint32_t beyond : {27u, 30u, 31u}) {
        Decoded d = decode_all(frame(beyond));
        ASSERT_EQ(d.pcm.size(), 2304u);
        EXPECT_TRUE(d.pcm == top.pcm) << beyond;
    }
    EXPECT_GT(rms(top.pcm, 1, 0), 100.0);
}

// Layer II leaves out some rate and mode pairs (two channels below 64 kbit/s or at 80, one
// channel from 224 up); their frames are silent.
TEST(MpaLayer2, DisallowedRateAndModeDecodesToSilence)
{
    uint32_t seed = 99;
    std::vector<uint8_t> f(144 * 56 / 48, 0);  // 48 kHz, 56 kbit/s, stereo
    for (auto &b : f)
        b = static_cast<uint8_t>(lcg(seed));
    f[0] = 0xFF;
    f[1] = 0xFD;
    f[2] = 0x34;
    f[3] = 0x00;
    Decoded d = decode_all(f);
    ASSERT_EQ(d.pcm.size(), 2304u);
    EXPECT_EQ(rms(d.pcm, 1, 0), 0.0);
}

TEST(MpaLayer1, JointStereoKeepsEachChannelsScaleAboveTheBound)
{
    Layer1Frame f;
    f.mode = 1;
    f.mode_ext = 0;  // bound 4
    uint32_t seed = 7;
    for (int sb = 8; sb < 12; ++sb) {
        f.alloc[0][sb] = 6;
        for (int t = 0; t < 12; ++t) {
            f.samples[0][t][sb] = 0.2f * random_unit(seed);
            f.samples[1][t][sb] = f.samples[0][t][sb] / 8.0f;
        }
    }
    std::vector<uint8_t> stream;
    for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> b = layer1_write_frame(f, 14, 1, false);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    Decoded d = decode_all(stream);
    ASSERT_EQ(d.pcm.size(), 10u * 768);
    const double ratio = rms(d.pcm, 2, 1, 384) / rms(d.pcm, 2, 0, 384);
    EXPECT_NEAR(ratio, 1.0 / 8.0, 0.02);
}

// Each frame is marked once, in the call that finishes it, with the place of its header's first
// byte in the bytes fed since the reset and the place of its sound, however the calls cut the
// stream: the demultiplexer finds the frame a time stamp belongs to by these.
TEST(MpaStream, FrameMarksTellWhereEachFrameBeganAndWhereItsSoundLies)
{
    const std::vector<uint8_t> s = read_file(fixtures() + "ff48s192.mp2");
    constexpr size_t kFrame = 576;  // 192 kbit/s at 48 kHz, no padding
    ASSERT_GE(s.size(), 4 * kFrame);
    const std::vector<uint8_t> frames(s.begin(), s.begin() + 4 * kFrame);
    struct Case {
        const char *name;
        size_t lead;                // zero bytes before the first frame
        std::vector<size_t> cuts;   // call boundaries, in the bytes after the lead
        bool second_header_broken;  // frame 2's bit-rate bits made 1111: it is no frame
    } cases[] = {
        {"one call", 0, {}, false},
        {"header split between calls", 0, {kFrame + 2, 2 * kFrame + 300}, false},
        {"zeros before the first frame, cut among them", 5, {}, false},
        {"a header that is no header", 0, {kFrame / 2}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data(c.lead, 0);
        data.insert(data.end(), frames.begin(), frames.end());
        if (c.second_header_broken)
            data[c.lead + kFrame + 2] |= 0xF0;
        std::vector<size_t> ends;
        if (c.lead)
            ends.push_back(3);
        for (size_t cut : c.cuts)
            ends.push_back(c.lead + cut);
        ends.push_back(data.size());
        mpa_reset();
        struct Mark {
            int64_t offset, length, pairs;
        };
        std::vector<Mark> got;
        int64_t before = 0;
        size_t from = 0;
        for (size_t to : ends) {
            const int bytes =
                mpa_decode_buffer(data.data() + from, static_cast<int>(to - from), nullptr, nullptr);
            const SoundFrameMarks &m = mpa_frame_marks();
            for (int i = 0; i < m.count; ++i)
                got.push_back({m.mark[i].stream_offset, m.mark[i].length, before + m.mark[i].pairs});
            before += bytes / 4;
            from = to;
        }
        const std::vector<int> whole =
            c.second_header_broken ? std::vector<int>{0, 2, 3} : std::vector<int>{0, 1, 2, 3};
        ASSERT_EQ(got.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].offset, static_cast<int64_t>(c.lead + whole[i] * kFrame));
            EXPECT_EQ(got[i].length, static_cast<int64_t>(kFrame));
            EXPECT_EQ(got[i].pairs, static_cast<int64_t>(i * 1152));
        }
    }
}
