#pragma once
// The text telling what a finished run lost, from the counts the run kept: sectors skipped, the
// seconds missing against what the clips asked for, a sound track that gave nothing.

#include <cstdint>
#include <string>

#include "dvdsource/title_table.h"

struct RunLosses {
    int64_t skippedSectors = 0;
    // Groups of pictures the source found short of pictures: damage met without a sector skipped.
    int64_t pictureGaps = 0;
    // Of what the clips asked for within the title: pictures missing, and seconds of sound that
    // silence stands in for (silence is no sound), added up.
    double missingSeconds = 0;
    // The part of missingSeconds that is silence the source put where sound was lost inside the
    // title: damage met on the way, however short.
    double silenceSeconds = 0;
    bool soundOnly = false;
    bool soundLost = false;       // the output has pictures and sound, and no sound came
    double sectorsPerSecond = 0;  // the title's, to size a loss too small to show in the counts
};

// The title's sectors per second of playing time; 0 when unknown.
double title_sectors_per_second(const DvdTitle *title);

// Empty for a whole result.
std::string loss_notice_text(const RunLosses &losses);
