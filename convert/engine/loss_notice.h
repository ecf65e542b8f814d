#pragma once
// The text telling what a finished run lost, from the counts the run kept: sectors skipped, the
// seconds missing against what the clips asked for, a sound track that gave nothing.

#include <cstdint>
#include <string>

#include "dvdsource/disc/ifo.h"

struct RunLosses {
    int64_t skippedSectors = 0;
    // Groups of pictures the source found short of pictures: damage met without a sector skipped.
    int64_t pictureGaps = 0;
    // Of what the clips asked for within the title: pictures, or for sound alone, seconds of sound
    // (the silence standing in for lost sound is no sound).
    double missingSeconds = 0;
    bool soundOnly = false;
    bool soundLost = false;       // the output has pictures and sound, and no sound came
    double sectorsPerSecond = 0;  // the title's, to size a loss too small to show in the counts
};

// The title's sectors per second of playing time; 0 when unknown.
double title_sectors_per_second(const DvdTitle *title);

// Empty for a whole result.
std::string loss_notice_text(const RunLosses &losses);
