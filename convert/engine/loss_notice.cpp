#include "convert/engine/loss_notice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double title_sectors_per_second(const DvdTitle *title)
{
    if (!title)
        return 0;
    double sectors = 0, seconds = 0;
    for (int32_t i = 0; i < title->cell_count; ++i) {
        sectors += static_cast<double>(title->cells[i].last_sector) - title->cells[i].first_sector + 1;
        seconds += title->cells[i].duration;
    }
    return seconds > 0 ? sectors / seconds : 0;
}

std::string loss_notice_text(const RunLosses &l)
{
    const int64_t skipped = l.skippedSectors;
    const double missing = l.missingSeconds;
    std::string text;
    char part[160];
    // Half a second lost is told whatever the cause; less only when damage was met on the way
    // (sectors skipped, groups of pictures short, sound lost and silence put in its place).
    if (skipped > 0 || l.pictureGaps > 0 || missing >= 0.5 || l.silenceSeconds > 0) {
        text = "The source is damaged: ";
        if (skipped > 0) {
            std::snprintf(part, sizeof part, "%lld %s could not be read and %s skipped, ",
                          static_cast<long long>(skipped), skipped == 1 ? "sector" : "sectors",
                          skipped == 1 ? "was" : "were");
            text += part;
        }
        // A loss that is all sound says so: the pictures are whole.
        const bool onlySound = l.soundOnly || (l.silenceSeconds > 0 && l.silenceSeconds >= missing);
        const char *what = onlySound ? "of the title's sound are missing (silence in their place)"
                                     : "of the title are missing";
        // The pictures or sound that did not come, or the playing time of the skipped sectors:
        // whichever is larger, so that the notice never tells less than was lost. A single sector
        // is a few milliseconds of a title, too little for either count to show.
        const double rate = l.sectorsPerSecond;
        const double estimate = rate > 0 ? static_cast<double>(skipped) / rate : 0.0;
        const double lost = std::max(missing, estimate);
        if (lost < 0.1 - 1e-9) {
            std::snprintf(part, sizeof part, "less than 0.1 seconds %s.", what);
        } else {
            // Rounded up to the tenth.
            std::snprintf(part, sizeof part, "about %.1f seconds %s.", std::ceil(lost * 10 - 1e-6) / 10,
                          what);
        }
        text += part;
    }
    if (l.soundLost) {
        if (!text.empty())
            text += "\n";
        text += "No sound was found for the chosen audio track: the output is silent.";
    }
    return text;
}
