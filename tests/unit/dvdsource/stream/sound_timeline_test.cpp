// Placing decoded sound against its time stamps, and finding the frame each stamp belongs to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvdsource/stream/sound_timeline.h"

namespace {

constexpr int kRate = 48000;
constexpr int64_t kFrame = 1536;                                        // an AC-3 frame
constexpr int64_t kFrameTicks = kFrame * kStampTicksPerSecond / kRate;  // 2880

// One run of sound handed to the timeline, and where it must go.
struct SoundRun {
    int64_t frames = kFrame;
    int64_t drop = 0;    // left out in any case (a correction)
    int64_t stamp = -1;  // frame number (in frames since the first run) the stamp says; -1 none
    int64_t at = 0;      // the stamped frame's place in the run
    bool damaged = true;
    uint16_t vob = 1;
    int64_t moved = 0;                 // silence put in on purpose before this run (drift correction)
    int64_t silence = 0, dropped = 0;  // expected
};

struct Scenario {
    const char *name;
    std::vector<SoundRun> runs;
};

// A stamp `frames` frames after the first run's start (which lies at tick 1000000).
int64_t ticks_at(int64_t frames) { return 1000000 + frames * kStampTicksPerSecond / kRate; }

}  // namespace

TEST(SoundTimeline, RunsGoWhereTheirStampsPutThem)
{
    const int64_t F = kFrame;
    const Scenario scenarios[] = {
        {"stamps that agree with the sound change nothing",
         {{.stamp = 0}, {.stamp = F}, {.frames = 2 * F, .stamp = 2 * F}, {}, {.stamp = 5 * F}}},
        {"a frame lost after damage: its length of silence first",
         {{.stamp = 0}, {.stamp = F}, {.stamp = 3 * F, .silence = F}, {.stamp = 4 * F}}},
        {"a frame lost with no damage met: the sound is taken as it comes",
         {{.stamp = 0, .damaged = false},
          {.stamp = 2 * F, .damaged = false},
          {.stamp = 3 * F, .damaged = false},
          {.stamp = 4 * F}}},
        {"the stamp of a frame inside the run, and a correction's drop",
         {{.stamp = 0}, {.frames = 3 * F, .drop = 100, .stamp = 3 * F, .at = F + 100, .silence = F}}},
        {"sound that should not be there: the overlap is left out",
         {{.stamp = 0}, {.frames = 700}, {.stamp = F, .dropped = 700}, {.stamp = 2 * F}}},
        {"an overlap longer than the run: the rest is left out of what follows",
         {{.stamp = 0},
          {.frames = 4000},
          {.stamp = F, .dropped = F},
          {.frames = 2000, .dropped = 2000},
          {.frames = 2000, .dropped = 4000 - F - 2000}}},
        {"differences within ten milliseconds are left alone",
         {{.stamp = 0}, {.stamp = F + 470}, {.stamp = 2 * F - 470}}},
        {"a stamp that jumps further than sound can be lost starts a new clock",
         {{.stamp = 0},
          {.stamp = 61 * kRate},
          {.stamp = 61 * kRate + F},
          {.stamp = 61 * kRate + 3 * F, .silence = F}}},
        {"an overlap of more than a second starts a new clock",
         {{.stamp = 0}, {.stamp = F}, {.stamp = -2 * kRate}, {.stamp = -2 * kRate + F}}},
        {"another VOB's stamps start a new clock",
         {{.stamp = 0},
          {.stamp = 20 * F, .vob = 2},
          {.stamp = 21 * F, .vob = 2},
          {.stamp = 23 * F, .vob = 2, .silence = F}}},
        {"sound moved on purpose (silence put in by drift correction) stays where it was moved",
         {{.stamp = 0}, {.stamp = F, .moved = 3000}, {.stamp = 2 * F}}},
    };
    for (const Scenario &sc : scenarios) {
        SCOPED_TRACE(sc.name);
        SoundTimeline t;
        sound_timeline_restart(t);
        int i = 0;
        for (const SoundRun &r : sc.runs) {
            SCOPED_TRACE("run " + std::to_string(i++));
            if (r.moved) {
                sound_timeline_move(t, r.moved);
                sound_timeline_handed_on(t, r.moved);
            }
            SoundStamp stamp{ticks_at(r.stamp), r.at};
            const SoundPlacement p = sound_timeline_place(t, kRate, r.vob, r.frames, r.drop,
                                                          r.stamp == -1 ? nullptr : &stamp, r.damaged);
            EXPECT_EQ(p.silence, r.silence);
            EXPECT_EQ(p.drop, r.drop + r.dropped);
            sound_timeline_handed_on(t, p.silence + r.frames - p.drop);
        }
    }
}

// The first picture after a seek sets the clock before any sound: sound whose first packs were
// lost then starts with silence to its place, where with no damage met it is taken as it comes.
TEST(SoundTimeline, TheFirstPictureSetsTheClockForSoundThatComesLate)
{
    for (bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        SoundTimeline t;
        sound_timeline_restart(t);
        sound_timeline_set_clock(t, ticks_at(0), 1);
        SoundStamp late{ticks_at(20640), 0};  // 0.43 s
        const SoundPlacement p = sound_timeline_place(t, kRate, 1, kFrame, 0, &late, damaged);
        EXPECT_EQ(p.silence, damaged ? 20640 : 0);
        EXPECT_EQ(p.drop, 0);
        sound_timeline_handed_on(t, p.silence + kFrame);
        SoundStamp next{ticks_at(20640 + kFrame), 0};
        const SoundPlacement q = sound_timeline_place(t, kRate, 1, kFrame, 0, &next, damaged);
        EXPECT_EQ(q.silence, 0);
        EXPECT_EQ(q.drop, 0);
    }
}

namespace {

// Marks of one decoder call: stream offset, length, pairs.
SoundFrameMarks marks(std::initializer_list<SoundFrameMark> list)
{
    SoundFrameMarks m;
    for (const SoundFrameMark &k : list)
        m.add(k.stream_offset, k.length, k.pairs);
    return m;
}

}  // namespace

// A stamp belongs to the frame at its packet's first-frame pointer, or where there is none to the
// first frame that begins in the packet; that frame may be finished calls later, and one that gave
// no sound takes the stamp with it.
TEST(SoundStampBook, EachStampFindsItsFrame)
{
    constexpr int32_t L = 768;  // bytes of a frame
    SoundStampBook b;
    b.clear();
    SoundStamp s;
    uint16_t vob = 0;

    // Packet 0: 2000 bytes, its first frame 5 bytes in; frames at 5 and 773 are finished.
    b.note_packet(5, true, 100, 1);
    b.fed(2000);
    ASSERT_TRUE(b.stamp_of(marks({{5, L, 0}, {773, L, 1536}}), &s, &vob));
    EXPECT_EQ(s.ticks, 100);
    EXPECT_EQ(s.at, 0);
    EXPECT_EQ(vob, 1);

    // Packet 1 at 2000, first frame at 2309: the frame at 1541 that it finishes is packet 0's.
    b.note_packet(309, true, 200, 1);
    b.fed(2000);
    ASSERT_TRUE(b.stamp_of(marks({{1541, L, 0}, {2309, L, 1536}, {3077, L, 3072}}), &s, &vob));
    EXPECT_EQ(s.ticks, 200);
    EXPECT_EQ(s.at, 1536);

    // Packet 2 is short (4000 to 4700): its first frame, at 4613, is finished in packet 3's call,
    // and packet 3 has no stamp of its own.
    b.note_packet(613, true, 300, 2);
    b.fed(700);
    EXPECT_FALSE(b.stamp_of(marks({{3845, L, 0}}), &s, &vob));
    b.note_packet(-1, false, 0, 2);
    b.fed(2000);
    ASSERT_TRUE(b.stamp_of(marks({{4613, L, 0}, {5381, L, 1536}}), &s, &vob));
    EXPECT_EQ(s.ticks, 300);
    EXPECT_EQ(s.at, 0);
    EXPECT_EQ(vob, 2);
    EXPECT_FALSE(b.damaged());
}

TEST(SoundStampBook, WithoutAPointerTheFirstFrameBeginningInThePacketTakesTheStamp)
{
    SoundStampBook b;
    b.clear();
    SoundStamp s;
    uint16_t vob = 0;
    b.note_packet(-1, true, 500, 1);
    b.fed(1000);
    ASSERT_TRUE(b.stamp_of(marks({{40, 576, 0}, {616, 576, 1152}}), &s, &vob));
    EXPECT_EQ(s.ticks, 500);
    EXPECT_EQ(s.at, 0);
    // A stamped frame that gave no sound finds no place, and the frame after it does not take
    // its stamp.
    b.note_packet(-1, true, 600, 1);
    b.fed(1000);
    EXPECT_FALSE(b.stamp_of(marks({{1192, 576, -1}, {1768, 576, 0}}), &s, &vob));
    EXPECT_TRUE(b.damaged());
}

// Damage shows in the frames themselves: one that gives no sound, or one that does not begin where
// the one before it ended. Frames before the first good one after a reset are the end of a frame
// begun before it, and no damage.
TEST(SoundStampBook, FramesThatDoNotFollowEachOtherAreDamage)
{
    struct Case {
        const char *name;
        std::vector<SoundFrameMarks> calls;
        bool damaged;
    } cases[] = {
        {"frames that follow each other",
         {marks({{10, 100, 0}, {110, 100, 1536}}), marks({{210, 100, 0}})},
         false},
        {"a false frame before the first good one",
         {marks({{3, 50, -1}, {10, 100, 0}, {110, 100, 1536}})},
         false},
        {"a frame that gave no sound", {marks({{10, 100, 0}, {110, 100, -1}, {210, 100, 1536}})}, true},
        {"bytes passed over between frames", {marks({{10, 100, 0}}), marks({{150, 100, 0}})}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SoundStampBook b;
        b.clear();
        SoundStamp s;
        uint16_t vob = 0;
        for (const SoundFrameMarks &m : c.calls)
            b.stamp_of(m, &s, &vob);
        EXPECT_EQ(b.damaged(), c.damaged);
        b.clear();
        EXPECT_FALSE(b.damaged());
    }
}
