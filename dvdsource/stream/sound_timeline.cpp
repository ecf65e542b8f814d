/*
 * Keeps decoded sound runs where their 90 kHz stamps put them. The timeline counts the frames
 * handed on in `pos` and ties one stamp to one frame of that count as an anchor.
 * sound_timeline_place checks each later stamp against the anchor and returns either silence to
 * insert or frames to drop. Overlap too large for one run carries in `trim_left` into the
 * unstamped runs after it. SoundStampBook records the recent packets as they are fed, matches each
 * frame mark of a decoder call to the packet holding it, and flags damage when frames stop
 * following each other.
 */
#include "dvdsource/stream/sound_timeline.h"

#include <algorithm>

namespace {

// Truncates: 10 ms at 48000 Hz gives 480 frames.
int64_t frames_of_ms(int64_t ms, int rate) { return ms * rate / 1000; }

// Ticks to frames at `rate`, rounded to the nearest frame.
int64_t frames_of_ticks(int64_t ticks, int rate)
{
    const int64_t scaled = ticks * rate;
    const int64_t half = kStampTicksPerSecond / 2;
    // Negative differences are rounded the same way as positive ones. Example: 3003 ticks at 48000
    // Hz give (144144000 + 45000) / 90000 = 1602.
    return scaled >= 0 ? (scaled + half) / kStampTicksPerSecond : -((-scaled + half) / kStampTicksPerSecond);
}

void anchor(SoundTimeline &t, int rate, uint16_t vob, int64_t at, int64_t ticks)
{
    t.anchored = true;
    t.rate = rate;
    t.vob = vob;
    t.anchor_pos = at;
    t.anchor_ticks = ticks;
}

}  // namespace

void sound_timeline_restart(SoundTimeline &t)
{
    const SoundTimelineLimits limits = t.limits;
    // Only the limits outlive a restart.
    t = SoundTimeline{};
    t.limits = limits;
}

void sound_timeline_set_clock(SoundTimeline &t, int64_t ticks, uint16_t vob)
{
    // Rate 0 here lets the first stamped run fill in its own rate below.
    anchor(t, 0, vob, t.pos, ticks);
}

void sound_timeline_forget_clock(SoundTimeline &t)
{
    t.anchored = false;
    t.trim_left = 0;
}

SoundPlacement sound_timeline_place(SoundTimeline &t, int rate, uint16_t vob, int64_t frames, int64_t drop,
                                    const SoundStamp *stamp, bool damaged)
{
    SoundPlacement p;
    // A negative or oversized `drop` is clamped, so the drop never exceeds the run.
    p.drop = std::clamp<int64_t>(drop, 0, std::max<int64_t>(frames, 0));
    if (!stamp) {
        // Unstamped sound follows what came before it, less what an overlap still leaves out.
        const int64_t take = std::min(t.trim_left, std::max<int64_t>(frames, 0) - p.drop);
        p.drop += take;
        t.trim_left -= take;
        return p;
    }
    // A stamped run ends any overlap carried from before; its own lateness is measured afresh.
    t.trim_left = 0;
    if (t.anchored && t.rate == 0)
        t.rate = rate;  // a clock set before the sound counts in the sound's frames
    // Where the stamped frame lands when the run is handed on now.
    const int64_t lands = t.pos + stamp->at - p.drop;
    if (!damaged || !t.anchored || rate != t.rate || vob != t.vob) {
        anchor(t, rate, vob, lands, stamp->ticks);
        return p;
    }
    // Example: anchor_pos 1000 and a stamp 90000 ticks later at 48000 Hz give due 49000; if lands
    // is 48000, late is 1000, which exceeds the 480-frame tolerance, so 1000 frames of silence go
    // first.
    const int64_t due = t.anchor_pos + frames_of_ticks(stamp->ticks - t.anchor_ticks, rate);
    const int64_t late = due - lands;  // positive: sound is missing before it
    const int64_t tolerance = frames_of_ms(t.limits.tolerance_ms, rate);
    if (late > tolerance && late <= frames_of_ms(t.limits.longest_gap_ms, rate)) {
        p.silence = late;
    } else if (late < -tolerance && -late <= frames_of_ms(t.limits.longest_overlap_ms, rate)) {
        p.drop += -late;
        // An overlap longer than this run is left out of the unstamped runs that follow.
        if (p.drop > frames) {
            t.trim_left = p.drop - frames;
            p.drop = frames;
        }
    } else if (late > tolerance || late < -tolerance) {
        // A difference beyond both limits is not filled; the clock restarts at this stamp.
        anchor(t, rate, vob, lands, stamp->ticks);
    }
    return p;
}

void sound_timeline_handed_on(SoundTimeline &t, int64_t frames) { t.pos += frames; }

void sound_timeline_move(SoundTimeline &t, int64_t frames)
{
    // Only the anchor shifts, so later stamps are expected `frames` later while `pos` keeps
    // counting what was handed on.
    if (t.anchored)
        t.anchor_pos += frames;
}

void SoundStampBook::clear()
{
    count_ = 0;
    fed_ = 0;
    next_start_ = -1;
    damaged_ = false;
}

void SoundStampBook::note_packet(int32_t first_frame, bool stamped, int64_t ticks, uint16_t vob)
{
    // When full, the oldest packet is shifted out so the newest kKept stay in order.
    if (count_ == kKept) {
        std::copy(packets_ + 1, packets_ + kKept, packets_);
        --count_;
    }
    Packet &p = packets_[count_++];
    p = Packet{};
    // Offset in the fed bytes; fed() must follow each note_packet so the next packet starts after
    // this payload.
    p.start = fed_;
    p.first_frame = first_frame;
    p.ticks = ticks;
    p.vob = vob;
    p.stamped = stamped;
}

bool SoundStampBook::stamp_of(const SoundFrameMarks &marks, SoundStamp *stamp, uint16_t *vob)
{
    bool found = false;
    for (int i = 0; i < marks.count; ++i) {
        const SoundFrameMark &m = marks.mark[i];
        // Frames of a whole stream follow each other; the bytes before the first good one after a
        // reset are the end of a frame begun before it.
        if (next_start_ >= 0 && (m.pairs < 0 || m.stream_offset != next_start_))
            damaged_ = true;
        // Before the first good frame, damage is not tracked.
        if (m.pairs >= 0 || next_start_ >= 0)
            next_start_ = m.stream_offset + m.length;
        Packet *holder = nullptr;
        // Searches newest first for the last packet beginning at or before the mark.
        for (int k = count_; k-- > 0;)
            if (packets_[k].start <= m.stream_offset) {
                holder = &packets_[k];
                break;
            }
        if (!holder || !holder->stamped || holder->taken)
            continue;
        if (holder->first_frame >= 0 && m.stream_offset != holder->start + holder->first_frame)
            continue;
        holder->taken = true;
        // Every matched packet is marked taken, but only the first mark that gave sound supplies
        // the stamp.
        if (!found && m.pairs >= 0) {
            stamp->ticks = holder->ticks;
            stamp->at = m.pairs;
            *vob = holder->vob;
            found = true;
        }
    }
    return found;
}
