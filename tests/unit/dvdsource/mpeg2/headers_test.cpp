// Sequence, extension and picture headers of generated streams against ffprobe, and damaged
// streams that must end in a status rather than a crash.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "bitwriter.h"
#include "dvdsource/mpeg2/decoder.h"
#include "video_util.h"

namespace {

using namespace videotest;

// Runs ffprobe on the first video stream with one "key=value" line per field, splits each line at
// its first '=' and drops lines without one; a key ffprobe leaves out later reads as an empty
// string through operator[].
std::map<std::string, std::string> probe(const std::string &path)
{
    std::map<std::string, std::string> m;
    std::istringstream in(run("ffprobe -v error -select_streams v:0 -show_entries "
                              "stream=width,height,r_frame_rate,sample_aspect_ratio,display_aspect_ratio,"
                              "profile,level,field_order,pix_fmt -of default=nw=1 '" +
                              path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// One letter per frame from ffprobe's csv output; everything but I, P and B, newlines included, is
// dropped, so "I\nB\nP\n" becomes "IBP".
std::string probe_picture_types(const std::string &path)
{
    std::string s =
        run("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" + path + "'");
    std::string out;
    for (char c : s)
        if (c == 'I' || c == 'P' || c == 'B')
            out += c;
    return out;
}

// Turns ffprobe's rational strings into a number: "25/1" gives 25.0 and "30000/1001" about 29.97,
// while text without a slash is parsed whole; std::stod throws on text that is not a number, an
// empty string included.
double fraction(const std::string &s)
{
    auto slash = s.find('/');
    return slash == std::string::npos ? std::stod(s)
                                      : std::stod(s.substr(0, slash)) / std::stod(s.substr(slash + 1));
}

// Decode order to display order: a B picture leaves at once, a reference when the next arrives.
std::string display_order(const std::string &decode_order)
{
    std::string out;
    // The reference picture not yet output; 0 means none is held.
    char held = 0;
    for (char c : decode_order) {
        if (c == 'B') {
            out += c;
        } else {
            if (held)
                out += held;
            held = c;
        }
    }
    if (held)
        out += held;
    return out;
}

// Paths below the generated material: video/ (video.sh) and video_streams/ (video_streams.sh).
const char *const streams[] = {
    "video_streams/m1_b2.m1v",
    "video/mpeg1_intra.m1v",
    "video/mpeg2_prog_ntsc_43.m2v",
    "video/mpeg2_prog_pal_169.m2v",
    "video/mpeg2_intra.m2v",
    "video_streams/m2_prog_b3_open.m2v",
    "video_streams/m2_prog_b0_closed.m2v",
    "video/mpeg2_interlaced_tff.m2v",
    "video/mpeg2_interlaced_bff.m2v",
    "video/mpeg2enc_dualprime.m2v",
    "video_streams/me_custom_matrix.m2v",
    "video_streams/m2_dc11.m2v",
    "video_streams/m2_odd_size.m2v",
};

// Parameterised over the paths in the streams table, each taken relative to fixtures().
class VideoHeadersOf : public testing::TestWithParam<const char *>
{
};

// Reads only the sequence headers and then every picture header through the decoder's header
// calls, with no slice decoding, and checks them against ffprobe's view of the same file.
TEST_P(VideoHeadersOf, MatchFfprobe)
{
    {
        const char *name = GetParam();
        const std::string path = fixtures() + "/" + name;
        std::vector<uint8_t> data = read_file(path);
        ASSERT_FALSE(data.empty()) << path;
        auto p = probe(path);

        // The decoder keeps its state in globals: it is reset, the status cleared and the input
        // set before mpeg2_start_sequence reads the first sequence header.
        mpeg2_reset();
        session_status = 0;
        mpeg2_set_input_memory(data.data(), data.size());
        ASSERT_EQ(mpeg2_start_sequence(), 1);
        // A reference to the global decoder state, so the picture fields read below follow each
        // mpeg2_next_picture call.
        const Mpeg2Decoder &d = mpeg2_dec;
        EXPECT_EQ(std::to_string(d.horizontal_size), p["width"]);
        EXPECT_EQ(std::to_string(d.vertical_size), p["height"]);
        EXPECT_NEAR(d.sequence_frame_rate, fraction(p["r_frame_rate"]), 1e-3);
        // Only chroma_format 1 maps to ffprobe's name; any other format shows as "other" and fails
        // the comparison.
        EXPECT_EQ(d.chroma_format == 1 ? "yuv420p" : "other", p["pix_fmt"]);
        if (d.is_mpeg2) {
            static const char *const dar[] = {"", "", "4:3", "16:9", "221:100"};
            // Codes 2 to 4 are display aspect ratios in MPEG-2; outside that range only code 1,
            // square samples, is accepted.
            if (d.aspect_ratio_information >= 2 && d.aspect_ratio_information <= 4) {
                EXPECT_EQ(dar[d.aspect_ratio_information], p["display_aspect_ratio"]);
            } else {
                EXPECT_EQ(d.aspect_ratio_information, 1);
            }
            static const char *const profiles[] = {"",     "High",  "Spatially Scalable", "SNR Scalable",
                                                   "Main", "Simple"};
            // Bits 6 to 4 of profile_and_level pick the profile name, and the low four bits are
            // the level, which ffprobe prints as a plain number.
            EXPECT_EQ(profiles[(d.profile_and_level >> 4) & 7], p["profile"]);
            EXPECT_EQ(std::to_string(d.profile_and_level & 15), p["level"]);
        } else {
            EXPECT_EQ(d.aspect_ratio_information, 1);  // square samples
            EXPECT_EQ("1:1", p["sample_aspect_ratio"]);
        }

        // Every picture header, in stream order, then the first picture's field order.
        std::string types;
        int first_progressive = -1, first_tff = -1;
        while (mpeg2_next_picture()) {
            // Masking with 3 keeps the index inside the four-letter string: coding types 1, 2 and
            // 3 give I, P and B, and 0 or 4 give a space.
            types += " IPBD"[d.picture_coding_type & 3];
            if (first_progressive < 0) {
                first_progressive = d.progressive_frame;
                first_tff = d.top_field_first;
            }
        }
        EXPECT_EQ(session_status, STATUS_END);
        EXPECT_EQ(display_order(types), probe_picture_types(path));
        const std::string order = p["field_order"];
        // ffprobe reports no field order for progressive material, so only the progressive_frame
        // flag of the first picture is checked then.
        if (order == "progressive" || order == "unknown") {
            EXPECT_EQ(first_progressive, 1);
        } else {
            EXPECT_EQ(first_tff, order == "tt" ? 1 : 0) << order;
        }
    }
}

// Test names come from the path's file name without its extension: "video_streams/m1_b2.m1v"
// becomes "m1_b2".
INSTANTIATE_TEST_SUITE_P(Streams, VideoHeadersOf, testing::ValuesIn(streams),
                         [](const testing::TestParamInfo<const char *> &i) {
                             std::string n = i.param;
                             n = n.substr(n.find('/') + 1);
                             return n.substr(0, n.find('.'));
                         });

// Frame rates from the table and the extension, and the forbidden codes.
TEST(VideoHeaders, FrameRates)
{
    std::vector<uint8_t> data = read_file(video_path("mpeg2_prog_pal_169.m2v"));
    ASSERT_FALSE(data.empty());
    const size_t seq = after_start_code(data, 0xB3);
    const size_t ext = after_extension(data, 1);
    // after_start_code returns 0 when the code is absent, so both headers must be found before any
    // bit is poked.
    ASSERT_TRUE(seq && ext);
    struct Case {
        int code, n, d;
        double rate;
    };
    const Case cases[] = {
        {3, 0, 0, 25.0}, {4, 1, 0, 60000.0 / 1001}, {1, 0, 0, 24000.0 / 1001}, {8, 0, 1, 30.0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> s = data;
        // frame_rate_code sits after the 12-bit width, 12-bit height and 4-bit aspect code, at bit
        // 28 of the sequence header.
        poke_bits(s, seq * 8 + 28, 4, uint32_t(c.code));
        // The sequence extension's fields before frame_rate_extension_n: extension id (4), profile
        // and level (8), progressive (1), chroma format (2), both size extensions (2 + 2), bit
        // rate extension (12), marker (1), VBV extension (8) and low_delay (1).
        poke_bits(s, ext * 8 + 4 + 8 + 1 + 2 + 2 + 2 + 12 + 1 + 8 + 1, 2, uint32_t(c.n));
        // The table rate is scaled by (n + 1) / (d + 1): code 4 with n = 1 gives 30000/1001 x 2 =
        // 60000/1001, and code 8 (60) with d = 1 gives 30.
        poke_bits(s, ext * 8 + 4 + 8 + 1 + 2 + 2 + 2 + 12 + 1 + 8 + 1 + 2, 5, uint32_t(c.d));
        mpeg2_reset();
        session_status = 0;
        mpeg2_set_input_memory(s.data(), s.size());
        ASSERT_EQ(mpeg2_start_sequence(), 1);
        EXPECT_NEAR(mpeg2_dec.sequence_frame_rate, c.rate, 1e-3) << c.code;
    }
    // Forbidden codes never give the session a rate of 0 or below.
    for (int code : {0, 9, 12, 15}) {
        std::vector<uint8_t> s = data;
        poke_bits(s, seq * 8 + 28, 4, uint32_t(code));
        mpeg2_reset();
        session_status = 0;
        mpeg2_set_input_memory(s.data(), s.size());
        mpeg2_start_sequence();
        EXPECT_GT(mpeg2_dec.sequence_frame_rate, 0.0f) << code;
    }
}

TEST(VideoHeaders, InterlacedGeometry)
{
    // 480 interlaced lines: 30 macroblock rows; 486 lines: 2 x 16 rows.
    std::vector<uint8_t> data = read_file(video_path("mpeg2_interlaced_tff.m2v"));
    ASSERT_FALSE(data.empty());
    const size_t seq = after_start_code(data, 0xB3);
    // Interlaced heights round up to whole pairs of field macroblock rows of 32 lines: 480 lines
    // give 2 x 15 = 30 rows, and 486 give 2 x 16 = 32 rather than 31.
    for (auto [lines, rows] : {std::pair{480, 30}, std::pair{486, 32}}) {
        std::vector<uint8_t> s = data;
        poke_bits(s, seq * 8 + 12, 12, uint32_t(lines));
        mpeg2_reset();
        session_status = 0;
        mpeg2_set_input_memory(s.data(), s.size());
        ASSERT_EQ(mpeg2_start_sequence(), 1);
        EXPECT_EQ(mpeg2_dec.mb_height, rows);
        EXPECT_EQ(mpeg2_dec.coded_height, 16 * rows);
        EXPECT_EQ(mpeg2_dec.chroma_height, 8 * rows);
    }
}

// Damaged streams: each gives a status (or decodes what it can) and never touches memory outside
// the buffers; the sanitizer build runs these too.
TEST(VideoHeaders, DamagedStreamsGiveAStatus)
{
    const std::vector<uint8_t> good = read_file(video_path("mpeg2_interlaced_tff.m2v"));
    const std::vector<uint8_t> good1 = read_file(fixtures() + "/video_streams/m1_b2.m1v");
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(good1.empty());
    const size_t seq = after_start_code(good, 0xB3);
    const size_t ext = after_extension(good, 1);
    struct Case {
        std::string name;
        std::vector<uint8_t> data;
        int result;  // of mpeg2_decode_stream; -2: any count of pictures
        int status;  // expected status afterwards; -1: any below 50 or 101
    };
    // Copies base and overwrites n bits at the given bit offset, leaving the file data untouched
    // for the other cases.
    auto with = [&](size_t bit, int n, uint32_t v, const std::vector<uint8_t> &base) {
        std::vector<uint8_t> s = base;
        poke_bits(s, bit, n, v);
        return s;
    };
    std::vector<Case> cases = {
        {"empty", {}, -1, STATUS_END},
        {"zeros", std::vector<uint8_t>(5000, 0), -1, STATUS_END},
        {"truncated in sequence header", std::vector<uint8_t>(good.begin(), good.begin() + long(seq) + 5), -1,
         -1},
        {"truncated in extension", std::vector<uint8_t>(good.begin(), good.begin() + long(ext) + 3), -2, -1},
        {"width 0", with(seq * 8, 12, 0, good), -1, STATUS_ERROR},
        {"height 0", with(seq * 8 + 12, 12, 0, good), -1, STATUS_ERROR},
        {"4095 x 4095", with(seq * 8, 24, 0xFFFFFF, good), -1, STATUS_ERROR},
        {"width above 1920 through the extension", with(ext * 8 + 4 + 8 + 1 + 2, 2, 1, good), -1,
         STATUS_ERROR},
        {"chroma format reserved", with(ext * 8 + 4 + 8 + 1, 2, 0, good), -1, STATUS_ERROR},
        {"chroma format 4:2:2", with(ext * 8 + 4 + 8 + 1, 2, 2, good), -1, STATUS_ERROR},
        {"chroma format 4:4:4", with(ext * 8 + 4 + 8 + 1, 2, 3, good), -1, STATUS_ERROR},
        {"truncated mid-picture", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 3)),
         -2, STATUS_END},
        {"mpeg1 truncated mid-picture",
         std::vector<uint8_t>(good1.begin(), good1.begin() + long(good1.size() / 2)), -2, STATUS_END},
    };
    // f_code 0 and 15 in every picture coding extension.
    for (uint32_t f : {0u, 15u}) {
        std::vector<uint8_t> s = good;
        for (int n = 0;; ++n) {
            size_t p = after_start_code(s, 0xB5, n);
            if (!p)
                break;
            // A high nibble of 8 marks a picture coding extension; writing f x 0x1111 sets all
            // four 4-bit f_codes to f.
            if ((s[p] >> 4) == 8)
                poke_bits(s, p * 8 + 4, 16, f * 0x1111);
        }
        cases.push_back({f ? "f_code 15" : "f_code 0", s, -2, STATUS_END});
    }
    // MPEG-1 forward_f_code 0 in every P and B picture header.
    {
        std::vector<uint8_t> s = good1;
        for (int n = 0;; ++n) {
            size_t p = after_start_code(s, 0x00, n);
            if (!p)
                break;
            // Picture type is header bits 10 to 12, which are bits 5 to 3 of the second byte after
            // the start code.
            int type = (s[p + 1] >> 3) & 7;
            if (type == 2 || type == 3)
                poke_bits(s, p * 8 + 10 + 3 + 16 + 1, 3, 0);
        }
        cases.push_back({"mpeg1 forward_f_code 0", s, -2, STATUS_END});
    }
    // D pictures (MPEG-1 only) and reserved types in place of every B picture: passed over.
    for (uint32_t type : {4u, 0u, 5u, 7u}) {
        std::vector<uint8_t> s = good;
        for (int n = 0;; ++n) {
            size_t p = after_start_code(s, 0x00, n);
            if (!p)
                break;
            if (((s[p + 1] >> 3) & 7) == 3)
                poke_bits(s, p * 8 + 10, 3, type);
        }
        cases.push_back({"picture type " + std::to_string(type) + " for B", s, -2, STATUS_END});
    }
    // A later sequence header with another size: the geometry and the buffers stay.
    {
        std::vector<uint8_t> s = good;
        size_t p = after_start_code(s, 0xB3, 1);
        if (p) {
            // Width 1900 in the upper 12 bits and height 1100 in the lower 12.
            poke_bits(s, p * 8, 24, (1900u << 12) | 1100u);
            cases.push_back({"second sequence header of another size", s, -2, STATUS_END});
        }
    }
    // Slice data overwritten with noise, and a slice address past the picture.
    {
        std::vector<uint8_t> s = good;
        uint32_t x = 12345;
        // From a quarter of the way in, every 97th byte is replaced by the upper bits of a linear
        // congruential sequence, so headers early in the stream survive.
        for (size_t i = good.size() / 4; i < good.size(); i += 97) {
            x = x * 1103515245u + 12345u;
            s[i] = uint8_t(x >> 16);
        }
        cases.push_back({"noise in slices", s, -2, -1});
        std::vector<uint8_t> t = good;
        for (int n = 0; n < 5; ++n) {
            // The position returned is just past the start code's value byte, so p - 1 is that
            // byte; 0xAF is still a slice code, only its row is off the picture.
            size_t p = after_start_code(t, 0x05, n);
            if (p)
                t[p - 1] = 0xAF;  // vertical position 175: far below the picture
        }
        cases.push_back({"slice below the picture", t, -2, STATUS_END});
    }
    // 1000 start codes without a picture after a good sequence header.
    {
        // The returned offset lies past the 4-byte picture start code, so subtracting 4 keeps
        // everything before the first picture.
        std::vector<uint8_t> s(good.begin(), good.begin() + long(after_start_code(good, 0x00)) - 4);
        for (int i = 0; i < 1100; ++i)
            s.insert(s.end(), {0, 0, 1, 0xB7, 0x55});  // sequence end: passed over
        // The first picture and the rest of the stream follow the inserted codes, yet the expected
        // result is 0 pictures with STATUS_ERROR.
        s.insert(s.end(), good.begin() + long(after_start_code(good, 0x00)) - 4, good.end());
        cases.push_back({"1000 start codes without a picture", s, 0, STATUS_ERROR});
    }

    // A result of -2 skips the picture count check, and a negative status accepts anything below
    // STATUS_STOP, STATUS_END or STATUS_ERROR.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Capture cap;
        int r = decode(c.data, cap);
        if (c.result != -2) {
            EXPECT_EQ(r, c.result);
        }
        if (c.status >= 0) {
            EXPECT_EQ(session_status, c.status);
        } else {
            EXPECT_TRUE(session_status < STATUS_STOP || session_status == STATUS_END ||
                        session_status == STATUS_ERROR)
                << session_status;
        }
    }
}

}  // namespace
