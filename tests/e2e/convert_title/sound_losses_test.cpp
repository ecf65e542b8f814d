// What convert_title tells of sound it lost, on copies of generated discs damaged at test time. The
// discs' tracks are steady tones, so sound that was lost shows in the decoded output as silence;
// the seconds the notice tells must be at least the seconds of the output that fell silent or lack
// their pictures, and not many more. And sound alone: a track that gives no sound fails and says
// so, a VOB cut short still gives the title's length.

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/convert_title/vob_damage.h"
#include "support/fixtures.h"

using namespace testfx;
namespace fs = std::filesystem;

namespace {

constexpr int kSoundRate = 44100;

struct Dir {
    fs::path path;
    Dir()
    {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        path = fs::path(testing::TempDir()) / ("convert_title_sound-" + std::to_string(getpid()) + name);
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
    // A copy of a generated disc's VIDEO_TS folder under `name`, its VOB replaced by `vob`.
    fs::path copy(const fs::path &ifo, const std::string &name, const std::vector<uint8_t> &vob) const
    {
        const fs::path folder = path / name / "VIDEO_TS";
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder.parent_path());
        fs::copy(ifo.parent_path(), folder);
        EXPECT_TRUE(write_file((folder / "VTS_01_1.VOB").string(), vob));
        return folder / "VTS_01_0.IFO";
    }
};

CommandResult convert(const fs::path &ifo, const std::string &args, const fs::path &out)
{
    return run_command("exec " + std::string(CONVERT_TITLE) + " " + shell_quote(ifo.string()) + " " + args +
                       " --out " + shell_quote(out.string()) + " 2>&1");
}

std::vector<int16_t> sound_of(const fs::path &file)
{
    const CommandResult r =
        run_command("ffmpeg -v error -nostdin -i " + shell_quote(file.string()) +
                    " -map 0:a:0 -f s16le -ac 1 -ar " + std::to_string(kSoundRate) + " - 2>/dev/null");
    std::vector<int16_t> s(r.out.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), r.out.data(), s.size() * 2);
    return s;
}

int pictures_of(const fs::path &file)
{
    return std::atoi(run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                 "stream=nb_read_frames -of csv=p=0 " +
                                 shell_quote(file.string()))
                         .out.c_str());
}

// Seconds of the sound in 10 ms stretches that are silent (the tones never are).
double silent_seconds(const std::vector<int16_t> &s)
{
    constexpr size_t kStretch = kSoundRate / 100;
    int silent = 0;
    for (size_t from = 0; from + kStretch <= s.size(); from += kStretch) {
        int loudest = 0;
        for (size_t i = from; i < from + kStretch; ++i)
            loudest = std::max(loudest, std::abs(static_cast<int>(s[i])));
        silent += loudest < 200;
    }
    return silent * 0.01;
}

// What the damage notice tells: the seconds it names, and whether it says "less than".
struct Told {
    bool notice = false;
    bool less_than = false;
    double seconds = 0;
};

Told told_of(const std::string &out)
{
    Told t;
    const size_t at = out.find("[Information] The source is damaged");
    if (at == std::string::npos)
        return t;
    t.notice = true;
    const std::string rest = out.substr(at);
    const size_t about = rest.find("about "), less = rest.find("less than ");
    if (about != std::string::npos && (less == std::string::npos || about < less)) {
        t.seconds = std::atof(rest.c_str() + about + 6);
    } else if (less != std::string::npos) {
        t.less_than = true;
        t.seconds = std::atof(rest.c_str() + less + 10);
    }
    return t;
}

// A row of the table: a disc's track, and what is done to a copy of its VOB.
struct Track {
    const char *name;
    const char *ifo;
    int title, audio;
    int id;       // its packs: sub-stream id in private stream 1, else PES id
    double rate;  // pictures per second of the title
};

struct Damage {
    const char *name;
    std::function<std::vector<size_t>(std::vector<uint8_t> &, int id)> apply;
};

const Track kTracks[] = {
    {"AC-3", "ntsc/VIDEO_TS/VTS_01_0.IFO", 0, 0, 0x80, 30000.0 / 1001},
    {"MPEG audio", "ntsc/VIDEO_TS/VTS_01_0.IFO", 0, 1, 0xC1, 30000.0 / 1001},
    {"LPCM", "lpcm/VIDEO_TS/VTS_01_0.IFO", 0, 0, 0xA0, 30000.0 / 1001},
};

const Damage kDamages[] = {
    {"one zeroed sound sector at three places",
     [](std::vector<uint8_t> &v, int id) {
         return vobdamage::zero_sound_packs(v, 1, {1.5, 3.5, 5.0}, id);
     }},
    {"five zeroed sound sectors at three places",
     [](std::vector<uint8_t> &v, int id) {
         return vobdamage::zero_sound_packs(v, 5, {1.5, 3.5, 5.0}, id);
     }},
    {"a bit flipped in each of twelve sound packs",
     [](std::vector<uint8_t> &v, int id) {
         return vobdamage::flip_sound_bits(
             v, 12, 1214, [](double s) { return s < 5.5; }, id);
     }},
};

class SoundLosses : public ::testing::TestWithParam<Track>
{
protected:
    Dir d;
};

void PrintTo(const Track &t, std::ostream *os) { *os << t.name << " of " << t.ifo; }

std::string track_name(const testing::TestParamInfo<Track> &info)
{
    std::string n = info.param.name;
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

}  // namespace

// With pictures (AVI) and alone (MP3): the seconds told are at least those the output lost, as
// silence in place of sound and as pictures missing, and at most half as many again and a fifth
// of a second more.
TEST_P(SoundLosses, TheSecondsToldAreAtLeastThoseLost)
{
    const Track &track = GetParam();
    const fs::path ifo = fixture_path(track.ifo);
    REQUIRE_FIXTURE(ifo.string());
    const std::vector<uint8_t> vob = read_file((ifo.parent_path() / "VTS_01_1.VOB").string());
    ASSERT_GT(vob.size(), 100 * vobdamage::kSector);
    const std::string args =
        "--title " + std::to_string(track.title) + " --audio " + std::to_string(track.audio);
    struct Output {
        int profile;
        const char *ext;
        int pictures = 0;
        double silent = 0;
    } outputs[] = {{0, "avi"}, {6, "mp3"}};
    for (Output &o : outputs) {
        SCOPED_TRACE(o.ext);
        const fs::path out = d.path / (std::string("whole.") + o.ext);
        const CommandResult r = convert(ifo, args + " --profile " + std::to_string(o.profile), out);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(told_of(r.out).notice) << r.out;
        if (o.profile != 6)
            o.pictures = pictures_of(out);
        const std::vector<int16_t> s = sound_of(out);
        ASSERT_GT(s.size(), static_cast<size_t>(kSoundRate));
        o.silent = silent_seconds(s);
    }
    for (const Damage &damage : kDamages) {
        SCOPED_TRACE(damage.name);
        std::vector<uint8_t> damaged = vob;
        ASSERT_FALSE(damage.apply(damaged, track.id).empty());
        const fs::path copy = d.copy(ifo, "damaged", damaged);
        for (const Output &o : outputs) {
            SCOPED_TRACE(o.ext);
            const fs::path out = d.path / (std::string("damaged.") + o.ext);
            const CommandResult r = convert(copy, args + " --profile " + std::to_string(o.profile), out);
            ASSERT_EQ(r.status, 0) << r.out;
            const std::vector<int16_t> s = sound_of(out);
            ASSERT_GT(s.size(), static_cast<size_t>(kSoundRate));
            double lost = std::max(silent_seconds(s) - o.silent, 0.0);
            if (o.profile != 6) {
                const int pictures = pictures_of(out);
                ASSERT_GT(pictures, 0);
                lost += std::max(o.pictures - pictures, 0) / track.rate;
            }
            const Told told = told_of(r.out);
            std::printf("%s, %s, %s: %.2f s lost, told %s%.1f s\n", track.name, damage.name, o.ext, lost,
                        told.notice ? (told.less_than ? "less than " : "about ") : "nothing: ", told.seconds);
            if (lost < 0.01)
                continue;  // flipped bits may cost nothing (LPCM samples, MPEG audio data)
            ASSERT_TRUE(told.notice) << r.out;
            if (told.less_than) {
                EXPECT_LE(lost, told.seconds) << r.out;
            } else {
                EXPECT_GE(told.seconds, lost) << r.out;
                EXPECT_LE(told.seconds, lost * 1.5 + 0.2) << r.out;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, SoundLosses, ::testing::ValuesIn(kTracks), track_name);

// Sound alone from a track whose packs are all renumbered away: nothing to convert, and the box
// says why, with no file left. The same disc with pictures converts, silent, and says so.
TEST(SoundAlone, ATrackThatGivesNoSoundFailsSayingSo)
{
    const fs::path ifo = fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(ifo.string());
    std::vector<uint8_t> vob = read_file((ifo.parent_path() / "VTS_01_1.VOB").string());
    const std::vector<vobdamage::SoundPack> packs = vobdamage::sound_packs(vob);
    int renumbered = 0;
    for (const vobdamage::SoundPack &p : packs) {
        const size_t sub = p.payload - 4;
        if ((vob[sub] & 0xF8) == 0x80) {
            vob[sub] = 0x87;
            ++renumbered;
        }
    }
    ASSERT_GT(renumbered, 100);
    Dir d;
    const fs::path copy = d.copy(ifo, "renumbered", vob);
    const fs::path mp3 = d.path / "none.mp3";
    const CommandResult r = convert(copy, "--profile 6 --audio 0", mp3);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("[ERROR] No sound was found for the chosen audio track"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("picture"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(mp3));
}

// A PAL title of 6 s whose VOB is cut to a tenth: 0.19 s of its sound are left. Sound alone gives
// the title's length, that sound first and silence after it, and tells at least the rest as lost.
TEST(SoundAlone, AVobCutToATenthLastsTheTitle)
{
    const fs::path ifo = fixture_path("pal/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(ifo.string());
    std::vector<uint8_t> vob = read_file((ifo.parent_path() / "VTS_01_1.VOB").string());
    ASSERT_GT(vob.size(), 200 * vobdamage::kSector);
    vob.resize(vob.size() / 10 / vobdamage::kSector * vobdamage::kSector);
    Dir d;
    const fs::path copy = d.copy(ifo, "cut", vob);
    // What is left of the sound, as FFmpeg decodes it from the cut VOB.
    const std::vector<int16_t> left = sound_of(copy.parent_path() / "VTS_01_1.VOB");
    const double kept = static_cast<double>(left.size()) / kSoundRate;
    ASSERT_GT(kept, 0.1);
    ASSERT_LT(kept, 0.3);

    const fs::path mp3 = d.path / "cut.mp3";
    const CommandResult r = convert(copy, "--profile 6", mp3);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<int16_t> s = sound_of(mp3);
    EXPECT_NEAR(static_cast<double>(s.size()) / kSoundRate, 6.0, 1152.0 / kSoundRate) << r.out;
    ASSERT_GT(s.size(), static_cast<size_t>(kSoundRate));
    // The tones first: every 10 ms stretch of the first 0.1 s is loud; the rest is silent.
    const std::vector<int16_t> first(s.begin(), s.begin() + kSoundRate / 10);
    EXPECT_EQ(silent_seconds(first), 0.0);
    EXPECT_GE(silent_seconds(s), 6.0 - kept - 0.1);
    const Told told = told_of(r.out);
    ASSERT_TRUE(told.notice) << r.out;
    EXPECT_FALSE(told.less_than) << r.out;
    EXPECT_NE(r.out.find("of the title's sound are missing (silence in their place)"), std::string::npos)
        << r.out;
    EXPECT_GE(told.seconds, 6.0 - kept) << r.out;
}
