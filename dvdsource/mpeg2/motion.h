// MPEG-1/2 video motion compensation: forms the prediction of a non-intra macroblock in the
// picture being decoded from the reference pictures.
//
// The slice layer tells this module about the picture once (mc_set_picture), then calls
// mc_predict_macroblock for every macroblock that is not intra, before the coefficient blocks are
// added. All arithmetic is exact integer arithmetic: half-pel taps and bidirectional averages round
// as ISO/IEC 13818-2 section 7.6 does, so every implementation of the pixel routines (scalar,
// SSE2) gives the same bytes.
//
// Vectors that point outside the reference picture, or whose half-pel tap reads one row or column
// past it, read edge-extended pixels: every read stays inside the reference planes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dvdsource/mpeg2/decoder.h"  // MPEG2_BAD_MOTION_TYPE, the status of a motion type that does not fit
#include "dvdsource/mpeg2/syntax.h"

// Three separately allocated planes Y, Cb, Cr; stride equal to the plane width.
struct McPlanes {
    uint8_t *plane[3];
};

// What the motion compensation needs to know about the picture being decoded.
struct McPicture {
    McPlanes forward_ref;   // older reference frame (top line of the frame)
    McPlanes backward_ref;  // newer reference frame (top line of the frame)
    McPlanes current;       // current_picture: moved down one line for a bottom field
    int coded_width = 0;    // luminance plane width = stride (multiple of 16)
    int coded_height = 0;   // luminance plane height in frame lines (multiple of 16)
    int picture_structure = PIC_FRAME;
    int picture_coding_type = 0;
    int top_field_first = 0;
    int second_field = 0;  // 1 while the current picture is the second field of its frame
};

// One prediction request: a 16-pixel luminance area and the two chrominance areas derived from it.
struct McRequest {
    const McPlanes *ref = nullptr;
    int ref_field = 0;  // 1 reads the bottom field of ref (field addressing only)
    const McPlanes *dst = nullptr;
    int dst_field = 0;    // 1 writes the bottom field of dst (field addressing only)
    int field_lines = 0;  // 1: lines of the addressing are the lines of one field (two plane lines apart)
    int h = 0;            // rows to predict
    int x = 0, y = 0;     // top left, pixels and lines of the addressing
    int dx = 0, dy = 0;   // vector in half pixels
    int average = 0;      // 1 averages with what the destination holds
};

// A pixel routine: s and d are the already-positioned source and destination, tap the distance
// from a pixel to the one below it (c), sstep/dstep the distance from one row to the next.
using McKernel = void (*)(uint8_t *d, const uint8_t *s, ptrdiff_t tap, ptrdiff_t sstep, ptrdiff_t dstep,
                          int h);

// The same 8 pixels wide for the two chrominance planes at once: the same positions in both.
using McPairKernel = void (*)(uint8_t *d0, uint8_t *d1, const uint8_t *s0, const uint8_t *s1, ptrdiff_t tap,
                              ptrdiff_t sstep, ptrdiff_t dstep, int h);

// [average][half-pel kind: 0 full, 1 h, 2 v, 3 hv]
struct McKernels {
    McKernel k16[2][4];
    McKernel k8[2][4];
    McPairKernel k8pair[2][4];
};

// Sets the picture the following predictions read and write.
void mc_set_picture(const McPicture &picture);

// Forms the prediction of one macroblock at (bx, by) (pixels, and lines of the picture's
// addressing: field lines in a field picture) in the picture given to mc_set_picture.
// pmv[vector][direction][component], field_select[vector][direction], dmvector[component].
// Returns 0, or MPEG2_BAD_MOTION_TYPE when a direction's motion type does not fit the picture
// (that direction forms nothing; the backward prediction still follows a forward failure).
int mc_predict(const McPicture &picture, int bx, int by, int mb_type, int motion_type, const int pmv[2][2][2],
               const int field_select[2][2], const int dmvector[2]);
// The same on the picture given to mc_set_picture.
int mc_predict(int bx, int by, int mb_type, int motion_type, const int pmv[2][2][2],
               const int field_select[2][2], const int dmvector[2]);

// The slice layer's entry (declared with the decoder's state in decoder.h): takes the picture
// from the decoder it is given, calls mc_predict and puts a failure into the session status.
//   void mc_predict_macroblock(const Mpeg2Decoder &d, int bx, int by, int mb_type, int motion_type,
//                              const int pmv[2][2][2], const int field_select[2][2],
//                              const int dmvector[2]);

// Forms the luminance and both chrominance areas of one request.
void mc_form_prediction(const McPicture &picture, const McRequest &request);

// Dual-prime derived vectors: out[0] and out[1] (out[1] used by frame pictures only), from the
// vector (mvx, mvy) in field units and the differential vector.
void mc_dual_prime_vectors(const McPicture &picture, int out[2][2], const int dmvector[2], int mvx, int mvy);
void mc_dual_prime_vectors(int out[2][2], const int dmvector[2], int mvx, int mvy);

// The pixel routines (source base, destination base, lx, lx2, h, x, y, dx, dy).
// They do no edge handling: mc_form_prediction keeps reads inside the planes.
#define MC_DECLARE_PIXEL_ROUTINE(name)                                                                       \
    void name(const uint8_t *src, uint8_t *dst, int lx, int lx2, int h, int x, int y, int dx, int dy)
MC_DECLARE_PIXEL_ROUTINE(mc_put_8);
MC_DECLARE_PIXEL_ROUTINE(mc_put_8_h);
MC_DECLARE_PIXEL_ROUTINE(mc_put_8_v);
MC_DECLARE_PIXEL_ROUTINE(mc_put_8_hv);
MC_DECLARE_PIXEL_ROUTINE(mc_put_16);
MC_DECLARE_PIXEL_ROUTINE(mc_put_16_h);
MC_DECLARE_PIXEL_ROUTINE(mc_put_16_v);
MC_DECLARE_PIXEL_ROUTINE(mc_put_16_hv);
MC_DECLARE_PIXEL_ROUTINE(mc_avg_8);
MC_DECLARE_PIXEL_ROUTINE(mc_avg_8_h);
MC_DECLARE_PIXEL_ROUTINE(mc_avg_8_v);
MC_DECLARE_PIXEL_ROUTINE(mc_avg_8_hv);
MC_DECLARE_PIXEL_ROUTINE(mc_avg_16);
MC_DECLARE_PIXEL_ROUTINE(mc_avg_16_h);
MC_DECLARE_PIXEL_ROUTINE(mc_avg_16_v);
MC_DECLARE_PIXEL_ROUTINE(mc_avg_16_hv);
#undef MC_DECLARE_PIXEL_ROUTINE

// Routine sets. The scalar set is the reference; the SSE2 set (QUONDREL_X86_SIMD; only for a
// processor with SSE2) must give identical bytes. The active set is the decoder's routine table's
// (mpeg2_routines.mc).
const McKernels &mc_scalar_kernels();
const McKernels &mc_sse2_kernels();
const McKernels &mc_active_kernels();
// Name of the active set, "sse2" or "scalar".
const char *mc_kernels_name();
