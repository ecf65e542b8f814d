#include "convert/clips.h"

#include "convert/job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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
    all.checked = 1;
    clip_set_label(&all, "Convert All");
    clips->Add(all);

    if (!timeline.title)
        return;
    const DvdTitle &title = *timeline.title;
    double start = 0.0;
    for (int32_t i = 0; i < title.cell_count; ++i) {
        const DvdCell &cell = title.cells[i];
        _CLIP_INFO chapter{};
        chapter.startPosition = cell.first_sector;
        chapter.endPosition = cell.last_sector;
        chapter.startSecond = static_cast<uint32_t>(start);
        // A cell under a second would end before it starts (or wrap round, when empty at 0).
        const double end = std::trunc(start + cell.duration - 1);
        chapter.endSecond = end > start ? static_cast<uint32_t>(end) : chapter.startSecond;
        chapter.checked = 0;
        char label[32];
        std::snprintf(label, sizeof label, "Chapter #%d ", i);
        clip_set_label(&chapter, label);
        clips->Add(chapter);
        start = std::trunc(start + cell.duration);
    }
}

double clip_run_seconds(const _CLIP_INFO &clip, double duration)
{
    double end = clip.endSecond;
    if (duration > 0)
        end = std::min(end, duration);
    return std::max(end - static_cast<double>(clip.startSecond), 0.0);
}

void MergeCheckedClips(const _Array<_CLIP_INFO> &clips, _Array<_CLIP_INFO> *merged,
                       const ClipTimeline &timeline)
{
    merged->Clear();
    for (int32_t i = 0; i < clips.count; ++i) {
        const _CLIP_INFO &a = clips[i];
        if (!a.checked)
            continue;
        int32_t hit = -1;
        for (int32_t j = 0; j < merged->count;) {
            _CLIP_INFO &b = (*merged)[j];
            const bool overlaps = (a.startSecond >= b.startSecond && a.startSecond <= b.endSecond) ||
                                  (a.endSecond >= b.startSecond && a.endSecond <= b.endSecond) ||
                                  (a.startSecond <= b.startSecond && a.endSecond >= b.endSecond);
            if (!overlaps) {
                ++j;
                continue;
            }
            if (hit < 0) {
                b.startSecond = std::min(a.startSecond, b.startSecond);
                b.endSecond = std::max(a.endSecond, b.endSecond);
                hit = j++;
                continue;
            }
            // The earlier entry already holds this clip: fold it into this one and drop it.
            const _CLIP_INFO held = (*merged)[hit];
            b.startSecond = std::min(held.startSecond, b.startSecond);
            b.endSecond = std::max(held.endSecond, b.endSecond);
            merged->RemoveAt(hit);
            hit = j - 1;  // this entry moved up into the freed place; the next one is now at j
        }
        if (hit < 0)
            merged->Add(a);
    }
    for (int32_t j = 0; j < merged->count; ++j) {
        _CLIP_INFO &m = (*merged)[j];
        m.startPosition = TimeToPosition(timeline, m.startSecond);
        m.endPosition = TimeToPosition(timeline, m.endSecond);
    }
}

std::string format_hms(uint32_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
    return text;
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
