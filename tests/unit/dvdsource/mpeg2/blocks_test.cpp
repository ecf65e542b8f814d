// Coefficient blocks from hand-made bit strings: the code tables' special cases, escapes,
// quantisation and the errors that abandon a slice.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitwriter.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/vlc.h"
#include "support/cpu_levels.h"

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
            const CoefShortEntry q = mpeg2_coef_quick[t].codes[coef_quick_index(uint64_t(window) << 32)];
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
                ASSERT_EQ(q.sign, -static_cast<int>((window >> (31 - full.len)) & 1));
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

namespace {

// What decoding a macroblock's blocks leaves behind.
struct BlocksOutcome {
    int16_t blocks[6][64];
    uint8_t rows[6];
    int dc_pred[3];
    int status;
    size_t bytes_read;
    uint64_t cache;
    int cache_bits;
};

struct MacroblockCase {
    bool intra;
    int cbp, vlc_format, alternate_scan, quantiser_scale, dc_precision;
    int intra_w[64], non_intra_w[64], dc_pred[3];
};

enum class Road { Plain, Bmi2, BlockByBlock };

BlocksOutcome decode_blocks(const MacroblockCase &c, const std::vector<uint8_t> &data, Road road)
{
    mpeg2_reset();
    session_status = 0;
    Mpeg2Decoder &d = mpeg2_dec;
    d.is_mpeg2 = 1;
    d.intra_vlc_format = c.vlc_format;
    d.alternate_scan = c.alternate_scan;
    d.quantiser_scale = c.quantiser_scale;
    d.intra_dc_precision = c.dc_precision;
    std::memcpy(d.intra_quantiser_matrix, c.intra_w, sizeof c.intra_w);
    std::memcpy(d.non_intra_quantiser_matrix, c.non_intra_w, sizeof c.non_intra_w);
    std::memcpy(d.slice.dc_pred, c.dc_pred, sizeof c.dc_pred);
    mpeg2_set_input_memory(data.data(), data.size());
    if (road == Road::Plain) {
        mpeg2_macroblock_blocks_plain(d, c.cbp, c.intra);
    } else if (road == Road::Bmi2) {
        mpeg2_routines_for(CPU_BMI2).macroblock_blocks(d, c.cbp, c.intra);
    } else {
        for (int i = 0; i < 6; ++i)
            if (c.cbp & (1 << (5 - i))) {
                if (c.intra)
                    mpeg2_intra_block(d, i, d.slice.dc_pred);
                else
                    mpeg2_non_intra_block(d, i);
            }
    }
    BlocksOutcome o{};
    std::memcpy(o.blocks, d.blocks, sizeof o.blocks);
    std::memcpy(o.rows, d.block_rows, sizeof o.rows);
    std::memcpy(o.dc_pred, d.slice.dc_pred, sizeof o.dc_pred);
    o.status = session_status;
    o.bytes_read = size_t(d.read_pos - data.data());
    o.cache = d.cache;
    o.cache_bits = d.cache_bits;
    mpeg2_clear_blocks(6);
    return o;
}

// Coefficient codes of a macroblock: short codes of both tables and escapes, stopping short of
// the block's end or, now and then, running past it; or plain random bits.
std::vector<uint8_t> macroblock_bits(const MacroblockCase &c, std::mt19937 &rng)
{
    BitWriter w;
    if (rng() % 4 == 0) {
        for (int i = 0; i < 200; ++i)
            w.put(rng() & 0xFF, 8);
    } else {
        const bool b15 = c.intra && c.vlc_format;
        for (int i = 0; i < 6; ++i) {
            if (!(c.cbp & (1 << (5 - i))))
                continue;
            if (c.intra) {
                const bool luma = i < 4;
                if (rng() % 2)
                    w.put(luma ? "100" : "00");  // size 0
                else
                    w.put(std::string(luma ? "00" : "01") + (rng() % 2 ? "1" : "0"));  // size 1
            }
            const int count = int(rng() % 24);
            int n = c.intra ? 1 : 0;
            for (int k = 0; k < count; ++k) {
                const std::string sign = rng() % 2 ? "1" : "0";
                const int kind = int(rng() % 3);
                int run;
                if (!c.intra && n == 0 && kind == 0) {
                    w.put("1" + sign);  // the first non-intra code: run 0, level 1
                    run = 0;
                } else if (kind == 0) {
                    w.put((b15 ? "10" : "11") + sign);
                    run = 0;
                } else if (kind == 1) {
                    w.put((b15 ? "010" : "011") + sign);
                    run = 1;
                } else {
                    run = int(rng() % 8);
                    uint32_t level = 1 + rng() % 4095;
                    if (level == 2048)
                        level = 2047;
                    w.put("000001");
                    w.put(uint32_t(run), 6);
                    w.put(level, 12);
                }
                n += run + 1;
                if (n > 64 && rng() % 8)
                    break;
            }
            w.put(b15 ? "0110" : "10");
        }
    }
    for (int i = 0; i < 8; ++i)
        w.put(rng(), 32);
    return w.bytes;
}

}  // namespace

// The macroblock's blocks through one bit window, built with and without BMI2, against the block
// calls one by one: same coefficients, predictors, status and bits read, on valid and damaged
// input; and the rows each block reports as reached hold every coefficient.
TEST(MacroblockBlocks, BothBuildsGiveTheBlockCallsCoefficientsAndBits)
{
    SKIP_UNLESS_CPU_HAS(CPU_BMI2);
    ASSERT_EQ(mpeg2_routines_for(CPU_BMI2).macroblock_blocks, mpeg2_macroblock_blocks_bmi2);
    ASSERT_EQ(mpeg2_routines_for(0).macroblock_blocks, mpeg2_macroblock_blocks_plain);
    mpeg2_build_coef_table();
    std::mt19937 rng(3412);
    int errors = 0, clean = 0;
    for (int n = 0; n < 20000; ++n) {
        MacroblockCase c{};
        c.intra = n % 2;
        c.cbp = 1 + int(rng() % 63);
        c.vlc_format = int(rng() % 2);
        c.alternate_scan = int(rng() % 2);
        c.quantiser_scale = 1 + int(rng() % 112);
        c.dc_precision = int(rng() % 4);
        for (int i = 0; i < 64; ++i) {
            c.intra_w[i] = 1 + int(rng() % 255);
            c.non_intra_w[i] = 1 + int(rng() % 255);
        }
        for (int &p : c.dc_pred)
            p = int(rng() % 2048);
        const std::vector<uint8_t> data = macroblock_bits(c, rng);
        SCOPED_TRACE(testing::Message() << "case " << n);
        const BlocksOutcome one = decode_blocks(c, data, Road::BlockByBlock);
        const BlocksOutcome plain = decode_blocks(c, data, Road::Plain);
        const BlocksOutcome bmi2 = decode_blocks(c, data, Road::Bmi2);
        for (const BlocksOutcome *o : {&plain, &bmi2}) {
            ASSERT_EQ(o->status, one.status);
            ASSERT_EQ(o->bytes_read, one.bytes_read);
            ASSERT_EQ(o->cache_bits, one.cache_bits);
            ASSERT_EQ(o->cache, one.cache);
            ASSERT_EQ(0, std::memcmp(o->dc_pred, one.dc_pred, sizeof one.dc_pred));
            ASSERT_EQ(0, std::memcmp(o->blocks, one.blocks, sizeof one.blocks));
            ASSERT_EQ(0, std::memcmp(o->rows, one.rows, sizeof one.rows));
        }
        ++(one.status ? errors : clean);
        if (one.status)
            continue;  // an abandoned macroblock is never transformed
        for (int i = 0; i < 6; ++i) {
            if (!(c.cbp & (1 << (5 - i))))
                continue;
            const int rows = one.rows[i];
            for (int p = rows ? 8 * rows : 1; p < 64; ++p)
                ASSERT_EQ(one.blocks[i][p], 0)
                    << "block " << i << " reaches " << rows << " rows, position " << p;
        }
    }
    // Both kinds of input were there.
    EXPECT_GT(errors, 1000);
    EXPECT_GT(clean, 1000);
}
