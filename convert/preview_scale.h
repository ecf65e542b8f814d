#pragma once
// The preview scaler: a decoded picture's three planes to the preview size, letter-boxed, in 16.16
// fixed point with 15-bit bilinear weights. The clip editor scales its previews with it and the
// conversion run the pictures it reports. Each caller holds its own geometry, made from its own
// source, so a run and the editor never share one.

#include <cstdint>

#include "dvdsource/frame.h"

struct ScaleGeometry {
    double src_width = 0;  // source area shown
    double src_height = 0;
    double dst_width = 0;  // destination plane
    double dst_height = 0;
    int32_t src_stride = 0;  // bytes per source row
    int32_t dst_cols = 0;
    int32_t dst_rows = 0;
    int32_t src_rows = 0;   // rows of the source plane
    int32_t first_row = 0;  // first destination row of picture; rows above are bars
    int32_t x_start = 0;    // 16.16 source x of the first destination column
    int32_t last_row = 0;   // destination row after the picture; rows from here are bars
    int32_t x_step = 0;     // 16.16
    int32_t y_step = 0;     // 16.16
};

enum PlaneKind : int { PLANE_LUMA = 0, PLANE_CHROMA = 1 };

// The geometry of one plane kind: the picture fills the middle 68 % of the rows and loses 0.67 %
// of its width at each side. For chroma, widths are halved unless the format is 4:4:4 (3) and
// heights only for 4:2:0 (1); the source rows are the plane's own (half the decoded width for
// 4:2:0 and 4:2:2, half the height for 4:2:0).
ScaleGeometry ComputeScaleGeometry(int kind, double area_width, double area_height, double dst_width,
                                   double dst_height, int decoded_width, int decoded_height,
                                   int chroma_format);

// Both geometries of a picture format scaled to a preview size.
struct PreviewGeometry {
    ScaleGeometry luma;
    ScaleGeometry chroma;
    int chroma_format = 1;
};
PreviewGeometry ComputePreviewGeometry(int decoded_width, int decoded_height, int chroma_format,
                                       int preview_width, int preview_height);

// One plane: rows above first_row and from last_row on hold `fill`, the rows between the scaled
// picture. dst holds dst_width x dst_height bytes, rows packed; dst_width is even.
void preview_resample_plane(const uint8_t *src, uint8_t *dst, int src_stride, int src_rows, int dst_width,
                            int dst_height, int x_start, int x_step, int first_row, int y_step, int last_row,
                            uint8_t fill);

// The three planes of `src` into dst (Y of luma size, U and V of chroma size, rows packed); bars
// are black: 16 in Y, 128 in U and V.
struct PreviewPlanes {
    uint8_t *y = nullptr;
    uint8_t *u = nullptr;
    uint8_t *v = nullptr;
};
void ScalePreviewPlanes(const PreviewPlanes &dst, const DecodedFrame &src, const PreviewGeometry &geometry);

// A rectangle of a preview or of the panel it is drawn in, pixels.
struct PreviewRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PreviewRect &) const = default;
};

// A shape of shape_width : shape_height in a panel of area_width x area_height: as large as fits,
// centred, the rest left to bars. Empty for an empty shape or panel.
PreviewRect preview_fit_rect(int shape_width, int shape_height, int area_width, int area_height);

// The scaler spreads the picture over the preview's whole width and the middle rows, whatever the
// panel's shape, so drawn as it is the picture is stretched (a 4:3 picture shows at about 1.8 : 1
// in the clip editor). The picture's rows of the preview are drawn instead into the panel at the
// title's display shape, letterboxed.
struct PreviewPlacement {
    PreviewRect source;  // the picture's part of the preview, from the luma geometry
    PreviewRect target;  // where it goes in the panel
};
// The picture is shown at its display aspect, aspect_width : aspect_height (4:3 or 16:9 on a DVD).
PreviewPlacement preview_placement(const ScaleGeometry &luma, int area_width, int area_height,
                                   int aspect_width = 4, int aspect_height = 3);
