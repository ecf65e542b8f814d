// What convert_title tells of a title it could not convert whole, on copies of the generated NTSC
// disc damaged at test time: VOBs cut short, a part missing, sound packs damaged, a sound track
// that is not in the packs. The seconds told are held against what ffprobe finds missing in the
// output; sound alone keeps the title's length whatever was lost.

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

using namespace testfx;
namespace fs = std::filesystem;

namespace {

const std::string kNtsc = "ntsc/VIDEO_TS/VTS_01_0.IFO";
constexpr size_t kSector = 2048;

struct Dir {
    fs::path path;
    Dir()
    {
        path = fs::path(testing::TempDir()) / ("convert_title_losses-" + std::to_string(getpid()) +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
    // A copy of a generated disc's VIDEO_TS folder under `name`.
    fs::path copy(const std::string &ifo, const std::string &name) const
    {
        const fs::path folder = path / name / "VIDEO_TS";
        fs::create_directories(folder.parent_path());
        fs::copy(fs::path(fixture_path(ifo)).parent_path(), folder);
        return folder;
    }
};

// convert_title with `args`, standard error folded into the output.
CommandResult convert(const fs::path &ifo, const std::string &args)
{
    return run_command("exec " + std::string(CONVERT_TITLE) + " " + shell_quote(ifo.string()) + " " + args +
                       " 2>&1");
}

int pictures(const fs::path &file)
{
    return std::atoi(run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                 "stream=nb_read_frames -of csv=p=0 " +
                                 shell_quote(file.string()))
                         .out.c_str());
}

// Seconds of sound FFmpeg decodes from a 44.1 kHz file (the encoder's delay and padding left out,
// as its tag says).
double sound_seconds(const fs::path &file)
{
    const std::string pcm = file.string() + ".pcm";
    if (run_command("ffmpeg -v error -nostdin -y -i " + shell_quote(file.string()) +
                    " -f s16le -ac 2 -ar 44100 " + shell_quote(pcm))
            .status != 0)
        return -1;
    const double seconds = static_cast<double>(fs::file_size(pcm) / 4) / 44100.0;
    fs::remove(pcm);
    return seconds;
}

// The seconds the damage notice says are missing; -1 without a notice that says so.
double told_seconds(const std::string &out)
{
    if (out.find("[Information] The source is damaged") == std::string::npos)
        return -1;
    const size_t at = out.find("about ");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 6);
}

// The VOB's packs whose first PES packet is private stream 1 with an AC-3 substream: the offset of
// each substream id byte.
std::vector<size_t> ac3_packs(const std::vector<uint8_t> &vob)
{
    std::vector<size_t> found;
    for (size_t at = 0; at + kSector <= vob.size(); at += kSector) {
        const uint8_t *p = vob.data() + at;
        if (p[0] || p[1] || p[2] != 1 || p[3] != 0xBA)
            continue;
        const size_t pes = 14 + (p[13] & 7);
        const uint8_t *q = p + pes;
        if (q[0] || q[1] || q[2] != 1 || q[3] != 0xBD)
            continue;
        const size_t sub = pes + 9 + q[8];
        if (sub < kSector && (p[sub] & 0xF8) == 0x80)
            found.push_back(at + sub);
    }
    return found;
}

std::vector<uint8_t> vob_of(const fs::path &folder) { return read_file((folder / "VTS_01_1.VOB").string()); }

class ConvertTitleLosses : public ::testing::Test
{
protected:
    void SetUp() override { REQUIRE_FIXTURE(fixture_path(kNtsc)); }
    Dir d;
};

// Copies of the NTSC disc whose VOB data runs out inside a title (its first title, 10 s, lies in
// sectors 0-1204, the second, 4 s, in 1205-1852). The pictures the AVI lacks against the undamaged
// disc's are the loss; the notice tells it in seconds, never less and at most a tenth more.
TEST_F(ConvertTitleLosses, TitlesCutShortTellTheSecondsTheyLack)
{
    const std::vector<uint8_t> vob = vob_of(fs::path(fixture_path(kNtsc)).parent_path());
    ASSERT_GT(vob.size(), 1800 * kSector);
    int wholePictures[2] = {};
    for (int title : {0, 1}) {
        const fs::path whole = d.path / ("whole" + std::to_string(title) + ".avi");
        const CommandResult a = convert(fixture_path(kNtsc), "--profile 0 --title " + std::to_string(title) +
                                                                 " --out " + shell_quote(whole.string()));
        ASSERT_EQ(a.status, 0) << a.out;
        EXPECT_EQ(a.out.find("[Information]"), std::string::npos) << a.out;
        wholePictures[title] = pictures(whole);
    }
    ASSERT_GE(wholePictures[0], 249);
    ASSERT_GE(wholePictures[1], 99);

    struct Case {
        const char *name;
        int title;
        // Writes the damaged copy's VOB parts into the folder.
        void (*make)(const fs::path &folder, const std::vector<uint8_t> &vob);
    } cases[] = {
        {"VOB cut to 1500 sectors", 1,
         [](const fs::path &f, const std::vector<uint8_t> &v) {
             write_file((f / "VTS_01_1.VOB").string(), {v.begin(), v.begin() + 1500 * kSector});
         }},
        {"VOB cut inside a pack", 0,
         [](const fs::path &f, const std::vector<uint8_t> &v) {
             write_file((f / "VTS_01_1.VOB").string(), {v.begin(), v.begin() + 700 * kSector + 1000});
         }},
        {"middle part of three missing", 0,
         [](const fs::path &f, const std::vector<uint8_t> &v) {
             // Parts 1 and 3 of a title set split in three; part 2 is gone, so part 3 has no
             // place in the sector space and the title ends with part 1.
             write_file((f / "VTS_01_1.VOB").string(), {v.begin(), v.begin() + 400 * kSector});
             write_file((f / "VTS_01_3.VOB").string(), {v.begin() + 800 * kSector, v.end()});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = d.copy(kNtsc, c.name);
        c.make(folder, vob);
        const fs::path out = d.path / (std::string(c.name) + ".avi");
        const CommandResult r =
            convert(folder / "VTS_01_0.IFO",
                    "--profile 0 --title " + std::to_string(c.title) + " --out " + shell_quote(out.string()));
        ASSERT_EQ(r.status, 0) << r.out;
        const int got = pictures(out), whole = wholePictures[c.title];
        ASSERT_GT(got, 0);
        ASSERT_LT(got, whole);
        // The AVI keeps the NTSC title's 29.97 pictures a second.
        const double lost = (whole - got) / (30000.0 / 1001), told = told_seconds(r.out);
        std::printf("%s: %d of %d pictures, %.2f s lost, %.1f s told\n", c.name, got, whole, lost, told);
        EXPECT_GE(told, lost) << r.out;
        EXPECT_LE(told, lost * 1.1) << r.out;
    }
}

// The VOB's packs whose first PES packet is video: the offset of each payload's first byte.
std::vector<size_t> video_payloads(const std::vector<uint8_t> &vob)
{
    std::vector<size_t> found;
    for (size_t at = 0; at + kSector <= vob.size(); at += kSector) {
        const uint8_t *p = vob.data() + at;
        if (p[0] || p[1] || p[2] != 1 || p[3] != 0xBA)
            continue;
        const size_t pes = 14 + (p[13] & 7);
        const uint8_t *q = p + pes;
        if (q[0] || q[1] || q[2] != 1 || q[3] != 0xE0)
            continue;
        const size_t payload = pes + 9 + q[8];
        if (payload < kSector)
            found.push_back(at + payload);
    }
    return found;
}

// Output pictures per second, as ffprobe reads the file's video stream.
double picture_rate(const fs::path &file)
{
    const std::string r = run_command("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate "
                                      "-of csv=p=0 " +
                                      shell_quote(file.string()))
                              .out;
    const size_t slash = r.find('/');
    return slash == std::string::npos ? std::atof(r.c_str())
                                      : std::atof(r.c_str()) / std::atof(r.c_str() + slash + 1);
}

// Copies of the NTSC disc damaged in the ways a bad copy or a worn disc is: runs of sectors
// zeroed, bits flipped in the pictures' packs, the VOB cut short. Every run ends well; whatever
// the output lacks against the undamaged disc's (its pictures, counted by FFmpeg) is told, in
// seconds never fewer than it lacks, and the sectors passed over are named.
TEST_F(ConvertTitleLosses, DamagedCopiesTellAtLeastTheSecondsTheyLose)
{
    const std::vector<uint8_t> vob = vob_of(fs::path(fixture_path(kNtsc)).parent_path());
    ASSERT_GT(vob.size(), 1800 * kSector);
    const std::vector<size_t> video = video_payloads(vob);
    ASSERT_GT(video.size(), 500u);
    double rate = 0;
    int wholePictures[2] = {};
    for (int title : {0, 1}) {
        const fs::path whole = d.path / ("whole" + std::to_string(title) + ".avi");
        const CommandResult a = convert(fixture_path(kNtsc), "--profile 0 --title " + std::to_string(title) +
                                                                 " --out " + shell_quote(whole.string()));
        ASSERT_EQ(a.status, 0) << a.out;
        EXPECT_EQ(a.out.find("[Information]"), std::string::npos) << a.out;
        wholePictures[title] = pictures(whole);
        rate = picture_rate(whole);
    }
    ASSERT_GE(wholePictures[0], 249);
    ASSERT_GT(rate, 20);

    using Damage = std::function<void(std::vector<uint8_t> &)>;
    const auto zero = [](size_t first, size_t count) -> Damage {
        return [=](std::vector<uint8_t> &v) {
            std::fill(v.begin() + static_cast<long>(first * kSector),
                      v.begin() + static_cast<long>((first + count) * kSector), 0);
        };
    };
    // `bits` bits flipped in each of `packs` video packs spread over the first title.
    const auto flip = [&video](size_t packs, int bits, uint32_t seed) -> Damage {
        return [=](std::vector<uint8_t> &v) {
            uint32_t x = seed;
            for (size_t k = 0; k < packs; ++k) {
                const size_t at = video[(k * 7919 + seed) % video.size()];
                if (at >= 1205 * kSector)
                    continue;
                const size_t room = kSector - at % kSector;
                for (int b = 0; b < bits; ++b) {
                    x = x * 1664525u + 1013904223u;
                    v[at + (x >> 8) % room] ^= static_cast<uint8_t>(1u << (x >> 29));
                }
            }
        };
    };
    struct Case {
        const char *name;
        int title;
        Damage damage;
    } cases[] = {
        {"one zeroed sector", 0, zero(600, 1)},
        {"30 zeroed sectors", 0, zero(400, 30)},
        {"200 zeroed sectors", 0, zero(300, 200)},
        {"a GOP's first three sectors zeroed", 0, zero(453, 3)},
        {"one bit flipped in each of 20 video packs", 0, flip(20, 1, 5)},
        {"eight bits flipped in each of 100 video packs", 0, flip(100, 8, 6)},
        {"VOB cut inside a pack", 0, [](std::vector<uint8_t> &v) { v.resize(700 * kSector + 1000); }},
        {"VOB cut inside the second title", 1, [](std::vector<uint8_t> &v) { v.resize(1500 * kSector); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = d.copy(kNtsc, c.name);
        std::vector<uint8_t> damaged = vob;
        c.damage(damaged);
        ASSERT_TRUE(write_file((folder / "VTS_01_1.VOB").string(), damaged));
        const fs::path out = d.path / (std::string(c.name) + ".avi");
        const CommandResult r =
            convert(folder / "VTS_01_0.IFO",
                    "--profile 0 --title " + std::to_string(c.title) + " --out " + shell_quote(out.string()));
        ASSERT_EQ(r.status, 0) << r.out;
        const int got = pictures(out), whole = wholePictures[c.title];
        ASSERT_GT(got, 0);
        ASSERT_LE(got, whole);
        const double lost = (whole - got) / rate;
        const bool notice = r.out.find("[Information] The source is damaged") != std::string::npos;
        const double told =
            r.out.find("less than 0.1 seconds") != std::string::npos ? 0.1 : told_seconds(r.out);
        std::printf("%s: %d of %d pictures, %.2f s lost, %s\n", c.name, got, whole, lost,
                    notice ? r.out.substr(r.out.find("[Information]")).c_str() : "no notice\n");
        if (got < whole) {
            EXPECT_TRUE(notice) << r.out;
            EXPECT_GE(told, lost) << r.out;
        }
    }
}

// MP3 of both titles: the length of the title (one MP3 frame of slack), undamaged and with every
// 20th sound pack's payload overwritten; the damaged one says what its sound lacks.
TEST_F(ConvertTitleLosses, SoundAloneLastsTheWholeTitle)
{
    const fs::path folder = d.copy(kNtsc, "damaged");
    std::vector<uint8_t> vob = vob_of(folder);
    const std::vector<size_t> packs = ac3_packs(vob);
    ASSERT_GT(packs.size(), 100u);
    size_t damagedBytes = 0;
    for (size_t i = 19; i < packs.size(); i += 20) {
        // The payload after the substream header (id, frame count, first access unit).
        const size_t from = packs[i] + 4, to = (packs[i] / kSector + 1) * kSector;
        std::fill(vob.begin() + static_cast<long>(from), vob.begin() + static_cast<long>(to), 0x55);
        damagedBytes += to - from;
    }
    write_file((folder / "VTS_01_1.VOB").string(), vob);
    // 192 kbit/s AC-3: what the damaged payloads held, in seconds.
    const double damagedSeconds = damagedBytes / 24000.0;
    const double frame = 1152 / 44100.0;

    // The 4 s title loses less than the half second that is worth a notice.
    struct Case {
        int title;
        double seconds;
        bool told;
    } cases[] = {{0, 300 * 1001 / 30000.0, true}, {1, 120 * 1001 / 30000.0, false}};
    for (const Case &c : cases) {
        for (bool damaged : {false, true}) {
            SCOPED_TRACE(std::to_string(c.title) + (damaged ? " damaged" : " whole"));
            const fs::path ifo = damaged ? folder / "VTS_01_0.IFO" : fs::path(fixture_path(kNtsc));
            const fs::path out = d.path / ("t" + std::to_string(c.title) + (damaged ? "d" : "w") + ".mp3");
            const CommandResult r = convert(ifo, "--profile 6 --title " + std::to_string(c.title) +
                                                     " --out " + shell_quote(out.string()));
            ASSERT_EQ(r.status, 0) << r.out;
            const double length = sound_seconds(out);
            std::printf("title %d %s: %.3f s of %.3f\n", c.title, damaged ? "damaged" : "whole", length,
                        c.seconds);
            EXPECT_NEAR(length, c.seconds, frame) << r.out;
            if (!damaged) {
                EXPECT_EQ(r.out.find("[Information]"), std::string::npos) << r.out;
                continue;
            }
            if (!c.told)
                continue;
            // The title's share of the damage: its part of the sound packs.
            const double share = damagedSeconds * c.seconds / (cases[0].seconds + cases[1].seconds);
            const double told = told_seconds(r.out);
            std::printf("  told %.1f s, damaged payload %.2f s\n", told, share);
            EXPECT_NE(r.out.find("silence"), std::string::npos) << r.out;
            EXPECT_GE(told, std::max(0.5, share * 0.9)) << r.out;
            EXPECT_LE(told, share * 2 + 0.2) << r.out;
        }
    }
}

// The disc's only track declared in the IFO but its packs renumbered to a stream the IFO does not
// name: the AVI converts, silent, and says that the track was not found. A track number beyond
// the title's tracks is refused before anything is written.
TEST_F(ConvertTitleLosses, AMissingSoundTrackIsTold)
{
    const fs::path folder = d.copy(kNtsc, "renumbered");
    std::vector<uint8_t> vob = vob_of(folder);
    const std::vector<size_t> packs = ac3_packs(vob);
    ASSERT_GT(packs.size(), 100u);
    for (size_t at : packs)
        vob[at] = 0x87;
    write_file((folder / "VTS_01_1.VOB").string(), vob);
    const fs::path out = d.path / "silent.avi";
    const CommandResult r = convert(folder / "VTS_01_0.IFO",
                                    "--profile 0 --audio 0 --clip 0-3 --out " + shell_quote(out.string()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[Information] No sound was found for the chosen audio track"), std::string::npos)
        << r.out;
    EXPECT_GE(pictures(out), 74);

    const CommandResult whole =
        convert(fixture_path(kNtsc), "--profile 0 --audio 0 --clip 0-3 --out " + shell_quote(out.string()));
    ASSERT_EQ(whole.status, 0) << whole.out;
    EXPECT_EQ(whole.out.find("[Information]"), std::string::npos) << whole.out;

    for (const char *track : {"2", "9", "-1"}) {
        SCOPED_TRACE(track);
        const fs::path none = d.path / "none.avi";
        const CommandResult refused =
            convert(fixture_path(kNtsc),
                    std::string("--profile 0 --audio ") + track + " --out " + shell_quote(none.string()));
        EXPECT_EQ(refused.status, 2) << refused.out;
        EXPECT_FALSE(fs::exists(none));
    }
}

}  // namespace
