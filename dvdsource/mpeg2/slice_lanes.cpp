#include "dvdsource/mpeg2/slice_lanes.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>

#include "dvdsource/mpeg2/bitreader.h"

namespace {

// A DVD picture's data stays far below this (its decoder buffer holds 224 KiB); a stream without a
// start code for this long is decoded in turn.
constexpr size_t kMaxCopy = size_t{4} << 20;

uint32_t load_be32(const uint8_t *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool is_slice_code(uint32_t code) { return code >= SLICE_START_CODE_FIRST && code <= SLICE_START_CODE_LAST; }

}  // namespace

Mpeg2SliceLanes::Mpeg2SliceLanes(int lanes, bool spin)
    : pool_(std::max(1, lanes), spin), lanes_(pool_.lanes())
{
    copies_[0].owner = copies_[1].owner = this;
}

Mpeg2SliceLanes::~Mpeg2SliceLanes() = default;

bool Mpeg2SliceLanes::PictureData(Mpeg2Decoder &d, int count)
{
    // The copy starts with the window's whole bytes: the reader must stand at a byte boundary with
    // nothing of the input's end in it, at the first slice of an MPEG-2 frame picture, above the
    // bottom row. MPEG-1 slices may run on into later rows, and end the picture data above the
    // bottom row; MPEG-2 slices never leave their row. Slice rows beyond 175 carry an extension in
    // the header: no DVD has them.
    last_row_code_ = d.mb_height;
    const uint32_t code = mpeg2_show_bits32(d);
    if (!d.is_mpeg2 || d.picture_structure != PIC_FRAME || !d.input || d.input_end_status || d.pad_bits ||
        (d.cache_bits & 7) || *d.status != STATUS_OK || d.vertical_size > 2800 || !is_slice_code(code) ||
        static_cast<int>(code & 0xFF) >= last_row_code_ || !HaveSpare(d)) {
        ++counts_.in_turn;
        return false;
    }
    // Not the copy the reader may still be reading.
    const auto reading = [&](const Copy &c) {
        const std::less_equal<const uint8_t *> at_most;  // pointers into unrelated buffers too
        return d.input_ctx == &c || (!c.bytes.empty() && at_most(c.bytes.data(), d.read_pos) &&
                                     at_most(d.read_pos, c.bytes.data() + c.bytes.size()));
    };
    Copy &copy = reading(copies_[0]) ? copies_[1] : copies_[0];
    const Copied copied = CopyPicture(d, copy);
    copy_ = &copy;
    if (copied != Copied::kPicture || slices_.size() < 2 || !GroupRows(d.mb_width)) {
        DecodeInTurnFromCopy(d, copy);
        return false;
    }

    for (Lane &lane : lanes_) {
        lane.d = d;
        lane.d.status = &lane.status;
        lane.d.lanes = nullptr;
        lane.d.input = RunsInput;
        lane.d.input_ctx = &lane.runs;
        lane.d.current_picture = d.spare;
        lane.runs.copy = &copy;
    }
    count_ = count;
    pool_.Run(
        static_cast<int>(rows_.size()),
        [](void *self, int row, int lane) {
            auto &lanes = *static_cast<Mpeg2SliceLanes *>(self);
            for (size_t i = lanes.rows_[static_cast<size_t>(row)].first;
                 i < lanes.rows_[static_cast<size_t>(row)].second; ++i)
                lanes.DecodeSlice(static_cast<int>(i), lane);
        },
        this);
    // The next picture's slices come after this one's bottom row and the next headers.
    pool_.Rest();
    if (!Checked()) {
        DecodeInTurnFromCopy(d, copy);
        return false;
    }

    // The spare picture as the picture's own buffer would stand after the lanes' slices; then the
    // bottom row in turn into it, from the reader as decoding in turn leaves it.
    FillUncovered(d, count);
    PlaceReader(d, copy);
    d.current_picture = d.spare;
    // The field choices the lanes' slices leave, each the last one read: a damaged bottom row may
    // use one it did not read.
    for (const Slice &s : slices_) {
        for (int i = 0; i < 4; ++i) {
            if (s.field_select_read & (1 << i))
                d.slice.field_select[i >> 1][i & 1] = s.field_select[i >> 1][i & 1];
        }
    }
    mpeg2_slices_in_turn(d, count);
    Mpeg2Picture &own = d.picture_coding_type == PIC_B ? d.b_picture : d.backward_ref;
    std::swap(own, d.spare);
    d.current_picture = own;
    ++counts_.lanes;
    return true;
}

void Mpeg2SliceLanes::PictureDataEnded(const Mpeg2Decoder &d)
{
    // A reader still on a copy with runs to take (or the input's end to learn) ended the picture
    // data inside bytes the copy pulled ahead of it.
    if (d.input != CopyInput)
        return;
    const auto *c = static_cast<const Copy *>(d.input_ctx);
    if (c->next < c->ends.size() || c->ended)
        ++counts_.read_ahead;
}

bool Mpeg2SliceLanes::HaveSpare(Mpeg2Decoder &d)
{
    if (d.spare.y)
        return true;
    // Short of memory: no planes half made, the pictures decoded in turn.
    if (mpeg2_alloc_picture(d, d.spare))
        return true;
    mpeg2_free_picture(d.spare);
    return false;
}

bool Mpeg2SliceLanes::GroupRows(int mb_width)
{
    // A row's slices on one lane, one after another: a lane writes only its row (a slice that
    // would leave it is decoded in turn), so no two lanes write one macroblock. A row whose slices
    // are not all together (a damaged stream) leaves the picture to decoding in turn.
    rows_.clear();
    std::vector<bool> seen;
    for (size_t i = 0; i < slices_.size(); ++i) {
        const int row = slices_[i].row;
        slices_[i].row_end = (row + 1) * mb_width;
        if (i > 0 && row == slices_[i - 1].row) {
            rows_.back().second = i + 1;
            continue;
        }
        if (static_cast<size_t>(row) >= seen.size())
            seen.resize(static_cast<size_t>(row) + 1);
        if (seen[static_cast<size_t>(row)])
            return false;
        seen[static_cast<size_t>(row)] = true;
        rows_.emplace_back(i, i + 1);
    }
    return true;
}

Mpeg2SliceLanes::Copied Mpeg2SliceLanes::CopyPicture(Mpeg2Decoder &d, Copy &copy)
{
    std::vector<uint8_t> &bytes = copy.bytes;
    bytes.clear();
    copy.ends.clear();
    copy.next = 0;
    copy.ended = false;
    for (int i = 0; i < d.cache_bits / 8; ++i)
        bytes.push_back(static_cast<uint8_t>(d.cache >> (56 - 8 * i)));
    copy.ends.push_back(bytes.size());
    if (d.read_end > d.read_pos) {
        bytes.insert(bytes.end(), d.read_pos, d.read_end);
        copy.ends.push_back(bytes.size());
    }
    slices_.assign(1, Slice{});
    slices_.back().row = static_cast<int>(bytes[3]) - 1;
    // Start codes after the first slice's: a slice's start code above the bottom row begins the next
    // slice; the bottom row's, or any other, ends the copy. The search needs the code's fourth byte.
    size_t from = 4;
    for (;;) {
        const uint8_t *b = bytes.data();
        const size_t size = bytes.size();
        while (from + 3 < size) {
            // The next prefix whose code's fourth byte is in the copy.
            const uint8_t *one = mpeg2_find_prefix_end(b + from + 2, b + size - 1);
            if (!one) {
                from = size - 3;
                break;
            }
            const size_t at = static_cast<size_t>(one - b) - 2;
            slices_.back().next = at;
            const uint32_t code = load_be32(b + at);
            if (!is_slice_code(code) || static_cast<int>(code & 0xFF) >= last_row_code_) {
                tail_ = at;
                return Copied::kPicture;
            }
            Slice next;
            next.start = at;
            next.row = static_cast<int>(code & 0xFF) - 1;
            slices_.push_back(next);
            from = at + 4;
        }
        if (size > kMaxCopy)
            return Copied::kTooLong;
        // The next run of input, as the reader takes it.
        const uint8_t *begin = nullptr, *end = nullptr;
        int r = 0;
        for (int tries = 0;; ++tries) {
            if (tries == 1000) {
                r = -1;
                break;
            }
            r = d.input(d.input_ctx, &begin, &end);
            if (r <= 0 || (begin && end > begin))
                break;
        }
        if (r <= 0) {
            copy.ended = true;
            copy.ended_result = r;
            return Copied::kInputEnded;
        }
        bytes.insert(bytes.end(), begin, end);
        copy.ends.push_back(bytes.size());
    }
}

void Mpeg2SliceLanes::SetRun(const Copy &copy, size_t offset, const uint8_t *&pos, const uint8_t *&end,
                             size_t &next)
{
    // The run holding `offset`: the first that ends after it (or the last, at the copy's end).
    size_t i =
        static_cast<size_t>(std::upper_bound(copy.ends.begin(), copy.ends.end(), offset) - copy.ends.begin());
    if (i == copy.ends.size())
        i = copy.ends.size() - 1;
    pos = copy.bytes.data() + offset;
    end = copy.bytes.data() + copy.ends[i];
    next = i + 1;
}

int Mpeg2SliceLanes::RunsInput(void *context, const uint8_t **begin, const uint8_t **end)
{
    auto *runs = static_cast<Runs *>(context);
    const Copy &c = *runs->copy;
    if (runs->next >= c.ends.size())
        return 0;
    *begin = c.bytes.data() + c.ends[runs->next - 1];
    *end = c.bytes.data() + c.ends[runs->next];
    ++runs->next;
    return 1;
}

int Mpeg2SliceLanes::CopyInput(void *context, const uint8_t **begin, const uint8_t **end)
{
    auto *c = static_cast<Copy *>(context);
    if (c->next < c->ends.size()) {
        *begin = c->bytes.data() + c->ends[c->next - 1];
        *end = c->bytes.data() + c->ends[c->next];
        ++c->next;
        return 1;
    }
    // The copy is read: the input again, where the copy left it.
    Mpeg2SliceLanes &self = *c->owner;
    Mpeg2Decoder &d = *self.reader_;
    d.input = self.input_;
    d.input_ctx = self.input_ctx_;
    if (c->ended)
        return c->ended_result;
    return d.input(d.input_ctx, begin, end);
}

void Mpeg2SliceLanes::ReadCopy(Mpeg2Decoder &d, Copy &copy, size_t pos, size_t end, size_t next_run)
{
    if (d.input != CopyInput) {
        input_ = d.input;
        input_ctx_ = d.input_ctx;
    }
    reader_ = &d;
    d.input = CopyInput;
    d.input_ctx = &copy;
    d.read_pos = copy.bytes.data() + pos;
    d.read_end = copy.bytes.data() + end;
    d.pad_bits = 0;
    copy.next = next_run;
}

void Mpeg2SliceLanes::DecodeInTurnFromCopy(Mpeg2Decoder &d, Copy &copy)
{
    // The window as it was; after it the run the reader was reading, and the runs taken since.
    const uint8_t *pos = nullptr, *end = nullptr;
    size_t next = 0;
    SetRun(copy, copy.ends.front(), pos, end, next);
    ReadCopy(d, copy, static_cast<size_t>(pos - copy.bytes.data()),
             static_cast<size_t>(end - copy.bytes.data()), next);
    ++counts_.again;
}

void Mpeg2SliceLanes::DecodeSlice(int index, int lane_index)
{
    Lane &lane = lanes_[static_cast<size_t>(lane_index)];
    Mpeg2Decoder &ld = lane.d;
    Slice &s = slices_[static_cast<size_t>(index)];
    const uint8_t *base = copy_->bytes.data();
    lane.status = STATUS_OK;
    // The window filled at the byte after the start code. Reading in turn may have left it holding
    // four bytes fewer; the two agree from the first field of the header on (fewer than eight bits),
    // which a window of 32 bits reads by refilling to the same level, from the same run.
    ld.cache = 0;
    ld.cache_bits = 0;
    ld.pad_bits = 0;
    ld.input_end_status = 0;
    SetRun(*copy_, s.start + 4, ld.read_pos, ld.read_end, lane.runs.next);
    mpeg2_refill(ld);
    ld.depends_on_before = 0;
    // The picture ends at the end of the slice's row for the lane: a slice that gets there, or is
    // placed past it, is one decoding in turn takes on into other rows (or ends the picture with).
    int first = -1;
    const int row_end = std::min(s.row_end, count_);
    int r = mpeg2_slice_after_start_code(ld, load_be32(base + s.start), row_end, first);
    // At the row's end, decoding in turn goes on unless the slice ends there, as a whole slice does.
    if (r == -1 && lane.status == STATUS_OK && ld.slice.mba == row_end && row_end < count_ &&
        ld.slice.mba_inc == 0 && mpeg2_show_bits(ld, 23) == 0)
        r = 0;
    s.first_mb = first;
    s.end_mb = first >= 0 ? ld.slice.mba : -1;
    s.field_select_read = ld.slice.field_select_read;
    std::memcpy(s.field_select, ld.slice.field_select, sizeof s.field_select);
    s.ok = false;
    if (r == -1 || lane.status >= STATUS_STOP || ld.depends_on_before || (first < 0 && ld.slice.mba < count_))
        return;
    // Where the next slice's start-code search ends.
    mpeg2_next_start_code(ld);
    if (lane.status >= STATUS_STOP)
        return;
    // Reading in turn stands there exactly so: the window, and the run it reads, are the lane's. A
    // window that reached past the copy would hold input the copy does not have.
    const size_t loaded = static_cast<size_t>(ld.read_pos - base);
    s.ok = ld.pad_bits == 0 && loaded - static_cast<size_t>(ld.cache_bits) / 8 == s.next;
    s.cache = ld.cache;
    s.cache_bits = ld.cache_bits;
    s.read_pos = loaded;
    s.read_end = static_cast<size_t>(ld.read_end - base);
    s.next_run = lane.runs.next;
}

bool Mpeg2SliceLanes::Checked()
{
    // Every slice ended where decoding in turn goes on from. The macroblocks written, in order:
    // slices of one row that share some were decoded one after the other, as in turn.
    written_.clear();
    for (const Slice &s : slices_) {
        if (!s.ok)
            return false;
        if (s.first_mb >= 0 && s.end_mb > s.first_mb)
            written_.emplace_back(s.first_mb, s.end_mb);
    }
    std::sort(written_.begin(), written_.end());
    return true;
}

void Mpeg2SliceLanes::FillUncovered(Mpeg2Decoder &d, int count)
{
    // Macroblocks no lane wrote hold what the picture's own buffer held (the ranges may overlap).
    const Mpeg2Picture &own = d.picture_coding_type == PIC_B ? d.b_picture : d.backward_ref;
    auto copy_macroblock = [&](int mb) {
        const int bx = 16 * (mb % d.mb_width), by = 16 * (mb / d.mb_width);
        for (int y = 0; y < 16; ++y) {
            const size_t at = static_cast<size_t>(by + y) * d.coded_width + bx;
            std::memcpy(d.spare.y + at, own.y + at, 16);
        }
        for (int y = 0; y < 8; ++y) {
            const size_t at = static_cast<size_t>(by / 2 + y) * d.chroma_width + bx / 2;
            std::memcpy(d.spare.u + at, own.u + at, 8);
            std::memcpy(d.spare.v + at, own.v + at, 8);
        }
    };
    int mb = 0;
    for (const auto &[first, end] : written_) {
        for (; mb < std::min(first, count); ++mb)
            copy_macroblock(mb);
        mb = std::max(mb, end);
    }
    for (; mb < count; ++mb)
        copy_macroblock(mb);
}

void Mpeg2SliceLanes::PlaceReader(Mpeg2Decoder &d, Copy &copy)
{
    // At the start code after the lanes' last slice, as that slice's reading left the reader.
    const Slice &last = slices_.back();
    ReadCopy(d, copy, last.read_pos, last.read_end, last.next_run);
    d.cache = last.cache;
    d.cache_bits = last.cache_bits;
}

namespace {

std::unique_ptr<Mpeg2SliceLanes> session_lanes;

}  // namespace

bool mpeg2_use_slice_lanes(int lanes, bool spin)
{
    if (lanes <= 1) {
        mpeg2_dec.lanes = nullptr;
        return true;
    }
    if (!session_lanes) {
        try {
            session_lanes = std::make_unique<Mpeg2SliceLanes>(lanes, spin);
        } catch (const std::exception &) {
            mpeg2_dec.lanes = nullptr;
            return false;
        }
    }
    mpeg2_dec.lanes = session_lanes.get();
    return true;
}
