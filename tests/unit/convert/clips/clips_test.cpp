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

    TestTitle(std::vector<double> durations, int32_t sectors)
    {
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
    // converts to the end; the chapters keep their whole seconds.
    expect_clips(clips, {{"Convert All", 0, 33, true},
                         {"Chapter #0 ", 0, 9, false},
                         {"Chapter #1 ", 10, 19, false},
                         {"Chapter #2 ", 20, 29, false}});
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

TEST(DefaultClips, ChaptersUnderASecondEndWhereTheyStart)
{
    struct Case {
        std::vector<double> cells;
        std::vector<std::pair<uint32_t, uint32_t>> chapters;
    };
    const Case cases[] = {
        {{0, 0.4, 2.0}, {{0, 0}, {0, 0}, {0, 1}}},
        {{2.0, 0.4, 0}, {{0, 1}, {2, 2}, {2, 2}}},
    };
    for (const Case &c : cases) {
        TestTitle t(c.cells, 10);
        _Array<_CLIP_INFO> clips(16);
        BuildDefaultClips(t.timeline(), &clips);
        ASSERT_EQ(clips.count, 4);
        for (size_t i = 0; i < c.chapters.size(); ++i) {
            SCOPED_TRACE("chapter " + std::to_string(i) + " of " + std::to_string(c.cells[0]));
            EXPECT_EQ(clips[int(i) + 1].startSecond, c.chapters[i].first);
            EXPECT_EQ(clips[int(i) + 1].endSecond, c.chapters[i].second);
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
