// Slices and macroblocks: addresses, types, quantiser changes, motion vectors, coded block
// patterns, skipped macroblocks and reconstruction through prediction, coefficient blocks, the
// inverse DCT and block addition.

#include <cstring>

#include "dvdsource/mpeg2/bitreader.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/slice_lanes.h"
#include "dvdsource/mpeg2/vlc.h"

namespace {

const uint8_t non_linear_quantiser_scale[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

inline int quantiser_scale_for(const Mpeg2Decoder &d, int code)
{
    if (!d.is_mpeg2)
        return code;
    return d.q_scale_type ? non_linear_quantiser_scale[code] : 2 * code;
}

// A damaged f_code must not make a negative shift or an unbounded vector range.
inline int r_size_for(int f_code)
{
    int r = f_code - 1;
    return r < 0 ? 0 : r > 8 ? 8 : r;
}

int mb_address_increment(Mpeg2Decoder &d)
{
    int inc = 0;
    for (;;) {
        uint32_t v = mpeg2_show_bits(d, 11);
        if (v >= 24)
            break;
        if (v == MBA_STUFFING_CODE) {
            mpeg2_skip_bits(d, 11);
        } else if (v == MBA_ESCAPE_CODE) {
            mpeg2_skip_bits(d, 11);
            inc += 33;
        } else {
            mpeg2_set_status(d, MPEG2_BAD_MB_ADDRESS);
            return 1;
        }
        if (*d.status != 0)
            return 1;
    }
    const VlcEntry &e = vlc_mba_increment[mpeg2_show_bits(d, 11)];
    mpeg2_skip_bits(d, e.len);
    return inc + e.value;
}

// The macroblock header is read through a window in locals (Mpeg2Window): its fields follow
// each other bit after bit, and the window in memory made each one wait for the last one's store.

[[gnu::always_inline]] inline int macroblock_type(Mpeg2Decoder &d, Mpeg2Window &b)
{
    const int type = d.picture_coding_type;
    if (type < PIC_I || type > PIC_B)
        return 0;
    // One lookup for the three picture types; no code begins with six zeros.
    const VlcEntry &e = vlc_mb_type[type][b.show(6)];
    if (e.len == 0) {
        mpeg2_set_status(d, MPEG2_BAD_MB_TYPE);
        return 0;
    }
    b.skip(d, e.len);
    return e.value;
}

[[gnu::always_inline]] inline void macroblock_modes(Mpeg2Decoder &d, Mpeg2Window &b)
{
    Mpeg2SliceState &sl = d.slice;
    const bool frame = d.picture_structure == PIC_FRAME;
    sl.mb_type = macroblock_type(d, b);
    if (*d.status != 0)
        return;
    if (sl.mb_type & (MBT_FORWARD | MBT_BACKWARD))
        sl.motion_type = (frame && d.frame_pred_frame_dct) ? MC_FRAME : static_cast<int>(b.get(d, 2));
    else if ((sl.mb_type & MBT_INTRA) && d.concealment_motion_vectors)
        sl.motion_type = frame ? MC_FRAME : MC_FIELD;
    sl.mv_count = ((frame && sl.motion_type == MC_FIELD) || (!frame && sl.motion_type == MC_16X8)) ? 2 : 1;
    sl.mv_field_format = !(frame && sl.motion_type == MC_FRAME);
    sl.dual_prime = sl.motion_type == MC_DUAL_PRIME;
    sl.vertical_scale = sl.mv_field_format && frame;
    sl.dct_type = (frame && !d.frame_pred_frame_dct && (sl.mb_type & (MBT_INTRA | MBT_PATTERN)))
                      ? static_cast<int>(b.get(d, 1))
                      : 0;
}

[[gnu::always_inline]] inline int motion_code(Mpeg2Decoder &d, Mpeg2Window &b)
{
    const VlcEntry &e = vlc_motion_delta[b.show(11)];
    if (e.len == 0) {
        mpeg2_set_status(d, MPEG2_BAD_SLICE);
        return 0;
    }
    b.skip(d, e.len);
    return e.value;
}

[[gnu::always_inline]] inline int dmvector(Mpeg2Decoder &d, Mpeg2Window &b)
{
    if (!b.get(d, 1))
        return 0;
    return b.get(d, 1) ? -1 : 1;
}

[[gnu::always_inline]] inline int decode_mv_component(int pred, int r_size, int code, int residual,
                                                      int full_pel)
{
    const int limit = 16 << r_size;
    int v = full_pel ? pred >> 1 : pred;
    if (code > 0) {
        v += ((code - 1) << r_size) + residual + 1;
        if (v >= limit)
            v -= 2 * limit;
    } else if (code < 0) {
        v -= ((-code - 1) << r_size) + residual + 1;
        if (v < -limit)
            v += 2 * limit;
    }
    return full_pel ? v * 2 : v;
}

[[gnu::always_inline]] inline void motion_vector(Mpeg2Decoder &d, Mpeg2Window &b, int pred[2], int r_h,
                                                 int r_v, int dual_prime, int vertical_scale, int full_pel)
{
    Mpeg2SliceState &sl = d.slice;
    int code = motion_code(d, b);
    int residual = (r_h && code) ? static_cast<int>(b.get(d, r_h)) : 0;
    pred[0] = decode_mv_component(pred[0], r_h, code, residual, full_pel);
    if (dual_prime)
        sl.dmvector[0] = dmvector(d, b);
    code = motion_code(d, b);
    residual = (r_v && code) ? static_cast<int>(b.get(d, r_v)) : 0;
    if (vertical_scale) {
        pred[1] = decode_mv_component(pred[1] >> 1, r_v, code, residual, full_pel) * 2;
    } else {
        pred[1] = decode_mv_component(pred[1], r_v, code, residual, full_pel);
    }
    if (dual_prime)
        sl.dmvector[1] = dmvector(d, b);
}

// The vectors of direction s (0 forward, 1 backward), one or two of them; MPEG-1 has one, with
// its own range and full-pel flag.
[[gnu::always_inline]] inline void motion_vectors(Mpeg2Decoder &d, Mpeg2Window &b, int s)
{
    Mpeg2SliceState &sl = d.slice;
    const bool mpeg2 = d.is_mpeg2;
    const int mpeg1_r = r_size_for(s ? d.backward_f_code : d.forward_f_code);
    const int r_h = mpeg2 ? r_size_for(d.f_code[s][0]) : mpeg1_r;
    const int r_v = mpeg2 ? r_size_for(d.f_code[s][1]) : mpeg1_r;
    const int full_pel = mpeg2 ? 0 : s ? d.full_pel_backward_vector : d.full_pel_forward_vector;
    const int count = mpeg2 ? sl.mv_count : 1;
    const bool dual_prime = mpeg2 && count == 1 && sl.dual_prime;
    const bool field_select = mpeg2 && (count == 2 || (sl.mv_field_format && !sl.dual_prime));
    const int vertical_scale = mpeg2 ? sl.vertical_scale : 0;
    // One call site, so that the vector decode is inlined once and the window stays in registers.
    // The vector is worked on in locals and stored from them, also where it is copied: read back
    // as one word just after its two halves were stored, it waited for the stores.
    int v[2] = {};
    for (int r = 0; r < count; ++r) {
        if (field_select) {
            sl.field_select[r][s] = static_cast<int>(b.get(d, 1));
            sl.field_select_read |= 1 << (2 * r + s);
        }
        v[0] = sl.pmv[r][s][0];
        v[1] = sl.pmv[r][s][1];
        motion_vector(d, b, v, r_h, r_v, dual_prime, vertical_scale, full_pel);
        sl.pmv[r][s][0] = v[0];
        sl.pmv[r][s][1] = v[1];
    }
    if (mpeg2 && count == 1) {
        if (field_select) {
            sl.field_select[1][s] = sl.field_select[0][s];
            sl.field_select_read |= 1 << (2 + s);
        }
        sl.pmv[1][s][0] = v[0];
        sl.pmv[1][s][1] = v[1];
    }
}

// The header of one coded macroblock: modes, quantiser, vectors and the coded block pattern into
// `cbp`; false on an error.
[[gnu::always_inline]] inline bool macroblock_header(Mpeg2Decoder &d, Mpeg2Window &b, int &cbp)
{
    Mpeg2SliceState &sl = d.slice;
    macroblock_modes(d, b);
    if (*d.status != 0)
        return false;
    if (sl.mb_type & MBT_QUANT)
        d.quantiser_scale = quantiser_scale_for(d, static_cast<int>(b.get(d, 5)));
    const bool intra = sl.mb_type & MBT_INTRA;
    const bool concealment = intra && d.concealment_motion_vectors;
    for (int s = 0; s < 2; ++s) {
        if (!(s == 0 ? (sl.mb_type & MBT_FORWARD) || concealment : (sl.mb_type & MBT_BACKWARD)))
            continue;
        motion_vectors(d, b, s);
        if (*d.status != 0)
            return false;
    }
    if (concealment)
        b.skip(d, 1);  // marker

    if (sl.mb_type & MBT_PATTERN) {
        uint32_t v = b.show(9);
        if (v == 0) {
            b.skip(d, 9);
            mpeg2_set_status(d, MPEG2_BAD_CODED_BLOCK_PATTERN);
            cbp = 0;
        } else {
            const VlcEntry &e = vlc_cbp[v];
            b.skip(d, e.len);
            cbp = e.value;
        }
    } else {
        cbp = intra ? 63 : 0;
    }
    return *d.status == 0;
}

// Decodes the header, vectors and blocks of one coded macroblock; false on an error.
bool decode_macroblock(Mpeg2Decoder &d)
{
    Mpeg2SliceState &sl = d.slice;
    Mpeg2Window b(d);
    int cbp = 0;
    const bool header_read = macroblock_header(d, b, cbp);
    b.store(d);
    if (!header_read)
        return false;
    const bool intra = sl.mb_type & MBT_INTRA;
    sl.pattern = cbp;

    if (d.is_mpeg2) {
        mpeg2_routines.macroblock_blocks(d, cbp, intra);
    } else {
        for (int i = 0; i < 6; ++i) {
            if (!(cbp & (1 << (5 - i))))
                continue;  // neither transformed nor added
            if (intra)
                mpeg1_intra_block(d, i, sl.dc_pred);
            else
                mpeg1_non_intra_block(d, i);
        }
    }
    // Checked once per macroblock: the blocks stop at their first error on their own. The
    // coefficients of an abandoned macroblock are never transformed: clear them here instead.
    if (*d.status != 0) {
        mpeg2_clear_blocks(d, 6);
        return false;
    }

    if (!intra)
        sl.dc_pred[0] = sl.dc_pred[1] = sl.dc_pred[2] = 0;
    if (intra && !d.concealment_motion_vectors)
        std::memset(sl.pmv, 0, sizeof sl.pmv);
    if (d.picture_coding_type == PIC_P && !(sl.mb_type & (MBT_FORWARD | MBT_INTRA))) {
        std::memset(sl.pmv[0][0], 0, sizeof sl.pmv[0][0]);
        std::memset(sl.pmv[1][0], 0, sizeof sl.pmv[1][0]);
        if (d.picture_structure == PIC_FRAME) {
            sl.motion_type = MC_FRAME;
        } else {
            sl.motion_type = MC_FIELD;
            sl.field_select[0][0] = d.picture_structure == PIC_BOTTOM_FIELD;
        }
    }
    return true;
}

void skipped_macroblock(Mpeg2Decoder &d)
{
    Mpeg2SliceState &sl = d.slice;
    sl.pattern = 0;  // no coefficients: nothing to clear or transform
    sl.dc_pred[0] = sl.dc_pred[1] = sl.dc_pred[2] = 0;
    if (d.picture_coding_type == PIC_P) {
        std::memset(sl.pmv[0][0], 0, sizeof sl.pmv[0][0]);
        std::memset(sl.pmv[1][0], 0, sizeof sl.pmv[1][0]);
    }
    if (d.picture_structure == PIC_FRAME) {
        sl.motion_type = MC_FRAME;
    } else {
        sl.motion_type = MC_FIELD;
        sl.field_select[0][0] = sl.field_select[0][1] = d.picture_structure == PIC_BOTTOM_FIELD;
    }
    sl.dual_prime = 0;
    sl.mb_type &= ~MBT_INTRA;
}

// The macroblock in column mb_x, row mb_y of the picture's addressing.
void reconstruct_macroblock(Mpeg2Decoder &d, int mb_x, int mb_y)
{
    Mpeg2SliceState &sl = d.slice;
    const int bx = 16 * mb_x;
    const int by = 16 * mb_y;
    const bool intra = sl.mb_type & MBT_INTRA;
    if (!intra) {
        // Only a damaged stream has a macroblock whose pixels depend on more than its own slice: one
        // with nothing to predict from (a skipped one in an I picture, or after an intra one in a B
        // picture) keeps what the picture held there; a backward prediction of a motion type that
        // reads no field choice (dual prime) takes the one an earlier slice left.
        if (!(sl.mb_type & (MBT_FORWARD | MBT_BACKWARD)) && d.picture_coding_type != PIC_P)
            d.depends_on_before = 1;
        if ((sl.mb_type & MBT_BACKWARD) && sl.motion_type != MC_FRAME &&
            (sl.field_select_read & 0b1010) != 0b1010)
            d.depends_on_before = 1;
        mc_predict_macroblock(d, bx, by, sl.mb_type, sl.motion_type, sl.pmv, sl.field_select, sl.dmvector);
        // A prediction not formed for its motion type: the residual adds to what was there.
        if (*d.status == MPEG2_BAD_MOTION_TYPE)
            d.depends_on_before = 1;
    }
    mpeg2_add_block(d, 6, bx, by, sl.dct_type, !intra, sl.pattern);
}

// The slice header after its start code `code`: 1, 0 to pass over a slice whose address lies
// outside the picture, -1 when the picture data ends.
int slice_header(Mpeg2Decoder &d, uint32_t code, int count)
{
    Mpeg2SliceState &sl = d.slice;
    if (code < SLICE_START_CODE_FIRST || code > SLICE_START_CODE_LAST) {
        mpeg2_set_status(d, MPEG2_BAD_SLICE);
        return -1;
    }
    const int ext = (d.is_mpeg2 && d.vertical_size > 2800) ? static_cast<int>(mpeg2_get_bits(d, 3)) : 0;
    d.quantiser_scale = quantiser_scale_for(d, static_cast<int>(mpeg2_get_bits(d, 5)));
    if (mpeg2_get_bit(d)) {
        mpeg2_skip_bits(d, 8);  // intra_slice, slice_picture_id_enable, slice_picture_id
        while (mpeg2_get_bit(d) && *d.status < STATUS_STOP)
            mpeg2_skip_bits(d, 8);
    }
    const int inc = mb_address_increment(d);
    if (*d.status != 0)
        return -1;
    sl.mba = ((ext * 128) + static_cast<int>(code & 0xFF) - 1) * d.mb_width + inc - 1;
    sl.mba_inc = 1;
    sl.field_select_read = 0;
    std::memset(sl.dc_pred, 0, sizeof sl.dc_pred);
    std::memset(sl.pmv, 0, sizeof sl.pmv);
    // An address from the stream outside the picture must never be written: pass over the slice.
    if (sl.mba >= count)
        return 0;
    return 1;
}

// Finds and reads the slice start code and header, as slice_header answers.
int start_of_slice(Mpeg2Decoder &d, int count)
{
    mpeg2_next_start_code(d);
    if (*d.status >= STATUS_STOP)
        return -1;
    const uint32_t code = mpeg2_get_bits32(d);
    return slice_header(d, code, count);
}

// The macroblocks of a slice whose header is read: 0, or -1 when the picture data ends.
int slice_macroblocks(Mpeg2Decoder &d, int count)
{
    Mpeg2SliceState &sl = d.slice;
    // The address's column and row, moved on with it rather than divided out per macroblock.
    int mb_x = sl.mba % d.mb_width, mb_y = sl.mba / d.mb_width;
    for (;;) {
        if (sl.mba >= count)
            return -1;
        if (sl.mba_inc == 0) {
            if (mpeg2_show_bits(d, 23) == 0 || *d.status != 0)
                break;
            sl.mba_inc = mb_address_increment(d);
            if (*d.status != 0)
                break;
        }
        if (sl.mba_inc == 1) {
            if (!decode_macroblock(d))
                break;
        } else {
            skipped_macroblock(d);
        }
        reconstruct_macroblock(d, mb_x, mb_y);
        ++sl.mba;
        --sl.mba_inc;
        if (++mb_x == d.mb_width) {
            mb_x = 0;
            ++mb_y;
        }
    }
    if (*d.status >= STATUS_STOP)
        return -1;
    *d.status = STATUS_OK;
    return 0;
}

int slice(Mpeg2Decoder &d, int count)
{
    const int r = start_of_slice(d, count);
    if (r != 1)
        return r;
    return slice_macroblocks(d, count);
}

}  // namespace

void mpeg2_slices_in_turn(Mpeg2Decoder &d, int count)
{
    while (slice(d, count) != -1) {
    }
}

int mpeg2_slice_after_start_code(Mpeg2Decoder &d, uint32_t code, int count, int &first_mb)
{
    first_mb = -1;
    const int r = slice_header(d, code, count);
    if (r != 1)
        return r;
    first_mb = d.slice.mba;
    return slice_macroblocks(d, count);
}

void mpeg2_picture_data(Mpeg2Decoder &d)
{
    // A recoverable error left from the last picture must not cut this one short.
    if (*d.status < STATUS_STOP)
        *d.status = STATUS_OK;
    // A field holds whole macroblock rows of both fields only: a damaged stream that codes field
    // pictures in a sequence of odd height must not reach below the planes.
    const int count =
        d.picture_structure != PIC_FRAME ? d.mb_width * (d.mb_height / 2) : d.mb_width * d.mb_height;
    d.slice = Mpeg2SliceState{};
    d.scaled_for = -1;  // the headers may have brought new weights
    mpeg2_clear_blocks(d, 6);
    if (d.lanes && d.lanes->PictureData(d, count))
        return;
    mpeg2_slices_in_turn(d, count);
    if (d.lanes)
        d.lanes->PictureDataEnded(d);
}
