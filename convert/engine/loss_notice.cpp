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
    // (sectors skipped, sound lost and silence put in its place).
    if (skipped > 0 || missing >= 0.5 || l.silenceSeconds > 0) {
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
        if (missing >= 0.5) {
            // Rounded up: the notice never tells less than was lost.
            std::snprintf(part, sizeof part, "about %.1f seconds %s.", std::ceil(missing * 10 - 1e-6) / 10,
                          what);
        } else {
            // Too little for the count of pictures or sound to show well; a single sector is a
            // few milliseconds of a title: say so rather than "about 0.0 seconds". The sectors'
            // share of the title's time never stands in for a larger loss that was counted.
            const double rate = l.sectorsPerSecond;
            const double estimate = std::max(rate > 0 ? static_cast<double>(skipped) / rate : 0.0, missing);
            if (estimate < 0.1)
                std::snprintf(part, sizeof part, "less than 0.1 seconds %s.", what);
            else if (estimate < 0.5)
                std::snprintf(part, sizeof part, "about %.1f seconds %s.",
                              std::ceil(estimate * 10 - 1e-6) / 10, what);
            else
                std::snprintf(part, sizeof part, "less than 0.5 seconds %s.", what);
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
