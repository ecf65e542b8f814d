#pragma once
// What the decoding session's tests share: a title opened from a generated disc with the choices of
// a case, pictures hashed as the session and the video decoder hand them out, everything a session
// hands out taken, and the fixture that closes the session after each test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dvdsource/stream/dvdinput.h"
#include "dvdsource/frameconv.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/picture_sink.h"
#include "dvdsource/stream/psdemux.h"
#include "dvdsource/session.h"
#include "dvdsource/status.h"
#include "dvdsource/subpic/subpic.h"
#include "dvdsource/disc/vobfile.h"
#include "tests/support/fake_host.h"
#include "tests/support/fixtures.h"

using testfx::fixture_path;

namespace session_test {

inline bool exists(const std::string &p)
{
    struct stat sb;
    return stat(p.c_str(), &sb) == 0;
}

// A disc is its title set's IFO and the VOB part the titles start in: either one missing fails the
// test with its name, not with a count that merely comes out wrong.
#define REQUIRE_DISC(disc)                                                                                   \
    do {                                                                                                     \
        REQUIRE_FIXTURE(fixture_path(std::string(disc) + "/VIDEO_TS/VTS_01_0.IFO"));                         \
        REQUIRE_FIXTURE(fixture_path(std::string(disc) + "/VIDEO_TS/VTS_01_1.VOB"));                         \
    } while (0)

// One title opened from a generated disc, its settings kept alive for the session.
struct Opened {
    SourceSettings s{};
    std::vector<std::string> parts;
    std::vector<char *> ptrs;
    int result = 0;
};

struct Choice {
    int title = 0;
    int rate = 3;      // target_rate_index
    int track = 0;     // position in the title's audio list; -1 no audio
    int subtitle = 0;  // 0 none
    int pulldown_detect = 1;
    int pulldown_start = 0;
    int angle = 1;
    double gain = 3.0;
    int surround = 1;
};

// Opens a title of the title set in `dir` (a VIDEO_TS folder, ending in '/').
inline void open_folder(Opened &o, const std::string &dir, const Choice &c)
{
    source_settings_defaults(&o.s);
    TitleTable *t = ifo_open_titles((dir + "VTS_01_0.IFO").c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->count, 0);
    o.parts.clear();
    for (int i = 1; i <= 9 && exists(dir + "VTS_01_" + std::to_string(i) + ".VOB"); ++i)
        o.parts.push_back(dir + "VTS_01_" + std::to_string(i) + ".VOB");
    o.ptrs.clear();
    for (std::string &p : o.parts)
        o.ptrs.push_back(p.data());
    o.s.part_count = static_cast<int32_t>(o.ptrs.size());
    for (size_t i = 0; i < o.ptrs.size(); ++i)
        o.s.part_paths[i] = o.ptrs[i];
    o.s.title_index = c.title;
    o.s.target_rate_index = c.rate;
    o.s.pulldown_detect = c.pulldown_detect;
    o.s.pulldown_start = c.pulldown_start;
    o.s.angle = c.angle;
    o.s.audio_gain = c.gain;
    o.s.surround_downmix = c.surround;
    o.s.audio_coding = -1;
    if (c.title >= 0 && c.title < t->count && c.track >= 0 && c.track < t->titles[c.title].audio_count) {
        o.s.audio_stream = static_cast<int8_t>(t->titles[c.title].audio_streams[c.track]);
        o.s.audio_coding = t->titles[c.title].audio_codings[c.track];
    }
    o.s.subpic_stream = -1;
    if (c.title >= 0 && c.title < t->count && c.subtitle > 0 && c.subtitle <= t->titles[c.title].subpic_count)
        o.s.subpic_stream = static_cast<int8_t>(t->titles[c.title].subpic_streams[c.subtitle - 1]);
    o.result = dvdsrc_open(&o.s);
}

inline void open_disc(Opened &o, const std::string &disc, const Choice &c)
{
    open_folder(o, fixture_path(disc + "/VIDEO_TS/"), c);
}

inline uint64_t fnv(uint64_t h, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

inline uint64_t frame_hash(const DecodedFrame &f, int w, int h)
{
    uint64_t x = 1469598103934665603ull;
    x = fnv(x, f.y, static_cast<size_t>(w) * h);
    x = fnv(x, f.u, static_cast<size_t>(w / 2) * (h / 2));
    return fnv(x, f.v, static_cast<size_t>(w / 2) * (h / 2));
}

// The video decoder's own pictures of an elementary stream, odd rows interpolated, by display
// number, as hashes.
inline std::map<int, uint64_t> &decoder_hashes()
{
    static std::map<int, uint64_t> m;
    return m;
}

inline void hash_sink(void *, uint8_t *const planes[3], int number)
{
    const int w = mpeg2_dec.coded_width, h = mpeg2_dec.coded_height;
    std::vector<uint8_t> y(planes[0], planes[0] + static_cast<size_t>(w) * h);
    std::vector<uint8_t> u(planes[1], planes[1] + static_cast<size_t>(w / 2) * (h / 2));
    std::vector<uint8_t> v(planes[2], planes[2] + static_cast<size_t>(w / 2) * (h / 2));
    interpolate_odd_lines(y.data(), w, h / 2);
    interpolate_odd_lines(u.data(), w / 2, h / 4);
    interpolate_odd_lines(v.data(), w / 2, h / 4);
    DecodedFrame f;
    f.y = y.data();
    f.u = u.data();
    f.v = v.data();
    decoder_hashes()[number] = frame_hash(f, w, h);
}

inline std::map<int, uint64_t> decode_elementary(const std::string &path)
{
    const std::vector<unsigned char> data = testfx::read_file(path);
    decoder_hashes().clear();
    mpeg2_reset();
    dvdsrc_set_picture_sink(hash_sink, nullptr);
    mpeg2_set_input_memory(data.data(), data.size());
    mpeg2_decode_stream(0);
    dvdsrc_set_picture_sink(nullptr, nullptr);
    mpeg2_reset();
    session_status = STATUS_OK;
    return decoder_hashes();
}

struct Taken {
    std::vector<int> numbers;
    std::vector<uint64_t> hashes;
    std::vector<int> samples;  // stereo frames per output frame
    std::vector<int16_t> pcm;
};

inline Taken take_all(int limit = 100000, bool keep_pcm = false, bool hash = false)
{
    Taken t;
    DecodedFrame f;
    int w = 0, h = 0, count = 0;
    const int16_t *pcm = nullptr;
    while (static_cast<int>(t.numbers.size()) < limit && dvdsrc_next_frame(&f, &w, &h, &pcm, &count)) {
        t.numbers.push_back(f.number);
        if (hash)
            t.hashes.push_back(frame_hash(f, w, h));
        t.samples.push_back(count / 2);
        if (keep_pcm && count > 0)
            t.pcm.insert(t.pcm.end(), pcm, pcm + count);
    }
    return t;
}

class Session : public ::testing::Test
{
protected:
    FakeHost host;
    ScopedHost installed{host};

    void SetUp() override { dvdsrc_set_stream_mode(STREAM_VIDEO_AUDIO); }
    void TearDown() override
    {
        dvdsrc_close();
        vobfile_fail_sectors({});
        title_table_reset();
        dvdsrc_set_stream_mode(STREAM_VIDEO_AUDIO);
    }
};

}  // namespace session_test
