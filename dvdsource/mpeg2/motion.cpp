// MPEG-1/2 video motion compensation (scalar routines and the prediction dispatcher).
#include "dvdsource/mpeg2/motion.h"

#include <algorithm>

#include "dvdsource/mpeg2/decoder.h"

namespace {

// The row formulas. Written as the standard's sums with one shift so that the SSE2 twin can be
// checked against them byte for byte.
template <int kind>
inline int predict_pixel(const uint8_t *s, ptrdiff_t tap)
{
    switch (kind) {
    case 0:
        return s[0];
    case 1:
        return (s[0] + s[1] + 1) >> 1;
    case 2:
        return (s[0] + s[tap] + 1) >> 1;
    default:
        return (s[0] + s[1] + s[tap] + s[tap + 1] + 2) >> 2;
    }
}

template <int width, int average, int kind>
void scalar_kernel(uint8_t *d, const uint8_t *s, ptrdiff_t tap, ptrdiff_t sstep, ptrdiff_t dstep, int h)
{
    for (int row = 0; row < h; ++row) {
        for (int i = 0; i < width; ++i) {
            const int p = predict_pixel<kind>(s + i, tap);
            d[i] = static_cast<uint8_t>(average ? (p + d[i] + 1) >> 1 : p);
        }
        s += sstep;
        d += dstep;
    }
}

template <int average, int kind>
void scalar_pair_kernel(uint8_t *d0, uint8_t *d1, const uint8_t *s0, const uint8_t *s1, ptrdiff_t tap,
                        ptrdiff_t sstep, ptrdiff_t dstep, int h)
{
    scalar_kernel<8, average, kind>(d0, s0, tap, sstep, dstep, h);
    scalar_kernel<8, average, kind>(d1, s1, tap, sstep, dstep, h);
}

constexpr McPairKernel scalar_pair_set[2][4] = {
    {scalar_pair_kernel<0, 0>, scalar_pair_kernel<0, 1>, scalar_pair_kernel<0, 2>, scalar_pair_kernel<0, 3>},
    {scalar_pair_kernel<1, 0>, scalar_pair_kernel<1, 1>, scalar_pair_kernel<1, 2>, scalar_pair_kernel<1, 3>},
};

template <int width>
constexpr McKernel scalar_set[2][4] = {
    {scalar_kernel<width, 0, 0>, scalar_kernel<width, 0, 1>, scalar_kernel<width, 0, 2>,
     scalar_kernel<width, 0, 3>},
    {scalar_kernel<width, 1, 0>, scalar_kernel<width, 1, 1>, scalar_kernel<width, 1, 2>,
     scalar_kernel<width, 1, 3>},
};

McKernels make_scalar_kernels()
{
    McKernels k{};
    for (int a = 0; a < 2; ++a)
        for (int t = 0; t < 4; ++t) {
            k.k16[a][t] = scalar_set<16>[a][t];
            k.k8[a][t] = scalar_set<8>[a][t];
            k.k8pair[a][t] = scalar_pair_set[a][t];
        }
    return k;
}

const McKernels g_scalar = make_scalar_kernels();

// The picture set by mc_set_picture (for the calls that take none).
struct MotionState {
    McPicture pic{};
};
MotionState g;

inline int half_kind(int dx, int dy) { return (dx & 1) | ((dy & 1) << 1); }

// Edge-extension scratch: at most 17 addressing lines of at most 17 pixels are read.
constexpr int kScratchStride = 32;
constexpr int kScratchRows = 16 + 1;

// The vector leaves the plane: copy the area read with every coordinate clamped to the nearest
// pixel of the plane (of the same field when addressing fields), then predict from the copy.
// Rare, so kept out of line.
[[gnu::noinline]] void predict_from_edges(const uint8_t *ref_plane, uint8_t *d, int plane_w, int plane_h,
                                          McKernel kernel, int step, int line0, int col0, int cols, int lines,
                                          int h)
{
    alignas(16) uint8_t scratch[kScratchStride * kScratchRows];
    if (lines > kScratchRows || cols > kScratchStride)
        return;  // larger than any request this module makes
    const int parity = line0 & 1;
    for (int a = 0; a < lines; ++a) {
        int line = line0 + a * step;
        if (step == 1) {
            line = std::clamp(line, 0, plane_h - 1);
        } else if (line < 0) {
            line = parity;
        } else if (line > plane_h - 1) {
            line = plane_h - 2 + parity;
        }
        const uint8_t *src_line = ref_plane + static_cast<ptrdiff_t>(plane_w) * line;
        uint8_t *out = scratch + a * kScratchStride;
        for (int c = 0; c < cols; ++c)
            out[c] = src_line[std::clamp(col0 + c, 0, plane_w - 1)];
    }
    kernel(d, scratch, kScratchStride, kScratchStride, ptrdiff_t(plane_w) * step, h);
}

// The planes of one request that share a geometry (luminance alone, or both chrominance planes):
// `block_w` pixels by h rows at (x, y) of the addressing, whose lines are `step` plane lines apart
// (2: lines of one field, the field chosen by ref_field/dst_field). The caller has checked that the
// rows written lie inside the destination planes. Both chrominance planes go through `pair` where
// the area lies inside them.
template <int planes>
[[gnu::always_inline]] inline void predict_planes(const uint8_t *const *refs, uint8_t *const *dsts,
                                                  int plane_w, int plane_h, int block_w, McKernel kernel,
                                                  McPairKernel pair, int ref_field, int dst_field, int step,
                                                  int h, int x, int y, int dx, int dy)
{
    const ptrdiff_t lx = ptrdiff_t(plane_w) * step;
    const ptrdiff_t dst_offset = ptrdiff_t(plane_w) * (dst_field & (step >> 1)) + lx * y + x;
    const int col0 = x + (dx >> 1);
    const int cols = block_w + (dx & 1);
    const int line0 = (ref_field & (step >> 1)) + step * (y + (dy >> 1));
    const int lines = h + (dy & 1);  // addressing lines read
    if (col0 >= 0 && col0 + cols <= plane_w && line0 >= 0 && line0 + step * (lines - 1) < plane_h)
        [[likely]] {
        const ptrdiff_t src_offset = ptrdiff_t(plane_w) * line0 + col0;
        if constexpr (planes == 2)
            pair(dsts[0] + dst_offset, dsts[1] + dst_offset, refs[0] + src_offset, refs[1] + src_offset, lx,
                 lx, lx, h);
        else
            kernel(dsts[0] + dst_offset, refs[0] + src_offset, lx, lx, lx, h);
        return;
    }
    for (int c = 0; c < planes; ++c)
        predict_from_edges(refs[c], dsts[c] + dst_offset, plane_w, plane_h, kernel, step, line0, col0, cols,
                           lines, h);
}

inline int chroma_vector(int v) { return v / 2; }  // truncation toward zero

}  // namespace

const McKernels &mc_scalar_kernels() { return g_scalar; }

const McKernels &mc_active_kernels() { return *mpeg2_routines.mc; }

const char *mc_kernels_name() { return &mc_active_kernels() == &g_scalar ? "scalar" : "sse2"; }

void mc_set_picture(const McPicture &picture) { g.pic = picture; }

namespace {

// One request with the routine set given.
[[gnu::always_inline]] inline void form_prediction(const McPicture &p, const McRequest &r, const McKernels &k)
{
    const int w = p.coded_width, ph = p.coded_height;
    const int step = r.field_lines ? 2 : 1;
    const int h = r.h, x = r.x, y = r.y;
    // Every check of the request at once, on the luminance area: the chrominance areas are its
    // halves (even sizes), so they lie inside their planes when it lies inside its own. A damaged
    // stream can place a macroblock (or a field of it) where this picture's planes have no room.
    if (!r.ref || !r.dst || !r.ref->plane[0] || !r.dst->plane[0] || w < 16 || ph <= 0 ||
        ((w | ph | h | x | y) & 1) || h <= 0 || h > 16 || unsigned(x) > unsigned(w - 16) || y < 0 || y > ph ||
        (r.dst_field & (step >> 1)) + step * (y + h - 1) >= ph)
        return;
    predict_planes<1>(r.ref->plane, r.dst->plane, w, ph, 16, k.k16[r.average][half_kind(r.dx, r.dy)], nullptr,
                      r.ref_field, r.dst_field, step, h, x, y, r.dx, r.dy);
    if (!r.ref->plane[1] || !r.ref->plane[2] || !r.dst->plane[1] || !r.dst->plane[2])
        return;
    const int cdx = chroma_vector(r.dx), cdy = chroma_vector(r.dy);
    predict_planes<2>(r.ref->plane + 1, r.dst->plane + 1, w >> 1, ph >> 1, 8,
                      k.k8[r.average][half_kind(cdx, cdy)], k.k8pair[r.average][half_kind(cdx, cdy)],
                      r.ref_field, r.dst_field, step, h >> 1, x >> 1, y >> 1, cdx, cdy);
}

[[gnu::noinline]] void form_prediction_call(const McPicture &p, const McRequest &r, const McKernels &k)
{
    form_prediction(p, r, k);
}

}  // namespace

void mc_form_prediction(const McPicture &p, const McRequest &r)
{
    form_prediction(p, r, mc_active_kernels());
}

void mc_dual_prime_vectors(int out[2][2], const int dmvector[2], int mvx, int mvy)
{
    mc_dual_prime_vectors(g.pic, out, dmvector, mvx, mvy);
}

void mc_dual_prime_vectors(const McPicture &p, int out[2][2], const int dmvector[2], int mvx, int mvy)
{
    auto half = [](int v) { return (v + (v > 0 ? 1 : 0)) >> 1; };
    auto three_half = [](int v) { return (3 * v + (v > 0 ? 1 : 0)) >> 1; };
    if (p.picture_structure == PIC_FRAME) {
        if (p.top_field_first) {
            out[0][0] = half(mvx) + dmvector[0];
            out[0][1] = half(mvy) + dmvector[1] - 1;
            out[1][0] = three_half(mvx) + dmvector[0];
            out[1][1] = three_half(mvy) + dmvector[1] + 1;
        } else {
            out[0][0] = three_half(mvx) + dmvector[0];
            out[0][1] = three_half(mvy) + dmvector[1] - 1;
            out[1][0] = half(mvx) + dmvector[0];
            out[1][1] = half(mvy) + dmvector[1] + 1;
        }
    } else {
        out[0][0] = half(mvx) + dmvector[0];
        out[0][1] = half(mvy) + dmvector[1] + (p.picture_structure == PIC_TOP_FIELD ? -1 : 1);
        out[1][0] = out[0][0];
        out[1][1] = out[0][1];
    }
}

int mc_predict(int bx, int by, int mb_type, int motion_type, const int pmv[2][2][2],
               const int field_select[2][2], const int dmvector[2])
{
    return mc_predict(g.pic, bx, by, mb_type, motion_type, pmv, field_select, dmvector);
}

namespace {

// Once for the calls with a picture and once inside mc_predict_macroblock, the slice layer's.
[[gnu::always_inline]] inline int predict(const McPicture &p, int bx, int by, int mb_type, int motion_type,
                                          const int pmv[2][2][2], const int field_select[2][2],
                                          const int dmvector[2])
{
    const McKernels &k = mc_active_kernels();
    const bool frame = p.picture_structure == PIC_FRAME;
    const int current_parity = p.picture_structure == PIC_BOTTOM_FIELD ? 1 : 0;
    int status = 0;
    int average = 0;

    auto request = [&](const McPlanes *ref, int ref_field, int dst_field, int field_lines, int h, int y,
                       int dx, int dy, int avg) {
        McRequest r;
        r.dst = &p.current;
        r.x = bx;
        r.ref = ref;
        r.ref_field = ref_field;
        r.dst_field = dst_field;
        r.field_lines = field_lines;
        r.h = h;
        r.y = y;
        r.dx = dx;
        r.dy = dy;
        r.average = avg;
        return r;
    };
    auto form = [&](const McPlanes *ref, int ref_field, int dst_field, int h, int y, int dx, int dy,
                    int avg) {
        form_prediction_call(p, request(ref, ref_field, dst_field, 1, h, y, dx, dy, avg), k);
    };
    // Frame prediction: two 16x8 field requests with the same vector (field 0 to 0,
    // field 1 to 1, lines of the frame apart) read and write exactly the lines of one 16x16 area
    // of the frame, so one request with frame addressing does both. Inlined with its request,
    // which no call sees: the request's fields stay in registers and its fixed ones settle most
    // of the checks.
    auto frame_area = [&](const McPlanes *ref, int dx, int dy, int avg) {
        form_prediction(p, request(ref, 0, 0, 0, 16, by, dx, dy, avg), k);
    };
    // A field picture predicts from the first field of its own frame when it is the second
    // field of a P frame and selects the field of the other parity.
    auto field_source = [&](int selected) -> const McPlanes * {
        if (p.picture_coding_type == PIC_P && p.second_field && selected != current_parity)
            return &p.backward_ref;
        return &p.forward_ref;
    };

    const bool forward = (mb_type & MBT_FORWARD) != 0;
    if (forward || p.picture_coding_type == PIC_P) {
        bool formed = true;
        if (frame) {
            if (motion_type == MC_FRAME || !forward) {
                frame_area(&p.forward_ref, pmv[0][0][0], pmv[0][0][1], 0);
            } else if (motion_type == MC_FIELD) {
                form(&p.forward_ref, field_select[0][0], 0, 8, by >> 1, pmv[0][0][0], pmv[0][0][1] >> 1, 0);
                form(&p.forward_ref, field_select[1][0], 1, 8, by >> 1, pmv[1][0][0], pmv[1][0][1] >> 1, 0);
            } else if (motion_type == MC_DUAL_PRIME) {
                const int mvx = pmv[0][0][0], mvy = pmv[0][0][1] >> 1;
                int dmv[2][2];
                mc_dual_prime_vectors(p, dmv, dmvector, mvx, mvy);
                form(&p.forward_ref, 0, 0, 8, by >> 1, mvx, mvy, 0);
                form(&p.forward_ref, 1, 0, 8, by >> 1, dmv[0][0], dmv[0][1], 1);
                form(&p.forward_ref, 1, 1, 8, by >> 1, mvx, mvy, 0);
                form(&p.forward_ref, 0, 1, 8, by >> 1, dmv[1][0], dmv[1][1], 1);
            } else {
                formed = false;
            }
        } else {
            if (motion_type == MC_FIELD || !forward) {
                const int fs = field_select[0][0];
                form(field_source(fs), fs, 0, 16, by, pmv[0][0][0], pmv[0][0][1], 0);
            } else if (motion_type == MC_16X8) {
                const int fs0 = field_select[0][0], fs1 = field_select[1][0];
                form(field_source(fs0), fs0, 0, 8, by, pmv[0][0][0], pmv[0][0][1], 0);
                form(field_source(fs1), fs1, 0, 8, by + 8, pmv[1][0][0], pmv[1][0][1], 0);
            } else if (motion_type == MC_DUAL_PRIME) {
                int dmv[2][2];
                mc_dual_prime_vectors(p, dmv, dmvector, pmv[0][0][0], pmv[0][0][1]);
                form(&p.forward_ref, current_parity, 0, 16, by, pmv[0][0][0], pmv[0][0][1], 0);
                form(p.second_field ? &p.backward_ref : &p.forward_ref, 1 - current_parity, 0, 16, by,
                     dmv[0][0], dmv[0][1], 1);
            } else {
                formed = false;
            }
        }
        if (formed)
            average = 1;
        else
            status = MPEG2_BAD_MOTION_TYPE;
    }

    if (mb_type & MBT_BACKWARD) {
        const McPlanes *ref = &p.backward_ref;
        if (frame) {
            if (motion_type == MC_FRAME) {
                frame_area(ref, pmv[0][1][0], pmv[0][1][1], average);
            } else {
                form(ref, field_select[0][1], 0, 8, by >> 1, pmv[0][1][0], pmv[0][1][1] >> 1, average);
                form(ref, field_select[1][1], 1, 8, by >> 1, pmv[1][1][0], pmv[1][1][1] >> 1, average);
            }
        } else if (motion_type == MC_FIELD) {
            form(ref, field_select[0][1], 0, 16, by, pmv[0][1][0], pmv[0][1][1], average);
        } else if (motion_type == MC_16X8) {
            form(ref, field_select[0][1], 0, 8, by, pmv[0][1][0], pmv[0][1][1], average);
            form(ref, field_select[1][1], 0, 8, by + 8, pmv[1][1][0], pmv[1][1][1], average);
        } else {
            status = MPEG2_BAD_MOTION_TYPE;
        }
    }
    return status;
}

}  // namespace

int mc_predict(const McPicture &p, int bx, int by, int mb_type, int motion_type, const int pmv[2][2][2],
               const int field_select[2][2], const int dmvector[2])
{
    return predict(p, bx, by, mb_type, motion_type, pmv, field_select, dmvector);
}

void mc_predict_macroblock(const Mpeg2Decoder &dec, int bx, int by, int mb_type, int motion_type,
                           const int pmv[2][2][2], const int field_select[2][2], const int dmvector[2])
{
    McPicture p;
    p.forward_ref = {{dec.forward_ref.y, dec.forward_ref.u, dec.forward_ref.v}};
    p.backward_ref = {{dec.backward_ref.y, dec.backward_ref.u, dec.backward_ref.v}};
    p.current = {{dec.current_picture.y, dec.current_picture.u, dec.current_picture.v}};
    p.coded_width = dec.coded_width;
    p.coded_height = dec.coded_height;
    p.picture_structure = dec.picture_structure;
    p.picture_coding_type = dec.picture_coding_type;
    p.top_field_first = dec.top_field_first;
    p.second_field = dec.second_field;
    const int status = predict(p, bx, by, mb_type, motion_type, pmv, field_select, dmvector);
    if (status)
        *dec.status = status;
}

void mc_predict_macroblock(int bx, int by, int mb_type, int motion_type, const int pmv[2][2][2],
                           const int field_select[2][2], const int dmvector[2])
{
    mc_predict_macroblock(mpeg2_dec, bx, by, mb_type, motion_type, pmv, field_select, dmvector);
}

// The pixel routines: plain entry points over the active routine set.
#define MC_DEFINE_PIXEL_ROUTINE(name, set, avg, kind)                                                        \
    void name(const uint8_t *src, uint8_t *dst, int lx, int lx2, int h, int x, int y, int dx, int dy)        \
    {                                                                                                        \
        const uint8_t *s = src + static_cast<ptrdiff_t>(lx) * (y + (dy >> 1)) + x + (dx >> 1);               \
        uint8_t *d = dst + static_cast<ptrdiff_t>(lx) * y + x;                                               \
        mc_active_kernels().set[avg][kind](d, s, lx, lx2, lx2, h);                                           \
    }
MC_DEFINE_PIXEL_ROUTINE(mc_put_8, k8, 0, 0)
MC_DEFINE_PIXEL_ROUTINE(mc_put_8_h, k8, 0, 1)
MC_DEFINE_PIXEL_ROUTINE(mc_put_8_v, k8, 0, 2)
MC_DEFINE_PIXEL_ROUTINE(mc_put_8_hv, k8, 0, 3)
MC_DEFINE_PIXEL_ROUTINE(mc_put_16, k16, 0, 0)
MC_DEFINE_PIXEL_ROUTINE(mc_put_16_h, k16, 0, 1)
MC_DEFINE_PIXEL_ROUTINE(mc_put_16_v, k16, 0, 2)
MC_DEFINE_PIXEL_ROUTINE(mc_put_16_hv, k16, 0, 3)
MC_DEFINE_PIXEL_ROUTINE(mc_avg_8, k8, 1, 0)
MC_DEFINE_PIXEL_ROUTINE(mc_avg_8_h, k8, 1, 1)
MC_DEFINE_PIXEL_ROUTINE(mc_avg_8_v, k8, 1, 2)
MC_DEFINE_PIXEL_ROUTINE(mc_avg_8_hv, k8, 1, 3)
MC_DEFINE_PIXEL_ROUTINE(mc_avg_16, k16, 1, 0)
MC_DEFINE_PIXEL_ROUTINE(mc_avg_16_h, k16, 1, 1)
MC_DEFINE_PIXEL_ROUTINE(mc_avg_16_v, k16, 1, 2)
MC_DEFINE_PIXEL_ROUTINE(mc_avg_16_hv, k16, 1, 3)
#undef MC_DEFINE_PIXEL_ROUTINE
