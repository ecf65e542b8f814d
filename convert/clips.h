#pragma once
// A title's clips: the list the clip editor starts from, the time-to-sector walk over the title's
// cells, and the merge of the checked clips into the disjoint ranges a conversion reads.

#include <cstdint>
#include <string>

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

// The checked clips joined wherever their second ranges meet or overlap, each merged range given
// the sectors of its ends. An entry keeps the place of the clip that created it; a clip that joins
// several entries leaves the joined range in the place of the last of them.
void MergeCheckedClips(const _Array<_CLIP_INFO> &clips, _Array<_CLIP_INFO> *merged,
                       const ClipTimeline &timeline);

// "hh:mm:ss" of whole seconds.
std::string format_hms(uint32_t seconds);

// A clip's label: its text cut to what the record holds.
void clip_set_label(_CLIP_INFO *clip, const std::string &label);
