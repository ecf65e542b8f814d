// Field pictures. No encoder at hand writes them (ffmpeg codes frame pictures only, mpeg2enc's
// per-field mode crashes), so this test writes a small stream of its own: an I and a P field, two P
// fields, two B fields and two more P fields, in top-first and bottom-first order, with field,
// 16x8 and dual-prime prediction, skipped and intra macroblocks and random coefficients, and
// compares every picture with FFmpeg's decode of the same bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "bitwriter.h"
#include "dvdsource/mpeg2/decoder.h"
#include "video_util.h"

namespace {

using namespace videotest;

constexpr int W = 96, H = 128, MBW = W / 16, FIELD_ROWS = H / 32;

const char *const motion_codes[17] = {"1",          "01",         "001",        "0001",       "000011",
                                      "0000101",    "0000100",    "0000011",    "000001011",  "000001010",
                                      "000001001",  "0000010001", "0000010000", "0000001111", "0000001110",
                                      "0000001101", "0000001100"};
const char *const dc_luma[12] = {"100",   "00",     "01",      "101",      "110",       "1110",
                                 "11110", "111110", "1111110", "11111110", "111111110", "111111111"};
const char *const dc_chroma[12] = {"00",     "01",      "10",       "110",       "1110",       "11110",
                                   "111110", "1111110", "11111110", "111111110", "1111111110", "1111111111"};
struct Cbp {
    int value;
    const char *code;
};
const Cbp cbps[] = {{60, "111"},  {4, "1101"},  {8, "1100"},    {16, "1011"}, {32, "1010"},
                    {1, "01011"}, {2, "01001"}, {63, "001100"}, {3, "001101"}};

struct FieldStreamWriter {
    BitWriter w;
    std::mt19937 rng;
    explicit FieldStreamWriter(unsigned seed) : rng(seed) {}

    int rnd(int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); }
    void align()
    {
        while (w.bits % 8)
            w.put(0, 1);
    }
    void start_code(int code)
    {
        align();
        w.put(1, 24);
        w.put(uint32_t(code), 8);
    }

    void sequence()
    {
        start_code(0xB3);
        w.put(W, 12);
        w.put(H, 12);
        w.put(2, 4);  // 4:3
        w.put(3, 4);  // 25 Hz
        w.put(20000, 18);
        w.put(1, 1);
        w.put(112, 10);
        w.put(0, 1);
        w.put(0, 2);  // default matrices
        start_code(0xB5);
        w.put(1, 4);
        w.put(0x48, 8);  // main profile, main level
        w.put(0, 1);     // interlaced sequence
        w.put(1, 2);     // 4:2:0
        w.put(0, 4);
        w.put(0, 12);
        w.put(1, 1);
        w.put(0, 8);
        w.put(0, 1);
        w.put(0, 7);
        start_code(0xB8);
        w.put(0, 25);
        w.put(1, 1);  // closed
        w.put(0, 1);
    }

    int type = 1, structure = 3;
    // The P field that completes the first frame has no earlier frame to predict from: only the
    // field of opposite parity (the I field just decoded) may be referenced.
    bool opposite_only = false;
    void picture(int temporal_reference, int picture_type, int picture_structure, bool first_frame = false)
    {
        opposite_only = first_frame && picture_type == 2;
        type = picture_type;
        structure = picture_structure;
        start_code(0x00);
        w.put(uint32_t(temporal_reference), 10);
        w.put(uint32_t(type), 3);
        w.put(0xFFFF, 16);
        if (type >= 2)
            w.put("0 111");
        if (type == 3)
            w.put("0 111");
        w.put(0, 1);
        start_code(0xB5);
        w.put(8, 4);
        const uint32_t f = 2;  // r_size 1: vectors of +-32 half pels
        w.put(type >= 2 ? f : 15, 4);
        w.put(type >= 2 ? f : 15, 4);
        w.put(type == 3 ? f : 15, 4);
        w.put(type == 3 ? f : 15, 4);
        w.put(0, 2);  // intra_dc_precision 8 bits
        w.put(uint32_t(structure), 2);
        w.put(0, 1);  // top_field_first (0 in field pictures)
        w.put(0, 1);  // frame_pred_frame_dct
        w.put(0, 6);  // concealment .. repeat_first_field
        w.put(0, 1);  // chroma_420_type
        w.put(0, 1);  // progressive_frame
        w.put(0, 1);  // composite_display_flag
        for (int row = 0; row < FIELD_ROWS; ++row)
            slice(row);
    }

    // --- slice state, mirrored from the decoder's rules ---
    int pmv[2][2][2] = {};
    int dc_pred[3] = {};
    int prev_type = 0;
    int prev_dirs = 0;  // directions of the last B macroblock: 1 forward, 2 backward

    void put_dc(int component, int target)
    {
        int diff = target - dc_pred[component];
        dc_pred[component] = target;
        int size = 0;
        for (int a = diff < 0 ? -diff : diff; a; a >>= 1)
            ++size;
        w.put(component ? dc_chroma[size] : dc_luma[size]);
        if (size)
            w.put(uint32_t(diff < 0 ? diff + (1 << size) - 1 : diff), size);
    }
    void put_ac(int first_n)
    {
        int n = first_n - 1;
        const int count = rnd(0, 4);
        for (int k = 0; k < count; ++k) {
            int next = n + 1 + rnd(0, 8);
            if (next > 63)
                break;
            int level = rnd(1, 24) * (rnd(0, 1) ? -1 : 1);
            w.put("000001");
            w.put(uint32_t(next - n - 1), 6);
            w.put(uint32_t(level) & 0xFFF, 12);
            n = next;
        }
        w.put("10");
    }
    void intra_blocks()
    {
        for (int i = 0; i < 6; ++i) {
            put_dc(i < 4 ? 0 : i - 3, rnd(-90, 90));
            put_ac(1);
        }
    }
    void coded_blocks()
    {
        const Cbp &c = cbps[rnd(0, int(std::size(cbps)) - 1)];
        w.put(c.code);
        for (int i = 0; i < 6; ++i)
            if (c.value & (1 << (5 - i))) {
                if (rnd(0, 3) == 0) {  // at least one coefficient: an empty block is not allowed
                    w.put("1");
                    w.put(uint32_t(rnd(0, 1)), 1);
                    put_ac(1);
                } else {
                    w.put("000001");
                    w.put(uint32_t(rnd(0, 5)), 6);
                    w.put(uint32_t(rnd(1, 30) * (rnd(0, 1) ? -1 : 1)) & 0xFFF, 12);
                    put_ac(7);
                }
            }
    }
    void put_mv_delta(int d)
    {
        if (d == 0) {
            w.put("1");
            return;
        }
        int a = d < 0 ? -d : d;
        int code = ((a - 1) >> 1) + 1, residual = (a - 1) & 1;
        w.put(motion_codes[code]);
        w.put(d < 0, 1);
        w.put(uint32_t(residual), 1);
    }
    // True when the (half-pel) area a vector reads lies inside the reference field: a valid stream
    // never points outside it.
    static bool inside(int bx, int by, int h, int vx, int vy)
    {
        int x0 = bx + (vx >> 1), y0 = by + (vy >> 1);
        return x0 >= 0 && x0 + 16 + (vx & 1) <= W && y0 >= 0 && y0 + h + (vy & 1) <= H / 2;
    }
    void pick_vector(int bx, int by, int h, int &vx, int &vy)
    {
        do {
            vx = rnd(-12, 12);
            vy = rnd(-12, 12);
        } while (!inside(bx, by, h, vx, vy));
    }
    void vector(int s, int r, int vx, int vy)
    {
        put_mv_delta(vx - pmv[r][s][0]);
        put_mv_delta(vy - pmv[r][s][1]);
        pmv[r][s][0] = vx;
        pmv[r][s][1] = vy;
    }
    // Field (1) or 16x8 (2) prediction in direction s.
    int field_select() { return opposite_only ? (structure == PIC_TOP_FIELD ? 1 : 0) : rnd(0, 1); }
    void motion(int s, int motion_type, int bx, int by)
    {
        if (motion_type == 1) {
            int vx, vy;
            pick_vector(bx, by, 16, vx, vy);
            w.put(uint32_t(field_select()), 1);
            vector(s, 0, vx, vy);
            pmv[1][s][0] = vx;
            pmv[1][s][1] = vy;
        } else {
            for (int r = 0; r < 2; ++r) {
                int vx, vy;
                pick_vector(bx, by + 8 * r, 8, vx, vy);
                w.put(uint32_t(field_select()), 1);
                vector(s, r, vx, vy);
            }
        }
    }
    // Small vectors away from the edges keep the derived opposite-parity vector inside too.
    static bool dual_prime_fits(int bx, int by)
    {
        return bx >= 16 && bx <= W - 32 && by >= 16 && by <= H / 2 - 32;
    }
    void dual_prime(int, int)
    {
        int vx = rnd(-4, 4), vy = rnd(-4, 4);
        put_mv_delta(vx - pmv[0][0][0]);
        w.put(rnd(0, 2) == 0 ? "0" : rnd(0, 1) ? "10" : "11");
        put_mv_delta(vy - pmv[0][0][1]);
        w.put(rnd(0, 2) == 0 ? "0" : rnd(0, 1) ? "10" : "11");
        pmv[0][0][0] = pmv[1][0][0] = vx;
        pmv[0][0][1] = pmv[1][0][1] = vy;
    }

    void slice(int row)
    {
        start_code(1 + row);
        w.put(4, 5);  // quantiser_scale_code
        w.put(0, 1);
        std::memset(pmv, 0, sizeof pmv);
        std::memset(dc_pred, 0, sizeof dc_pred);
        prev_type = 0;
        for (int col = 0; col < MBW; ++col) {
            const int bx = 16 * col, by = 16 * row;
            // Skip this macroblock now and then (never the first or last of a slice, nor after an
            // intra one), by coding the next one with an increment of 2.
            bool can_skip = type != 1 && !opposite_only && col > 0 && col + 1 < MBW && prev_type != 1;
            // A skipped macroblock of a B field repeats the last vectors at its own place.
            if (can_skip && type == 3)
                for (int d = 0; d < 2; ++d)
                    if ((prev_dirs >> d) & 1)
                        can_skip = can_skip && inside(16 * col, by, 16, pmv[0][d][0], pmv[0][d][1]);
            if (can_skip && rnd(0, 4) == 0) {
                if (type == 2)
                    std::memset(pmv[0][0], 0, sizeof pmv[0][0]), std::memset(pmv[1][0], 0, sizeof pmv[1][0]);
                std::memset(dc_pred, 0, sizeof dc_pred);
                ++col;
                w.put("011");  // increment 2
            } else {
                w.put("1");
            }
            const int bx2 = 16 * col;
            (void)bx;
            macroblock(bx2, by);
        }
    }

    void macroblock(int bx, int by)
    {
        int choice = rnd(0, 9);
        if (opposite_only && (choice == 1 || choice == 2 || choice == 9))
            choice = 5;  // these predict from the field of the same parity
        if ((choice == 2 || choice == 9) && !dual_prime_fits(bx, by))
            choice = 5;
        if (type == 1 || choice == 0) {  // intra
            w.put(type == 1 ? "1" : type == 2 ? "00011" : "00011");
            if (prev_type != 1)
                std::memset(dc_pred, 0, sizeof dc_pred);
            intra_blocks();
            std::memset(pmv, 0, sizeof pmv);
            prev_type = 1;
            return;
        }
        std::memset(dc_pred, 0, sizeof dc_pred);
        if (type == 2) {
            if (choice == 1) {  // coded, no motion: zero vector from the same parity
                w.put("01");
                coded_blocks();
                std::memset(pmv[0][0], 0, sizeof pmv[0][0]);
                std::memset(pmv[1][0], 0, sizeof pmv[1][0]);
                prev_type = 2;
                return;
            }
            const bool coded = choice >= 4;
            w.put(coded ? "1" : "001");
            const int mt = choice == 2 || choice == 9 ? 3 : choice == 3 || choice == 8 ? 2 : 1;
            w.put(uint32_t(mt), 2);
            if (mt == 3)
                dual_prime(bx, by);
            else
                motion(0, mt, bx, by);
            if (coded)
                coded_blocks();
            prev_type = 8;
            return;
        }
        // B: forward, backward or both; field or 16x8 prediction.
        const int dir = rnd(1, 3);  // 1 forward, 2 backward, 3 both
        const bool coded = rnd(0, 1);
        static const char *const codes[4][2] = {{"", ""}, {"0010", "0011"}, {"010", "011"}, {"10", "11"}};
        w.put(codes[dir][coded]);
        const int mt = rnd(1, 2);
        w.put(uint32_t(mt), 2);
        if (dir & 1)
            motion(0, mt, bx, by);
        if (dir & 2)
            motion(1, mt, bx, by);
        if (coded)
            coded_blocks();
        prev_type = 4;
        prev_dirs = dir;
    }
};

std::vector<uint8_t> make_stream(bool bottom_first, unsigned seed)
{
    FieldStreamWriter s(seed);
    const int first = bottom_first ? PIC_BOTTOM_FIELD : PIC_TOP_FIELD;
    const int second = bottom_first ? PIC_TOP_FIELD : PIC_BOTTOM_FIELD;
    s.sequence();
    s.picture(0, PIC_I, first);
    s.picture(0, PIC_P, second, true);  // predicts from the field just decoded
    s.picture(2, PIC_P, first);
    s.picture(2, PIC_P, second);
    s.picture(1, PIC_B, first);
    s.picture(1, PIC_B, second);
    s.picture(3, PIC_P, first);
    s.picture(3, PIC_P, second);
    s.start_code(0xB7);
    return s.w.bytes;
}

class FieldPictures : public testing::TestWithParam<bool>
{
};

TEST_P(FieldPictures, EqualTheReferenceDecode)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<uint8_t> stream = make_stream(GetParam(), seed);
        const std::string path =
            testing::TempDir() + "fields_" + std::to_string(GetParam()) + "_" + std::to_string(seed) + ".m2v";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(stream.data()), std::streamsize(stream.size()));
        Capture cap;
        EXPECT_EQ(decode(stream, cap), 8);
        EXPECT_EQ(session_status, STATUS_END);
        const std::vector<uint8_t> ref = ffmpeg_decode(path, "-flags2 fast -idct xvid");
        const size_t fsize = size_t(W) * H * 3 / 2;
        ASSERT_EQ(ref.size(), 4 * fsize) << "the reference decoder did not take the stream";
        // The last frame, the reference held back for reordering, leaves at the sequence end.
        ASSERT_EQ(cap.frames.size(), 4u);
        for (size_t k = 0; k < cap.frames.size(); ++k) {
            size_t differing = 0, first = 0;
            for (size_t i = 0; i < fsize; ++i)
                if (cap.frames[k].yuv[i] != ref[k * fsize + i] && !differing++)
                    first = i;
            EXPECT_EQ(differing, 0u) << "frame " << k << " first difference at sample " << first
                                     << " (plane offset "
                                     << (first < size_t(W) * H ? first : first - size_t(W) * H) << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Order, FieldPictures, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? "BottomFirst" : "TopFirst";
                         });

}  // namespace
