// Frame search, gathering and the faults of outside input: frames split anywhere, bad CRCs,
// bad headers, fields that would reach outside the decoder's arrays, E-AC-3 and the output
// area's limit.

#include <gtest/gtest.h>

#include <cstring>

#include "ac3_frame_builder.h"
#include "ac3_test_util.h"
#include "dvdsource/ac3/ac3_internal.h"

using namespace ac3test;

namespace {

std::vector<uint8_t> first_frames(const std::string &name, int count, size_t *frame_size)
{
    std::vector<uint8_t> data = read_file(fixture(name));
    if (data.size() < 5) {
        ADD_FAILURE() << "missing test material: " << fixture(name);
        return {};
    }
    *frame_size = static_cast<size_t>(2 * words_for(data[4] >> 6, data[4] & 0x3F));
    data.resize(std::min(data.size(), *frame_size * static_cast<size_t>(count)));
    return data;
}

std::vector<int16_t> decode_parts(const std::vector<std::vector<uint8_t>> &parts)
{
    ac3_set_output_settings(3.0, 1);
    ac3_reset();
    std::vector<int16_t> pcm;
    for (const auto &p : parts) {
        int first = 1;
        const int bytes = ac3_decode_buffer(p.data(), static_cast<int>(p.size()), &first);
        EXPECT_EQ(bytes % kAc3FrameOutBytes, 0);
        pcm.insert(pcm.end(), ac3_pcm_out, ac3_pcm_out + bytes / 2);
    }
    return pcm;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

size_t frames_of(const std::vector<int16_t> &pcm) { return pcm.size() * 2 / kAc3FrameOutBytes; }

}  // namespace

TEST(Ac3Stream, FramesSplitAtEveryBytePositionDecodeAsWhole)
{
    size_t fs = 0;
    const std::vector<uint8_t> data =
        first_frames("2_0_48_ca_ra.ac3", 3, &fs);  // small frames: every cut stays cheap
    ASSERT_EQ(data.size(), 3 * fs);
    const std::vector<int16_t> whole = decode_parts({data});
    ASSERT_EQ(frames_of(whole), 3u);
    for (size_t cut = 1; cut < data.size(); ++cut) {
        const std::vector<uint8_t> a(data.begin(), data.begin() + cut), b(data.begin() + cut, data.end());
        ASSERT_EQ(decode_parts({a, b}), whole) << "cut at " << cut;
    }
}

TEST(Ac3Stream, FrameOverThreeCallsWithTheSyncWordSplit)
{
    size_t fs = 0;
    const std::vector<uint8_t> data = first_frames("2_0_96_c1_r1.ac3", 3, &fs);
    const std::vector<int16_t> whole = decode_parts({data});
    // frame 2's sync word straddles the first cut; its body the second
    const size_t c1 = fs + 1, c2 = fs + fs / 2;
    const std::vector<uint8_t> a(data.begin(), data.begin() + c1), b(data.begin() + c1, data.begin() + c2),
        c(data.begin() + c2, data.end());
    EXPECT_EQ(decode_parts({a, b, c}), whole);
}

TEST(Ac3Stream, IncompleteFrameGivesNothingAndIsKept)
{
    size_t fs = 0;
    const std::vector<uint8_t> data = first_frames("2_0_96_c1_r1.ac3", 1, &fs);
    ac3_set_output_settings(3.0, 1);
    ac3_reset();
    int first = 1;
    EXPECT_EQ(ac3_decode_buffer(data.data(), 100, &first), 0);
    first = 1;
    EXPECT_EQ(ac3_decode_buffer(data.data() + 100, static_cast<int>(data.size() - 100), &first),
              kAc3FrameOutBytes);
}

TEST(Ac3Stream, BadCrcFrameIsDroppedAndTheNextDecodes)
{
    size_t fs = 0;
    std::vector<uint8_t> data = first_frames("2_0_640_c0_ra.ac3", 4, &fs);
    const std::vector<int16_t> good = decode_parts({data});
    ASSERT_EQ(frames_of(good), 4u);
    data[fs + fs / 2] ^= 0x10;  // a payload bit of frame 2
    const std::vector<int16_t> bad = decode_parts({data});
    ASSERT_EQ(frames_of(bad), 3u);
    // frame 3 follows frame 1 now: its first block overlaps a different neighbour, the rest
    // match but for the dither drawn in the frame that was dropped
    const int16_t *f3_good = good.data() + 2 * 1536 * 2, *f3_bad = bad.data() + 1536 * 2;
    int worst = 0;
    for (int i = 2 * 256; i < 2 * 1536; ++i)
        worst = std::max(worst, std::abs(f3_good[i] - f3_bad[i]));
    EXPECT_LE(worst, 2);
    EXPECT_TRUE(std::equal(good.begin(), good.begin() + 2 * 1536, bad.begin()));
}

TEST(Ac3Stream, HeaderWithoutFrameSizeIsDropped)
{
    size_t fs = 0;
    const std::vector<uint8_t> data = first_frames("2_0_96_c1_r1.ac3", 2, &fs);
    const std::vector<uint8_t> junk = {0x0B, 0x77, 0x12, 0x34, 0x28};  // frmsizecod 40
    EXPECT_EQ(decode_parts({concat({junk, data})}), decode_parts({data}));
}

TEST(Ac3Stream, SyntheticFramesDecode)
{
    FrameFixture mono;
    FrameFixture stereo;
    stereo.acmod = 2;
    stereo.coupling = true;
    stereo.rematstr = true;
    for (const FrameFixture &s : {mono, stereo}) {
        const std::vector<uint8_t> f = build_frame(s);
        EXPECT_EQ(frames_of(decode_parts({concat({f, f, f})})), 3u) << "acmod " << s.acmod;
    }
}

// Coupling from bin 37 leaves two rematrixing bands; reading a third flag would shift every
// later field of the block.
TEST(Ac3Stream, CouplingFromBandZeroReadsTwoRematrixFlags)
{
    FrameFixture s;
    s.acmod = 2;
    s.coupling = true;
    s.cplbegf = 0;
    s.cplendf = 2;
    s.rematstr = true;
    const std::vector<uint8_t> f = build_frame(s);
    ASSERT_EQ(frames_of(decode_parts({f})), 1u);
    EXPECT_EQ(ac3::g.ab.rematflg[0], 1);
    EXPECT_EQ(ac3::g.ab.rematflg[1], 1);
    EXPECT_EQ(ac3::g.ab.rematflg[2], 0);
    EXPECT_EQ(ac3::g.ab.cplstrtmant, 37);
    EXPECT_EQ(ac3::g.ab.cplendmant, 97);
}

// A frame that passes its CRC with contents no encoder writes: it and the frame after it give
// no samples, the one after that decodes, and nothing is read or written outside the arrays.
struct BadFrameCase {
    const char *name;
    std::function<void(FrameFixture &)> bend;
    size_t frames_expected;  // of good, bad, good, good
};

class Ac3BadFrame : public ::testing::TestWithParam<BadFrameCase>
{
};

TEST_P(Ac3BadFrame, CostsOnlySamples)
{
    FrameFixture good;
    FrameFixture bad;
    GetParam().bend(bad);
    const std::vector<uint8_t> g = build_frame(good), b = build_frame(bad);
    const std::vector<int16_t> pcm = decode_parts({concat({g, b, g, g})});
    EXPECT_EQ(frames_of(pcm), GetParam().frames_expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ac3BadFrame,
    ::testing::Values(BadFrameCase{"ExponentGroupCode125", [](FrameFixture &s) { s.exp_group = 125; }, 2},
                      BadFrameCase{"ExponentBelowZero",
                                   [](FrameFixture &s) {
                                       s.absexp = 0;
                                       s.exp_group = 0;
                                   },
                                   2},
                      BadFrameCase{"BandwidthCode61", [](FrameFixture &s) { s.chbwcod = 61; }, 2},
                      BadFrameCase{"BandwidthCode63", [](FrameFixture &s) { s.chbwcod = 63; }, 2},
                      BadFrameCase{"CouplingEndBeforeBegin",
                                   [](FrameFixture &s) {
                                       s.acmod = 2;
                                       s.coupling = true;
                                       s.cplbegf = 15;
                                       s.cplendf = 0;
                                   },
                                   2},
                      BadFrameCase{"SkipPastFrameEnd",
                                   [](FrameFixture &s) {
                                       s.skip = [](BitWriter &w) {
                                           w.put(1, 1);
                                           w.put(511, 9);
                                       };
                                   },
                                   2},
                      BadFrameCase{"AddbsiPastFrameEnd",
                                   [](FrameFixture &s) {
                                       s.frmsizecod = 0;  // 128 bytes: the exponents no longer fit
                                       s.chbwcod = 60;
                                       s.addbsi = true;
                                       s.addbsil = 63;
                                   },
                                   2},
                      // delta segments that run far past band 49 are cut there; the frame still plays
                      BadFrameCase{"DeltaSegmentsPastLastBand",
                                   [](FrameFixture &s) {
                                       s.delta = [](BitWriter &w) {
                                           w.put(1, 1);  // deltbaie
                                           w.put(1, 2);  // deltbae: new
                                           w.put(7, 3);  // 8 segments
                                           for (int seg = 0; seg < 8; ++seg) {
                                               w.put(31, 5);
                                               w.put(15, 4);
                                               w.put(7, 3);
                                           }
                                       };
                                   },
                                   4},
                      // a reserved sample-rate code: gathered with the size before it and skipped alone
                      BadFrameCase{"ReservedSampleRate", [](FrameFixture &s) { s.fscod = 3; }, 3},
                      // half-rate frames are stepped over without costing their neighbours anything
                      BadFrameCase{"Bsid9Skipped", [](FrameFixture &s) { s.bsid = 9; }, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Ac3Stream, EnhancedAc3FrameIsSteppedOverWhole)
{
    const std::vector<uint8_t> g = build_frame(FrameFixture{});
    // an E-AC-3 frame of 300 words whose body holds a false sync word
    std::vector<uint8_t> e(600, 0x55);
    e[0] = 0x0B;
    e[1] = 0x77;
    const int frmsiz = 300 - 1;
    e[2] = static_cast<uint8_t>((frmsiz >> 8) & 7);
    e[3] = static_cast<uint8_t>(frmsiz & 0xFF);
    e[4] = 0x3F;
    e[5] = 16 << 3;
    e[100] = 0x0B;
    e[101] = 0x77;
    e[102] = 0x00;
    e[103] = 0x00;
    e[104] = 0x08;
    const std::vector<int16_t> with = decode_parts({concat({g, e, g, g})});
    const std::vector<int16_t> without = decode_parts({concat({g, g, g})});
    EXPECT_EQ(with, without);
}

// 32 frames of 128 bytes in one call: eight come back, the rest on the following calls, none
// lost and none changed.
TEST(Ac3Stream, MoreFramesThanTheOutputAreaHoldsAreKept)
{
    const std::vector<uint8_t> one = read_file(fixture("1_0_32_ca_ra.ac3"));
    ASSERT_EQ(one.size(), 16u * 128u);
    const std::vector<uint8_t> data = concat({one, one});
    const std::vector<int16_t> reference = decode(data, 100);
    ASSERT_EQ(frames_of(reference), 32u);

    ac3_set_output_settings(3.0, 1);
    ac3_reset();
    std::vector<int16_t> pcm;
    int first = 1;
    int bytes = ac3_decode_buffer(data.data(), static_cast<int>(data.size()), &first);
    EXPECT_EQ(bytes, kAc3PcmOutBytes);
    pcm.insert(pcm.end(), ac3_pcm_out, ac3_pcm_out + bytes / 2);
    int calls = 0;
    do {
        first = 1;
        bytes = ac3_decode_buffer(nullptr, 0, &first);
        EXPECT_LE(bytes, kAc3PcmOutBytes);
        pcm.insert(pcm.end(), ac3_pcm_out, ac3_pcm_out + bytes / 2);
    } while (bytes > 0 && ++calls < 10);
    EXPECT_EQ(pcm, reference);
}

namespace {
std::vector<std::pair<int, int>> drift_calls;
void record_drift(int rate, int held) { drift_calls.emplace_back(rate, held); }
}  // namespace

TEST(Ac3Stream, DriftCheckAtTheFirstSyncWordOfACall)
{
    size_t fs = 0;
    const std::vector<uint8_t> data = first_frames("2_0_96_c1_r1.ac3", 3, &fs);
    ac3_set_drift_check(record_drift);
    ac3_set_output_settings(3.0, 1);
    ac3_reset();
    drift_calls.clear();

    int first = 1;
    ac3_decode_buffer(data.data(), static_cast<int>(fs / 2), &first);  // frame 1 starts here
    EXPECT_EQ(first, 0);
    ASSERT_EQ(drift_calls.size(), 1u);
    EXPECT_EQ(drift_calls[0], std::make_pair(48000, 0));

    // the rest of frame 1 completes 1536 pairs before frame 2's sync word is found
    first = 1;
    ac3_decode_buffer(data.data() + fs / 2, static_cast<int>(data.size() - fs / 2), &first);
    ASSERT_EQ(drift_calls.size(), 2u);
    EXPECT_EQ(drift_calls[1], std::make_pair(48000, 1536));

    // a caller that does not ask is not answered
    ac3_reset();
    first = 0;
    ac3_decode_buffer(data.data(), static_cast<int>(data.size()), &first);
    EXPECT_EQ(drift_calls.size(), 2u);
    ac3_set_drift_check(nullptr);
}

TEST(Ac3Stream, FortyFourKiloHertzFramesAreSizedFromTheirColumn)
{
    const std::vector<uint8_t> data = read_file(fixture("stereo_44k_192.ac3"));
    ASSERT_FALSE(data.empty());
    ASSERT_EQ(data[4] >> 6, 1);
    // 192 kbit/s at 44.1 kHz: 417 or 418 words a frame
    const std::vector<int16_t> pcm = decode(data, 2016);
    size_t frames = 0;
    for (size_t pos = 0; pos + 5 <= data.size(); ++frames)
        pos += static_cast<size_t>(2 * words_for(1, data[pos + 4] & 0x3F));
    EXPECT_EQ(frames_of(pcm), frames);
}

namespace {

// A frame's mark as a caller sees it over several calls: where its sound lies in the whole output.
struct WholeMark {
    int64_t offset;
    int32_t length;
    int64_t pairs;  // -1: it gave none
    bool operator==(const WholeMark &) const = default;
};

std::vector<WholeMark> marks_over(const std::vector<uint8_t> &data, std::vector<size_t> ends, int drain = 0)
{
    ac3_set_output_settings(3.0, 1);
    ac3_reset();
    std::vector<WholeMark> marks;
    int64_t before = 0;
    size_t from = 0;
    ends.push_back(data.size());
    ends.insert(ends.end(), static_cast<size_t>(drain), data.size());
    for (size_t to : ends) {
        int first = 1;
        const int bytes = ac3_decode_buffer(data.data() + from, static_cast<int>(to - from), &first);
        const SoundFrameMarks &m = ac3_frame_marks();
        for (int i = 0; i < m.count; ++i)
            marks.push_back({m.mark[i].stream_offset, m.mark[i].length,
                             m.mark[i].pairs < 0 ? -1 : before + m.mark[i].pairs});
        before += bytes / 4;
        from = to;
    }
    return marks;
}

}  // namespace

// Each frame is marked once, in the call that finishes it, with the place of its sync word in the
// bytes fed since the reset and the place of its sound: the demultiplexer finds the frame a time
// stamp belongs to by these, whatever the cuts between calls.
TEST(Ac3Stream, FrameMarksTellWhereEachFrameBeganAndWhereItsSoundLies)
{
    size_t fs = 0;
    const std::vector<uint8_t> frames = first_frames("2_0_96_c1_r1.ac3", 4, &fs);
    ASSERT_EQ(frames.size(), 4 * fs);
    struct Case {
        const char *name;
        std::vector<uint8_t> lead;  // bytes before the first frame
        std::vector<size_t> cuts;   // call boundaries, in the bytes after the lead
        int broken;                 // a frame whose payload bit is flipped, -1 none
    } cases[] = {
        {"one call", {}, {}, -1},
        {"sync word split between calls", {}, {fs + 1, 2 * fs + fs / 2}, -1},
        {"cut at every frame's end", {}, {fs, 2 * fs, 3 * fs}, -1},
        {"a stray sync byte before the first frame, cut inside it", {0x12, 0x0B, 0x34}, {}, -1},
        {"a frame that fails its check", {}, {fs + fs / 2}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = concat({c.lead, frames});
        if (c.broken >= 0)
            data[c.lead.size() + static_cast<size_t>(c.broken) * fs + fs / 2] ^= 0x10;
        std::vector<size_t> ends;
        for (size_t cut : c.cuts)
            ends.push_back(c.lead.size() + cut);
        if (!c.lead.empty())
            ends.insert(ends.begin(), 2);
        const std::vector<WholeMark> got = marks_over(data, ends);
        ASSERT_EQ(got.size(), 4u);
        int64_t pairs = 0;
        for (int k = 0; k < 4; ++k) {
            const bool sound = k != c.broken;
            const WholeMark want{static_cast<int64_t>(c.lead.size() + k * fs), static_cast<int32_t>(fs),
                                 sound ? pairs : -1};
            EXPECT_EQ(got[static_cast<size_t>(k)], want) << "frame " << k;
            pairs += sound ? 1536 : 0;
        }
    }
    // More frames than the output area holds: those held for later calls keep their places.
    const std::vector<uint8_t> small = read_file(fixture("1_0_32_ca_ra.ac3"));
    ASSERT_EQ(small.size(), 16u * 128u);
    const std::vector<WholeMark> held = marks_over(concat({small, small}), {}, 4);
    ASSERT_EQ(held.size(), 32u);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(held[static_cast<size_t>(k)], (WholeMark{k * 128, 128, k * 1536})) << "frame " << k;
}
