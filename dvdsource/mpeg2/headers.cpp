// Sequence, group and picture headers with their extensions, sequence set-up and the picture
// driver with its buffer rotation and display-order output.

#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/host.h"
#include "dvdsource/mpeg2/bitreader.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/picture_sink.h"

Mpeg2Decoder mpeg2_dec;

// Indexed [alternate_scan][n]: the raster position of the n-th coefficient read. load_matrix uses
// row 0 so that weights sent in zigzag order land in raster order. For example, the third weight
// read (n = 2) goes to raster 8, row 1, column 0.
const uint8_t mpeg2_scan[2][64] = {
    {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
     41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
     30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63},
    {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
     4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
     52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63},
};

// Already in raster order: mpeg2_sequence_header copies it as is into intra_quantiser_matrix when
// the header loads no intra matrix.
const uint8_t mpeg2_default_intra_matrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

namespace {

// Indexed by the 4-bit frame_rate_code. Entries 0 and 9..15 are not positive, and
// frame_rate_for_code replaces them.
const double frame_rate_table[16] = {
    0.0,  24000.0 / 1001, 24.0, 25.0, 30000.0 / 1001, 30.0, 50.0, 60000.0 / 1001,
    60.0, -1.0,           -1.0, -1.0, -1.0,           -1.0, -1.0, -1.0,
};

// A forbidden frame-rate code must not give the session a rate of 0 or below (it divides by it):
// take the usual rate of a picture of this height.
double frame_rate_for_code(const Mpeg2Decoder &d, int code)
{
    // code & 15 keeps any int inside the 16 entries.
    double r = frame_rate_table[code & 15];
    if (r > 0.0)
        return r;
    // For example, code 9 with vertical_size 576 gives 25.0, and with 480 it gives 30000/1001.
    return d.vertical_size > 480 ? 25.0 : 30000.0 / 1001;
}

// Reads 64 eight-bit weights in zigzag order and stores each at its raster position, so m ends in
// the raster order the dequantisation weights use.
void load_matrix(Mpeg2Decoder &d, int *m)
{
    for (int i = 0; i < 64; ++i)
        m[mpeg2_scan[0][i]] = static_cast<int>(mpeg2_get_bits(d, 8));
}

}  // namespace

void mpeg2_free_picture(Mpeg2Picture &p)
{
    // std::free of a null plane does nothing, so a picture that was never allocated, or was only
    // partly allocated, can be freed.
    std::free(p.y);
    std::free(p.u);
    std::free(p.v);
    // Nulling the pointers makes a second free of the same picture harmless.
    p = Mpeg2Picture{};
}

namespace {

uint8_t *alloc_plane(size_t size)
{
    // Cleared, so that a picture predicted from a missing reference is deterministic.
    void *p = std::aligned_alloc(64, (size + 63) & ~size_t(63));
    if (p)
        std::memset(p, 0, size);
    return static_cast<uint8_t *>(p);
}

}  // namespace

bool mpeg2_alloc_picture(const Mpeg2Decoder &d, Mpeg2Picture &p)
{
    // Widening to size_t before the multiply keeps the product out of int range.
    size_t ysize = size_t(d.coded_width) * d.coded_height;
    size_t csize = size_t(d.chroma_width) * d.chroma_height;
    p.y = alloc_plane(ysize);
    p.u = alloc_plane(csize);
    p.v = alloc_plane(csize);
    // On false some planes may already be allocated. mpeg2_init_decoder frees all three pictures
    // in that case.
    return p.y && p.u && p.v;
}

namespace {

void sequence_extension(Mpeg2Decoder &d)
{
    // mpeg2_sequence_header tests this after its extensions to choose between the MPEG-1 rate and
    // the rate set here.
    d.is_mpeg2 = 1;
    d.profile_and_level = static_cast<int>(mpeg2_get_bits(d, 8));
    d.progressive_sequence = static_cast<int>(mpeg2_get_bit(d));
    d.chroma_format = static_cast<int>(mpeg2_get_bits(d, 2));
    int hext = static_cast<int>(mpeg2_get_bits(d, 2));
    int vext = static_cast<int>(mpeg2_get_bits(d, 2));
    mpeg2_skip_bits(d, 12);  // bit_rate_extension
    mpeg2_skip_bits(d, 1);   // marker
    mpeg2_skip_bits(d, 8);   // vbv_buffer_size_extension
    d.low_delay = static_cast<int>(mpeg2_get_bit(d));
    d.frame_rate_extension_n = static_cast<int>(mpeg2_get_bits(d, 2));
    d.frame_rate_extension_d = static_cast<int>(mpeg2_get_bits(d, 5));
    // The rate is scaled by (n + 1) / (d + 1). For example, code 4 with n = 1 and d = 0 gives
    // 60000/1001.
    d.sequence_frame_rate =
        static_cast<float>(frame_rate_for_code(d, d.frame_rate_code) * (d.frame_rate_extension_n + 1) /
                           (d.frame_rate_extension_d + 1));
    // The two extension bits become bits 12 and 13 above the header's 12 bits. For example, hext 1
    // with a width of 720 gives 4816, which mpeg2_init_decoder then refuses as oversize.
    d.horizontal_size = (hext << 12) | (d.horizontal_size & 0xFFF);
    d.vertical_size = (vext << 12) | (d.vertical_size & 0xFFF);
}

void sequence_display_extension(Mpeg2Decoder &d)
{
    mpeg2_skip_bits(d, 3);  // video_format
    if (mpeg2_get_bit(d)) {
        mpeg2_skip_bits(d, 16);  // colour_primaries, transfer_characteristics
        d.matrix_coefficients = static_cast<int>(mpeg2_get_bits(d, 8));
    }
    // Display sizes and marker, 29 bits, skipped unread.
    mpeg2_skip_bits(d, 14 + 1 + 14);
}

void quant_matrix_extension(Mpeg2Decoder &d)
{
    // Loading a luma matrix also copies it to chroma, so chroma keeps following luma unless a
    // chroma matrix is read after it.
    if ((d.load_intra_quantiser_matrix = static_cast<int>(mpeg2_get_bit(d)))) {
        load_matrix(d, d.intra_quantiser_matrix);
        std::memcpy(d.chroma_intra_quantiser_matrix, d.intra_quantiser_matrix,
                    sizeof d.intra_quantiser_matrix);
    }
    if ((d.load_non_intra_quantiser_matrix = static_cast<int>(mpeg2_get_bit(d)))) {
        load_matrix(d, d.non_intra_quantiser_matrix);
        std::memcpy(d.chroma_non_intra_quantiser_matrix, d.non_intra_quantiser_matrix,
                    sizeof d.non_intra_quantiser_matrix);
    }
    if ((d.load_chroma_intra_quantiser_matrix = static_cast<int>(mpeg2_get_bit(d))))
        load_matrix(d, d.chroma_intra_quantiser_matrix);
    if ((d.load_chroma_non_intra_quantiser_matrix = static_cast<int>(mpeg2_get_bit(d))))
        load_matrix(d, d.chroma_non_intra_quantiser_matrix);
}

void rights_extension(Mpeg2Decoder &d)
{
    // The whole extension is skipped by count: 39 bits, then 45.
    mpeg2_skip_bits(d, 1 + 8 + 1 + 7 + 1 + 20 + 1);
    mpeg2_skip_bits(d, 22 + 1 + 22);
}

void picture_display_extension(Mpeg2Decoder &d)
{
    int n;
    // The number of 34-bit centre offsets comes from flags of the picture coding extension read
    // earlier in the same extension loop. A progressive sequence with repeat_first_field and
    // top_field_first has 3, an interlaced frame without repeat has 2, and a field has 1.
    if (d.progressive_sequence)
        n = d.repeat_first_field ? (d.top_field_first ? 3 : 2) : 1;
    else if (d.picture_structure != PIC_FRAME)
        n = 1;
    else
        n = d.repeat_first_field ? 3 : 2;
    for (int i = 0; i < n; ++i)
        mpeg2_skip_bits(d, 16 + 1 + 16 + 1);
}

void picture_coding_extension(Mpeg2Decoder &d)
{
    // [s][t]: s is 0 forward, 1 backward; t is 0 horizontal, 1 vertical.
    d.f_code[0][0] = static_cast<int>(mpeg2_get_bits(d, 4));
    d.f_code[0][1] = static_cast<int>(mpeg2_get_bits(d, 4));
    d.f_code[1][0] = static_cast<int>(mpeg2_get_bits(d, 4));
    d.f_code[1][1] = static_cast<int>(mpeg2_get_bits(d, 4));
    d.intra_dc_precision = static_cast<int>(mpeg2_get_bits(d, 2));
    // Value 0 is reserved, and mpeg2_decode_picture passes over such a picture.
    d.picture_structure = static_cast<int>(mpeg2_get_bits(d, 2));
    d.top_field_first = static_cast<int>(mpeg2_get_bit(d));
    d.frame_pred_frame_dct = static_cast<int>(mpeg2_get_bit(d));
    d.concealment_motion_vectors = static_cast<int>(mpeg2_get_bit(d));
    d.q_scale_type = static_cast<int>(mpeg2_get_bit(d));
    d.intra_vlc_format = static_cast<int>(mpeg2_get_bit(d));
    d.alternate_scan = static_cast<int>(mpeg2_get_bit(d));
    d.repeat_first_field = static_cast<int>(mpeg2_get_bit(d));
    mpeg2_skip_bits(d, 1);  // chroma_420_type
    d.progressive_frame = static_cast<int>(mpeg2_get_bit(d));
    if (mpeg2_get_bit(d))  // composite_display_flag
        mpeg2_skip_bits(d, 1 + 3 + 1 + 7 + 8);
}

void extra_information(Mpeg2Decoder &d)
{
    // Each extra byte is announced by a 1 bit, and the loop ends at a 0 bit or once the session
    // has stopped.
    while (mpeg2_get_bit(d) && session_status < STATUS_STOP)
        mpeg2_skip_bits(d, 8);
}

}  // namespace

void mpeg2_reset()
{
    Mpeg2Decoder &d = mpeg2_dec;
    mpeg2_free_picture(d.forward_ref);
    mpeg2_free_picture(d.backward_ref);
    mpeg2_free_picture(d.b_picture);
    mpeg2_free_picture(d.spare);
    // The lanes outlive a reset: the session keeps them.
    Mpeg2SliceLanes *lanes = d.lanes;
    // Value-initialising the whole record also points `status` back at the session status and
    // refills block_rows with 8.
    d = Mpeg2Decoder{};
    d.lanes = lanes;
}

// Reads every extension and user-data start code that follows a header. It returns at the first
// other start code, peeked with show_bits32 and left unread for the caller.
void mpeg2_extensions_and_user_data(Mpeg2Decoder &d)
{
    for (;;) {
        mpeg2_next_start_code(d);
        if (session_status >= STATUS_STOP)
            return;
        uint32_t code = mpeg2_show_bits32(d);
        if (code == EXTENSION_START_CODE) {
            mpeg2_skip_bits32(d);
            // An unknown extension id reads nothing more; the next start-code search passes over
            // its bytes.
            switch (mpeg2_get_bits(d, 4)) {
            case EXT_SEQUENCE:
                sequence_extension(d);
                break;
            case EXT_SEQUENCE_DISPLAY:
                sequence_display_extension(d);
                break;
            case EXT_QUANT_MATRIX:
                quant_matrix_extension(d);
                break;
            case EXT_COPYRIGHT:
                rights_extension(d);
                break;
            case EXT_PICTURE_DISPLAY:
                picture_display_extension(d);
                break;
            case EXT_PICTURE_CODING:
                picture_coding_extension(d);
                break;
            default:
                break;
            }
        } else if (code == USER_DATA_START_CODE) {
            // Only the start code is consumed; the next start-code search skips the user data
            // bytes.
            mpeg2_skip_bits32(d);
        } else {
            return;
        }
    }
}

// Called after the start code has been read. A header without matrices brings back the defaults:
// the default intra table and all 16 for non-intra. Chroma copies luma until a quant matrix
// extension says otherwise.
void mpeg2_sequence_header(Mpeg2Decoder &d)
{
    d.horizontal_size = static_cast<int>(mpeg2_get_bits(d, 12));
    d.vertical_size = static_cast<int>(mpeg2_get_bits(d, 12));
    d.aspect_ratio_information = static_cast<int>(mpeg2_get_bits(d, 4));
    d.frame_rate_code = static_cast<int>(mpeg2_get_bits(d, 4));
    mpeg2_skip_bits(d, 18);  // bit_rate_value
    mpeg2_skip_bits(d, 1);   // marker
    mpeg2_skip_bits(d, 10);  // vbv_buffer_size
    mpeg2_skip_bits(d, 1);   // constrained_parameters_flag
    if ((d.load_intra_quantiser_matrix = static_cast<int>(mpeg2_get_bit(d)))) {
        load_matrix(d, d.intra_quantiser_matrix);
    } else {
        for (int i = 0; i < 64; ++i)
            d.intra_quantiser_matrix[i] = mpeg2_default_intra_matrix[i];
    }
    if ((d.load_non_intra_quantiser_matrix = static_cast<int>(mpeg2_get_bit(d)))) {
        load_matrix(d, d.non_intra_quantiser_matrix);
    } else {
        for (int &w : d.non_intra_quantiser_matrix)
            w = 16;
    }
    std::memcpy(d.chroma_intra_quantiser_matrix, d.intra_quantiser_matrix, sizeof d.intra_quantiser_matrix);
    std::memcpy(d.chroma_non_intra_quantiser_matrix, d.non_intra_quantiser_matrix,
                sizeof d.non_intra_quantiser_matrix);
    mpeg2_extensions_and_user_data(d);
    // Only when no sequence extension followed: the rate then comes from the code alone.
    if (!d.is_mpeg2)
        d.sequence_frame_rate = static_cast<float>(frame_rate_for_code(d, d.frame_rate_code));
}

void mpeg2_gop_header(Mpeg2Decoder &d)
{
    // 25 bits of time code and flags skipped.
    mpeg2_skip_bits(d, 1 + 5 + 6 + 1 + 6 + 6);  // drop_frame_flag, time code, marker
    d.closed_gop = static_cast<int>(mpeg2_get_bit(d));
    d.broken_link = static_cast<int>(mpeg2_get_bit(d));
    // Lets other code notice that a new group began since it last looked.
    ++d.gop_headers;
    mpeg2_extensions_and_user_data(d);
}

void mpeg2_picture_header(Mpeg2Decoder &d)
{
    d.temporal_reference = static_cast<int>(mpeg2_get_bits(d, 10));
    d.picture_coding_type = static_cast<int>(mpeg2_get_bits(d, 3));
    mpeg2_skip_bits(d, 16);  // vbv_delay
    // In pictures of another type, the full-pel flags and f codes keep their values from earlier
    // pictures.
    if (d.picture_coding_type == PIC_P || d.picture_coding_type == PIC_B) {
        d.full_pel_forward_vector = static_cast<int>(mpeg2_get_bit(d));
        d.forward_f_code = static_cast<int>(mpeg2_get_bits(d, 3));
    }
    if (d.picture_coding_type == PIC_B) {
        d.full_pel_backward_vector = static_cast<int>(mpeg2_get_bit(d));
        d.backward_f_code = static_cast<int>(mpeg2_get_bits(d, 3));
    }
    extra_information(d);
    mpeg2_extensions_and_user_data(d);
}

int mpeg2_next_picture(Mpeg2Decoder &d)
{
    // At most 1000 start codes are tried. Sequence, group and end codes met on the way are acted
    // on, and any other is passed.
    for (int i = 0; i < 1000 && session_status < STATUS_STOP; ++i) {
        mpeg2_next_start_code(d);
        if (session_status >= STATUS_STOP)
            break;
        uint32_t code = mpeg2_get_bits32(d);
        if (code == PICTURE_START_CODE) {
            mpeg2_picture_header(d);
            return 1;
        }
        if (code == SEQUENCE_END_CODE)
            mpeg2_flush_reference(d);
        else if (code == SEQUENCE_HEADER_CODE)
            mpeg2_sequence_header(d);
        else if (code == GROUP_START_CODE)
            mpeg2_gop_header(d);
    }
    // At the end of input the held reference is handed out. Running out of tries, or a stop for
    // another reason, becomes STATUS_ERROR.
    if (session_status == STATUS_END) {
        mpeg2_flush_reference(d);
    } else {
        session_status = STATUS_ERROR;
        ui_log_line("No picture header found");
    }
    return 0;
}

int mpeg2_init_decoder(Mpeg2Decoder &d)
{
    // MPEG-1 gets fixed values for what it never sends, so the rest of the decoder treats it as
    // progressive 4:2:0 frame pictures.
    if (!d.is_mpeg2) {
        d.progressive_sequence = 1;
        d.progressive_frame = 1;
        d.picture_structure = PIC_FRAME;
        d.frame_pred_frame_dct = 1;
        d.chroma_format = 1;
        d.matrix_coefficients = 5;
    }
    // The stream is outside input: the buffers are sized from it.
    if (d.horizontal_size <= 0 || d.vertical_size <= 0 || d.horizontal_size > MPEG2_MAX_WIDTH ||
        d.vertical_size > MPEG2_MAX_HEIGHT) {
        ui_log_line("Video picture size not supported");
        session_status = STATUS_ERROR;
        return 0;
    }
    // Only 4:2:0 is decoded: DVD-Video is always 4:2:0, and the prediction and block layout of the
    // other formats would give wrong pictures.
    if (d.chroma_format != 1) {
        ui_log_line("Video chroma format not supported");
        session_status = STATUS_ERROR;
        return 0;
    }
    d.mb_width = (d.horizontal_size + 15) / 16;
    // Interlaced MPEG-2 rounds up to whole pairs of macroblock rows, so each field holds whole
    // rows. For example, 490 lines give 32 rows here but 31 when progressive, and 576 gives 36
    // either way.
    d.mb_height = (d.is_mpeg2 && !d.progressive_sequence) ? 2 * ((d.vertical_size + 31) / 32)
                                                          : (d.vertical_size + 15) / 16;
    d.coded_width = 16 * d.mb_width;
    d.coded_height = 16 * d.mb_height;
    d.chroma_width = d.coded_width / 2;
    d.chroma_height = d.coded_height / 2;
    d.block_count = 6;

    // Buffers of an earlier set-up go first, so the sizes follow this header. spare is left for
    // the lanes to allocate on first use.
    mpeg2_free_picture(d.forward_ref);
    mpeg2_free_picture(d.backward_ref);
    mpeg2_free_picture(d.b_picture);
    mpeg2_free_picture(d.spare);
    if (!mpeg2_alloc_picture(d, d.forward_ref) || !mpeg2_alloc_picture(d, d.backward_ref) ||
        !mpeg2_alloc_picture(d, d.b_picture)) {
        mpeg2_free_picture(d.forward_ref);
        mpeg2_free_picture(d.backward_ref);
        mpeg2_free_picture(d.b_picture);
        session_status = STATUS_ERROR;
        return 0;
    }
    // The block calls need an all-zero store before the first macroblock.
    std::memset(d.blocks, 0, sizeof d.blocks);
    mpeg2_build_coef_table();
    d.initialised = 1;
    return 1;
}

int mpeg2_start_sequence(Mpeg2Decoder &d)
{
    // Cleared so that only a sequence extension after this header can mark the stream as MPEG-2.
    d.is_mpeg2 = 0;
    mpeg2_restart_pictures(d);
    while (session_status < STATUS_STOP) {
        mpeg2_next_start_code(d);
        if (session_status >= STATUS_STOP)
            break;
        if (mpeg2_get_bits32(d) == SEQUENCE_HEADER_CODE) {
            mpeg2_sequence_header(d);
            if (session_status >= STATUS_STOP)
                break;
            return mpeg2_init_decoder(d);
        }
    }
    return 0;
}

void mpeg2_restart_pictures(Mpeg2Decoder &d)
{
    d.second_field = 0;
    d.frame_counter = 0;
    d.held_reference = HELD_NONE;
}

// Hands out whichever buffer the held reference is in, with frame number frame_counter - 1, and
// marks nothing held.
void mpeg2_flush_reference(Mpeg2Decoder &d)
{
    if (d.held_reference == HELD_NONE)
        return;
    // A lone first field of the next reference may follow: the held picture moved forward then.
    const Mpeg2Picture &out = d.held_reference == HELD_FORWARD ? d.forward_ref : d.backward_ref;
    d.held_reference = HELD_NONE;
    uint8_t *const planes[3] = {out.y, out.u, out.v};
    dvdsrc_emit_picture(planes, d.frame_counter - 1);
}

void mpeg2_decode_picture(Mpeg2Decoder &d)
{
    if (!d.initialised)
        return;
    // D pictures and reserved types have no macroblock decoding; a reserved picture structure
    // cannot be placed. Such pictures are passed over by the next start-code search.
    if (d.picture_coding_type < PIC_I || d.picture_coding_type > PIC_B || d.picture_structure == 0)
        return;
    // A frame picture arriving while a second field was awaited drops the lone first field.
    if (d.picture_structure == PIC_FRAME && d.second_field)
        d.second_field = 0;
    const bool reference = d.picture_coding_type != PIC_B;
    bool input_ended = false;
    if (!d.skip_slices) {
        if (!reference) {
            d.current_picture = d.b_picture;
        } else {
            if (!d.second_field) {
                // On a reference's frame or first field, the buffers are rotated. The newer
                // reference becomes forward_ref, and the new picture is decoded over the older
                // one. A held picture follows its buffer into forward_ref.
                std::swap(d.forward_ref, d.backward_ref);
                if (d.held_reference == HELD_BACKWARD)
                    d.held_reference = HELD_FORWARD;
            }
            d.current_picture = d.backward_ref;
        }
        // A bottom field starts one line down in the interleaved frame.
        if (d.picture_structure == PIC_BOTTOM_FIELD) {
            d.current_picture.y += d.coded_width;
            d.current_picture.u += d.chroma_width;
            d.current_picture.v += d.chroma_width;
        }
        mpeg2_picture_data(d);
        // The input ending inside the picture's data leaves the picture as whole as the input
        // allows: it is handed out like any other, and so is the reference held back.
        input_ended = session_status == STATUS_END;
        if (session_status >= STATUS_STOP && !input_ended)
            return;
        if (d.picture_structure == PIC_FRAME || d.second_field) {
            if (!reference) {
                // A B picture is not emitted while frame_counter is 0.
                if (d.frame_counter != 0) {
                    uint8_t *const planes[3] = {d.b_picture.y, d.b_picture.u, d.b_picture.v};
                    dvdsrc_emit_picture(planes, d.frame_counter - 1);
                }
            } else {
                if (d.held_reference == HELD_FORWARD) {
                    uint8_t *const planes[3] = {d.forward_ref.y, d.forward_ref.u, d.forward_ref.v};
                    dvdsrc_emit_picture(planes, d.frame_counter - 1);
                }
                d.held_reference = HELD_BACKWARD;
            }
        }
    }
    // This runs even in skip_slices mode, so pictures are still counted. second_field toggles for
    // field pictures, and the counter advances only when a frame or the second field ends.
    if (d.picture_structure != PIC_FRAME)
        d.second_field ^= 1;
    if (!d.second_field)
        d.frame_counter += 1;
    // When the input ends inside a picture, the picture just decoded as a reference is handed out
    // as well.
    if (input_ended)
        mpeg2_flush_reference(d);
}

// The forms without a decoder act on mpeg2_dec.
int mpeg2_next_picture() { return mpeg2_next_picture(mpeg2_dec); }
void mpeg2_sequence_header() { mpeg2_sequence_header(mpeg2_dec); }
void mpeg2_picture_header() { mpeg2_picture_header(mpeg2_dec); }
void mpeg2_decode_picture() { mpeg2_decode_picture(mpeg2_dec); }
void mpeg2_restart_pictures() { mpeg2_restart_pictures(mpeg2_dec); }
int mpeg2_start_sequence() { return mpeg2_start_sequence(mpeg2_dec); }
