// Coefficient blocks from hand-made bit strings: the code tables' special cases, escapes,
// quantisation and the errors that abandon a slice.

#include <gtest/gtest.h>

#include <cstring>

#include "bitwriter.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/vlc.h"

namespace {

using videotest::BitWriter;

struct BlockFixture : testing::Test {
    std::vector<uint8_t> data;
    void SetUp() override
    {
        mpeg2_reset();
        session_status = 0;
        mpeg2_build_coef_table();
        for (int i = 0; i < 64; ++i) {
            mpeg2_dec.intra_quantiser_matrix[i] = 16;
            mpeg2_dec.non_intra_quantiser_matrix[i] = 16;
        }
        mpeg2_clear_blocks(6);
    }
    void feed(BitWriter &w)
    {
        w.put(0xFFFFFFFFu, 32);  // trailing bits keep the look-ahead inside the input
        data = w.bytes;
        mpeg2_set_input_memory(data.data(), data.size());
    }
    const int16_t *blk() const { return mpeg2_dec.blocks[0]; }
};

TEST_F(BlockFixture, FirstNonIntraCodeOneMeansRunZeroLevelOne)
{
    mpeg2_dec.quantiser_scale = 2;
    BitWriter w;
    w.put("1 0");       // first coefficient: run 0, level 1, +
    w.put("11 1");      // later: run 0, level 1, -
    w.put("10");        // end of block
    w.put("0011 1 0");  // must stay unread: run 3 level 1 would land after the end
    feed(w);
    mpeg2_non_intra_block(0);
    EXPECT_EQ(session_status, 0);
    EXPECT_EQ(blk()[0], 3);   // ((2 + 1) x 2 x 16) >> 5
    EXPECT_EQ(blk()[1], -3);  // zigzag position 1
    for (int i = 2; i < 64; ++i)
        EXPECT_EQ(blk()[i], 0);
}

TEST_F(BlockFixture, Mpeg2EscapeLevels)
{
    struct Case {
        uint32_t level;
        int expect;  // coefficient at zigzag position 1, or 0 with status 1
        int status;
    };
    // quantiser_scale 2, weight 16: value = ((2m + 1) x 32) >> 5 = 2m + 1.
    const Case cases[] = {{2047, 4095, 0}, {2049, -4095, 0}, {1, 3, 0},
                          {4095, -3, 0},   {0, 0, 1},        {2048, 0, 1}};
    for (const Case &c : cases) {
        SetUp();
        mpeg2_dec.quantiser_scale = 2;
        BitWriter w;
        w.put("000001");
        w.put(1, 6);
        w.put(c.level, 12);
        w.put("10");
        feed(w);
        mpeg2_non_intra_block(0);
        EXPECT_EQ(session_status, c.status) << c.level;
        EXPECT_EQ(blk()[1], c.expect) << c.level;
    }
}

TEST_F(BlockFixture, Mpeg2ProductsWrapWithoutSaturation)
{
    mpeg2_dec.quantiser_scale = 112;
    for (int &v : mpeg2_dec.non_intra_quantiser_matrix)
        v = 255;
    BitWriter w;
    w.put("000001");
    w.put(0, 6);
    w.put(2047, 12);
    w.put("10");
    feed(w);
    mpeg2_non_intra_block(0);
    EXPECT_EQ(session_status, 0);
    EXPECT_EQ(blk()[0], int16_t(((2 * 2047 + 1) * 112 * 255) >> 5));
}

TEST_F(BlockFixture, RunPastTheBlockSetsStatusWithoutStoring)
{
    mpeg2_dec.quantiser_scale = 2;
    BitWriter w;
    w.put("1 0");     // n = 0
    w.put("000001");  // escape, run 63: n = 64
    w.put(63, 6);
    w.put(5, 12);
    feed(w);
    mpeg2_non_intra_block(0);
    EXPECT_EQ(session_status, 1);
    EXPECT_EQ(blk()[0], 3);
    for (int i = 1; i < 64; ++i)
        EXPECT_EQ(blk()[i], 0);
}

TEST_F(BlockFixture, TwelveLeadingZerosIsAnError)
{
    BitWriter w;
    w.put("11 0");
    w.put(0, 16);
    feed(w);
    mpeg2_dec.quantiser_scale = 2;
    mpeg2_non_intra_block(0);
    EXPECT_EQ(session_status, 1);
}

TEST_F(BlockFixture, IntraDcPrecisionAndPredictor)
{
    for (int precision = 0; precision < 4; ++precision) {
        SetUp();
        mpeg2_dec.is_mpeg2 = 1;
        mpeg2_dec.intra_dc_precision = precision;
        int dc_pred[3] = {5, 0, 0};
        BitWriter w;
        w.put("100");  // luminance dct_dc_size 0
        w.put("10");   // end of block (table B-14)
        feed(w);
        mpeg2_intra_block(0, dc_pred);
        EXPECT_EQ(session_status, 0);
        EXPECT_EQ(blk()[0], 5 << (3 - precision));
    }
    // Differentials: size 3, bits 010 is 2 - 7 = -5; chrominance size 2 (code 10), bits 11 is +3.
    SetUp();
    int dc_pred[3] = {0, 10, 0};
    BitWriter w;
    w.put("101 010 10");
    feed(w);
    mpeg2_intra_block(0, dc_pred);
    EXPECT_EQ(dc_pred[0], -5);
    w = BitWriter();
    w.put("10 11 10");
    feed(w);
    mpeg2_intra_block(4, dc_pred);
    EXPECT_EQ(dc_pred[1], 13);
    EXPECT_EQ(mpeg2_dec.blocks[4][0], 13 * 8);
}

TEST_F(BlockFixture, IntraVlcFormatUsesTableB15)
{
    mpeg2_dec.is_mpeg2 = 1;
    mpeg2_dec.intra_vlc_format = 1;
    mpeg2_dec.quantiser_scale = 2;
    int dc_pred[3] = {};
    BitWriter w;
    w.put("100");    // DC size 0
    w.put("110 0");  // B-15: run 0, level 2, +
    w.put("0110");   // B-15 end of block
    feed(w);
    mpeg2_intra_block(0, dc_pred);
    EXPECT_EQ(session_status, 0);
    EXPECT_EQ(blk()[1], (2 * 2 * 16) >> 4);
}

TEST_F(BlockFixture, Mpeg1EscapesAndOddification)
{
    struct Case {
        const char *bits;
        int expect;
    };
    // quantiser_scale 1, weight 8: value = magnitude, then made odd.
    const Case cases[] = {
        {"00000000 11001000", 199},   // 0 then 200: +200
        {"10000000 00111000", -199},  // 128 then 56: 56 - 256 = -200
        {"11001000", -55},            // 200: 200 - 256 = -56
        {"00000101", 5},
    };
    for (const Case &c : cases) {
        SetUp();
        mpeg2_dec.quantiser_scale = 1;
        for (int &v : mpeg2_dec.intra_quantiser_matrix)
            v = 8;
        int dc_pred[3] = {};
        BitWriter w;
        w.put("100");  // DC size 0
        w.put("000001");
        w.put(0, 6);
        w.put(c.bits);
        w.put("10");
        feed(w);
        mpeg1_intra_block(0, dc_pred);
        EXPECT_EQ(session_status, 0) << c.bits;
        EXPECT_EQ(blk()[1], c.expect) << c.bits;
    }
}

TEST_F(BlockFixture, Mpeg1SmallValuesStayOddAndLargeOnesClamp)
{
    struct Case {
        int weight, qs;
        const char *code;
        int expect;
    };
    const Case cases[] = {
        {8, 1, "11 0", 1},                                   // (1 x 1 x 8) >> 3 = 1
        {16, 1, "11 0", 1},                                  // 2, made odd
        {255, 31, "000001 000000 00000000 11111111", 2047},  // far above: clamped
        {255, 31, "000001 000000 10000000 00000001", -2048},
    };
    for (const Case &c : cases) {
        SetUp();
        mpeg2_dec.quantiser_scale = c.qs;
        for (int &v : mpeg2_dec.intra_quantiser_matrix)
            v = c.weight;
        int dc_pred[3] = {};
        BitWriter w;
        w.put("100");
        w.put(c.code);
        w.put("10");
        feed(w);
        mpeg1_intra_block(0, dc_pred);
        EXPECT_EQ(blk()[1], c.expect) << c.code;
    }
}

}  // namespace

// The one-step coefficient tables against the full lookup built from the same code lists: every
// 17-bit window (the longest code with its sign), both tables, gives the same run, level, sign
// and length, the same end of block and escape, and no code where the full lookup has none.
TEST(CoefficientTables, OneStepLookupAgreesWithTheFullLookupOnEveryWindow)
{
    mpeg2_build_coef_table();
    for (int t = 0; t < 2; ++t) {
        int coefficients = 0, ends = 0, escapes = 0, invalid = 0;
        for (uint32_t w = 0; w < (1u << 17); ++w) {
            const uint32_t window = w << 15;  // the top 17 of 32 bits
            const uint32_t v = window >> 16;
            const CoefEntry &full = coef_lookup(mpeg2_coef_tables[t], v);
            CoefShortEntry q = mpeg2_coef_quick[t].first[window >> 23];
            if (q.run == COEF_LONG)
                q = mpeg2_coef_quick[t].second[(window >> 15) & 0x7FF];
            SCOPED_TRACE(testing::Message() << "table " << t << " window " << w);
            if (v < 0x0010 || full.run == COEF_INVALID) {
                ASSERT_EQ(q.run, COEF_INVALID);
                ++invalid;
            } else if (full.run == COEF_EOB || full.run == COEF_ESCAPE) {
                ASSERT_EQ(q.run, full.run);
                ASSERT_EQ(q.len, full.len);
                ++(full.run == COEF_EOB ? ends : escapes);
            } else {
                ASSERT_LT(full.run, 64);
                ASSERT_EQ(q.run, full.run);
                ASSERT_EQ(q.level, full.level);
                ASSERT_EQ(q.len, full.len + 1);
                ASSERT_EQ(q.neg, (window >> (31 - full.len)) & 1);
                ++coefficients;
            }
        }
        // Every window falls in one class, and each class is there.
        EXPECT_EQ(coefficients + ends + escapes + invalid, 1 << 17);
        EXPECT_GT(coefficients, 0);
        EXPECT_GT(ends, 0);
        EXPECT_GT(escapes, 0);
        EXPECT_GT(invalid, 0);
    }
}
