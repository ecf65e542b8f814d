// Where the sound sits against the pictures after damage to sound packs. The sync discs carry a
// flash and a beep every second, made together; in every decoded output each beep lies at some
// distance from its flash. Damage (zeroed sound sectors at three places, bits flipped in sound
// packs) must leave every distance within 40 ms of the undamaged disc's, for AC-3, MPEG audio and
// LPCM, in AVI and MPEG-2; and sound alone must last the title.

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/convert_title/vob_damage.h"
#include "support/fixtures.h"

using namespace testfx;
namespace fs = std::filesystem;

namespace {

constexpr int kMarkers = 12;  // one a second, at 0.2 s past it
constexpr int kPictures = 300;
constexpr double kTitleSeconds = 12.0;
constexpr double kRate = 25.0;
constexpr int kSoundRate = 44100;
constexpr double kMp3Frame = 1152.0 / kSoundRate;
constexpr double kMostShift = 0.040;

// A beep is a 40 ms 1 kHz burst: its first millisecond loud enough, and the 20 ms from there a
// steady tone of about 1 kHz (a click or a burst of noise from a damaged frame is neither).
std::vector<double> beep_onsets(const std::vector<int16_t> &s)
{
    constexpr size_t kWindow = kSoundRate / 1000;
    std::vector<double> rms((s.size() + kWindow - 1) / kWindow, 0);
    double peak = 0;
    for (size_t w = 0; w < rms.size(); ++w) {
        double sum = 0;
        const size_t from = w * kWindow, to = std::min(s.size(), from + kWindow);
        for (size_t i = from; i < to; ++i)
            sum += static_cast<double>(s[i]) * s[i];
        rms[w] = std::sqrt(sum / static_cast<double>(to - from));
        peak = std::max(peak, rms[w]);
    }
    std::vector<double> onsets;
    double last_loud = -1e9;
    for (size_t w = 0; w + 20 < rms.size(); ++w) {
        if (rms[w] < peak * 0.2)
            continue;
        const double t = static_cast<double>(w * kWindow) / kSoundRate;
        const bool new_beep = t - last_loud > 0.3;
        last_loud = t;
        if (!new_beep)
            continue;
        // Rises from below a tenth of the peak's level to above it over the next 20 ms (coding
        // noise around zero does not count): 20 for a 1 kHz tone.
        const double level = peak * 0.1;
        int crossings = 0;
        bool low = false;
        for (size_t i = w * kWindow; i < (w + 20) * kWindow; ++i) {
            if (s[i] < -level)
                low = true;
            else if (s[i] > level && low) {
                low = false;
                ++crossings;
            }
        }
        if (crossings >= 17 && crossings <= 23) {
            // The first sample of the window that rises above a fifth of the peak.
            size_t i = w * kWindow;
            while (i + 1 < (w + 1) * kWindow && std::abs(s[i]) < peak * 0.2)
                ++i;
            onsets.push_back(static_cast<double>(i) / kSoundRate);
        }
    }
    return onsets;
}

// What a decoded output shows: its pictures, when its flashes and beeps come (in its own clock),
// and how long its sound lasts.
struct Markers {
    int pictures = 0;
    std::vector<double> flashes, beeps;
    double sound_seconds = 0;
};

double start_of(const std::string &starts, const std::string &type)
{
    const size_t at = starts.find(type + ",");
    return at == std::string::npos ? 0.0 : std::atof(starts.c_str() + at + type.size() + 1);
}

Markers measure(const fs::path &file)
{
    Markers m;
    const std::string q = shell_quote(file.string());
    const std::string starts =
        run_command("ffprobe -v error -show_entries stream=codec_type,start_time -of csv=p=0 " + q).out;
    const CommandResult pictures = run_command("ffmpeg -v error -nostdin -i " + q +
                                               " -map 0:v:0 -vf scale=8:8,format=gray -fps_mode passthrough"
                                               " -f rawvideo - 2>/dev/null");
    const double video_start = start_of(starts, "video"), sound_start = start_of(starts, "audio");
    m.pictures = static_cast<int>(pictures.out.size() / 64);
    for (int i = 0; i < m.pictures; ++i) {
        int sum = 0;
        for (int k = 0; k < 64; ++k)
            sum += static_cast<uint8_t>(pictures.out[static_cast<size_t>(i) * 64 + k]);
        if (sum / 64 > 128)
            m.flashes.push_back(video_start + i / kRate);
    }
    const CommandResult sound =
        run_command("ffmpeg -v error -nostdin -i " + q + " -map 0:a:0 -f s16le -ac 1 -ar " +
                    std::to_string(kSoundRate) + " - 2>/dev/null");
    std::vector<int16_t> s(sound.out.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), sound.out.data(), s.size() * 2);
    m.sound_seconds = static_cast<double>(s.size()) / kSoundRate;
    for (double t : beep_onsets(s))
        m.beeps.push_back(sound_start + t);
    return m;
}

struct Dir {
    fs::path path;
    Dir()
    {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        path = fs::path(testing::TempDir()) / ("convert_title_sync-" + std::to_string(getpid()) + name);
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
};

CommandResult convert(const fs::path &ifo, int profile, const fs::path &out)
{
    return run_command("exec " + std::string(CONVERT_TITLE) + " " + shell_quote(ifo.string()) +
                       " --profile " + std::to_string(profile) + " --out " + shell_quote(out.string()) +
                       " 2>&1");
}

// Away from the beeps: damage to sound there would take a beep with it.
bool between_beeps(double seconds)
{
    const double in_second = seconds - std::floor(seconds);
    return in_second >= 0.4 && in_second <= 0.9;
}

struct Damage {
    const char *name;
    std::function<std::vector<size_t>(std::vector<uint8_t> &)> apply;  // the sectors it hit
    int beeps_taken = 0;  // markers at the start whose beep the damage takes with it
};

const Damage kDamages[] = {
    {"one zeroed sound sector at three places",
     [](std::vector<uint8_t> &v) {
         return vobdamage::zero_sound_packs(v, 1, {2.45, 5.45, 8.45});
     }},
    {"five zeroed sound sectors at three places",
     [](std::vector<uint8_t> &v) {
         return vobdamage::zero_sound_packs(v, 5, {2.45, 5.45, 8.45});
     }},
    {"a bit flipped in each of twelve sound packs",
     [](std::vector<uint8_t> &v) { return vobdamage::flip_sound_bits(v, 12, 20261214, between_beeps); }},
    // The sound after a seek comes late: its place is where the first picture puts it.
    {"the first 0.35 s of sound packs zeroed",
     [](std::vector<uint8_t> &v) { return vobdamage::zero_first_sound_packs(v, 0.35); }, 1},
};

class SoundSync : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override { REQUIRE_FIXTURE(fixture_path((disc() / "VTS_01_0.IFO").string())); }
    fs::path disc() const { return fs::path("sync") / GetParam() / "VIDEO_TS"; }
    Dir d;
};

}  // namespace

TEST_P(SoundSync, MarkersKeepTheirDistanceAfterDamage)
{
    const fs::path whole_ifo = fixture_path((disc() / "VTS_01_0.IFO").string());
    struct Output {
        int profile;
        const char *ext;
        Markers whole;
    } outputs[] = {{0, "avi", {}}, {3, "mpg", {}}};
    for (Output &o : outputs) {
        SCOPED_TRACE(o.ext);
        const fs::path out = d.path / (std::string("whole.") + o.ext);
        const CommandResult r = convert(whole_ifo, o.profile, out);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("[Information]"), std::string::npos) << r.out;
        o.whole = measure(out);
        ASSERT_EQ(o.whole.pictures, kPictures);
        ASSERT_EQ(o.whole.flashes.size(), static_cast<size_t>(kMarkers));
        ASSERT_EQ(o.whole.beeps.size(), static_cast<size_t>(kMarkers));
        for (int k = 0; k < kMarkers; ++k)
            EXPECT_NEAR(o.whole.beeps[k] - o.whole.flashes[k], 0.0, 0.05)
                << "marker " << k << " of the whole disc";
    }
    const std::vector<uint8_t> vob = read_file(fixture_path((disc() / "VTS_01_1.VOB").string()));
    ASSERT_GT(vob.size(), 100 * vobdamage::kSector);
    for (const Damage &damage : kDamages) {
        SCOPED_TRACE(damage.name);
        const fs::path folder = d.path / "damaged" / "VIDEO_TS";
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder.parent_path());
        fs::copy(fs::path(whole_ifo).parent_path(), folder);
        std::vector<uint8_t> damaged = vob;
        ASSERT_FALSE(damage.apply(damaged).empty());
        ASSERT_TRUE(write_file((folder / "VTS_01_1.VOB").string(), damaged));
        for (const Output &o : outputs) {
            SCOPED_TRACE(o.ext);
            const fs::path out = d.path / (std::string("damaged.") + o.ext);
            const CommandResult r = convert(folder / "VTS_01_0.IFO", o.profile, out);
            ASSERT_EQ(r.status, 0) << r.out;
            const Markers m = measure(out);
            ASSERT_EQ(m.pictures, o.whole.pictures);
            ASSERT_EQ(m.flashes.size(), static_cast<size_t>(kMarkers));
            ASSERT_EQ(m.beeps.size(), static_cast<size_t>(kMarkers - damage.beeps_taken));
            double largest = 0;
            for (int k = damage.beeps_taken; k < kMarkers; ++k) {
                EXPECT_DOUBLE_EQ(m.flashes[k], o.whole.flashes[k]) << "marker " << k;
                const double shift = (m.beeps[k - damage.beeps_taken] - m.flashes[k]) -
                                     (o.whole.beeps[k] - o.whole.flashes[k]);
                EXPECT_LE(std::fabs(shift), kMostShift)
                    << "marker " << k << " moved " << shift * 1000 << " ms";
                largest = std::max(largest, std::fabs(shift));
            }
            std::printf("%s, %s, %s: markers moved at most %.1f ms\n", GetParam(), damage.name, o.ext,
                        largest * 1000);
        }
        // Sound alone: the title's length, within one MP3 frame.
        const fs::path mp3 = d.path / "damaged.mp3";
        const CommandResult r = convert(folder / "VTS_01_0.IFO", 6, mp3);
        ASSERT_EQ(r.status, 0) << r.out;
        const Markers m = measure(mp3);
        EXPECT_NEAR(m.sound_seconds, kTitleSeconds, kMp3Frame) << r.out;
        EXPECT_EQ(m.beeps.size(), static_cast<size_t>(kMarkers - damage.beeps_taken));
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, SoundSync, ::testing::Values("ac3", "mp2", "lpcm"));
