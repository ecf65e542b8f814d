#include "convert/picture_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

PadColour conv_pad_colour(int colour)
{
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    PadColour c;
    c.y = (306 * r + 601 * g + 117 * b + 512) >> 10;
    c.cb = ((512 * b - 173 * r - 339 * g + 511) >> 10) + 128;
    c.cr = ((512 * r - 429 * g - 83 * b + 511) >> 10) + 128;
    return c;
}

PictureMode conv_picture_mode(int src_w, int src_h, int enc_w, int enc_h, const PictureBands &b)
{
    // Each shortcut serves only the bands it applies: crop bands at the source's size, or pad bands
    // around a crop, would otherwise be dropped without a word. Whatever else is asked rescales.
    const bool no_crop = !b.cropTop && !b.cropBottom && !b.cropLeft && !b.cropRight;
    const bool no_pad = !b.padTop && !b.padBottom && !b.padLeft && !b.padRight;
    if (no_crop && no_pad && enc_w == src_w && enc_h == src_h)
        return PICTURE_PASS;
    if (no_pad && src_w - b.cropLeft - b.cropRight == enc_w && src_h - b.cropTop - b.cropBottom == enc_h)
        return PICTURE_CROP;
    if (no_crop && src_w + b.padLeft + b.padRight == enc_w && src_h + b.padTop + b.padBottom == enc_h)
        return PICTURE_PAD;
    return PICTURE_RESCALE;
}

bool conv_bands_valid(int src_w, int src_h, const PictureBands &b)
{
    for (int v :
         {b.cropTop, b.cropBottom, b.cropLeft, b.cropRight, b.padTop, b.padBottom, b.padLeft, b.padRight})
        if (v < 0)
            return false;
    return int64_t(src_w) - b.cropLeft - b.cropRight > 0 && int64_t(src_h) - b.cropTop - b.cropBottom > 0;
}

void FillPadBorders(uint8_t *const planes[3], const int linesizes[3], const PadColour &colour, int pad_right,
                    int pad_left, int pad_bottom, int pad_top, int height)
{
    const int values[3] = {colour.y, colour.cb, colour.cr};
    for (int p = 0; p < 3; ++p) {
        const int shift = p ? 1 : 0;
        uint8_t *plane = planes[p];
        const int64_t l = linesizes[p];
        const int v = values[p];
        if (pad_top || pad_left)
            std::memset(plane, v, static_cast<size_t>((l * pad_top + pad_left) >> shift));
        if (pad_left || pad_right) {
            uint8_t *at = plane + l * (pad_top >> shift) + l - (pad_right >> shift);
            const size_t n = static_cast<size_t>((pad_left + pad_right) >> shift);
            for (int i = 0; i < ((height - pad_top - pad_bottom - 1) >> shift); ++i, at += l)
                std::memset(at, v, n);
        }
        if (pad_bottom || pad_right)
            std::memset(plane + ((l * (height - pad_bottom) - pad_right) >> shift), v,
                        static_cast<size_t>((l * pad_bottom + pad_right) >> shift));
    }
}

int conv_frames_to_send(int64_t clock_us, int tb_num, int tb_den, int64_t sync)
{
    const double t = static_cast<double>(clock_us) * 0.000001;
    const double b = static_cast<double>(tb_num) / static_cast<double>(tb_den);
    const double d = t / b - static_cast<double>(sync);
    if (d < -1.1)
        return 0;
    if (d > 1.1)
        return static_cast<int>(std::lround(d));
    return 1;
}

double conv_output_frame_rate(int rate_index)
{
    return OutputFrameRates[rate_index < 0 || rate_index > 4 ? 2 : rate_index];
}

int conv_seconds_to_frames(double seconds, int rate_index)
{
    // Clip times come from the user as any 32-bit number of seconds: bounded here, so that frame
    // counts and positions built from them stay far inside an int. No title lasts 48 days.
    constexpr double kLongestSeconds = 1 << 22;
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kLongestSeconds);
    // A time of k frames (k x 1001 / 30000 s) multiplies back to a hair under k.
    constexpr double kSlack = 1e-6;
    return static_cast<int>(std::floor(bounded * conv_output_frame_rate(rate_index) + kSlack));
}

int64_t conv_frame_clock_step(int rate_index)
{
    return static_cast<int64_t>(1000000.0 / conv_output_frame_rate(rate_index));
}

namespace {

inline uint8_t clip_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One line of the second field from the five lines around it: the same field two lines up and
// down weigh -1, the other field's neighbours 4, the line itself 2.
void filter_line(uint8_t *dst, const uint8_t *up2, const uint8_t *up1, const uint8_t *mid,
                 const uint8_t *down1, const uint8_t *down2, int width)
{
    for (int x = 0; x < width; ++x)
        dst[x] = clip_byte((-up2[x] + 4 * up1[x] + 2 * mid[x] + 4 * down1[x] - down2[x] + 4) >> 3);
}

void deinterlace_plane(uint8_t *dst, int dst_ls, const uint8_t *src, int src_ls, int width, int height)
{
    // The first field is kept; each line of the second is filtered with its neighbours, the lines
    // above the top one standing in for the missing ones at the edges.
    const uint8_t *m2 = src, *m1 = src, *c0 = src + src_ls, *p1 = c0 + src_ls, *p2 = p1 + src_ls;
    for (int y = 0; y < height - 2; y += 2) {
        std::memcpy(dst, m1, static_cast<size_t>(width));
        dst += dst_ls;
        filter_line(dst, m2, m1, c0, p1, p2, width);
        dst += dst_ls;
        m2 = c0;
        m1 = p1;
        c0 = p2;
        p1 += 2 * src_ls;
        p2 += 2 * src_ls;
    }
    std::memcpy(dst, m1, static_cast<size_t>(width));
    dst += dst_ls;
    filter_line(dst, m2, m1, c0, c0, c0, width);
}

}  // namespace

int conv_deinterlace(uint8_t *const dst[3], const int dst_linesize[3], const uint8_t *const src[3],
                     const int src_linesize[3], int chroma_format, int width, int height)
{
    if ((width & 3) || (height & 3) || width <= 0 || height <= 0)
        return -1;
    for (int p = 0; p < 3; ++p) {
        int w = width, h = height;
        if (p) {
            if (chroma_format != 3)
                w >>= 1;
            if (chroma_format != 2 && chroma_format != 3)
                h >>= 1;
        }
        deinterlace_plane(dst[p], dst_linesize[p], src[p], src_linesize[p], w, h);
    }
    return 0;
}
