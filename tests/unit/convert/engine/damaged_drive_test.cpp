// A whole run over the generated NTSC disc in a drive whose sectors are answered from the generated
// image, with sectors of the 10 s title failing as a scratched disc's do: what can be read is
// converted, and the notice names the sectors and at least the seconds lost.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dvdsource/disc/rawdisc.h"
#include "dvdsource/disc/vobfile.h"
#include "engine_rig.h"
#include "platform/drives.h"
#include "platform/scsi.h"

using namespace engine_test;

namespace {

const char *const kAvi = "AVI - Audio-Video Interleaved";

class FakeDrives final : public DriveProvider
{
public:
    std::vector<OpticalMount> mounts;
    std::vector<OpticalMount> optical_mounts() override { return mounts; }
};

uint64_t fnv(uint64_t h, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The session as the run reads it, keeping a hash of every picture it hands out.
class HashingSource final : public SessionSource
{
public:
    std::vector<uint64_t> hashes;
    int next_frame(DecodedFrame *frame, int *width, int *height, const int16_t **samples, int *count) override
    {
        const int r = SessionSource::next_frame(frame, width, height, samples, count);
        if (r && frame->y) {
            const size_t luma = static_cast<size_t>(*width) * static_cast<size_t>(*height);
            uint64_t h = fnv(1469598103934665603ull, frame->y, luma);
            h = fnv(h, frame->u, luma / 4);
            hashes.push_back(fnv(h, frame->v, luma / 4));
        }
        return r;
    }
};

// The seconds a damage notice says are missing; -1 when it says no number.
double told_seconds(const std::string &text)
{
    if (text.find("less than 0.1 seconds") != std::string::npos)
        return 0.1;
    const size_t at = text.find("about ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 6);
}

// The drive's disc is the generated ISO; in the mounted folder the VOB is as long as the disc's but
// holds only zeros, so that every picture converted has come through the drive.
class DamagedDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_FIXTURE(testfx::fixture_path("ntsc.iso"));
        REQUIRE_FIXTURE(testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"));
        rawdisc_reset();
        vobfile_reset();
        mount = fs::path(testing::TempDir()) / ("damaged-drive-" + std::to_string(getpid()));
        fs::remove_all(mount);
        fs::create_directories(mount / "VIDEO_TS");
        for (const char *f : {"VIDEO_TS.IFO", "VTS_01_0.IFO"})
            fs::copy_file(testfx::fixture_path(std::string("ntsc/VIDEO_TS/") + f), mount / "VIDEO_TS" / f);
        vob = testfx::read_file(testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"));
        ASSERT_GT(vob.size(), 2048u);
        ASSERT_TRUE(testfx::write_file((mount / "VIDEO_TS/VTS_01_1.VOB").string(),
                                       std::vector<uint8_t>(vob.size(), 0)));
        const std::vector<uint8_t> iso = testfx::read_file(testfx::fixture_path("ntsc.iso"));
        for (size_t lba = 0; (lba + 1) * 2048 <= iso.size() && vobLba < 0; ++lba)
            if (std::equal(vob.begin(), vob.begin() + 2048, iso.begin() + static_cast<long>(lba * 2048)))
                vobLba = static_cast<int64_t>(lba);
        ASSERT_GE(vobLba, 0);
        drives.mounts = {{mount.string(), "image:ntsc", "udf"}};
        drive_provider_install(&drives);
        scsi_set_transport_factory([this](const std::string &device) -> std::unique_ptr<ScsiTransport> {
            if (device != "image:ntsc")
                return nullptr;
            auto t = ScsiImageTransport::open_file(testfx::fixture_path("ntsc.iso"));
            for (int64_t sector : bad)
                t->fail_sector(static_cast<uint32_t>(vobLba + sector), SCSI_SENSE_MEDIUM_ERROR, 0x11, 0);
            return t;
        });
    }
    void TearDown() override
    {
        scsi_set_transport_factory(nullptr);
        drive_provider_install(nullptr);
        vobfile_reset();
        rawdisc_reset();
        std::error_code ec;
        fs::remove_all(mount, ec);
    }

    struct Converted {
        int errorCode = -1;
        std::vector<uint64_t> pictures;
        std::vector<std::string> boxes;
    };
    // "Convert All" of the 10 s title at its own rate, the drive failing the sectors in `bad`.
    Converted convert()
    {
        Converted c;
        Rig r(kAvi, (mount / "VIDEO_TS/VTS_01_0.IFO").c_str(), 3);
        EXPECT_EQ(r.loaded, 1);
        if (!r.loaded)
            return c;
        HashingSource source;
        r.engine.seams.frameSource = &source;
        r.default_clips();
        r.run();
        c.errorCode = r.result().errorCode;
        c.pictures = source.hashes;
        for (const FakeHost::Box &b : r.fake.boxes())
            c.boxes.push_back(b.caption + "|" + b.text);
        return c;
    }

    fs::path mount;
    std::vector<uint8_t> vob;
    int64_t vobLba = -1;
    FakeDrives drives;
    std::vector<int64_t> bad;  // VOB sectors the drive cannot read
};

TEST_F(DamagedDrive, WhatCanBeReadIsConvertedAndTheLossIsTold)
{
    const Converted whole = convert();
    ASSERT_EQ(whole.errorCode, 0);
    EXPECT_TRUE(whole.boxes.empty());
    ASSERT_EQ(whole.pictures.size(), 300u);  // 300 pictures in closed GOPs of 15
    // The title's GOPs start at its navigation packs (a system header right after the pack header).
    std::vector<int64_t> gops;
    for (int64_t s = 0; s < 1205; ++s)
        if (vob[s * 2048 + 14] == 0 && vob[s * 2048 + 15] == 0 && vob[s * 2048 + 16] == 1 &&
            vob[s * 2048 + 17] == 0xBB)
            gops.push_back(s);
    ASSERT_EQ(gops.size(), 20u);

    const auto scattered = [](int n, uint32_t seed) {
        std::set<int64_t> v;
        while (static_cast<int>(v.size()) < n) {
            seed = seed * 1664525u + 1013904223u;
            v.insert(static_cast<int64_t>(seed >> 8) % 1205);
        }
        return std::vector<int64_t>(v.begin(), v.end());
    };
    struct Case {
        const char *what;
        std::vector<int64_t> bad;
    } cases[] = {
        {"2 scattered sectors", scattered(2, 11)},
        {"5 scattered sectors", scattered(5, 12)},
        {"20 scattered sectors", scattered(20, 13)},
        {"a sector among the title's first", {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bad = c.bad;
        const Converted damaged = convert();
        EXPECT_EQ(damaged.errorCode, 0);

        // The pictures: none but those of the GOPs that held an unreadable sector may be missing
        // or differ; the others come in order, each once.
        std::set<size_t> spoilt;
        for (int64_t b : c.bad)
            spoilt.insert(
                static_cast<size_t>(std::upper_bound(gops.begin(), gops.end(), b) - gops.begin() - 1));
        ASSERT_LE(damaged.pictures.size(), whole.pictures.size());
        ASSERT_GE(damaged.pictures.size(), whole.pictures.size() - 15 * spoilt.size());
        size_t from = 0, missing = 0;
        for (size_t i = 0; i < whole.pictures.size(); ++i) {
            if (spoilt.count(i / 15))
                continue;
            const auto it = std::find(damaged.pictures.begin() + static_cast<long>(from),
                                      damaged.pictures.end(), whole.pictures[i]);
            if (it == damaged.pictures.end()) {
                ++missing;
                continue;
            }
            from = static_cast<size_t>(it - damaged.pictures.begin()) + 1;
        }
        EXPECT_EQ(missing, 0u) << "pictures of GOPs without an unreadable sector";

        // The notice: once, after the run, naming the sectors and at least the seconds lost.
        ASSERT_EQ(damaged.boxes.size(), 1u);
        const std::string text = damaged.boxes[0];
        const std::string named = "Information|The source is damaged: " + std::to_string(c.bad.size()) +
                                  (c.bad.size() == 1 ? " sector could not be read and was skipped, "
                                                     : " sectors could not be read and were skipped, ");
        EXPECT_EQ(text.rfind(named, 0), 0u) << text;
        const double lost =
            static_cast<double>(whole.pictures.size() - damaged.pictures.size()) * 1001 / 30000;
        std::printf("%s: %zu of %zu pictures, %.2f s lost, told: %s\n", c.what, damaged.pictures.size(),
                    whole.pictures.size(), lost, text.c_str());
        EXPECT_GE(told_seconds(text), lost) << text;
    }
}

}  // namespace
