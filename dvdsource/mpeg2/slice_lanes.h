#pragma once
// An MPEG-2 frame picture's macroblock rows decoded on several lanes at once.
//
// A slice starts its predictors afresh, and a frame picture's slices write macroblocks of their own
// row and read only the reference pictures, so rows can be decoded in any order. The worker copies
// the picture's data out of the input, from its first slice start code to the first slice of the
// bottom macroblock row (or the first start code that is not a slice's), keeping the runs the
// input gave; the lanes decode a row's slices each, one after the other, into the spare picture;
// the worker checks that each slice ended where decoding in turn would have gone on, puts the
// reader exactly where and as full as decoding in turn leaves it there, and decodes the bottom row
// in turn itself. The bottom row is where the picture data ends, on its last macroblock or at the
// next start code, and what the reader pulls from the input while it looks for that end must be
// pulled at the same points as ever: the demultiplexer reads sound and clocks as the video reader
// pulls. Everything copied before is input that decoding in turn reads before it reaches the bottom
// row. Then the spare picture trades places with the picture's own buffer.
//
// Where the lanes' result might differ, the picture is decoded in turn from the copy (the lanes
// have written only the spare picture): a slice that ends anywhere but at the next start code,
// leaves its row or ends the picture early, one whose pixels lean on what an earlier slice or
// picture left (damaged streams), rows whose slices are not together, the input ending inside the
// picture, or a picture larger than the copy may hold. MPEG-1 pictures, whose slices may run on
// into later rows, and field pictures, whose second field predicts from the first in the same
// buffer, are decoded in turn throughout.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/slice_pool.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/session_control.h"

class Mpeg2SliceLanes
{
public:
    // The caller and lanes-1 threads started here, spinning briefly between pictures with `spin`;
    // throws std::system_error when they cannot start.
    Mpeg2SliceLanes(int lanes, bool spin);
    ~Mpeg2SliceLanes();
    Mpeg2SliceLanes(const Mpeg2SliceLanes &) = delete;
    Mpeg2SliceLanes &operator=(const Mpeg2SliceLanes &) = delete;

    // The picture data of `d`, whose headers are read and whose reader stands at a start code;
    // `count` macroblocks. True when the picture is decoded; false when the caller must decode it in
    // turn from the reader as it stands (it may now read from the copy). `d` must be reset or given
    // a new input before the lanes go.
    bool PictureData(Mpeg2Decoder &d, int count);

    // After the caller decoded a picture in turn: notes whether its data ended before the reader
    // took all the input the copy had read.
    void PictureDataEnded(const Mpeg2Decoder &d);

    // How the pictures offered went: decoded on the lanes, decoded again in turn from the copy, or
    // left to the caller without a copy; and of those decoded again, the ones whose data ended
    // before the reader took every run of input the copy had read (or the input's end), which
    // decoding in turn alone pulls only after the picture is handed out: a damaged slice that ends
    // the picture data early.
    struct Counts {
        long lanes = 0;
        long again = 0;
        long in_turn = 0;
        long read_ahead = 0;
    };
    const Counts &counts() const { return counts_; }

private:
    // The picture's data as the input gave it: its bytes, and where each run of input (or the
    // window's bytes, first) ends in them. Read again in the same runs, the reader refills at the
    // same points as it did from the input, so that every reading of the copy, on a lane or in
    // turn, leaves the window as full as reading the input in turn does.
    struct Copy {
        Mpeg2SliceLanes *owner = nullptr;
        std::vector<uint8_t> bytes;
        std::vector<size_t> ends;
        size_t next = 0;     // the run the session decoder's reader takes next
        bool ended = false;  // the input ended after the last run, with `ended_result`
        int ended_result = 0;
    };
    // A lane's reader over the copy's runs.
    struct Runs {
        const Copy *copy = nullptr;
        size_t next = 0;
    };
    struct Slice {
        size_t start = 0;  // its start code's offset in the copy
        size_t next = 0;   // the offset of the start code after it
        int row = 0;       // its macroblock row, and the address after that row
        int row_end = 0;
        // Results of its lane.
        bool ok = false;  // ended at `next`, as in turn
        // The reader there: its window, and its place in the copy's runs.
        uint64_t cache = 0;
        int cache_bits = 0;
        size_t read_pos = 0, read_end = 0, next_run = 0;
        int first_mb = -1, end_mb = -1;  // the macroblocks written: [first_mb, end_mb)
        int field_select_read = 0;       // the field choices it read, and their last values
        int field_select[2][2] = {};
    };
    struct Lane {
        Mpeg2Decoder d;
        int32_t status = STATUS_OK;
        Runs runs;
    };
    enum class Copied { kPicture, kInputEnded, kTooLong };

    Copied CopyPicture(Mpeg2Decoder &d, Copy &copy);
    bool GroupRows(int mb_width);
    static bool HaveSpare(Mpeg2Decoder &d);
    void DecodeSlice(int index, int lane);
    bool Checked();
    void FillUncovered(Mpeg2Decoder &d, int count);
    // The session decoder's reader in the copy, reading the rest of the copy's runs and then the
    // input again; its window is the caller's.
    void ReadCopy(Mpeg2Decoder &d, Copy &copy, size_t pos, size_t end, size_t next_run);
    void DecodeInTurnFromCopy(Mpeg2Decoder &d, Copy &copy);
    // The reader as decoding in turn leaves it at the start code after the lanes' slices.
    void PlaceReader(Mpeg2Decoder &d, Copy &copy);
    static int CopyInput(void *context, const uint8_t **begin, const uint8_t **end);
    static int RunsInput(void *context, const uint8_t **begin, const uint8_t **end);
    static void SetRun(const Copy &copy, size_t offset, const uint8_t *&pos, const uint8_t *&end,
                       size_t &next);

    SlicePool pool_;
    std::vector<Lane> lanes_;
    // Two copies in turn: the reader may still read the end of the last one when the next is made.
    Copy copies_[2];
    const Copy *copy_ = nullptr;  // the picture's
    std::vector<Slice> slices_;
    std::vector<std::pair<size_t, size_t>> rows_;  // the slices of each row: [first, end)
    size_t tail_ = 0;                              // offset of the start code where the lanes' slices end
    int last_row_code_ = 0;                        // the slice start code byte of the bottom macroblock row
    std::vector<std::pair<int, int>> written_;     // the macroblocks the lanes wrote, [first, end), in order
    int count_ = 0;
    // The decoder reading a copy, and the input it reads once the copy is read.
    Mpeg2Decoder *reader_ = nullptr;
    Mpeg2InputFn input_ = nullptr;
    void *input_ctx_ = nullptr;
    Counts counts_;
};
