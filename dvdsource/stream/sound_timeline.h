#pragma once
// Keeps decoded sound where its time stamps put it.
//
// Sound is handed on as a plain run of samples: a frame that was lost (packs zeroed on the disc,
// a frame that fails its check) would pull everything after it early for the rest of the title,
// and sound that should not be there would push it late. The first stamped frame after a restart
// fixes where the stamps' clock meets the run of samples; from then on every stamped frame is
// held against that: where it would land late, the silence missing before it goes in first, and
// where it would land early (overlap), the overlapping part of it is left out. Differences within
// the tolerance are left alone, so sound whose stamps agree with it is handed on as it comes.
// Differences too large to be lost or doubled sound (stamps that start again, or jump) are not
// filled: the stamps' clock is taken up from there.

#include <cstdint>

#include "dvdsource/sound_marks.h"

constexpr int64_t kStampTicksPerSecond = 90000;

// The 90 kHz time stamp of the frame `at` frames into a run of sound.
struct SoundStamp {
    int64_t ticks = 0;
    int64_t at = 0;
};

struct SoundTimelineLimits {
    int64_t tolerance_ms = 10;
    int64_t longest_gap_ms = 60000;
    int64_t longest_overlap_ms = 1000;
};

struct SoundTimeline {
    SoundTimelineLimits limits;
    bool anchored = false;
    int rate = 0;            // frames per second of the counts below; 0: that of the first sound
    uint16_t vob = 0;        // stamps of another VOB start a new clock
    int64_t anchor_pos = 0;  // the frame of the run where the anchor's stamp lies
    int64_t anchor_ticks = 0;
    int64_t pos = 0;        // frames handed on since the restart, silence included
    int64_t trim_left = 0;  // frames of an overlap still to leave out of the sound that follows
};

struct SoundPlacement {
    int64_t silence = 0;  // frames of silence to hand on before the run
    int64_t drop = 0;     // frames to leave out of the run's front
};

// Forgets the clock and the count: the next stamped frame starts both.
void sound_timeline_restart(SoundTimeline &t);
// Sets the clock before any sound: the run's first frame belongs at `ticks` (the picture the sound
// starts with).
void sound_timeline_set_clock(SoundTimeline &t, int64_t ticks, uint16_t vob);
// Keeps the count; the next stamped frame starts a new clock.
void sound_timeline_forget_clock(SoundTimeline &t);

// Where a run of `frames` frames at `rate` goes, whose first `drop` frames are left out in any case,
// with the stamp of one of its frames or none (`stamp` null). Until `damaged` (damage was met on the
// way) each stamp only sets the clock: the sound is taken as it comes. The caller hands on the
// silence, then the frames from `drop` on, and counts both with sound_timeline_handed_on.
SoundPlacement sound_timeline_place(SoundTimeline &t, int rate, uint16_t vob, int64_t frames, int64_t drop,
                                    const SoundStamp *stamp, bool damaged);
void sound_timeline_handed_on(SoundTimeline &t, int64_t frames);
// The sound was moved on purpose by `frames` (positive: later) against its stamps.
void sound_timeline_move(SoundTimeline &t, int64_t frames);

// Which frame a packet's time stamp belongs to: the first that begins in the packet's payload, or
// the one at its first-frame pointer where it has one (AC-3, LPCM). Kept for the chosen track's
// packets as they are fed to its decoder since the decoder's reset.
class SoundStampBook
{
public:
    void clear();
    // A packet about to be fed: `first_frame` is where its first frame begins in its payload, -1
    // where the payload does not say.
    void note_packet(int32_t first_frame, bool stamped, int64_t ticks, uint16_t vob);
    void fed(int64_t bytes) { fed_ += bytes; }
    // The stamp of the first frame in a decoder call's output that a packet's stamp belongs to, and
    // that packet's VOB. A stamp whose frame gave no sound finds none.
    bool stamp_of(const SoundFrameMarks &marks, SoundStamp *stamp, uint16_t *vob);
    // Since the clear, a frame after the first good one gave no sound or did not begin where the
    // one before it ended.
    bool damaged() const { return damaged_; }

private:
    struct Packet {
        int64_t start = 0;  // the payload's first byte in the bytes fed
        int32_t first_frame = -1;
        int64_t ticks = 0;
        uint16_t vob = 0;
        bool stamped = false;
        bool taken = false;  // its stamp has found its frame
    };
    // Frames end at most a few packets after the one they begin in.
    static constexpr int kKept = 8;
    Packet packets_[kKept];
    int count_ = 0;  // the last kKept, oldest first
    int64_t fed_ = 0;
    int64_t next_start_ = -1;  // where the frame after the last good one must begin
    bool damaged_ = false;
};
