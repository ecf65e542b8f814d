/*
 * Builds subpicture units by hand and checks what the decoder makes of them: the display window,
 * the canvas of alpha and palette values, and the result of burning that canvas into a frame's Y,
 * Cb and Cr planes. RleWriter packs run-length codes into nibbles, solid_rows and make_unit wrap
 * them into fields and a complete unit, and each test passes the bytes to subpic_collect before
 * reading subpic_canvas, subpic_window or subpic_active. The fixture installs a settable clock and
 * a 64x48 canvas with a graded palette before each test, then removes the clock and frees the
 * decoder afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dvdsource/subpic/subpic.h"

namespace {

// Writes run-length codes nibble by nibble, the way subpicture units store them.
class RleWriter
{
public:
    // Two codes share a byte: the first goes into the high half of a new byte and the next is ORed
    // into the low half of the last byte; only the low four bits of n are kept.
    void nibble(unsigned n)
    {
        if (half_)
            bytes_.back() |= static_cast<uint8_t>(n & 0xF);
        else
            bytes_.push_back(static_cast<uint8_t>((n & 0xF) << 4));
        half_ = !half_;
    }
    void run(unsigned length, unsigned value)
    {
        // The pixel value sits in the low two bits and the length above them; the size of the code
        // picks 1 to 4 nibbles, padded with leading zeros. For example run(16, 1) gives code 65,
        // written as nibbles 0, 4, 1.
        const unsigned code = length * 4 + value;
        if (code < 16) {
            nibble(code);
        } else if (code < 64) {
            nibble(code >> 4);
            nibble(code);
        } else if (code < 256) {
            nibble(0);
            nibble(code >> 4);
            nibble(code);
        } else {
            nibble(0);
            nibble(code >> 8);
            nibble(code >> 4);
            nibble(code);
        }
    }
    // Three zero nibbles followed by the value form a length-0 code; the tests rely on this to end
    // the line and fill its remainder with that value.
    void end_of_line(unsigned value = 0)
    {
        nibble(0);
        nibble(0);
        nibble(0);
        nibble(value);
        align();
    }
    // Leaves any unfilled low half as zero, so the next code starts on a fresh byte, as each new
    // line must.
    void align() { half_ = false; }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    bool half_ = false;
};

// Defaults give a 16x4 window at the origin, colour nibbles 3,2,1,0 and contrast nibbles F,F,F,0,
// so value 0 is transparent and values 1 to 3 are opaque.
struct UnitFixture {
    int x1 = 0, x2 = 15, y1 = 0, y2 = 3;
    unsigned colour = 0x3210, contrast = 0xFFF0;
    unsigned delay_start = 0, delay_end = 176;
    std::vector<uint8_t> field1, field2;
};

// A whole unit: header, the two fields' codes, one control sequence that shows and one that
// hides and points to itself.
std::vector<uint8_t> make_unit(const UnitFixture &u)
{
    // The first four bytes are reserved and filled at the end with the unit size and the control
    // offset, both big-endian, once these are known.
    std::vector<uint8_t> unit(4, 0);
    const size_t f1 = unit.size();
    unit.insert(unit.end(), u.field1.begin(), u.field1.end());
    const size_t f2 = unit.size();
    unit.insert(unit.end(), u.field2.begin(), u.field2.end());
    const size_t ctrl = unit.size();
    auto put16 = [&](unsigned v) {
        unit.push_back(static_cast<uint8_t>(v >> 8));
        unit.push_back(static_cast<uint8_t>(v));
    };
    // The first control sequence always takes exactly 24 bytes: delay and next pointer, commands
    // 1, 3, 4, 5 and 6 with their arguments, and the end byte; the EXPECT_EQ below checks this.
    const size_t second = ctrl + 24;
    put16(u.delay_start);
    put16(static_cast<unsigned>(second));
    unit.push_back(1);  // start display
    unit.push_back(3);
    put16(u.colour);
    unit.push_back(4);
    put16(u.contrast);
    unit.push_back(5);
    // Each coordinate takes 12 bits, and a start/end pair fills three bytes; x1 10 and x2 25 give
    // 0x00, 0xA0, 0x19.
    unit.push_back(static_cast<uint8_t>(u.x1 >> 4));
    unit.push_back(static_cast<uint8_t>((u.x1 << 4) | (u.x2 >> 8)));
    unit.push_back(static_cast<uint8_t>(u.x2));
    unit.push_back(static_cast<uint8_t>(u.y1 >> 4));
    unit.push_back(static_cast<uint8_t>((u.y1 << 4) | (u.y2 >> 8)));
    unit.push_back(static_cast<uint8_t>(u.y2));
    unit.push_back(6);
    put16(static_cast<unsigned>(f1));
    put16(static_cast<unsigned>(f2));
    unit.push_back(0xFF);
    EXPECT_EQ(unit.size(), second);
    put16(u.delay_end);
    put16(static_cast<unsigned>(second));  // points to itself
    unit.push_back(2);                     // stop display
    unit.push_back(0xFF);
    unit[0] = static_cast<uint8_t>(unit.size() >> 8);
    unit[1] = static_cast<uint8_t>(unit.size());
    unit[2] = static_cast<uint8_t>(ctrl >> 8);
    unit[3] = static_cast<uint8_t>(ctrl);
    return unit;
}

// Rows of the given width painted with one value, every row ending exactly at the window's edge.
std::vector<uint8_t> solid_rows(int rows, int width, unsigned value)
{
    // One run per row followed by align, so each line begins on its own byte, as the decoder
    // expects.
    RleWriter w;
    for (int r = 0; r < rows; ++r) {
        w.run(static_cast<unsigned>(width), value);
        w.align();
    }
    return w.bytes();
}

// Global so that test_clock, a plain function pointer with no captures, can return the time a test
// sets before it collects a unit.
double clock_seconds = 0.0;
double test_clock() { return clock_seconds; }

class Subpic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock_seconds = 0.0;
        subpic_set_clock(test_clock);
        configure(64, 48, 1);
    }
    void TearDown() override
    {
        subpic_set_clock(nullptr);
        subpic_free();
    }
    // Palette entry i gets Y 16 + 10i, so a luma value names its entry: entry 1 gives 26 and entry
    // 2 gives 36.
    void configure(int w, int h, int colour_mode, int offset = 0)
    {
        SubpicConfig c;
        c.width = w;
        c.height = h;
        c.colour_mode = colour_mode;
        c.offset = offset;
        for (int i = 0; i < 16; ++i) {
            c.palette[i][0] = static_cast<uint8_t>(16 + i * 10);  // Y
            c.palette[i][1] = static_cast<uint8_t>(100 + i);      // Cr
            c.palette[i][2] = static_cast<uint8_t>(150 + i);      // Cb
        }
        ASSERT_TRUE(subpic_configure(c));
    }
    static uint8_t alpha(int x, int y)
    {
        // The canvas is row-major, so pixel (x, y) is at y * width + x.
        return subpic_canvas().alpha[size_t(y) * subpic_canvas().width + x];
    }
    static uint8_t luma(int x, int y) { return subpic_canvas().y[size_t(y) * subpic_canvas().width + x]; }
};

TEST_F(Subpic, DisplayWindowFollowsTheDelaysAndTheClock)
{
    // Delays count ticks of 1024 / 90000 s: 88 ticks start it 1.001 s after its clock, 264 stop it
    // at 3.004 s, and nothing is added to the stop (a subtitle shown longer than its stop stays
    // over the pictures of the next scene).
    clock_seconds = 12.5;
    UnitFixture u;
    u.delay_start = 88;
    u.delay_end = 264;
    u.field1 = solid_rows(2, 16, 1);
    u.field2 = solid_rows(2, 16, 1);
    std::vector<uint8_t> unit = make_unit(u);
    subpic_collect(unit.data(), unit.size());
    double start = 0, end = 0;
    ASSERT_TRUE(subpic_window(&start, &end));
    // 88 ticks of 1024/90000 s is about 1.0012 s, so the start is near 13.5012 and the stop near
    // 15.5037; the subpic_active checks fall just either side of both.
    EXPECT_NEAR(start, 12.5 + 88 * 1024 / 90000.0, 1e-9);
    EXPECT_NEAR(end, 12.5 + 264 * 1024 / 90000.0, 1e-9);
    EXPECT_FALSE(subpic_active(13.5));
    EXPECT_TRUE(subpic_active(13.502));
    EXPECT_TRUE(subpic_active(15.503));
    EXPECT_FALSE(subpic_active(15.505));
}

TEST_F(Subpic, ColourAndContrastNibblesPickPaletteAndAlpha)
{
    UnitFixture u;
    u.colour = 0x1234;
    u.contrast = 0xF000;
    RleWriter w;
    w.run(4, 0);
    w.run(4, 1);
    w.run(4, 2);
    w.run(4, 3);
    w.align();
    u.field1 = w.bytes();
    u.field2 = solid_rows(2, 16, 3);
    std::vector<uint8_t> unit = make_unit(u);
    subpic_collect(unit.data(), unit.size());
    // Each run covers four pixels, so x 12 to 15 hold value 3; its contrast nibble F becomes alpha
    // 240, and its colour nibble selects entry 1.
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(alpha(x, 0), 0) << x;  // values 0-2 have contrast 0
    for (int x = 12; x < 16; ++x) {
        EXPECT_EQ(alpha(x, 0), 240) << x;
        EXPECT_EQ(luma(x, 0), 16 + 1 * 10) << x;  // value 3 uses palette entry 1
    }
}

TEST_F(Subpic, FixedPaletteIsBlackAndWhite)
{
    // Colour mode 0 ignores palette luma: as the checks show, entry 0 draws black and non-zero
    // entries draw white.
    configure(64, 48, 0);
    UnitFixture u;
    u.colour = 0x3210;  // value 0 -> entry 0, others non-zero entries
    u.contrast = 0xFFFF;
    RleWriter w;
    w.run(8, 0);
    w.run(8, 2);
    w.align();
    u.field1 = w.bytes();
    u.field2 = solid_rows(2, 16, 1);
    std::vector<uint8_t> unit = make_unit(u);
    subpic_collect(unit.data(), unit.size());
    EXPECT_EQ(luma(0, 0), 0);
    EXPECT_EQ(luma(8, 0), 255);
    EXPECT_EQ(luma(0, 1), 255);
}

TEST_F(Subpic, EndOfLineLeavesTheRestTransparent)
{
    UnitFixture u;
    RleWriter w;
    w.run(5, 1);
    w.end_of_line();
    w.run(16, 1);
    w.align();
    u.field1 = w.bytes();
    u.field2 = solid_rows(2, 16, 1);
    std::vector<uint8_t> unit = make_unit(u);
    subpic_collect(unit.data(), unit.size());
    // Field 1 holds the even rows, so its second line lands on canvas row 2.
    for (int x = 0; x < 5; ++x)
        EXPECT_NE(alpha(x, 0), 0);
    for (int x = 5; x < 16; ++x)
        EXPECT_EQ(alpha(x, 0), 0) << x;
    for (int x = 0; x < 16; ++x)
        EXPECT_NE(alpha(x, 2), 0) << x;  // the next line of the first field is row 2
}

TEST_F(Subpic, EndOfLineWithAnOpaqueValueFillsTheLine)
{
    UnitFixture u;
    RleWriter w;
    w.run(3, 2);
    // Default contrast gives values 1 and 2 alpha 240 and value 0 alpha 0, so the whole of row 0
    // is opaque while row 2, drawn in value 0, stays clear.
    w.end_of_line(1);  // the rest of the line in value 1, as authoring tools write a frame's edge
    w.run(16, 0);
    w.align();
    u.field1 = w.bytes();
    u.field2 = solid_rows(2, 16, 0);
    std::vector<uint8_t> unit = make_unit(u);
    subpic_collect(unit.data(), unit.size());
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(alpha(x, 0), 240) << x;
        EXPECT_EQ(luma(x, 0), x < 3 ? 16 + 2 * 10 : 16 + 1 * 10) << x;
        EXPECT_EQ(alpha(x, 2), 0) << x;  // the next line starts afresh
    }
    EXPECT_EQ(subpic_canvas().first_row, 0);
}

TEST_F(Subpic, UnitsSplitAcrossPacketsDecodeTheSame)
{
    UnitFixture u;
    u.x1 = 10;
    u.x2 = 25;
    u.y1 = 20;
    u.y2 = 23;
    u.field1 = solid_rows(2, 16, 1);
    u.field2 = solid_rows(2, 16, 2);
    std::vector<uint8_t> unit = make_unit(u);
    subpic_collect(unit.data(), unit.size());
    const SubpicCanvasView whole = subpic_canvas();
    std::vector<uint8_t> alpha_whole(whole.alpha, whole.alpha + 64 * 48);
    for (size_t step : {1u, 3u, 7u}) {
        // The unit is sent again in slices of 1, 3 and 7 bytes, so its header, fields and control
        // sequence are split at different points; each time the decoder must rebuild the same
        // canvas and rows 20 to 23.
        subpic_reset();
        for (size_t at = 0; at < unit.size(); at += step)
            subpic_collect(unit.data() + at, std::min(step, unit.size() - at));
        const SubpicCanvasView v = subpic_canvas();
        EXPECT_EQ(std::vector<uint8_t>(v.alpha, v.alpha + 64 * 48), alpha_whole) << step;
        EXPECT_EQ(v.first_row, 20);
        EXPECT_EQ(v.last_row, 23);
    }
}

TEST_F(Subpic, CaptionNearTheBottomIsMovedUp)
{
    configure(64, 576, 1);
    UnitFixture u;
    u.y1 = 567;
    u.y2 = 570;
    u.field1 = solid_rows(2, 16, 1);
    u.field2 = solid_rows(2, 16, 1);
    std::vector<uint8_t> unit = make_unit(u);
    subpic_collect(unit.data(), unit.size());
    ASSERT_EQ(subpic_canvas().last_row, 570);
    // The chroma planes are half size in each direction, 32 by 288 for a 64 by 576 frame.
    std::vector<uint8_t> y(64 * 576, 0), cb(32 * 288, 128), cr(32 * 288, 128);
    subpic_burn_in(DecodedFrame{y.data(), cb.data(), cr.data(), 0, 0.0});
    // The four rows drawn at 567 to 570 appear at 563 to 566 after burn-in, four rows higher.
    EXPECT_NE(y[566 * 64 + 0], 0);  // the last drawn row now ends at 566
    EXPECT_EQ(y[567 * 64 + 0], 0);
    EXPECT_NE(y[563 * 64 + 0], 0);
    EXPECT_EQ(y[562 * 64 + 0], 0);
}

TEST_F(Subpic, BlendKeepsTheFrameOutsideTheCaption)
{
    UnitFixture u;
    u.x1 = 8;
    u.x2 = 23;
    u.y1 = 16;
    u.y2 = 19;
    // Contrast nibble 8 for value 1 gives alpha 8 * 16 = 128.
    u.contrast = 0x8880;  // alpha 128
    u.field1 = solid_rows(2, 16, 1);
    u.field2 = solid_rows(2, 16, 1);
    std::vector<uint8_t> unit = make_unit(u);
    subpic_collect(unit.data(), unit.size());
    std::vector<uint8_t> y(64 * 48, 200), cb(32 * 24, 60), cr(32 * 24, 70);
    subpic_burn_in(DecodedFrame{y.data(), cb.data(), cr.data(), 0, 0.0});
    const float f = 128 / 255.0f;
    // The expected luma is the alpha blend of entry 1's Y 26 over the frame's 200, truncated to an
    // integer.
    const int want = static_cast<int>(f * 26 + (1 - f) * 200);  // palette entry 1: Y 26
    for (int row = 0; row < 48; ++row)
        for (int x = 0; x < 64; ++x) {
            const bool inside = row >= 16 && row <= 19 && x >= 8 && x <= 23;
            EXPECT_EQ(y[row * 64 + x], inside ? want : 200) << row << "," << x;
        }
    // Chroma is half resolution, so luma row 16 and column 8 map to chroma row 8 and column 4.
    EXPECT_NE(cb[8 * 32 + 4], 60);  // chroma row (16)/2, column 8/2
    EXPECT_EQ(cb[7 * 32 + 4], 60);
    EXPECT_EQ(cr[8 * 32 + 20], 70);  // column 40: outside
}

// Units as a damaged disc may carry them: each either is dropped whole or draws only inside the
// picture, and nothing is written beyond the frame's planes (guard bytes on both sides).
TEST_F(Subpic, MalformedUnitsAreHarmless)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> unit;
        bool decoded;      // the unit was taken (it has a display window)
        int first_column;  // leftmost picture column it may draw in; 64: draws nothing
    };
    std::vector<Case> cases;
    // The header's size field says 2, less than the four header bytes.
    cases.push_back({"size below the header", {0x00, 0x02, 0x00, 0x01}, false, 64});
    cases.push_back({"size 0", {0x00, 0x00, 0x00, 0x00, 0x00}, false, 64});
    // The size is 8 but the control offset is 16, beyond the end of the unit.
    cases.push_back({"control offset past the unit", {0x00, 0x08, 0x00, 0x10, 0, 0, 0, 0}, false, 64});
    {
        UnitFixture u;
        u.x1 = 50;
        // Both far edges are at 4000, well past the 64x48 picture, so drawing must be clipped; the
        // left edge at 50 leaves columns 0 to 49 untouched.
        u.x2 = 4000;
        u.y1 = 40;
        u.y2 = 4000;
        u.field1 = solid_rows(20, 200, 1);
        u.field2 = solid_rows(20, 200, 1);
        cases.push_back({"window far past the picture", make_unit(u), true, 50});
    }
    {
        UnitFixture u;
        u.x1 = 30;
        u.x2 = 10;
        u.field1 = solid_rows(2, 16, 1);
        cases.push_back({"right edge left of the left edge", make_unit(u), true, 64});
    }
    {
        UnitFixture u;
        u.field1 = solid_rows(2, 16, 1);
        std::vector<uint8_t> unit = make_unit(u);
        // The control offset is read back from the header, so the patches below are positions
        // within the first and second control sequences.
        const size_t ctrl = (size_t(unit[2]) << 8) | unit[3];
        unit[ctrl + 24 + 2] = unit[2];  // the chain points back to the first sequence
        unit[ctrl + 24 + 3] = unit[3];
        unit[ctrl + 17] = 0xFF;  // first field's codes past the unit
        unit[ctrl + 18] = 0xFF;
        cases.push_back({"field past the unit, chain pointing back", unit, true, 0});
    }
    // Each plane gets kGuard bytes of 0xA5 on both sides, and burn-in receives pointers past the
    // front guard, so any write outside the plane changes a guard byte.
    constexpr size_t kGuard = 64;
    constexpr uint8_t kGuardValue = 0xA5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        subpic_reset();
        subpic_collect(c.unit.data(), c.unit.size());
        EXPECT_EQ(subpic_window(nullptr, nullptr), c.decoded);
        auto plane = [&](size_t size, uint8_t value) {
            std::vector<uint8_t> p(size + 2 * kGuard, kGuardValue);
            std::fill(p.begin() + kGuard, p.end() - kGuard, value);
            return p;
        };
        std::vector<uint8_t> y = plane(64 * 48, 50), cb = plane(32 * 24, 128), cr = plane(32 * 24, 128);
        subpic_burn_in(DecodedFrame{y.data() + kGuard, cb.data() + kGuard, cr.data() + kGuard, 0, 0.0});
        for (const std::vector<uint8_t> *p : {&y, &cb, &cr}) {
            for (size_t i = 0; i < kGuard; ++i) {
                ASSERT_EQ((*p)[i], kGuardValue) << "written before the plane";
                ASSERT_EQ((*p)[p->size() - 1 - i], kGuardValue) << "written after the plane";
            }
        }
        // Columns left of first_column must keep their value of 50; a first_column of 64 requires
        // the whole frame to stay unchanged.
        for (int row = 0; row < 48; ++row)
            for (int x = 0; x < std::min(c.first_column, 64); ++x)
                ASSERT_EQ(y[kGuard + size_t(row) * 64 + x], 50) << "column " << x << " row " << row;
        // When the case may draw, at least one luma byte must differ from 50, so a unit that was
        // decoded but drew nothing does not pass.
        if (c.first_column < 64) {
            EXPECT_NE(std::count(y.begin() + kGuard, y.end() - kGuard, 50), 64 * 48) << "nothing drawn";
        }
    }
}

}  // namespace
