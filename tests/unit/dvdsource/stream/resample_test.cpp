#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "dvdsource/audio_sink.h"
#include "dvdsource/stream/resample.h"
#include "support/cpu_levels.h"
#include "unit/dvdsource/mpa/pcm_compare.h"

namespace {

struct Capture {
    std::vector<int16_t> pcm;
    int calls = 0;
};

void capture(int bytes, const void *data, void *context)
{
    auto *c = static_cast<Capture *>(context);
    const auto *s = static_cast<const int16_t *>(data);
    c->pcm.insert(c->pcm.end(), s, s + bytes / 2);
    ++c->calls;
}

class Resample : public testing::Test
{
protected:
    void SetUp() override
    {
        audio_sink_install(capture, &out);
        resample_set_output_kind(1);
        resample_init();
    }
    void TearDown() override { audio_sink_install(nullptr, nullptr); }

    void push(const std::vector<int16_t> &pcm)
    {
        resample_push(static_cast<int>(pcm.size() * 2), pcm.data());
    }

    Capture out;
};

std::vector<int16_t> stereo_sine(double freq, double amplitude, int frames, double phase = 0.3)
{
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * freq * i / 48000.0 + phase);
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lrint(v));
    }
    return pcm;
}

// Amplitude of the component at `freq` in samples [from, to) of one channel at 44100 Hz.
double amplitude_at(const std::vector<int16_t> &pcm, double freq, size_t from, size_t to)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2.0 * M_PI * freq * static_cast<double>(i) / 44100.0;
        re += pcm[2 * i] * std::cos(w);
        im += pcm[2 * i] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

double rms_of(const std::vector<int16_t> &pcm, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(pcm[2 * i]) * pcm[2 * i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Output frames that a run of `passes` conversion passes yields since the reset: those whose
// window end, (160 m + N) / 147 input frames, lies before the converted input.
size_t frames_after(int passes, int n = 4095)
{
    const long long limit = 16384LL * passes;
    return static_cast<size_t>((147 * limit - n + 159) / 160);
}

// The converter's sums chosen for a processor level (where the processor has it): the scalar
// ones, SSE2, and the wide ones of AVX-512.
struct SumsLevel {
    CpuLevel level;
    ResampleSums sums;
};
void PrintTo(const SumsLevel &l, std::ostream *os) { *os << l.level.name; }

class ResampleLevel : public Resample, public testing::WithParamInterface<SumsLevel>
{
protected:
    void SetUp() override
    {
        Resample::SetUp();
        SKIP_UNLESS_CPU_HAS(GetParam().level.features);
    }
    void TearDown() override
    {
        resample_routines_fill(cpu_features());
        resample_set_output_kind(1);
        Resample::TearDown();
    }
    // Fills the converter's table for `features` and checks the sums it chose.
    static void use(uint32_t features, ResampleSums sums)
    {
        resample_routines_fill(features);
        ASSERT_EQ(resample_sums_in_use(), sums);
    }
};

const SumsLevel kScalarSums{{"scalar", 0}, ResampleSums::scalar};
const SumsLevel kSse2Sums{{"sse2", CPU_SSE2}, ResampleSums::sse2};
const SumsLevel kWideSums{{"wide", CPU_SSE2 | CPU_AVX512F}, ResampleSums::wide};
std::string sums_level_name(const testing::TestParamInfo<SumsLevel> &info) { return info.param.level.name; }

class EverySums : public ResampleLevel
{
};
INSTANTIATE_TEST_SUITE_P(Levels, EverySums, testing::Values(kScalarSums, kSse2Sums, kWideSums),
                         sums_level_name);

class WideSums : public ResampleLevel
{
};
INSTANTIATE_TEST_SUITE_P(Levels, WideSums, testing::Values(kSse2Sums, kWideSums), sums_level_name);

}  // namespace

TEST_F(Resample, SineMatchesSoxVeryHighQuality)
{
    const std::string dir = testfx::fixtures_dir();
    std::vector<int16_t> in = read_s16(std::string(dir) + "/resample/sine1k_48k.s16");
    ASSERT_EQ(in.size(), 48000u * 2);
    push(in);
    resample_flush();
    // SoX's rate -v, and FFmpeg's soxr at 28-bit precision.
    for (const char *name : {"sine1k_44k_sox.s16", "sine1k_44k_soxr.s16"}) {
        SCOPED_TRACE(name);
        std::vector<int16_t> ref = read_s16(std::string(dir) + "/resample/" + name);
        ASSERT_EQ(ref.size(), 44100u * 2);
        ASSERT_GE(out.pcm.size(), ref.size());
        // Both put output frame 0 at input frame 0; the ends differ only where the input stops.
        std::vector<int16_t> ours(out.pcm.begin() + 2 * 64, out.pcm.begin() + ref.size() - 2 * 64);
        std::vector<int16_t> theirs(ref.begin() + 2 * 64, ref.end() - 2 * 64);
        for (int ch = 0; ch < 2; ++ch) {
            PcmDiff d = compare_pcm(ours, 2, ch, theirs, 2, ch);
            std::printf("%s channel %d: max %d LSB, SNR %.1f dB over %zu frames\n", name, ch, d.max_abs,
                        d.snr_db, d.compared);
            EXPECT_LE(d.max_abs, 3);
            EXPECT_GE(d.snr_db, 80.0);
        }
    }
}

TEST_F(Resample, MagnitudeResponse)
{
    struct Point {
        double freq;
        double min_db, max_db;
    } points[] = {
        {50, -0.05, 0.05},    {1000, -0.05, 0.05},  {5000, -0.05, 0.05}, {10000, -0.05, 0.05},
        {14000, -0.05, 0.05}, {16000, -0.05, 0.05}, {19400, -6.5, -5.5}, {21000, -200, -25},
        {22050, -200, -80},   {22500, -200, -80},   {23000, -200, -80},  {24000, -200, -80},
    };
    for (const Point &p : points) {
        out.pcm.clear();
        resample_init();
        const double a = 32000.0;
        push(stereo_sine(p.freq, a, 3 * 16384));
        resample_flush();
        const size_t from = 2000, to = 40000;
        ASSERT_GE(out.pcm.size() / 2, to);
        double db;
        if (p.freq < 22050) {
            db = 20.0 * std::log10(amplitude_at(out.pcm, p.freq, from, to) / a);
        } else {
            // Whatever gets through lands at 44100 - f: count everything that comes out.
            const double r = rms_of(out.pcm, from, to);
            db = r > 0 ? 20.0 * std::log10(r / (a / std::sqrt(2.0))) : -199.0;
        }
        std::printf("%8.0f Hz: %9.4f dB\n", p.freq, db);
        EXPECT_GE(db, p.min_db) << p.freq;
        EXPECT_LE(db, p.max_db) << p.freq;
    }
}

TEST_F(Resample, PassesRunWhenAHalfIsComplete)
{
    std::vector<int16_t> frames(16384 * 2, 1000);
    resample_push(16383 * 4, frames.data());
    EXPECT_EQ(out.calls, 0);
    resample_push(4, frames.data());
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.pcm.size() / 2, frames_after(1));
    EXPECT_EQ(resample_info().fill, 16384);

    resample_init();
    out = Capture{};
    push(frames);
    EXPECT_EQ(out.calls, 1);
    // From the second half into the first: the excess goes to the start of the ring.
    resample_push(16000 * 4, frames.data());
    EXPECT_EQ(out.calls, 1);
    resample_push(1000 * 4, frames.data());
    EXPECT_EQ(out.calls, 2);
    EXPECT_EQ(resample_info().fill, 616);
    EXPECT_EQ(out.pcm.size() / 2, frames_after(2));
}

// After a reset the ring is silent: a constant input rises to its level, the filter's gain at
// 0 Hz being 1.
TEST_F(Resample, ConstantRisesToItsLevel)
{
    std::vector<int16_t> frames(16384 * 2);
    for (size_t i = 0; i < frames.size(); i += 2) {
        frames[i] = 10000;
        frames[i + 1] = -20000;
    }
    push(frames);
    ASSERT_EQ(out.pcm.size() / 2, frames_after(1));
    // The onset against silence: frame 0 sees only the taps from input frame 0 on.
    EXPECT_LT(out.pcm[0], 9500);
    EXPECT_GT(out.pcm[0], 5000);
    for (size_t i = 100; i < out.pcm.size() / 2; ++i) {
        ASSERT_NEAR(out.pcm[2 * i], 10000, 1) << i;
        ASSERT_NEAR(out.pcm[2 * i + 1], -20000, 1) << i;
    }
}

TEST_F(Resample, FlushGivesTheConvertedLength)
{
    for (int pushed : {0, 100, 16383, 16384, 20000, 32768, 40000, 48000}) {
        resample_init();
        out = Capture{};
        std::vector<int16_t> frames = stereo_sine(440, 8000, pushed);
        if (pushed)
            push(frames);
        resample_flush();
        // Every completed half was converted, then the flush converts the padded one.
        EXPECT_EQ(out.pcm.size() / 2, frames_after(pushed / 16384 + 1)) << pushed;
    }
}

TEST_F(Resample, SumsBeyondSixteenBitsAreClipped)
{
    // A full-scale square wave overshoots at its edges.
    std::vector<int16_t> frames(3 * 16384 * 2);
    for (size_t i = 0; i < frames.size() / 2; ++i)
        frames[2 * i] = frames[2 * i + 1] = (i / 48) % 2 ? -32768 : 32767;
    push(frames);
    resample_flush();
    int top = 0, bottom = 0;
    for (size_t i = 200; i < 40000; ++i) {
        top += out.pcm[2 * i] == 32767;
        bottom += out.pcm[2 * i] == -32768;
        // Input frame i * 160 / 147; away from the edges the output keeps the input's sign.
        const double at = static_cast<double>(i) * 160.0 / 147.0;
        const double phase = std::fmod(at, 96.0);
        if (phase > 12 && phase < 36) {
            ASSERT_GT(out.pcm[2 * i], 20000) << i;
        }
        if (phase > 60 && phase < 84) {
            ASSERT_LT(out.pcm[2 * i], -20000) << i;
        }
    }
    EXPECT_GT(top, 100);
    EXPECT_GT(bottom, 100);
}

// One long push gives what many short ones give; a push of low-rate audio can exceed a half.
TEST_F(Resample, LongPushEqualsShortPushes)
{
    std::vector<int16_t> frames = stereo_sine(3000, 20000, 50000);
    push(frames);
    resample_flush();
    std::vector<int16_t> once = out.pcm;
    resample_init();
    out = Capture{};
    for (size_t at = 0; at < frames.size(); at += 2 * 1001) {
        const size_t n = std::min<size_t>(2 * 1001, frames.size() - at);
        resample_push(static_cast<int>(n * 2), frames.data() + at);
    }
    resample_flush();
    EXPECT_TRUE(once == out.pcm);
}

// Positions count input frames since the reset; 32 bits would wrap after about 12 hours of
// 48 kHz audio. Starting the count beyond that changes nothing in the output.
TEST_F(Resample, PositionsDoNotWrapOnLongTitles)
{
    std::vector<int16_t> frames = stereo_sine(1000, 20000, 40000);
    push(frames);
    resample_flush();
    std::vector<int16_t> from_zero = out.pcm;

    out = Capture{};
    const int64_t fifty_hours = 50LL * 3600 * 48000;
    resample_init_at(fifty_hours);
    EXPECT_GT(resample_info().limit, int64_t{1} << 33);
    push(frames);
    resample_flush();
    EXPECT_TRUE(from_zero == out.pcm);
    EXPECT_GT(resample_info().window_end, fifty_hours);
}

// Every output frame m is the sum, in input order, of the input frames i with
// |147 i - 160 m| <= N, each times h[|147 i - 160 m|], rounded to the nearest and clipped. Worked
// out here directly from the coefficients, over three turns of the ring (so windows that run
// past its end are among them), for the shortest and the longest filter row, by both sums, and
// for the shortest again once the longest was built: its rows then lie closer together.
TEST_P(EverySums, OutputEqualsTheFilterSumWorkedOutDirectly)
{
    std::srand(7);
    std::vector<int16_t> frames(2 * 100003);
    for (int16_t &v : frames)
        v = static_cast<int16_t>((std::rand() & 0xFFFF) - 32768);
    const long long input = static_cast<long long>(frames.size() / 2);
    for (int kind : {1, 4, 1}) {
        {
            SCOPED_TRACE(testing::Message() << "kind " << kind);
            use(GetParam().level.features, GetParam().sums);
            resample_set_output_kind(kind);
            resample_init();
            out = Capture{};
            push(frames);
            resample_flush();
            const ResampleInfo info = resample_info();
            const long long n = info.half_length;
            ASSERT_EQ(out.pcm.size() % 2, 0u);
            ASSERT_GT(out.pcm.size() / 2, 90000u);
            for (size_t m = 0; m < out.pcm.size() / 2; ++m) {
                const long long centre = 160LL * static_cast<long long>(m);
                double sum[2] = {0.0, 0.0};
                for (long long i = (centre - n + 146 + 147 * 1000) / 147 - 1000; 147 * i - centre <= n; ++i) {
                    if (i < 0 || i >= input)
                        continue;
                    const double tap = info.coefficients[std::llabs(147 * i - centre)];
                    for (int c = 0; c < 2; ++c)
                        sum[c] += frames[static_cast<size_t>(2 * i + c)] * tap;
                }
                for (int c = 0; c < 2; ++c) {
                    const double r = std::clamp(std::nearbyint(sum[c]), -32768.0, 32767.0);
                    ASSERT_EQ(out.pcm[2 * m + static_cast<size_t>(c)], static_cast<int16_t>(r))
                        << "frame " << m << " channel " << c;
                }
            }
        }
    }
}

// Left and right in one SSE2 register, and groups of output frames in AVX-512 registers, give the
// scalar sums' output exactly, for every filter row, on random input that also drives the sums
// past 16 bits, pushed in pieces of odd sizes so that the passes end inside groups, and from a
// start far into a title.
TEST_P(WideSums, EveryRoutineEqualsTheScalarSumsOnRandomInput)
{
    std::srand(18);
    std::vector<int16_t> frames(2 * 70001);
    for (int16_t &v : frames)
        v = static_cast<int16_t>((std::rand() & 0xFFFF) - 32768);
    for (int kind = 1; kind <= 4; ++kind) {
        for (int64_t origin : {int64_t{0}, int64_t{3} * 3600 * 48000 + 12345}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " origin " << origin);
            const SumsLevel routines[] = {kScalarSums, GetParam()};
            std::vector<int16_t> results[2];
            for (int sums = 0; sums < 2; ++sums) {
                use(routines[sums].level.features, routines[sums].sums);
                resample_set_output_kind(kind);
                resample_init_at(origin);
                out = Capture{};
                for (size_t at = 0; at < frames.size(); at += 2 * 977) {
                    const size_t n = std::min<size_t>(2 * 977, frames.size() - at);
                    resample_push(static_cast<int>(n * 2), frames.data() + at);
                }
                resample_flush();
                results[sums] = out.pcm;
            }
            ASSERT_GT(results[0].size(), 100000u);
            ASSERT_EQ(results[0].size(), results[1].size()) << "routine " << GetParam().level.name;
            EXPECT_TRUE(results[0] == results[1]) << "routine " << GetParam().level.name;
        }
    }
}
