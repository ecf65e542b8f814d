#pragma once
// The MPEG-1/2 video decoder's internal face: its one state record and the calls its modules make
// of each other (headers.cpp, slice.cpp, blocks.cpp, idct*.cpp, motion*.cpp).
//
// Everything a decoder keeps lives in one `Mpeg2Decoder`, which every function of the modules
// takes. The decoding session drives one instance, `mpeg2_dec`; the forms of the calls without a
// decoder are thin wrappers over it, and mpeg2_reset() puts it back to its start. Errors go to the
// session status (dvdsource/status.h): 1..10 abandon the rest of a slice, 50 and above end
// decoding. The status is tested per slice and per macroblock, never per coefficient. The slice
// layer and the bit reader report through the decoder's `status`, so that a decoder working one
// slice on a lane of its own (slice_lanes.h) keeps its status to itself.

#include <cstddef>
#include <cstdint>

#include "dvdsource/mpeg2/syntax.h"
#include "dvdsource/status.h"

// Largest picture accepted at sequence set-up (a DVD is at most 720x576).
constexpr int MPEG2_MAX_WIDTH = 1920;
constexpr int MPEG2_MAX_HEIGHT = 1152;

// Where the reference picture waiting to be handed out is.
enum : int { HELD_NONE = 0, HELD_BACKWARD = 1, HELD_FORWARD = 2 };

// Three separately allocated planes. Stride: coded_width for Y, chroma_width for U and V; both
// fields of a frame interleaved line by line.
struct Mpeg2Picture {
    uint8_t *y = nullptr;
    uint8_t *u = nullptr;
    uint8_t *v = nullptr;
};

// Supplies the next run of video bytes. Returns 1 with [*begin, *end) set (may be empty), 0 at the
// end of input, -1 on a read error, or -s for another status s that ends the input. The elementary-stream
// reader and the program-stream demultiplexer (ps_next_packet) both plug in here. The bit reader goes on with
// zero bits and raises status 101 (or 102) once the decoder actually reads past the last byte.
using Mpeg2InputFn = int (*)(void *ctx, const uint8_t **begin, const uint8_t **end);

// State of the slice being decoded.
struct Mpeg2SliceState {
    int mba = 0;
    int mba_inc = 0;
    int dc_pred[3] = {};
    int pmv[2][2][2] = {};
    int field_select[2][2] = {};
    int field_select_read = 0;  // the field choices read in this slice: bit 2r + s for [r][s]
    int dmvector[2] = {};
    int mb_type = 0;
    int motion_type = 0;
    int dct_type = 0;
    int pattern = 0;
    // derived from the motion type
    int mv_count = 1;
    int mv_field_format = 0;
    int dual_prime = 0;
    int vertical_scale = 0;
};

class Mpeg2SliceLanes;

struct Mpeg2Decoder {
    // Where the slice layer and the bit reader report: the session status, or a status of its own
    // for a decoder that works one slice on a lane of its own (slice_lanes.h).
    int32_t *status = &session_status;
    // Lanes that decode a frame picture's slices at once; none: one slice after the other.
    Mpeg2SliceLanes *lanes = nullptr;

    // --- bit reader: window left-aligned in a 64-bit cache so that a refill is rare ---
    uint64_t cache = 0;  // next bits, most significant first
    int cache_bits = 0;  // valid bits in cache (refilled to at least 32 where input allows)
    const uint8_t *read_pos = nullptr;
    const uint8_t *read_end = nullptr;
    Mpeg2InputFn input = nullptr;
    void *input_ctx = nullptr;
    int input_end_status = 0;  // 101 or 102 once the input has given its last byte; zeros follow
    int pad_bits = 0;          // zero bits at the tail of the cache that are not input

    // --- sequence ---
    int is_mpeg2 = 0;
    int horizontal_size = 0, vertical_size = 0;
    int aspect_ratio_information = 0;
    int frame_rate_code = 0;
    float sequence_frame_rate = 0.0f;
    int profile_and_level = 0;  // kept for diagnostics and tests
    int progressive_sequence = 0;
    int chroma_format = 0;
    int low_delay = 0;
    int frame_rate_extension_n = 0, frame_rate_extension_d = 0;
    int matrix_coefficients = 0;
    int load_intra_quantiser_matrix = 0, load_non_intra_quantiser_matrix = 0;
    int load_chroma_intra_quantiser_matrix = 0, load_chroma_non_intra_quantiser_matrix = 0;
    // Weights in raster order (index = 8 x row + column).
    int intra_quantiser_matrix[64] = {};
    int non_intra_quantiser_matrix[64] = {};
    int chroma_intra_quantiser_matrix[64] = {};
    int chroma_non_intra_quantiser_matrix[64] = {};

    // --- geometry, fixed by mpeg2_init_decoder for the whole session ---
    int initialised = 0;
    int mb_width = 0, mb_height = 0;
    int coded_width = 0, coded_height = 0;
    int chroma_width = 0, chroma_height = 0;
    int block_count = 0;

    // --- picture ---
    int temporal_reference = 0;
    int picture_coding_type = 0;
    int full_pel_forward_vector = 0, forward_f_code = 0;
    int full_pel_backward_vector = 0, backward_f_code = 0;
    int f_code[2][2] = {};
    int intra_dc_precision = 0;
    int picture_structure = PIC_FRAME;
    int top_field_first = 0;
    int frame_pred_frame_dct = 1;
    int concealment_motion_vectors = 0;
    int q_scale_type = 0;
    int intra_vlc_format = 0;
    int alternate_scan = 0;
    int repeat_first_field = 0;
    int progressive_frame = 1;
    int closed_gop = 0, broken_link = 0;  // of the last group header
    unsigned gop_headers = 0;             // group headers read (wraps): a new group began
    int quantiser_scale = 0;

    // --- picture buffers ---
    Mpeg2Picture forward_ref;   // older reference; output when a new reference is decoded
    Mpeg2Picture backward_ref;  // newer reference; I and P pictures are decoded into it
    Mpeg2Picture b_picture;     // B pictures are decoded into it and output from it
    // With lanes: where they decode a frame picture, traded with the picture's own buffer once it
    // is whole (allocated on first use).
    Mpeg2Picture spare;
    // Where the slice layer writes: b_picture or backward_ref, one line down for a bottom field.
    Mpeg2Picture current_picture;
    int second_field = 0;   // 1 while the second field of a pair is awaited
    int frame_counter = 0;  // decoded frames (a frame picture or a pair of fields)
    // The last complete reference picture, decoded but not yet handed out: it leaves when the
    // next reference is complete, or at a sequence end code or the end of input.
    int held_reference = HELD_NONE;
    int skip_slices = 0;  // audio-only mode: pictures are counted, their slices passed over
    // Set when a macroblock's pixels depend on more than its own slice: on what its picture held
    // before, or on a field choice an earlier slice left (damaged streams only). The slice lanes
    // then decode the picture in turn.
    int depends_on_before = 0;

    // --- slice ---
    Mpeg2SliceState slice;

    // --- dequantisation: per scan position of the current scan, the raster position (low 8 bits)
    // and the weight times quantiser_scale (above them), made for quantiser_scale + 256 x
    // alternate_scan in `scaled_for` (-1: remake before use; the weights may have changed) ---
    int scaled_for = -1;
    uint32_t scan_intra[64] = {};
    uint32_t scan_non_intra[64] = {};

    // --- block store: coefficients in raster order, one 64-byte line per 32 values; all zero
    // between macroblocks (the transform clears what it has read) ---
    alignas(64) int16_t blocks[8][64] = {};
    // Per block, how many of its rows from the top may hold coefficients (the rest are zero); 0:
    // only the first coefficient may.
    uint8_t block_rows[8] = {8, 8, 8, 8, 8, 8, 8, 8};
};

extern Mpeg2Decoder mpeg2_dec;

// The recoverable errors of the slice layer (1..10): the rest of the slice is abandoned.
enum : int {
    MPEG2_BAD_COEFFICIENT = 1,  // a bad coefficient code, an escape level of 0 or 2048, a run past the block
    MPEG2_BAD_MB_TYPE = 2,
    MPEG2_BAD_CODED_BLOCK_PATTERN = 3,
    MPEG2_BAD_MB_ADDRESS = 4,
    MPEG2_BAD_MOTION_TYPE = 5,  // the motion type does not fit the picture structure
    MPEG2_BAD_SLICE = 10,       // a bad motion code, or no slice where one must start
};

// Sets a recoverable error of the slice layer. A status that has already stopped decoding stays.
inline void mpeg2_set_status(Mpeg2Decoder &d, int s)
{
    if (*d.status < STATUS_STOP)
        *d.status = s;
}

// scan[0]: zigzag, scan[1]: alternate scan; n-th coefficient to raster position.
extern const uint8_t mpeg2_scan[2][64];
extern const uint8_t mpeg2_default_intra_matrix[64];

// Frees the buffers and puts every field back to its start (status untouched); the lanes stay.
void mpeg2_reset();
// A picture's three planes for the decoder's geometry, cleared; false when memory is short.
bool mpeg2_alloc_picture(const Mpeg2Decoder &d, Mpeg2Picture &p);
void mpeg2_free_picture(Mpeg2Picture &p);

// ---- input and bit reader (bitreader.cpp; the inline readers are in bitreader.h) ----
// The inputs are the session decoder's.
void mpeg2_set_input(Mpeg2InputFn fn, void *ctx);
// Convenience input: one elementary stream held in memory (not copied; must outlive decoding).
void mpeg2_set_input_memory(const uint8_t *data, size_t size);
// Input from the program-stream reader (psdemux.h), in either of its modes: call after ps_init(),
// which has loaded the first four video bytes. Its end of input and read errors reach the session
// status as it sets them.
void mpeg2_set_input_ps();
// Empties the window and loads it from the input (after a seek or a new input).
void mpeg2_bits_init(Mpeg2Decoder &d);
void mpeg2_bits_init();

// ---- headers and picture driver (headers.cpp) ----
int mpeg2_next_picture(Mpeg2Decoder &d);      // 1 after a picture header, 0 when none was found
void mpeg2_sequence_header(Mpeg2Decoder &d);  // after its start code
void mpeg2_gop_header(Mpeg2Decoder &d);
void mpeg2_picture_header(Mpeg2Decoder &d);
void mpeg2_extensions_and_user_data(Mpeg2Decoder &d);
// Sets up geometry, buffers and tables after the first sequence header. Returns 1, or 0 (status
// 100) for a stream the decoder refuses: zero or oversize picture, chroma format other than 4:2:0.
int mpeg2_init_decoder(Mpeg2Decoder &d);
void mpeg2_decode_picture(Mpeg2Decoder &d);
// Starts counting pictures again from 0 (an open or a seek): the fields awaited and the held
// reference are forgotten.
void mpeg2_restart_pictures(Mpeg2Decoder &d);
// Hands out the held reference picture, if any (sequence end, end of input).
void mpeg2_flush_reference(Mpeg2Decoder &d);
// Searches forward for the first sequence header, parses it and sets the decoder up; returns 1 or 0.
int mpeg2_start_sequence(Mpeg2Decoder &d);
// Decodes the input from its first sequence header and first I picture to its end (or to
// max_pictures when above 0); pictures leave through dvdsrc_emit_picture. Returns the number of
// pictures decoded, or -1 when no usable sequence header was found. Call after mpeg2_reset() and
// mpeg2_set_input*().
int mpeg2_decode_stream(Mpeg2Decoder &d, int max_pictures);

// The same on the session's decoder.
int mpeg2_next_picture();
void mpeg2_sequence_header();
void mpeg2_picture_header();
void mpeg2_decode_picture();
void mpeg2_restart_pictures();
int mpeg2_start_sequence();
int mpeg2_decode_stream(int max_pictures);

// ---- slices and macroblocks (slice.cpp) ----
void mpeg2_picture_data(Mpeg2Decoder &d);
// One slice whose start code `code` the reader has just passed: its header and macroblocks, as the
// picture's own slice loop decodes them. Returns 0, or -1 when the picture data ends there (the
// status tells why); `first_mb` is the first macroblock address written (-1: none), and
// d.slice.mba the one after the last.
int mpeg2_slice_after_start_code(Mpeg2Decoder &d, uint32_t code, int count, int &first_mb);
// The picture's slices one after the other from the reader, to the end of its data.
void mpeg2_slices_in_turn(Mpeg2Decoder &d, int count);

// ---- coefficient blocks (blocks.cpp) ----
void mpeg2_build_coef_table();
int mpeg2_luma_dc_diff(Mpeg2Decoder &d);
int mpeg2_chroma_dc_diff(Mpeg2Decoder &d);
void mpeg2_clear_blocks(Mpeg2Decoder &d, int n);
void mpeg2_clear_blocks(int n);
// Coefficients of block i into blocks[i] (which must be all zero). They leave the status
// alone but for a bad code (status 1); the caller tests it once per macroblock.
void mpeg2_intra_block(Mpeg2Decoder &d, int i, int dc_pred[3]);
void mpeg2_non_intra_block(Mpeg2Decoder &d, int i);
void mpeg1_intra_block(Mpeg2Decoder &d, int i, int dc_pred[3]);
void mpeg1_non_intra_block(Mpeg2Decoder &d, int i);
void mpeg2_intra_block(int i, int dc_pred[3]);
void mpeg2_non_intra_block(int i);
void mpeg1_intra_block(int i, int dc_pred[3]);
// The coefficients of every block of an MPEG-2 macroblock whose bit is set in `cbp` (bit 5 - i for
// block i), through one bit window; as the block calls above, with block_rows set. Two builds of
// one routine: with the BMI2 shifts (QUONDREL_X86_SIMD; only for a CPU with BMI2), and without; the
// routine table holds the one to use.
using Mpeg2BlocksFn = void (*)(Mpeg2Decoder &d, int cbp, bool intra);
void mpeg2_macroblock_blocks_plain(Mpeg2Decoder &d, int cbp, bool intra);
void mpeg2_macroblock_blocks_bmi2(Mpeg2Decoder &d, int cbp, bool intra);
// Makes the scaled weights for the current quantiser_scale and scan unless they are made already.
void mpeg2_scale_weights(Mpeg2Decoder &d);

// ---- inverse DCT and block addition (idct.cpp, idct_sse2.cpp) ----
void idct_scalar(int16_t *block);
void idct_sse2(int16_t *block);

// ---- the routines the decoder calls through (routines.cpp) ----
struct McKernels;
// One table for the whole decoder, filled from the processor's features (common/cpu_features.h):
// the vector builds where the processor has them, else their scalar twins, which give the same
// bytes.
struct Mpeg2Routines {
    // In place on 64 coefficients in raster order.
    void (*idct)(int16_t *block);
    // Writes (put, intra: coefficient + 128) or adds an 8x8 block to a plane.
    void (*put_block8)(const int16_t *block, uint8_t *dst, ptrdiff_t stride);
    void (*add_block8)(const int16_t *block, uint8_t *dst, ptrdiff_t stride);
    // The transform and the writing in one pass, leaving the block all zero for the next macroblock.
    void (*idct_put)(int16_t *block, uint8_t *dst, ptrdiff_t stride);
    void (*idct_add)(int16_t *block, uint8_t *dst, ptrdiff_t stride);
    // The same for a block whose rows from `rows` (1..8) on are all zero (block_rows); rows 0:
    // only the first coefficient may be other than zero.
    void (*idct_put_rows)(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride);
    void (*idct_add_rows)(int16_t *block, int rows, uint8_t *dst, ptrdiff_t stride);
    Mpeg2BlocksFn macroblock_blocks;
    const McKernels *mc;  // the motion compensation's pixel routines (motion.h)
    // The first p in [from, end) that ends a start code's prefix 00 00 01 (bitreader.h).
    const uint8_t *(*find_prefix_end)(const uint8_t *from, const uint8_t *end);
};
// The table for the features in `features`, whichever the processor has: the caller checks.
Mpeg2Routines mpeg2_routines_for(uint32_t features);
// The table the decoder uses: filled at start-up from cpu_features().
extern Mpeg2Routines mpeg2_routines;
// Refills it for the features in `features` that the processor has (0: every scalar twin); for
// tests and comparisons, never while a decoder runs on another thread.
void mpeg2_routines_fill(uint32_t features);

// Writes `count` blocks of the store into current_picture at macroblock (bx, by); `pattern` bit
// (count - 1 - i) set means block i holds coefficients (others are all zero and skipped). The
// blocks written are left all zero.
void mpeg2_add_block(Mpeg2Decoder &d, int count, int bx, int by, int dct_type, int add, int pattern);

// ---- motion compensation (motion.cpp; built beside the slice layer) ----
// Forms the prediction of the macroblock at (bx, by) into current_picture. bx, by are in pixels
// and in lines of the picture's addressing (field lines for a field picture). Reads forward_ref,
// backward_ref, current_picture, picture_structure, picture_coding_type, second_field,
// top_field_first and the geometry from the decoder. Sets status 5 for a motion type the picture
// structure does not allow. Reads outside the reference planes are kept inside them.
//   pmv[r][s][t]: vector r (first/second), direction s (0 forward, 1 backward), t (0 x, 1 y),
//                 in half pels; field_select[r][s]; dmvector[t].
void mc_predict_macroblock(const Mpeg2Decoder &d, int bx, int by, int mb_type, int motion_type,
                           const int pmv[2][2][2], const int field_select[2][2], const int dmvector[2]);
void mc_predict_macroblock(int bx, int by, int mb_type, int motion_type, const int pmv[2][2][2],
                           const int field_select[2][2], const int dmvector[2]);
