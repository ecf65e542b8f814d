/*
 * Builds fixed-point geometry to shrink a decoded YUV picture into a preview and resamples its
 * planes with it. ComputePreviewGeometry makes one ScaleGeometry for luma and one shared by both
 * chroma planes. ScalePreviewPlanes hands each plane and its geometry to preview_resample_plane,
 * which draws the picture into a horizontal band of rows and fills the rest. preview_placement
 * then takes that band of the luma output as its source rectangle and fits it, by aspect, into the
 * panel area.
 */
#include "convert/preview_scale.h"

#include <cstring>

namespace {

// The share of the rows the picture takes is 2 - kAspect, centred; single precision, as the
// fixed-point figures were fixed with it.
constexpr float kAspect = 1.32f;

}  // namespace

// Positions are 16.16 fixed point: the band runs from 0.16 to 0.84 of the destination rows, and
// the source's rows are spread over the 0.68 between.
ScaleGeometry ComputeScaleGeometry(int kind, double area_width, double area_height, double dst_width,
                                   double dst_height, int decoded_width, int decoded_height,
                                   int chroma_format)
{
    ScaleGeometry g;
    g.src_width = area_width;
    g.src_height = area_height;
    g.dst_width = dst_width;
    g.dst_height = dst_height;
    g.src_stride = decoded_width;
    g.src_rows = decoded_height;
    // Chroma is half width unless the format is 3 (4:4:4), and half height only for format 1
    // (4:2:0).
    if (kind == PLANE_CHROMA) {
        if (chroma_format != 3) {
            g.src_width /= 2;
            g.dst_width /= 2;
            g.src_stride = decoded_width / 2;
        }
        if (chroma_format == 1) {
            g.src_height /= 2;
            g.dst_height /= 2;
            g.src_rows = decoded_height / 2;
        }
    }
    g.dst_cols = static_cast<int32_t>(g.dst_width);
    g.dst_rows = static_cast<int32_t>(g.dst_height);
    const float f = kAspect;
    // At a destination height of 480: first_row = 0.16 × 480 → 76 and last_row = 0.84 × 480 → 403,
    // a band of 327 rows.
    g.first_row = static_cast<int32_t>((f - 1) * 0.5 * g.dst_height);
    g.last_row = static_cast<int32_t>((3 - f) * 0.5 * g.dst_height);
    // The 0x10001 adds one whole source pixel and one fixed-point step to the start.
    g.x_start = static_cast<int32_t>((g.src_width - 3) * 65536 * (1.33333f - f) * 0.5) + 0x10001;
    g.x_step = static_cast<int32_t>((f - 0.33333f) * 65536 * (g.src_width - 3) / g.dst_width);
    g.y_step = static_cast<int32_t>((g.src_height - 1) / ((2 - f) * g.dst_height) * 65536);
    return g;
}

PreviewGeometry ComputePreviewGeometry(int decoded_width, int decoded_height, int chroma_format,
                                       int preview_width, int preview_height)
{
    PreviewGeometry p;
    p.chroma_format = chroma_format;
    p.luma = ComputeScaleGeometry(PLANE_LUMA, decoded_width, decoded_height, preview_width, preview_height,
                                  decoded_width, decoded_height, chroma_format);
    p.chroma = ComputeScaleGeometry(PLANE_CHROMA, decoded_width, decoded_height, preview_width,
                                    preview_height, decoded_width, decoded_height, chroma_format);
    return p;
}

// Each output pixel is bilinear between two source rows and two source columns; rows outside the
// band get `fill`.
void preview_resample_plane(const uint8_t *src, uint8_t *dst, int src_stride, int src_rows, int dst_width,
                            int dst_height, int x_start, int x_step, int first_row, int y_step, int last_row,
                            uint8_t fill)
{
    if (dst_width <= 0 || dst_height <= 0)
        return;
    // The geometry's margins keep every tap inside the plane; the clamps below only hold for
    // sizes no decoder delivers (a plane of one row or a few columns).
    const uint32_t last_src_row = src_rows > 0 ? static_cast<uint32_t>(src_rows - 1) : 0;
    const uint32_t last_src_col = src_stride > 0 ? static_cast<uint32_t>(src_stride - 1) : 0;
    const size_t row_bytes = static_cast<size_t>(dst_width);
    // Both bounds are clamped into 0..dst_height with bottom ≥ top, so the two fills and the loop
    // stay inside dst.
    const int top = first_row < 0 ? 0 : first_row > dst_height ? dst_height : first_row;
    const int bottom = last_row < top ? top : last_row > dst_height ? dst_height : last_row;
    std::memset(dst, fill, row_bytes * static_cast<size_t>(top));
    for (int r = top; r < bottom; ++r) {
        // Measured from first_row, so the band's first row samples source row 0.
        const uint32_t y = static_cast<uint32_t>(r - first_row) * static_cast<uint32_t>(y_step);
        uint32_t y0 = y >> 16;
        y0 = y0 < last_src_row ? y0 : last_src_row;
        const uint32_t y1 = y0 < last_src_row ? y0 + 1 : last_src_row;
        const uint8_t *row0 = src + static_cast<size_t>(y0) * static_cast<size_t>(src_stride);
        const uint8_t *row1 = src + static_cast<size_t>(y1) * static_cast<size_t>(src_stride);
        const uint32_t fy = y & 0xFFFF;
        // Halving the 16-bit fractions keeps the products inside 32 bits: at most (255 × 32767) >>
        // 8 = 32639 per row, times 32767.
        const uint32_t b0 = (65535 - fy) >> 1, b1 = fy >> 1;
        uint8_t *out = dst + static_cast<size_t>(r) * row_bytes;
        uint32_t x = static_cast<uint32_t>(x_start);
        for (int c = 0; c < dst_width; ++c, x += static_cast<uint32_t>(x_step)) {
            uint32_t x0 = x >> 16;
            x0 = x0 < last_src_col ? x0 : last_src_col;
            const uint32_t x1 = x0 < last_src_col ? x0 + 1 : last_src_col;
            const uint32_t fx = x & 0xFFFF;
            const uint32_t a0 = (65535 - fx) >> 1, a1 = fx >> 1;
            const uint32_t t = (row0[x0] * a0 + row0[x1] * a1) >> 8;
            const uint32_t b = (row1[x0] * a0 + row1[x1] * a1) >> 8;
            const uint32_t v = t * b0 + b * b1;
            // The weights scale a pixel by about 2^22; times 4 gives 2^24, and 0x800000 rounds to
            // nearest before the shift. At 255 everywhere, 4v + 0x800000 ≈ 4.286e9, still below
            // 2^32.
            out[c] = static_cast<uint8_t>((4 * v + 0x800000u) >> 24);
        }
    }
    // Fills from bottom to the last row; nothing when the band reaches dst_height.
    std::memset(dst + row_bytes * static_cast<size_t>(bottom), fill,
                row_bytes * static_cast<size_t>(dst_height - bottom));
}

namespace {

void scale_plane(const uint8_t *src, uint8_t *dst, const ScaleGeometry &g, uint8_t fill)
{
    preview_resample_plane(src, dst, g.src_stride, g.src_rows, g.dst_cols, g.dst_rows, g.x_start, g.x_step,
                           g.first_row, g.y_step, g.last_row, fill);
}

}  // namespace

void ScalePreviewPlanes(const PreviewPlanes &dst, const DecodedFrame &src, const PreviewGeometry &geometry)
{
    // 16 and 128 are black and neutral chroma in limited-range YUV.
    scale_plane(src.y, dst.y, geometry.luma, 16);
    scale_plane(src.u, dst.u, geometry.chroma, 128);
    scale_plane(src.v, dst.v, geometry.chroma, 128);
}

PreviewRect preview_fit_rect(int shape_width, int shape_height, int area_width, int area_height)
{
    // Any size of zero or less gives an empty rectangle.
    if (shape_width <= 0 || shape_height <= 0 || area_width <= 0 || area_height <= 0)
        return {};
    // Compare the two shapes in integers: the side of the panel that is narrower fills.
    PreviewRect r;
    // Example: shape 4:3 in an 800×500 area. 800 × 3 = 2400 > 500 × 4 = 2000, so the height fills.
    // Width = (2000 + 1) / 3 = 667, giving x = 66 and y = 0.
    if (int64_t(area_width) * shape_height <= int64_t(area_height) * shape_width) {
        r.width = area_width;
        r.height = int((int64_t(area_width) * shape_height + shape_width / 2) / shape_width);
    } else {
        r.height = area_height;
        r.width = int((int64_t(area_height) * shape_width + shape_height / 2) / shape_height);
    }
    r.x = (area_width - r.width) / 2;
    r.y = (area_height - r.height) / 2;
    return r;
}

PreviewPlacement preview_placement(const ScaleGeometry &luma, int area_width, int area_height,
                                   int aspect_width, int aspect_height)
{
    PreviewPlacement p;
    // Only the band rows of the scaled luma hold picture, so they alone form the source rectangle.
    const int rows = luma.last_row - luma.first_row;
    if (luma.dst_cols <= 0 || rows <= 0)
        return p;
    p.source = {0, luma.first_row, luma.dst_cols, rows};
    p.target = preview_fit_rect(aspect_width, aspect_height, area_width, area_height);
    return p;
}
