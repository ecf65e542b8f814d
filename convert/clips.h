#pragma once
// A title's clips: the list the clip editor starts from, the time-to-sector walk over the title's
// cells, and the merge of the checked clips into the disjoint ranges a conversion reads.

#include <cstdint>
#include <string>
#include <vector>

#include "common/array.h"
#include "common/clip.h"
#include "dvdsource/disc/ifo.h"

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

// "Convert All" (the whole title, checked) followed by one unchecked "Chapter #n " clip per cell,
// with the cell's sectors and whole seconds counted from the title start. A cell shorter than a
// second ends where it starts rather than before.
void BuildDefaultClips(const ClipTimeline &timeline, _Array<_CLIP_INFO> *clips);

// The seconds of the title a (merged) clip covers, as the run converts them: its end bounded by the
// title's duration ("Convert All" ends on the second after the last picture; a typed time may be
// any 32-bit number). Without a known duration the clip's own seconds; never negative.
double clip_run_seconds(const _CLIP_INFO &clip, double duration);

// The checked clips joined wherever their second ranges meet or overlap, each merged range given
// the sectors of its ends. An entry keeps the place of the clip that created it; a clip that joins
// several entries leaves the joined range in the place of the last of them.
void MergeCheckedClips(const _Array<_CLIP_INFO> &clips, _Array<_CLIP_INFO> *merged,
                       const ClipTimeline &timeline);

// "hh:mm:ss" of whole seconds.
std::string format_hms(uint32_t seconds);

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
