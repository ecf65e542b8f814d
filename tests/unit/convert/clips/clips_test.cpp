// The clip list's toolkit-free rules: the default list, times to sectors, the merge of checked
// clips and the time texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/clips.h"
#include "convert/job.h"

namespace {

// A title of cells with the given durations; each cell spans `sectors` sectors after the last.
struct TestTitle {
    std::vector<DvdCell> cells;
    DvdTitle title{};

    // `frame_rate`: the pictures' rate as the IFO gives it (30000/1001 for NTSC: cell times then
    // count 30 frames to 1.001 s); 0, not known.
    TestTitle(std::vector<double> durations, int32_t sectors, double frame_rate = 0, bool file_list = false)
    {
        title.frame_rate = frame_rate;
        title.is_file_list = file_list ? 1 : 0;
        int32_t next = 0;
        for (double d : durations) {
            DvdCell c{};
            c.first_sector = next;
            c.last_sector = next + sectors - 1;
            c.vob_id = 1;
            c.cell_id = static_cast<uint8_t>(cells.size() + 1);
            c.duration = d;
            cells.push_back(c);
            next += sectors;
        }
        title.cell_count = static_cast<int32_t>(cells.size());
        title.cells = cells.data();
        for (double d : durations)
            title.duration += d;
    }
    ClipTimeline timeline(bool loaded = true) const { return {&title, title.duration, loaded}; }
};

struct Expected {
    std::string label;
    uint32_t start, end;
    bool checked;
};

void expect_clips(const _Array<_CLIP_INFO> &clips, const std::vector<Expected> &want)
{
    ASSERT_EQ(clips.count, static_cast<int32_t>(want.size()));
    for (int32_t i = 0; i < clips.count; ++i) {
        SCOPED_TRACE("clip " + std::to_string(i));
        EXPECT_EQ(std::string(clips[i].label), want[i].label);
        EXPECT_EQ(clips[i].startSecond, want[i].start);
        EXPECT_EQ(clips[i].endSecond, want[i].end);
        EXPECT_EQ(clips[i].checked != 0, want[i].checked);
    }
}

TEST(DefaultClips, ConvertAllThenOneChapterPerCell)
{
    TestTitle t({10.7, 10.7, 10.7}, 1000);
    _Array<_CLIP_INFO> clips(16);
    BuildDefaultClips(t.timeline(), &clips);
    // "Convert All" ends on the second after the title's last picture (32.1 s: 33), so that the run
    // converts to the end; each chapter holds its whole cell, its seconds rounded outward.
    expect_clips(clips, {{"Convert All", 0, 33, true},
                         {"Chapter #0 ", 0, 11, false},
                         {"Chapter #1 ", 10, 22, false},
                         {"Chapter #2 ", 21, 33, false}});
    // "Convert All" runs from the start to the sector of the title's last second; chapters carry
    // their cells' sectors.
    EXPECT_EQ(clips[0].startPosition, 0);
    EXPECT_EQ(clips[0].endPosition, TimeToPosition(t.timeline(), 32.1 - 1));
    EXPECT_EQ(clips[0].endPosition, 2000 + static_cast<int32_t>(999 * ((31.1 - 21.4) / 10.7)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(clips[i + 1].startPosition, i * 1000);
        EXPECT_EQ(clips[i + 1].endPosition, i * 1000 + 999);
    }
}

// A chapter covers its cell from the first picture to the last: its exact bounds are where the
// cells start in real time (an NTSC IFO counts 30 frames to 1.001 s), one chapter's end is the next
// one's start to the bit, and the whole seconds shown round outward (a cell of no length, another
// angle's, ends where it starts).
TEST(DefaultClips, ChaptersAreTheirCellsToThePicture)
{
    const double ntsc = 30000.0 / 1001.0;
    struct Case {
        const char *name;
        std::vector<double> cells;
        double frame_rate;
        bool file_list;
        std::vector<double> bounds;                          // cell starts, then the title's end
        std::vector<std::pair<uint32_t, uint32_t>> seconds;  // as shown
        std::vector<std::string> status;                     // of the first two chapters
    };
    const Case cases[] = {
        {"NTSC, 60, 60, 90 and 91 frames",
         {2.0, 2.0, 3.0, 91 / 30.0},
         ntsc,
         false,
         {0, 2.002, 4.004, 7.007, 301 * 1001 / 30000.0},
         {{0, 3}, {2, 5}, {4, 8}, {7, 11}},
         {"Clip: From 00:00:00 to 00:00:03", "Clip: From 00:00:02 to 00:00:05"}},
        {"PAL cells of 1.8, 2.4 and 1.8 s",
         {1.8, 2.4, 1.8},
         25.0,
         false,
         {0, 1.8, 4.2, 6.0},
         {{0, 2}, {1, 5}, {4, 6}},
         {"Clip: From 00:00:00 to 00:00:02", "Clip: From 00:00:01 to 00:00:05"}},
        {"NTSC with another angle's cell between",
         {2.0, 0.0, 2.0},
         ntsc,
         false,
         {0, 2.002, 2.002, 4.004},
         {{0, 3}, {2, 2}, {2, 5}},
         {"Clip: From 00:00:00 to 00:00:03", "Clip: From 00:00:02 to 00:00:02"}},
        {"under a second", {0.0, 0.4, 2.0}, 0, false, {0, 0, 0.4, 2.4}, {{0, 0}, {0, 1}, {0, 3}}, {}},
        {"a file list's measured seconds", {3.0, 4.0}, ntsc, true, {0, 3, 7}, {{0, 3}, {3, 7}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestTitle t(c.cells, 100, c.frame_rate, c.file_list);
        _Array<_CLIP_INFO> clips(16);
        BuildDefaultClips(t.timeline(), &clips);
        ASSERT_EQ(clips.count, static_cast<int32_t>(c.cells.size()) + 1);
        ASSERT_EQ(c.bounds.size(), c.cells.size() + 1);
        EXPECT_DOUBLE_EQ(clips[0].startTime, 0.0);
        EXPECT_NEAR(clips[0].endTime, c.bounds.back(), 1e-9);
        for (size_t i = 0; i < c.cells.size(); ++i) {
            SCOPED_TRACE("chapter " + std::to_string(i));
            const _CLIP_INFO &ch = clips[static_cast<int32_t>(i) + 1];
            EXPECT_NEAR(ch.startTime, c.bounds[i], 1e-9);
            EXPECT_NEAR(ch.endTime, c.bounds[i + 1], 1e-9);
            EXPECT_EQ(ch.startSecond, c.seconds[i].first);
            EXPECT_EQ(ch.endSecond, c.seconds[i].second);
            if (i + 1 < c.cells.size()) {
                EXPECT_EQ(ch.endTime, clips[static_cast<int32_t>(i) + 2].startTime);
            }
            if (i < c.status.size()) {
                EXPECT_EQ(clip_status_text(ch), c.status[i]);
            }
        }
    }
}

TEST(DefaultClips, TitleWithoutCellsOrLengthStillHasConvertAll)
{
    TestTitle t({}, 10);
    _Array<_CLIP_INFO> clips(16);
    BuildDefaultClips(t.timeline(), &clips);
    expect_clips(clips, {{"Convert All", 0, 0, true}});
    EXPECT_EQ(clips[0].endPosition, -1);
}

// The "Convert All" clip reaches the title's last picture: its end is the duration rounded up (a
// title under a second is not left empty, 2.6 s is not cut to 2 s); a whole duration stays as it is.
TEST(DefaultClips, ConvertAllEndsAfterTheLastPicture)
{
    const std::pair<std::vector<double>, uint32_t> cases[] = {
        {{2.6}, 3}, {{0.4}, 1}, {{2.0}, 2}, {{1.0, 1.04}, 3}, {{10.0, 0.0}, 10}};
    for (const auto &[cells, end] : cases) {
        TestTitle t(cells, 10);
        _Array<_CLIP_INFO> clips(16);
        BuildDefaultClips(t.timeline(), &clips);
        ASSERT_GE(clips.count, 1);
        EXPECT_EQ(clips[0].endSecond, end) << cells[0];
    }
}

TEST(TimeToPosition, WalksTheCells)
{
    TestTitle t({10.0, 10.0}, 1000);
    struct Case {
        double t;
        bool loaded;
        int32_t position;
    };
    const Case cases[] = {
        {15.0, true, 1499},                                       // 1000 + trunc(999 x 0.5)
        {10.0, true, 1000},                                       // the start of the second cell
        {0.0, true, 0},     {9.99, true, 998}, {20.0, true, -1},  // the title's end lies on no cell
        {20.5, true, -1},                                         // past the duration
        {-0.5, true, -1},                                         // before the start
        {15.0, false, -1},                                        // nothing loaded
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(TimeToPosition(t.timeline(c.loaded), c.t), c.position);
    }
    EXPECT_EQ(TimeToPosition(ClipTimeline{nullptr, 20.0, true}, 1.0), -1);
}

// Clips checked as given, merged over a 600 s title of one cell of 600 sectors.
std::vector<std::pair<uint32_t, uint32_t>> merge(const std::vector<_CLIP_INFO> &in)
{
    TestTitle t({600.0}, 600);
    _Array<_CLIP_INFO> clips(16), merged(16);
    for (const _CLIP_INFO &c : in)
        clips.Add(c);
    MergeCheckedClips(clips, &merged, t.timeline());
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (int32_t i = 0; i < merged.count; ++i) {
        out.push_back({merged[i].startSecond, merged[i].endSecond});
        // The ends become the sectors of their seconds; the title's end is on no cell.
        auto sector = [](uint32_t s) { return s < 600 ? static_cast<int32_t>(s * 599 / 600) : -1; };
        EXPECT_EQ(merged[i].startPosition, sector(merged[i].startSecond));
        EXPECT_EQ(merged[i].endPosition, sector(merged[i].endSecond));
    }
    return out;
}

_CLIP_INFO clip(uint32_t s, uint32_t e, bool checked = true)
{
    _CLIP_INFO c{};
    c.startSecond = s;
    c.endSecond = e;
    c.checked = checked;
    c.startPosition = c.endPosition = -7;  // replaced by the merge
    return c;
}

TEST(MergeCheckedClips, JoinsOverlappingAndTouchingRanges)
{
    using R = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(merge({clip(10, 20), clip(30, 40), clip(15, 35)}), (R{{10, 40}}));
    EXPECT_EQ(merge({clip(10, 20), clip(21, 30)}), (R{{10, 20}, {21, 30}}));
    EXPECT_EQ(merge({clip(10, 20), clip(20, 30)}), (R{{10, 30}}));
    EXPECT_EQ(merge({clip(60, 100), clip(50, 500)}), (R{{50, 500}}));
    EXPECT_EQ(merge({clip(50, 500), clip(60, 100)}), (R{{50, 500}}));
    // "Convert All" swallows everything else.
    EXPECT_EQ(merge({clip(0, 600), clip(10, 20), clip(300, 310)}), (R{{0, 600}}));
    EXPECT_EQ(merge({clip(10, 20), clip(300, 310), clip(0, 600)}), (R{{0, 600}}));
    // Unchecked clips take no part.
    EXPECT_EQ(merge({clip(0, 600, false), clip(10, 20), clip(15, 30, false)}), (R{{10, 20}}));
    EXPECT_EQ(merge({clip(0, 600, false)}), R{});
    // A clip joining three entries leaves one range, in the place of the last of them.
    EXPECT_EQ(merge({clip(1, 2), clip(10, 20), clip(30, 40), clip(50, 60), clip(15, 55)}),
              (R{{1, 2}, {10, 60}}));
    EXPECT_EQ(merge({clip(100, 120), clip(10, 20), clip(30, 40), clip(15, 35)}), (R{{100, 120}, {10, 40}}));
}

TEST(MergeCheckedClips, KeepsTheLabelOfTheClipThatMadeTheEntry)
{
    TestTitle t({600.0}, 600);
    _Array<_CLIP_INFO> clips(16), merged(16);
    _CLIP_INFO a = clip(10, 20), b = clip(15, 30);
    clip_set_label(&a, "first");
    clip_set_label(&b, "second");
    clips.Add(a);
    clips.Add(b);
    MergeCheckedClips(clips, &merged, t.timeline());
    ASSERT_EQ(merged.count, 1);
    EXPECT_STREQ(merged[0].label, "first");
    EXPECT_EQ(clips[0].endSecond, 20u);  // the clip list itself is left alone
}

// Chapters and clips join by their exact bounds: chapters one after the other make one range from
// the first's first picture to the last's last, a chapter and a clip that only share a whole
// second stay apart, and the merged range keeps the exact bounds for the run and whole seconds for
// the panel.
TEST(MergeCheckedClips, JoinsChaptersByTheirExactBounds)
{
    TestTitle pal({1.8, 2.4, 1.8}, 100, 25.0);  // chapters 1-3 of the default list
    struct Range {
        double start, end;
        uint32_t startSecond, endSecond;
    };
    struct Case {
        const char *name;
        std::vector<int> chapters;  // checked, by cell
        std::vector<std::pair<uint32_t, uint32_t>> clips;
        std::vector<Range> want;
    };
    const Case cases[] = {
        {"every chapter", {0, 1, 2}, {}, {{0, 6.0, 0, 6}}},
        {"in another order", {2, 0, 1}, {}, {{0, 6.0, 0, 6}}},
        {"the first and the last", {0, 2}, {}, {{0, 1.8, 0, 2}, {4.2, 6.0, 4, 6}}},
        {"a clip after the first, a second apart", {0}, {{2, 3}}, {{0, 1.8, 0, 2}, {2, 3, 2, 3}}},
        {"a clip over the second's end", {1}, {{4, 5}}, {{1.8, 5, 1, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _Array<_CLIP_INFO> clips(16), merged(16);
        BuildDefaultClips(pal.timeline(), &clips);
        clips[0].checked = 0;
        for (int n : c.chapters)
            clips[n + 1].checked = 1;
        for (const auto &[from, to] : c.clips)
            clips.Add(clip(from, to));
        MergeCheckedClips(clips, &merged, pal.timeline());
        ASSERT_EQ(merged.count, static_cast<int32_t>(c.want.size()));
        for (int32_t i = 0; i < merged.count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(clip_start_time(merged[i]), c.want[size_t(i)].start, 1e-9);
            EXPECT_NEAR(clip_end_time(merged[i]), c.want[size_t(i)].end, 1e-9);
            EXPECT_EQ(merged[i].startSecond, c.want[size_t(i)].startSecond);
            EXPECT_EQ(merged[i].endSecond, c.want[size_t(i)].endSecond);
            EXPECT_EQ(merged[i].startPosition, ClipTimeToPosition(pal.timeline(), c.want[size_t(i)].start));
        }
    }
}

// A clip's output frames are those whose time k / rate lies in [start, end): 2-4 s is pictures 60
// to 119 at 30000/1001 and 50 to 99 at 25, a chapter its cell's pictures, and the end is bounded
// by the title's.
TEST(ClipFrames, FramesWhoseTimeLiesInTheClip)
{
    struct Case {
        double start, end, titleEnd;
        int rate;
        int first, count;
    };
    const Case cases[] = {
        {2, 4, 0, 3, 60, 60},
        {2, 4, 0, 2, 50, 50},
        {0, 10, 0, 3, 0, 300},
        {0, 10, 0, 0, 0, 240},
        {2.002, 4.004, 0, 3, 60, 60},  // the second cell of the NTSC title
        {0, 1.8, 0, 2, 0, 45},
        {1.8, 4.2, 0, 2, 45, 60},
        {0, 4294967295.0, 301 * 1001 / 30000.0, 3, 0, 301},
        {8, 11, 6.0, 2, 200, 0},  // past the title's end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end) + " at rate " +
                     std::to_string(c.rate));
        _CLIP_INFO k{};
        k.startTime = c.start;
        k.endTime = c.end;
        EXPECT_EQ(clip_first_frame(k, c.rate), c.first);
        EXPECT_EQ(clip_frame_count(k, c.titleEnd, c.rate), c.count);
    }
}

// The seek for a clip's start ends at or before it: a landing past the time steps back (further
// each time) until the first picture lies at or before it, never before the cell that holds it.
TEST(ClipSeek, LandsAtOrBeforeTheTime)
{
    // Two cells of 10 s and 1000 sectors each; a group of pictures every 0.5 s (50 sectors), and a
    // seek decodes from the first group at or after its sector.
    TestTitle t({10.0, 10.0}, 1000, 25.0);
    const auto group_time = [](int32_t sector) {
        const int32_t g = (sector + 49) / 50;
        return g * 0.5;
    };
    struct Case {
        double seconds;
        int maxSeeks;
    };
    for (const Case &c : {Case{2.0, 2}, Case{2.1, 3}, Case{9.95, 3}, Case{10.2, 3}, Case{0.3, 3}}) {
        SCOPED_TRACE(c.seconds);
        std::vector<int32_t> seeks;
        const int32_t at = clip_seek_at_or_before(
            t.timeline(), c.seconds, -1,
            [&](int32_t p) {
                seeks.push_back(p);
                return true;
            },
            [&] { return group_time(seeks.back()); });
        ASSERT_FALSE(seeks.empty());
        EXPECT_EQ(at, seeks.back());
        EXPECT_LE(group_time(at), c.seconds + 1e-9);
        EXPECT_LE(static_cast<int>(seeks.size()), c.maxSeeks);
        // Never before the cell that holds the time.
        EXPECT_GE(at, c.seconds >= 10 ? 1000 : 0);
        EXPECT_EQ(seeks.front(), ClipTimeToPosition(t.timeline(), c.seconds));
    }
    // A failed seek ends it; a source that cannot tell where it landed keeps its first seek; a time
    // on no cell is not sought.
    int calls = 0;
    EXPECT_EQ(clip_seek_at_or_before(
                  t.timeline(), 5.0, 700,
                  [&](int32_t) {
                      ++calls;
                      return false;
                  },
                  [] { return 0.0; }),
              -1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clip_seek_at_or_before(
                  t.timeline(), 5.0, 700, [](int32_t) { return true; }, [] { return -1.0; }),
              700);
    EXPECT_EQ(clip_seek_at_or_before(
                  t.timeline(), 20.0, -1, [](int32_t) { return true; }, [] { return 0.0; }),
              -1);
}

TEST(FormatHms, HoursMinutesSeconds)
{
    EXPECT_EQ(format_hms(0), "00:00:00");
    EXPECT_EQ(format_hms(59), "00:00:59");
    EXPECT_EQ(format_hms(3725), "01:02:05");
    EXPECT_EQ(format_hms(3600 * 100 + 1), "100:00:01");
    // Each result is its own text: a range label shows two different times.
    EXPECT_EQ(format_hms(3) + " - " + format_hms(5), "00:00:03 - 00:00:05");
}

TEST(ClipLabel, LongTextIsCutToTheRecord)
{
    _CLIP_INFO c{};
    clip_set_label(&c, std::string(300, 'x'));
    EXPECT_EQ(std::string(c.label), std::string(99, 'x'));
}

}  // namespace

namespace {

TEST(ClipEditorRules, SliderAndTimeMapOntoEachOther)
{
    const double duration = 10.0333;  // the NTSC title
    EXPECT_NEAR(slider_to_time(250, duration), 5.01667, 1e-4);
    EXPECT_DOUBLE_EQ(slider_to_time(500, duration), duration);
    EXPECT_EQ(time_to_slider(7, duration), 348);
    EXPECT_EQ(time_to_slider(duration, duration), 500);
    EXPECT_EQ(time_to_slider(3, 0.0), 0);  // a title without length has nowhere to go
}

TEST(ClipEditorRules, NewClipIsCheckedAgainstTheTitle)
{
    TestTitle ntsc({1.5, 1.5, 2.5, 4.5}, 100);
    TestTitle pal({2.4, 2.4, 1.2}, 100);  // 6.0 s: its end is on no cell
    struct Case {
        const TestTitle *title;
        uint32_t s, e;
        const char *error;
    };
    const Case cases[] = {
        {&ntsc, 60, 30, "Ending time of clip is earlier than beginning time of clip!"},
        {&ntsc, 0, 11, "Ending time is larger than total video play time!"},
        {&pal, 0, 6, "Invalid range of clip time!"},
        {&ntsc, 3, 5, nullptr},
        {&ntsc, 4, 4, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.s) + "-" + std::to_string(c.e));
        _CLIP_INFO clip{};
        const char *error = clip_create(c.title->timeline(), c.s, c.e, &clip);
        EXPECT_STREQ(error, c.error);
        if (!c.error) {
            EXPECT_EQ(clip.startSecond, c.s);
            EXPECT_EQ(clip.endSecond, c.e);
            EXPECT_EQ(clip.checked, 0);
            EXPECT_EQ(clip.startPosition, TimeToPosition(c.title->timeline(), c.s));
            EXPECT_EQ(clip.endPosition, TimeToPosition(c.title->timeline(), c.e));
        }
    }
    _CLIP_INFO clip{};
    ASSERT_EQ(clip_create(ntsc.timeline(), 3, 5, &clip), nullptr);
    EXPECT_STREQ(clip.label, "00:00:03 - 00:00:05");
    EXPECT_STREQ(clip_create(ntsc.timeline(false), 3, 5, &clip), "Invalid range of clip time!");
}

TEST(ClipEditorRules, CheckedRangesOnThePanel)
{
    _Array<_CLIP_INFO> clips(16);
    clips.Add(clip(0, 10, false));
    clips.Add(clip(7, 9, true));
    clips.Add(clip(5, 5, true));   // empty: not drawn
    clips.Add(clip(1, 2, false));  // unchecked: not drawn
    const std::vector<ClipSpan> spans = clip_range_spans(clips, 10.0333, 300);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].x0, 2 + static_cast<int>(296 * 7 / 10.0333));
    EXPECT_EQ(spans[0].x1, static_cast<int>(296 * 9 / 10.0333));
    EXPECT_TRUE(clip_range_spans(clips, 0.0, 300).empty());
    // "Convert All" of a 2.6 s title (0-3) is drawn to the title's end, not past it.
    _Array<_CLIP_INFO> all(16);
    all.Add(clip(0, 3, true));
    const std::vector<ClipSpan> whole = clip_range_spans(all, 2.6, 300);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].x1, 296);
}

TEST(ClipEditorRules, SavedClipsSurviveAnEditorThatBuiltNone)
{
    TestTitle t({10.0, 10.0}, 1000);
    OutputSettings out;
    output_settings_defaults(&out);
    SourceSettings src;
    source_settings_defaults(&src);
    _VOB_INFO *job = job_create(out, src);
    ASSERT_NE(job, nullptr);

    // A first editor starts from the default list and hands its clips over.
    _Array<_CLIP_INFO> editor(16);
    clips_for_editor(*job, t.timeline(), &editor);
    ASSERT_EQ(editor.count, 3);
    editor[2].checked = 1;
    clips_keep_in_job(job, editor, true);
    ASSERT_NE(job->clips, nullptr);
    ASSERT_EQ(job->clips->count, 3);

    // An editor that could not build a list leaves them alone ...
    _Array<_CLIP_INFO> failed(16);
    clips_keep_in_job(job, failed, false);
    ASSERT_EQ(job->clips->count, 3);
    _Array<_CLIP_INFO> next(16);
    clips_for_editor(*job, t.timeline(), &next);
    ASSERT_EQ(next.count, 3);
    EXPECT_EQ(next[2].checked, 1);

    // ... and an empty saved list counts as none.
    job->clips->Clear();
    clips_for_editor(*job, t.timeline(), &next);
    ASSERT_EQ(next.count, 3);
    EXPECT_STREQ(next[0].label, "Convert All");
    job_release(job);
}

}  // namespace
