#pragma once
// A title's clips: the list the clip editor starts from, the time-to-sector walk over the title's
// cells, and the merge of the checked clips into the disjoint ranges a conversion reads.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/array.h"
#include "common/clip.h"
#include "dvdsource/title_table.h"

// What a time is measured against: the open title's cells and its length in seconds. Nothing maps
// to a sector while no source is loaded.
struct ClipTimeline {
    const DvdTitle *title = nullptr;
    double duration = 0.0;
    bool loaded = false;
};

// The title-relative sector at `seconds`: found by walking the cells and interpolating inside the
// one that holds the time. -1 when nothing is loaded, the time lies past the duration or on no cell
// (the title's end, when its cells add up to exactly that many seconds).
int32_t TimeToPosition(const ClipTimeline &timeline, double seconds);

// The title's end in real seconds: its duration, the cells' own count, at the pictures' rate
// (dvdsource/title_table.h); 0 while the duration is not known.
double timeline_end(const ClipTimeline &timeline);

// The title-relative sector a time of the title's real seconds interpolates to inside its cell; -1
// as TimeToPosition gives it (nothing loaded, past the end, on no cell).
int32_t ClipTimeToPosition(const ClipTimeline &timeline, double seconds);

// "Convert All" (the whole title, checked) followed by one unchecked "Chapter #n " clip per cell,
// each from its cell's first picture to its last: the cell's sectors, its exact bounds, and whole
// seconds rounded outward from them (start down, end up) for what shows them. "Convert All" holds
// the whole title.
void BuildDefaultClips(const ClipTimeline &timeline, _Array<_CLIP_INFO> *clips);

// A clip's bounds in seconds: its exact ones where it has them, else its whole seconds.
double clip_start_time(const _CLIP_INFO &clip);
double clip_end_time(const _CLIP_INFO &clip);

// The output frames a run gives the clip at output rate `rate_index`: the frames whose time
// (k / rate from the title start) lies in [start, end), its end bounded by the title's end
// (`title_end`, 0 when not known; a typed time may be any 32-bit number); and the first of them,
// counted from the title start.
int clip_first_frame(const _CLIP_INFO &clip, int rate_index);
int clip_frame_count(const _CLIP_INFO &clip, double title_end, int rate_index);

// The checked clips joined wherever their ranges meet or overlap (bounds that touch join: 10-20
// and 20-30, or two chapters one after the other, are one range), each merged range given its
// exact bounds, its whole seconds and the sectors of its ends. An entry keeps the place of the clip
// that created it; a clip that joins several entries leaves the joined range in the place of the
// last of them.
void MergeCheckedClips(const _Array<_CLIP_INFO> &clips, _Array<_CLIP_INFO> *merged,
                       const ClipTimeline &timeline);

// Seeks so that decoding starts at or before `seconds` of the title: first at `position` (or the
// sector the time interpolates to, when that is -1), then, while the first picture lies past the
// time, further back, no further than the start of the cell that holds it, whose first picture
// starts the cell. `seek` makes one seek (true when the source decodes from there), `landed` tells
// the title time of the first picture after it (-1: not known, and the first seek stands). The
// sector of the last seek, or -1 when none was made (no sector for the time) or one failed.
int32_t clip_seek_at_or_before(const ClipTimeline &timeline, double seconds, int32_t position,
                               const std::function<bool(int32_t)> &seek,
                               const std::function<double()> &landed);

// "hh:mm:ss" of whole seconds.
std::string format_hms(uint32_t seconds);

// The status line of a selected clip: "Clip: From hh:mm:ss to hh:mm:ss" of its whole seconds (a
// chapter's rounded outward from its cell).
std::string clip_status_text(const _CLIP_INFO &clip);

// A clip's label: its text cut to what the record holds.
void clip_set_label(_CLIP_INFO *clip, const std::string &label);

// ---- The clip editor's rules ----

// Slider positions 0..500 span the title; 500 is its end.
constexpr int kSliderMax = 500;
double slider_to_time(int value, double duration);
int time_to_slider(double seconds, double duration);

// A new clip from `start` to `end` (whole seconds). Returns null with the clip filled (unchecked,
// labelled "hh:mm:ss - hh:mm:ss"), or the text of the box that refuses it.
const char *clip_create(const ClipTimeline &timeline, uint32_t start, uint32_t end, _CLIP_INFO *clip);

// The x ranges [x0, x1) of the checked clips on a panel `width` wide, drawn from y 2 to height - 1.
struct ClipSpan {
    int x0, x1;
};
std::vector<ClipSpan> clip_range_spans(const _Array<_CLIP_INFO> &clips, double duration, int width);

struct _VOB_INFO;
// The clips an editor starts from: the job's saved list when it has one (an empty one counts as
// none), else the default list.
void clips_for_editor(const _VOB_INFO &job, const ClipTimeline &timeline, _Array<_CLIP_INFO> *clips);
// Hands the editor's list to the job when the editor closes. Only a list the editor built replaces
// the saved one: an editor that could not read its title must not wipe the clips saved earlier.
void clips_keep_in_job(_VOB_INFO *job, const _Array<_CLIP_INFO> &clips, bool built);
