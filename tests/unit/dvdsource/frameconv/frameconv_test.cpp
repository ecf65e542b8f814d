/*
 * Tests the frame conversion routines: odd-line interpolation, in place and while copying, chroma
 * row doubling, and the YUV to BGR preview conversions. Each vector level's routines are compared
 * byte for byte with the scalar ones on random planes. Other tests fill the module's shared
 * routine table for one level with frameconv_routines_fill and refill it from cpu_features()
 * afterwards, so later tests run the machine's own level. The preview outputs are checked against
 * reference pixels, bottom-up row order, refused sizes and FFmpeg's conversion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <random>
#include <vector>

#include "dvdsource/frameconv.h"
#include "support/cpu_levels.h"
#include "tests/support/fixtures.h"

namespace {

// A planar 4:2:0 picture with every plane flat; the chroma planes are half width and half height,
// rounded down. frame() points into the vectors, so the Picture must outlive the DecodedFrame it
// returns.
struct Picture {
    int w, h;
    std::vector<uint8_t> y, u, v;
    Picture(int w_, int h_, uint8_t yv, uint8_t uv, uint8_t vv)
        : w(w_), h(h_), y(size_t(w_) * h_, yv), u(size_t(w_ / 2) * (h_ / 2), uv),
          v(size_t(w_ / 2) * (h_ / 2), vv)
    {}
    DecodedFrame frame() { return DecodedFrame{y.data(), u.data(), v.data(), 0, 0.0}; }
};

// Random bytes, a quarter of them at 0 or 255, where rounding and saturation go wrong.
std::vector<uint8_t> bytes_with_extremes(std::mt19937 &rng, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t &v : bytes)
        v = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() & 1) * 255 : rng());
    return bytes;
}

TEST(InterpolateOddLines, AveragesAndCopiesTheLastRow)
{
    // L is the row length and P the number of row pairs. Filling every row with 0xEE first means
    // any odd row the routine fails to write keeps that marker.
    const int L = 16, P = 3;
    std::vector<uint8_t> plane(size_t(L) * 2 * P, 0xEE);
    std::fill_n(plane.begin(), L, 10);
    std::fill_n(plane.begin() + 2 * L, L, 21);
    std::fill_n(plane.begin() + 4 * L, L, 200);
    // Each odd row becomes the average of the even rows above and below it, with the sum shifted
    // right by one.
    interpolate_odd_lines(plane.data(), L, P);
    for (int x = 0; x < L; ++x) {
        EXPECT_EQ(plane[L + x], 15);       // (10 + 21) >> 1
        EXPECT_EQ(plane[3 * L + x], 110);  // (21 + 200) >> 1
        // Row 5 has no even row below it, so it copies row 4.
        EXPECT_EQ(plane[5 * L + x], 200);  // last odd row copies the row above
        EXPECT_EQ(plane[x], 10);           // even rows untouched
    }
}

TEST(InterpolateOddLines, OddHeightKeepsTheFinalRow)
{
    const int L = 8, P = 2;
    // Five rows with two pairs: row 4 lies outside the pairs and must come through unchanged.
    std::vector<uint8_t> plane(size_t(L) * (2 * P + 1), 7);
    std::fill_n(plane.begin() + 4 * L, L, 99);
    interpolate_odd_lines(plane.data(), L, P);
    for (int x = 0; x < L; ++x)
        EXPECT_EQ(plane[4 * L + x], 99);
}

// The table of each vector level the processor has, beside the scalar one.
class FrameConvVectorLevel : public ::testing::TestWithParam<CpuLevel>
{
protected:
    // The table member is built in the constructor, before this skip runs; it is only called once
    // the processor is known to have the level.
    void SetUp() override { SKIP_UNLESS_CPU_HAS(GetParam().features); }
    const FrameConvRoutines table = frameconv_routines_for(GetParam().features);
};

INSTANTIATE_TEST_SUITE_P(Levels, FrameConvVectorLevel,
                         ::testing::Values(CpuLevel{"sse2", CPU_SSE2}, CpuLevel{"avx2", CPU_SSE2 | CPU_AVX2}),
                         cpu_level_name);

// The level's rows against the scalar ones on random planes: widths on and off the 16-byte step,
// one to many row pairs, sums odd and even, values at both ends.
TEST_P(FrameConvVectorLevel, InterpolationEqualsScalarOnRandomPlanes)
{
    // If the level fell back to the scalar routine, the comparison would pass trivially, so the
    // test insists on a different routine.
    ASSERT_NE(table.interpolate_odd_lines, interpolate_odd_lines_scalar) << "no vector routine in this build";
    std::mt19937 rng(18);
    // Widths below, at, just past and well past 16-byte multiples, including 721, which leaves a
    // ragged tail.
    for (int w : {1, 7, 8, 15, 16, 17, 31, 33, 176, 360, 720, 721}) {
        for (int pairs : {1, 2, 3, 120, 240}) {
            // Five spare bytes follow the plane. Both copies start equal, so a write past the last
            // row by only one routine shows up in the comparison.
            std::vector<uint8_t> a = bytes_with_extremes(rng, size_t(w) * 2 * pairs + 5);
            std::vector<uint8_t> b = a;
            interpolate_odd_lines_scalar(a.data(), w, pairs);
            table.interpolate_odd_lines(b.data(), w, pairs);
            ASSERT_TRUE(a == b) << "width " << w << ", " << pairs << " row pairs";
        }
    }
}

// The frame queue's copy: even rows copied and odd rows built in one pass, by the scalar routine
// and the level's, give what a copy of the even rows followed by the in-place interpolation gives
// (bytes of the destination that neither writes stay as they were).
TEST_P(FrameConvVectorLevel, CopyingFormEqualsCopyThenInterpolate)
{
    ASSERT_NE(table.copy_interpolating_odd_lines, copy_interpolating_odd_lines_scalar)
        << "no vector routine in this build";
    // The AVX2 table must not just reuse the SSE2 copying routine.
    if (GetParam().features & CPU_AVX2) {
        ASSERT_NE(table.copy_interpolating_odd_lines,
                  frameconv_routines_for(CPU_SSE2).copy_interpolating_odd_lines)
            << "the AVX2 level has copying rows of its own";
    }
    std::mt19937 rng(34);
    for (int w : {1, 7, 8, 15, 16, 17, 31, 33, 176, 360, 720, 721}) {
        for (int pairs : {1, 2, 3, 120, 240}) {
            const size_t size = size_t(w) * 2 * pairs;
            // old is random destination content; starting want, scalar and wide from it checks
            // that bytes neither routine writes stay as they were.
            std::vector<uint8_t> src = bytes_with_extremes(rng, size), old(size);
            for (uint8_t &v : old)
                v = static_cast<uint8_t>(rng());
            std::vector<uint8_t> want = old;
            // r steps 0, 2, 4 and so on, copying only the even rows from src.
            for (size_t r = 0; r < size_t(2 * pairs); r += 2)
                std::copy_n(src.begin() + std::ptrdiff_t(r * w), w, want.begin() + std::ptrdiff_t(r * w));
            // The reference odd rows are built from the copied even rows.
            interpolate_odd_lines_scalar(want.data(), w, pairs);
            std::vector<uint8_t> scalar = old, wide = old;
            copy_interpolating_odd_lines_scalar(scalar.data(), src.data(), w, pairs);
            table.copy_interpolating_odd_lines(wide.data(), src.data(), w, pairs);
            ASSERT_EQ(scalar.size(), want.size());
            ASSERT_EQ(wide.size(), want.size());
            EXPECT_TRUE(scalar == want) << "scalar, width " << w << ", " << pairs << " row pairs";
            EXPECT_TRUE(wide == want) << GetParam().name << ", width " << w << ", " << pairs << " row pairs";
        }
    }
}

// The module's table filled for each processor level (where the processor has it): the entry
// points the frame queue and the preview call run that level's routines, with the scalar bytes.
class FrameConvLevel : public ::testing::TestWithParam<CpuLevel>
{
protected:
    void SetUp() override
    {
        SKIP_UNLESS_CPU_HAS(GetParam().features);
        // This fills the module's shared table used by copy_interpolating_odd_lines and
        // interpolate_odd_lines. TearDown refills it from cpu_features() so tests outside this
        // suite see the machine's level.
        frameconv_routines_fill(GetParam().features);
    }
    void TearDown() override { frameconv_routines_fill(cpu_features()); }
};

INSTANTIATE_TEST_SUITE_P(Levels, FrameConvLevel,
                         ::testing::Values(CpuLevel{"scalar", 0}, CpuLevel{"sse2", CPU_SSE2},
                                           CpuLevel{"avx2", CPU_SSE2 | CPU_AVX2}),
                         cpu_level_name);

TEST_P(FrameConvLevel, InterpolationEntriesEqualTheScalarRoutines)
{
    std::mt19937 rng(36);
    for (int w : {1, 15, 16, 17, 33, 720, 721}) {
        for (int pairs : {1, 2, 3, 240}) {
            const size_t size = size_t(w) * 2 * pairs;
            std::vector<uint8_t> src = bytes_with_extremes(rng, size), old(size);
            for (uint8_t &v : old)
                v = static_cast<uint8_t>(rng());
            // Both the copying and the in-place entry points are checked in one pass, each against
            // its scalar routine run on identical input.
            std::vector<uint8_t> want_copy = old, got_copy = old, want_in_place = src, got_in_place = src;
            copy_interpolating_odd_lines_scalar(want_copy.data(), src.data(), w, pairs);
            copy_interpolating_odd_lines(got_copy.data(), src.data(), w, pairs);
            interpolate_odd_lines_scalar(want_in_place.data(), w, pairs);
            interpolate_odd_lines(got_in_place.data(), w, pairs);
            ASSERT_EQ(got_copy.size(), want_copy.size());
            EXPECT_TRUE(got_copy == want_copy) << "copying, width " << w << ", " << pairs << " row pairs";
            EXPECT_TRUE(got_in_place == want_in_place)
                << "in place, width " << w << ", " << pairs << " row pairs";
        }
    }
}

TEST(ChromaDoubling, MatchesTheWorkedRow)
{
    const std::array<uint8_t, 8> in{10, 20, 30, 40, 50, 60, 70, 80};
    // Eight chroma samples become sixteen. The expected row mixes copies of input samples with
    // midpoints of neighbours: 15 lies between 10 and 20, and 55 between 50 and 60.
    const std::array<uint8_t, 16> want{15, 10, 25, 20, 35, 30, 45, 40, 50, 50, 55, 60, 65, 70, 75, 80};
    std::array<uint8_t, 16> out{};
    chroma_double_row(in.data(), out.data(), 8);
    EXPECT_EQ(out, want);
}

// One flat colour with the BGR bytes expected from each preview. Y 16 gives grey 16 in the 24-bit
// preview, which reads samples as full range, but black in the 32-bit preview, which stretches
// luma.
struct ColourCase {
    uint8_t y, cb, cr;
    std::array<uint8_t, 3> bgr24, bgr32;
};

class RgbConversion : public ::testing::TestWithParam<std::tuple<ColourCase, bool>>
{
};

TEST_P(RgbConversion, FlatPictureGivesTheReferencePixel)
{
    const auto [c, scalar] = GetParam();
    // The bool parameter picks the scalar table (features 0) or the machine's own; the table is
    // refilled at the end.
    frameconv_routines_fill(scalar ? 0 : cpu_features());
    Picture pic(32, 4, c.y, c.cb, c.cr);
    uint8_t *b24 = nullptr, *b32 = nullptr;
    // Each call allocates the output block and stores its address; the block is released with
    // preview_block_free.
    ASSERT_TRUE(frame_to_rgb24_preview(pic.frame(), &b24, pic.w, pic.h));
    ASSERT_TRUE(frame_to_rgb32_preview(pic.frame(), &b32, pic.w, pic.h));
    for (int i = 0; i < pic.w * pic.h; ++i) {
        ASSERT_EQ(b24[3 * i], c.bgr24[0]) << i;
        ASSERT_EQ(b24[3 * i + 1], c.bgr24[1]) << i;
        ASSERT_EQ(b24[3 * i + 2], c.bgr24[2]) << i;
        ASSERT_EQ(b32[4 * i], c.bgr32[0]) << i;
        ASSERT_EQ(b32[4 * i + 1], c.bgr32[1]) << i;
        ASSERT_EQ(b32[4 * i + 2], c.bgr32[2]) << i;
        // The fourth byte of each 32-bit pixel is always 0.
        ASSERT_EQ(b32[4 * i + 3], 0) << i;
    }
    preview_block_free(b24);
    preview_block_free(b32);
    frameconv_routines_fill(cpu_features());
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceValues, RgbConversion,
    ::testing::Combine(::testing::Values(ColourCase{16, 128, 128, {16, 16, 16}, {0, 0, 0}},
                                         ColourCase{235, 128, 128, {235, 235, 235}, {219, 219, 219}},
                                         ColourCase{41, 240, 110, {239, 15, 16}, {223, 0, 0}},
                                         ColourCase{16, 16, 128, {0, 55, 16}, {0, 39, 0}},
                                         ColourCase{255, 255, 255, {255, 121, 255}, {255, 105, 255}},
                                         ColourCase{0, 0, 0, {0, 135, 0}, {0, 119, 0}}),
                       ::testing::Bool()));

TEST(RgbConversion, RowsAreStoredBottomUp)
{
    Picture pic(16, 4, 16, 128, 128);
    std::fill_n(pic.y.begin() + 3 * 16, 16, 235);  // the picture's last row is white
    uint8_t *b = nullptr;
    ASSERT_TRUE(frame_to_rgb24_preview(pic.frame(), &b, 16, 4));
    // Only the bottom picture row is white, so a 235 at byte 0 shows that the bottom row is stored
    // first.
    EXPECT_EQ(b[0], 235);          // first stored row = bottom row
    // 3 * 16 * 3 is the start of the fourth stored row: three rows of 16 pixels at 3 bytes each.
    EXPECT_EQ(b[3 * 16 * 3], 16);  // last stored row = top row
    preview_block_free(b);
}

TEST(RgbConversion, ScalarAndSse2GiveTheSameBytes)
{
    SKIP_UNLESS_CPU_HAS(CPU_SSE2);
    std::mt19937 rng(1180);
    for (int chroma : {1, 2, 3}) {
        const int w = 72, h = 10;
        // The chroma mode sets the plane size: for 72x10, mode 1 gives 36x5, mode 2 gives 36x10
        // and mode 3 gives 72x10.
        const int cw = chroma == 3 ? w : w / 2, ch = chroma == 1 ? h / 2 : h;
        std::vector<uint8_t> y(size_t(w) * h), u(size_t(cw) * ch), v(size_t(cw) * ch);
        for (auto *p : {&y, &u, &v})
            for (auto &s : *p)
                s = static_cast<uint8_t>(rng());
        DecodedFrame f{y.data(), u.data(), v.data(), 0, 0.0};
        for (bool rgb32 : {false, true}) {
            uint8_t *a = nullptr, *b = nullptr;
            // The same frame is converted once with the scalar table and once with the SSE2 table,
            // and the two output blocks are compared.
            frameconv_routines_fill(0);
            ASSERT_TRUE(rgb32 ? frame_to_rgb32_preview(f, &a, w, h, chroma)
                              : frame_to_rgb24_preview(f, &a, w, h, chroma));
            frameconv_routines_fill(CPU_SSE2);
            ASSERT_TRUE(rgb32 ? frame_to_rgb32_preview(f, &b, w, h, chroma)
                              : frame_to_rgb24_preview(f, &b, w, h, chroma));
            const size_t n = size_t(w) * h * (rgb32 ? 4 : 3);
            EXPECT_EQ(std::vector<uint8_t>(a, a + n), std::vector<uint8_t>(b, b + n)) << "chroma " << chroma;
            preview_block_free(a);
            preview_block_free(b);
        }
    }
    frameconv_routines_fill(cpu_features());
}

TEST(RgbConversion, UnusableSizesAreRefused)
{
    Picture pic(16, 4, 16, 128, 128);
    // b starts as a non-null value so the test can see that a refused call resets it to nullptr.
    uint8_t *b = reinterpret_cast<uint8_t *>(1);
    EXPECT_FALSE(frame_to_rgb24_preview(pic.frame(), &b, 12, 4));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(frame_to_rgb32_preview(pic.frame(), &b, 16, 3));
    DecodedFrame empty{};
    EXPECT_FALSE(frame_to_rgb24_preview(empty, &b, 16, 4));
}

}  // namespace

// Flat blocks of many colours against FFmpeg's conversion of the same picture: the 24-bit preview
// reads the samples as full range (in_range=pc); inside each block (away from the chroma edges)
// they agree within 2. (The 32-bit preview stretches luma but not chroma, which no FFmpeg range
// setting does; its reference values are checked above.)
TEST(RgbConversion, FlatAreasMatchFfmpeg)
{
    // An 8 by 4 grid of 16x16 blocks makes a 128x64 picture.
    constexpr int kBlock = 16, kCols = 8, kRows = 4, W = kBlock * kCols, H = kBlock * kRows;
    Picture pic(W, H, 0, 0, 0);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(0, 255);
    for (int by = 0; by < kRows; ++by)
        for (int bx = 0; bx < kCols; ++bx) {
            // Corners of the YUV cube and random colours, clipped ones included.
            const int i = by * kCols + bx;
            // For the first eight blocks, bits 0, 1 and 2 of i choose between the two extremes for
            // Y, Cb and Cr, giving the eight corners; for example, i = 5 gives Y 235, Cb 16 and Cr
            // 240.
            const uint8_t yv = i < 8 ? ((i & 1) ? 235 : 16) : static_cast<uint8_t>(any(rng));
            const uint8_t uv = i < 8 ? ((i & 2) ? 240 : 16) : static_cast<uint8_t>(any(rng));
            const uint8_t vv = i < 8 ? ((i & 4) ? 240 : 16) : static_cast<uint8_t>(any(rng));
            for (int r = 0; r < kBlock; ++r)
                std::fill_n(pic.y.begin() + (by * kBlock + r) * W + bx * kBlock, kBlock, yv);
            // Each block's chroma covers an 8x8 square of the half-width chroma planes.
            for (int r = 0; r < kBlock / 2; ++r) {
                std::fill_n(pic.u.begin() + (by * kBlock / 2 + r) * (W / 2) + bx * kBlock / 2, kBlock / 2,
                            uv);
                std::fill_n(pic.v.begin() + (by * kBlock / 2 + r) * (W / 2) + bx * kBlock / 2, kBlock / 2,
                            vv);
            }
        }
    // The planes go to a temporary file as Y, then U, then V, the order FFmpeg's rawvideo yuv420p
    // input reads.
    char path[] = "/tmp/frameconv_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    std::fwrite(pic.y.data(), 1, pic.y.size(), f);
    std::fwrite(pic.u.data(), 1, pic.u.size(), f);
    std::fwrite(pic.v.data(), 1, pic.v.size(), f);
    std::fclose(f);

    struct Kind {
        const char *range;
        int bytes;
    };
    // Only the full-range, 3-byte kind is listed; the 32-bit preview has no matching FFmpeg
    // setting.
    for (const Kind k : {Kind{"pc", 3}}) {
        SCOPED_TRACE(k.range);
        // FFmpeg scales to the same size with full-range input, converts to bgr24 and writes the
        // raw bytes to standard output.
        const std::string cmd = "ffmpeg -v error -nostdin -f rawvideo -pix_fmt yuv420p -s " +
                                std::to_string(W) + "x" + std::to_string(H) + " -i " + path +
                                " -vf scale=" + std::to_string(W) + ":" + std::to_string(H) +
                                ":in_range=" + k.range + ",format=bgr24 -f rawvideo -";
        const testfx::CommandResult ff = testfx::run_command(cmd);
        ASSERT_EQ(ff.status, 0);
        ASSERT_EQ(ff.out.size(), static_cast<size_t>(W) * H * 3);
        uint8_t *ours = nullptr;
        ASSERT_TRUE(k.bytes == 3 ? frame_to_rgb24_preview(pic.frame(), &ours, W, H)
                                 : frame_to_rgb32_preview(pic.frame(), &ours, W, H));
        int worst = 0;
        for (int row = 0; row < H; ++row)
            for (int col = 0; col < W; ++col) {
                const int ry = row % kBlock, rx = col % kBlock;
                // Three pixels at each block edge are skipped; the test's own comment says the
                // chroma filters differ there.
                if (ry < 3 || ry >= kBlock - 3 || rx < 3 || rx >= kBlock - 3)
                    continue;  // edges: the chroma filters differ there
                // The preview stores rows bottom-up while FFmpeg writes them top-down, so picture
                // row r is stored row H - 1 - r.
                const uint8_t *o = ours + (static_cast<size_t>(H - 1 - row) * W + col) * k.bytes;
                const auto *t = reinterpret_cast<const uint8_t *>(ff.out.data()) +
                                (static_cast<size_t>(row) * W + col) * 3;
                for (int ch = 0; ch < 3; ++ch)
                    worst = std::max(worst, std::abs(o[ch] - t[ch]));
            }
        EXPECT_LE(worst, 2);
        preview_block_free(ours);
    }
    std::remove(path);
}
