#pragma once
// Picture and timing rules of a conversion that need no encoder: the pad colour in YUV, which way a
// decoded picture reaches the encoder size (pass-through, crop, pad or rescale), the pad bands
// painted into a packed picture, how many output frames one source picture gives, and the old
// five-tap field deinterlacer that FFmpeg dropped.

#include <cstdint>

// Output frame rates of the decoding session by target_rate_index. The NTSC rates are the exact
// 24000/1001 and 30000/1001: 29.97 loses a picture every 33 seconds of a frame count.
constexpr double OutputFrameRates[5] = {24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0};

struct PadColour {
    int y, cb, cr;
};
// The colour value's low byte is red, then green, then blue (BT.601 weights scaled by 1024).
PadColour conv_pad_colour(int colour);

enum PictureMode : int { PICTURE_PASS = 0, PICTURE_CROP, PICTURE_PAD, PICTURE_RESCALE };
struct PictureBands {
    int cropTop, cropBottom, cropLeft, cropRight;
    int padTop, padBottom, padLeft, padRight;
};
// The first rule that holds: same size and no band; no pad band, and the crop bands give the
// encoder size; no crop band, and the pad bands give it; otherwise rescale with every band.
PictureMode conv_picture_mode(int src_w, int src_h, int enc_w, int enc_h, const PictureBands &b);
// False for bands a picture cannot be made with: a negative band, or a crop that leaves no
// picture of the source.
bool conv_bands_valid(int src_w, int src_h, const PictureBands &b);

// Paints the pad bands of a planar 4:2:0 picture whose planes follow each other row by row without
// a gap (line size = plane width): Y with shift 0, U and V with shift 1, by the byte ranges of the
// old engine, which for odd bands leave the chroma edge as it was.
void FillPadBorders(uint8_t *const planes[3], const int linesizes[3], const PadColour &colour, int pad_right,
                    int pad_left, int pad_bottom, int pad_top, int height);

// Output frames for one source picture at `clock_us` against a stream of time base num/den that
// has had `sync` frames: 0 drops it, above 1 repeats it.
int conv_frames_to_send(int64_t clock_us, int tb_num, int tb_den, int64_t sync);

// The output rate of `rate_index`; an index out of range counts as 25.
double conv_output_frame_rate(int rate_index);
// The whole output frames in `seconds` at the rate of `rate_index` (a count a hair short of a whole
// number, as a time made from frames comes back, counts as that number), the seconds bounded to
// 0 .. 2^22.
int conv_seconds_to_frames(double seconds, int rate_index);
// The clock step of one output frame in whole microseconds (40000 at 25).
int64_t conv_frame_clock_step(int rate_index);

// Field deinterlacing of one picture by the (-1 4 2 4 -1)/8 filter on every second line: chroma
// format 1 (4:2:0), 2 (4:2:2) or 3 (4:4:4); dst planes of the same sizes, packed rows. Returns -1
// and writes nothing when width or height is not a multiple of 4.
int conv_deinterlace(uint8_t *const dst[3], const int dst_linesize[3], const uint8_t *const src[3],
                     const int src_linesize[3], int chroma_format, int width, int height);
