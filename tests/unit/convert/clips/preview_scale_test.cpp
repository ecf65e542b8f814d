// The preview scaler: its geometry, its fixed-point arithmetic and the bounds of its reads and
// writes (run under the sanitizers in the second tree).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/preview_scale.h"
#include "dvdsource/frameconv.h"

namespace {

TEST(PreviewGeometry, FullPalPictureIntoTheDefaultPreview)
{
    const PreviewGeometry g = ComputePreviewGeometry(720, 576, 1, 448, 368);
    EXPECT_EQ(g.luma.first_row, 58);  // bars on rows 0-57 ...
    EXPECT_EQ(g.luma.last_row, 309);  // ... and 309-367
    EXPECT_EQ(g.luma.x_start, 378720);
    EXPECT_EQ(g.luma.x_step, 103488);
    EXPECT_EQ(g.luma.y_step, 150588);
    EXPECT_EQ(g.luma.src_stride, 720);
    EXPECT_EQ(g.luma.src_rows, 576);
    EXPECT_EQ(g.luma.dst_cols, 448);
    EXPECT_EQ(g.luma.dst_rows, 368);
}

TEST(PreviewGeometry, ChromaPlanesFollowTheFormat)
{
    struct Case {
        int format;
        int stride, rows, cols, dst_rows;
    };
    // 4:2:2 rows are the plane's own: half the width long, every decoded row.
    const Case cases[] = {{1, 360, 288, 224, 184}, {2, 360, 576, 224, 368}, {3, 720, 576, 448, 368}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const ScaleGeometry g = ComputePreviewGeometry(720, 576, c.format, 448, 368).chroma;
        EXPECT_EQ(g.src_stride, c.stride);
        EXPECT_EQ(g.src_rows, c.rows);
        EXPECT_EQ(g.dst_cols, c.cols);
        EXPECT_EQ(g.dst_rows, c.dst_rows);
        // The chroma geometry is the luma rule applied to the chroma plane's sizes.
        const ScaleGeometry same = ComputeScaleGeometry(PLANE_LUMA, c.stride, c.rows, c.cols, c.dst_rows,
                                                        c.stride, c.rows, c.format);
        EXPECT_EQ(g.first_row, same.first_row);
        EXPECT_EQ(g.last_row, same.last_row);
        EXPECT_EQ(g.x_start, same.x_start);
        EXPECT_EQ(g.x_step, same.x_step);
        EXPECT_EQ(g.y_step, same.y_step);
    }
}

// A picture of the given size and format in planes of exactly their own size.
struct Picture {
    int w, h, format;
    std::vector<uint8_t> y, u, v;
    Picture(int w_, int h_, int format_, uint8_t value) : w(w_), h(h_), format(format_)
    {
        const size_t cw = format == 3 ? w : w / 2, ch = format == 1 ? h / 2 : h;
        y.assign(size_t(w) * h, value);
        u.assign(cw * ch, value);
        v.assign(cw * ch, value);
    }
    void randomise(unsigned seed)
    {
        std::mt19937 rng(seed);
        for (auto *plane : {&y, &u, &v})
            for (uint8_t &b : *plane)
                b = static_cast<uint8_t>(rng());
    }
    DecodedFrame frame() { return DecodedFrame{y.data(), u.data(), v.data(), 0, 0.0}; }
};

// Preview planes with a guard band after each plane, so a write past the end shows in both builds.
struct Preview {
    static constexpr size_t Guard = 64;
    int w, h;
    size_t luma, chroma;
    std::vector<uint8_t> y, u, v;
    Preview(const PreviewGeometry &g) : w(g.luma.dst_cols), h(g.luma.dst_rows)
    {
        luma = size_t(g.luma.dst_cols) * g.luma.dst_rows;
        chroma = size_t(g.chroma.dst_cols) * g.chroma.dst_rows;
        y.assign(luma + Guard, 0xA5);
        u.assign(chroma + Guard, 0xA5);
        v.assign(chroma + Guard, 0xA5);
    }
    PreviewPlanes planes() { return {y.data(), u.data(), v.data()}; }
    bool guards_intact() const
    {
        for (size_t i = 0; i < Guard; ++i)
            if (y[luma + i] != 0xA5 || u[chroma + i] != 0xA5 || v[chroma + i] != 0xA5)
                return false;
        return true;
    }
};

TEST(PreviewScaler, UniformPictureStaysUniformBetweenBlackBars)
{
    for (int format : {1, 2}) {
        SCOPED_TRACE(format);
        Picture pic(720, 576, format, 100);
        const PreviewGeometry g = ComputePreviewGeometry(720, 576, format, 448, 368);
        Preview out(g);
        ScalePreviewPlanes(out.planes(), pic.frame(), g);
        ASSERT_TRUE(out.guards_intact());
        auto check = [](const std::vector<uint8_t> &plane, const ScaleGeometry &s, uint8_t bar) {
            for (int r = 0; r < s.dst_rows; ++r) {
                const uint8_t want = (r < s.first_row || r >= s.last_row) ? bar : 100;
                for (int c = 0; c < s.dst_cols; ++c)
                    if (plane[size_t(r) * s.dst_cols + c] != want)
                        return "row " + std::to_string(r) + " col " + std::to_string(c) + " holds " +
                               std::to_string(plane[size_t(r) * s.dst_cols + c]);
            }
            return std::string();
        };
        EXPECT_EQ(check(out.y, g.luma, 16), "");
        EXPECT_EQ(check(out.u, g.chroma, 128), "");
        EXPECT_EQ(check(out.v, g.chroma, 128), "");
    }
}

TEST(PreviewScaler, WeightsAndRoundingOfOnePixel)
{
    // Half-way between 0 and 255 on the top row, nothing from the row below: column weights
    // 16383 and 16384, (255 x 16384) >> 8 = 16320, x 32767 x 4 + 0x800000 gives 127 after >> 24.
    const uint8_t src[4] = {0, 255, 0, 255};
    uint8_t dst[2] = {0, 0};
    preview_resample_plane(src, dst, 2, 2, 2, 1, 0x8000, 0, 0, 0, 1, 16);
    EXPECT_EQ(dst[0], 127);
    EXPECT_EQ(dst[1], 127);
    // A quarter of the way down between rows of 0 and 200 (second destination row, y = 0x4000):
    // T = 0, B = (200 x 32767) >> 8 = 25599, v = 25599 x 8192, giving 50 (50.49 before the shift).
    const uint8_t src2[4] = {0, 0, 200, 200};
    uint8_t two_rows[4] = {};
    preview_resample_plane(src2, two_rows, 2, 2, 2, 2, 0, 0, 0, 0x4000, 2, 16);
    EXPECT_EQ(two_rows[0], 0);
    EXPECT_EQ(two_rows[2], 50);
    EXPECT_EQ(two_rows[3], 50);
}

TEST(PreviewScaler, ReadsAndWritesOnlyInsideThePlanes)
{
    struct Size {
        int w, h;
    };
    const Size sources[] = {{720, 576}, {352, 240}, {720, 480}};
    const Size previews[] = {{448, 368}, {16, 16}};
    for (int format : {1, 2}) {
        for (const Size &s : sources) {
            for (const Size &p : previews) {
                SCOPED_TRACE(std::to_string(format) + ": " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                             " into " + std::to_string(p.w) + "x" + std::to_string(p.h));
                Picture pic(s.w, s.h, format, 0);
                pic.randomise(unsigned(s.w * 7 + p.w + format));
                const PreviewGeometry g = ComputePreviewGeometry(s.w, s.h, format, p.w, p.h);
                Preview out(g);
                ScalePreviewPlanes(out.planes(), pic.frame(), g);
                EXPECT_TRUE(out.guards_intact());
                // The scaled planes go to the RGB converter with the picture's chroma format; it
                // reads half-width chroma of every row for 4:2:2.
                uint8_t *rgb = nullptr;
                ASSERT_TRUE(frame_to_rgb32_preview(
                    DecodedFrame{out.y.data(), out.u.data(), out.v.data(), 0, 0}, &rgb, p.w, p.h, format));
                preview_block_free(rgb);
            }
        }
    }
}

}  // namespace

TEST(PreviewFit, KeepsThePicturesShapeInAnyPanel)
{
    struct Case {
        int iw, ih, aw, ah;
        PreviewRect fit;
    } cases[] = {
        {448, 368, 448, 368, {0, 0, 448, 368}},    // the size it was made for
        {448, 368, 896, 368, {224, 0, 448, 368}},  // wider panel: bars left and right
        {448, 368, 448, 736, {0, 184, 448, 368}},  // taller panel: bars above and below
        {400, 300, 800, 428, {114, 0, 571, 428}},  // 4:3 in a 1.87:1 panel, rounded to the pixel
        {400, 300, 201, 1000, {0, 424, 201, 151}},
        {400, 300, 1, 1, {0, 0, 1, 1}},
        {0, 300, 100, 100, {}},  // nothing to draw, or nowhere to draw it
        {400, 300, 0, 100, {}},
        {400, 300, 100, -5, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.iw) + "x" + std::to_string(c.ih) + " in " + std::to_string(c.aw) + "x" +
                     std::to_string(c.ah));
        const PreviewRect r = preview_fit_rect(c.iw, c.ih, c.aw, c.ah);
        EXPECT_EQ(r, c.fit) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        if (r.width > 0) {
            // Inside the panel, and the shape kept to within the rounding of one pixel.
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= c.aw && r.y + r.height <= c.ah);
            EXPECT_NEAR(double(r.width) / r.height, double(c.iw) / c.ih,
                        double(c.iw) / c.ih / std::min(r.width, r.height) + 1e-9);
        }
    }
}

TEST(PreviewFit, ThePicturesRowsGoToAFourByThreeBoxInThePanel)
{
    // The clip editor's preview of an NTSC title: 448 x 368, the picture on rows 58 to 308.
    const PreviewGeometry g = ComputePreviewGeometry(720, 480, 1, 448, 368);
    ASSERT_EQ(g.luma.first_row, 58);
    ASSERT_EQ(g.luma.last_row, 309);
    struct Case {
        int aw, ah;
        PreviewRect target;
    } cases[] = {
        {456, 380, {0, 19, 456, 342}},    // the editor's panel: bars above and below
        {876, 380, {184, 0, 507, 380}},   // made wider: bars at the sides
        {456, 1000, {0, 329, 456, 342}},  // made taller
    };
    for (const Case &c : cases) {
        const PreviewPlacement p = preview_placement(g.luma, c.aw, c.ah);
        EXPECT_EQ(p.source, (PreviewRect{0, 58, 448, 251}));
        EXPECT_EQ(p.target, c.target) << c.aw << "x" << c.ah << ": " << p.target.x << "," << p.target.y << " "
                                      << p.target.width << "x" << p.target.height;
        // Shown at 4:3, not at the 1.78 : 1 of the preview's picture rows.
        EXPECT_NEAR(double(p.target.width) / p.target.height, 4.0 / 3.0, 0.01);
    }
    // No picture rows (an empty geometry): nothing to draw.
    EXPECT_EQ(preview_placement(ScaleGeometry{}, 456, 380).target, PreviewRect{});
}

TEST(PreviewFit, ASixteenByNineTitleGoesToAWideBox)
{
    const PreviewGeometry g = ComputePreviewGeometry(720, 480, 1, 448, 368);
    struct Case {
        int aw, ah;
        PreviewRect target;
    } cases[] = {
        {456, 380, {0, 61, 456, 257}},   // the editor's panel: wider bars above and below
        {876, 380, {100, 0, 676, 380}},  // made wider: bars at the sides
    };
    for (const Case &c : cases) {
        const PreviewPlacement p = preview_placement(g.luma, c.aw, c.ah, 16, 9);
        EXPECT_EQ(p.source, (PreviewRect{0, 58, 448, 251}));
        EXPECT_EQ(p.target, c.target) << c.aw << "x" << c.ah << ": " << p.target.x << "," << p.target.y << " "
                                      << p.target.width << "x" << p.target.height;
        EXPECT_NEAR(double(p.target.width) / p.target.height, 16.0 / 9.0, 0.01);
    }
}
