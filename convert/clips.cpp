#include "convert/clips.h"

#include "convert/job.h"
#include "convert/picture_ops.h"
#include "dvdsource/title_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Times on both sides of a boundary come from the same frame counts; this absorbs their rounding.
constexpr double kTimeSlack = 1e-6;

// Clip times come from the user as any 32-bit number of seconds: bounded before they meet a rate.
constexpr double kLongestSeconds = 1 << 22;

std::vector<double> cell_bounds(const ClipTimeline &timeline)
{
    return timeline.title ? title_cell_bounds(*timeline.title) : std::vector<double>{0.0};
}

// The first frame at or after `seconds` at the output rate: ceil(seconds x rate), a time a hair
// past a frame's own (k x 1001 / 30000 s multiplies back to a hair over k) counting as that frame's.
int frame_at_or_after(double seconds, int rate_index)
{
    constexpr double kFrameSlack = 1e-4;
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kLongestSeconds);
    return static_cast<int>(std::ceil(bounded * conv_output_frame_rate(rate_index) - kFrameSlack));
}

}  // namespace

int32_t TimeToPosition(const ClipTimeline &timeline, double seconds)
{
    // A negative time lies on no cell either.
    if (!timeline.loaded || !timeline.title || seconds > timeline.duration || !(seconds >= 0.0))
        return -1;
    const DvdTitle &title = *timeline.title;
    double sum = 0.0;
    for (int32_t i = 0; i < title.cell_count; ++i) {
        const DvdCell &cell = title.cells[i];
        if (seconds < sum + cell.duration) {
            const double share = (seconds - sum) / cell.duration;
            return cell.first_sector +
                   static_cast<int32_t>(static_cast<double>(cell.last_sector - cell.first_sector) * share);
        }
        sum += cell.duration;
    }
    return -1;
}

double timeline_end(const ClipTimeline &timeline)
{
    // The duration is the cells' sum in their own count, or the length a title whose cells carry
    // no time was given to move through.
    const double scale = timeline.title ? title_time_scale(*timeline.title) : 1.0;
    return std::max(timeline.duration, 0.0) * scale;
}

int32_t ClipTimeToPosition(const ClipTimeline &timeline, double seconds)
{
    if (!timeline.loaded || !timeline.title || !(seconds >= 0.0))
        return -1;
    const DvdTitle &title = *timeline.title;
    const std::vector<double> bounds = cell_bounds(timeline);
    if (bounds.back() <= 0)  // cells without time: the walk over the given length
        return TimeToPosition(timeline, seconds);
    for (int32_t i = 0; i < title.cell_count && static_cast<size_t>(i) + 1 < bounds.size(); ++i) {
        const double from = bounds[static_cast<size_t>(i)], to = bounds[static_cast<size_t>(i) + 1];
        if (seconds < from || seconds >= to)
            continue;
        const DvdCell &cell = title.cells[i];
        return cell.first_sector +
               static_cast<int32_t>(static_cast<double>(cell.last_sector - cell.first_sector) *
                                    ((seconds - from) / (to - from)));
    }
    return -1;
}

void BuildDefaultClips(const ClipTimeline &timeline, _Array<_CLIP_INFO> *clips)
{
    clips->Clear();
    const double duration = timeline.duration;
    _CLIP_INFO all{};
    all.startPosition = 0;
    all.endPosition = TimeToPosition(timeline, duration != 0.0 ? duration - 1 : 0.0);
    all.startSecond = 0;
    // Rounded up, so that the clip holds the title's last picture (a 2.6 s title is 0-3): the run
    // ends where the title does.
    all.endSecond = static_cast<uint32_t>(std::ceil(std::clamp(duration, 0.0, 4294967295.0)));
    all.startTime = 0.0;
    all.endTime = timeline_end(timeline) > 0 ? timeline_end(timeline) : static_cast<double>(all.endSecond);
    all.checked = 1;
    clip_set_label(&all, "Convert All");
    clips->Add(all);

    if (!timeline.title)
        return;
    const DvdTitle &title = *timeline.title;
    const std::vector<double> bounds = title_cell_bounds(title);
    for (int32_t i = 0; i < title.cell_count; ++i) {
        const DvdCell &cell = title.cells[i];
        _CLIP_INFO chapter{};
        chapter.startPosition = cell.first_sector;
        chapter.endPosition = cell.last_sector;
        chapter.startTime = bounds[static_cast<size_t>(i)];
        chapter.endTime = bounds[static_cast<size_t>(i) + 1];
        // Shown rounded outward: the whole seconds hold the whole cell. A cell of no length (another
        // angle's) ends where it starts.
        chapter.startSecond = static_cast<uint32_t>(std::floor(chapter.startTime + kTimeSlack));
        chapter.endSecond = chapter.endTime > chapter.startTime
                                ? static_cast<uint32_t>(std::ceil(chapter.endTime - kTimeSlack))
                                : chapter.startSecond;
        chapter.checked = 0;
        char label[32];
        std::snprintf(label, sizeof label, "Chapter #%d ", i);
        clip_set_label(&chapter, label);
        clips->Add(chapter);
    }
}

double clip_start_time(const _CLIP_INFO &clip)
{
    return clip.startTime >= 0 ? clip.startTime : static_cast<double>(clip.startSecond);
}

double clip_end_time(const _CLIP_INFO &clip)
{
    return clip.endTime >= 0 ? clip.endTime : static_cast<double>(clip.endSecond);
}

int clip_first_frame(const _CLIP_INFO &clip, int rate_index)
{
    return frame_at_or_after(clip_start_time(clip), rate_index);
}

int clip_frame_count(const _CLIP_INFO &clip, double title_end, int rate_index)
{
    double end = clip_end_time(clip);
    if (title_end > 0)
        end = std::min(end, title_end);
    return std::max(frame_at_or_after(end, rate_index) - clip_first_frame(clip, rate_index), 0);
}

void MergeCheckedClips(const _Array<_CLIP_INFO> &clips, _Array<_CLIP_INFO> *merged,
                       const ClipTimeline &timeline)
{
    merged->Clear();
    // Ranges that touch join: a chapter that ends where the next begins makes one range with it.
    const auto join = [](_CLIP_INFO &into, const _CLIP_INFO &other) {
        into.startTime = std::min(clip_start_time(into), clip_start_time(other));
        into.endTime = std::max(clip_end_time(into), clip_end_time(other));
        into.startSecond = std::min(into.startSecond, other.startSecond);
        into.endSecond = std::max(into.endSecond, other.endSecond);
    };
    for (int32_t i = 0; i < clips.count; ++i) {
        const _CLIP_INFO &a = clips[i];
        if (!a.checked)
            continue;
        const double as = clip_start_time(a), ae = clip_end_time(a);
        int32_t hit = -1;
        for (int32_t j = 0; j < merged->count;) {
            _CLIP_INFO &b = (*merged)[j];
            const double bs = clip_start_time(b), be = clip_end_time(b);
            const bool overlaps = as <= be + kTimeSlack && ae >= bs - kTimeSlack;
            if (!overlaps) {
                ++j;
                continue;
            }
            if (hit < 0) {
                join(b, a);
                hit = j++;
                continue;
            }
            // The earlier entry already holds this clip: fold it into this one and drop it.
            const _CLIP_INFO held = (*merged)[hit];
            join(b, held);
            merged->RemoveAt(hit);
            hit = j - 1;  // this entry moved up into the freed place; the next one is now at j
        }
        if (hit < 0) {
            _CLIP_INFO copy = a;
            copy.startTime = as;
            copy.endTime = ae;
            merged->Add(copy);
        }
    }
    for (int32_t j = 0; j < merged->count; ++j) {
        _CLIP_INFO &m = (*merged)[j];
        m.startPosition = ClipTimeToPosition(timeline, m.startTime);
        m.endPosition = ClipTimeToPosition(timeline, m.endTime);
    }
}

int32_t clip_seek_at_or_before(const ClipTimeline &timeline, double seconds, int32_t position,
                               const std::function<bool(int32_t)> &seek,
                               const std::function<double()> &landed)
{
    if (position < 0)
        position = ClipTimeToPosition(timeline, seconds);
    if (position < 0)
        return -1;
    // The start of the cell that holds the time: a seek there lands on the cell's first picture.
    int32_t floor = position, cellFirst = position, cellLast = position;
    double cellSeconds = 0;
    if (timeline.title) {
        const std::vector<double> bounds = cell_bounds(timeline);
        for (int32_t i = 0; i < timeline.title->cell_count && static_cast<size_t>(i) + 1 < bounds.size();
             ++i) {
            const double from = bounds[static_cast<size_t>(i)], to = bounds[static_cast<size_t>(i) + 1];
            if (seconds < from - kTimeSlack || seconds >= to - kTimeSlack)
                continue;
            const DvdCell &c = timeline.title->cells[i];
            floor = std::min(position, c.first_sector);
            cellFirst = c.first_sector;
            cellLast = c.last_sector;
            cellSeconds = to - from;
            break;
        }
    }
    // Sectors per second of the cell, to step back by about as far as the landing was late.
    const double density = cellSeconds > 0 ? (cellLast - cellFirst + 1) / cellSeconds : 0.0;
    int32_t step = 0;
    // Each step at least doubles, so that the cell's start is reached in a few tries.
    for (;;) {
        if (!seek(position))
            return -1;
        const double t = landed();
        if (t < 0 || t <= seconds + kTimeSlack || position <= floor)
            return position;
        // Half a second more than the lateness: the group of pictures that holds the time starts
        // up to that much before it.
        const double wanted = std::ceil((t - seconds + 0.5) * density);
        step = static_cast<int32_t>(std::min<double>({std::max<double>({2.0 * step, wanted, 16.0}), 1e9}));
        position = std::max(floor, position - step);
    }
}

std::string format_hms(uint32_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
    return text;
}

std::string clip_status_text(const _CLIP_INFO &clip)
{
    return "Clip: From " + format_hms(clip.startSecond) + " to " + format_hms(clip.endSecond);
}

void clip_set_label(_CLIP_INFO *clip, const std::string &label)
{
    const size_t n = std::min(label.size(), sizeof clip->label - 1);
    std::memcpy(clip->label, label.data(), n);
    clip->label[n] = '\0';
}

double slider_to_time(int value, double duration) { return value * duration * 0.002; }

int time_to_slider(double seconds, double duration)
{
    if (!(duration > 0.0))
        return 0;
    return static_cast<int>(std::trunc(seconds * kSliderMax / duration));
}

const char *clip_create(const ClipTimeline &timeline, uint32_t start, uint32_t end, _CLIP_INFO *clip)
{
    if (end < start)
        return "Ending time of clip is earlier than beginning time of clip!";
    if (end > timeline.duration)
        return "Ending time is larger than total video play time!";
    const int32_t first = TimeToPosition(timeline, start), last = TimeToPosition(timeline, end);
    if (first == -1 || last == -1)
        return "Invalid range of clip time!";
    *clip = _CLIP_INFO{};
    clip->startPosition = first;
    clip->endPosition = last;
    clip->startSecond = start;
    clip->endSecond = end;
    clip->checked = 0;
    clip_set_label(clip, format_hms(start) + " - " + format_hms(end));
    return nullptr;
}

std::vector<ClipSpan> clip_range_spans(const _Array<_CLIP_INFO> &clips, double duration, int width)
{
    std::vector<ClipSpan> spans;
    if (!(duration > 0.0))
        return spans;
    const double inner = width - 4;
    for (int32_t i = 0; i < clips.count; ++i) {
        const _CLIP_INFO &c = clips[i];
        if (!c.checked || c.startSecond >= c.endSecond)
            continue;
        // "Convert All" ends on the second after the title's last picture: drawn to the title's end.
        const double end = std::min<double>(c.endSecond, duration);
        spans.push_back({2 + static_cast<int>(inner * c.startSecond / duration),
                         static_cast<int>(inner * end / duration)});
    }
    return spans;
}

void clips_for_editor(const _VOB_INFO &job, const ClipTimeline &timeline, _Array<_CLIP_INFO> *clips)
{
    if (job.clips && job.clips->count > 0)
        clips->Assign(*job.clips);
    else
        BuildDefaultClips(timeline, clips);
}

void clips_keep_in_job(_VOB_INFO *job, const _Array<_CLIP_INFO> &clips, bool built)
{
    if (!built)
        return;
    if (!job->clips)
        job->clips = new _Array<_CLIP_INFO>(16);
    job->clips->Assign(clips);
}
