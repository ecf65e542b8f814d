// The damage notice's text from a run's counts: the seconds it tells are the larger of the pictures
// (or sound) that did not come and the playing time of the sectors skipped, rounded up to the
// tenth, so that it never tells less than was lost. Less than half a second is told only where
// damage was met.

#include <gtest/gtest.h>

#include <string>

#include "convert/engine/loss_notice.h"

namespace {

TEST(LossNotice, TellsTheLargerLossRoundedUp)
{
    // 120 sectors a second, as the generated NTSC title has.
    constexpr double kRate = 120;
    struct Case {
        const char *what;
        int64_t skipped;
        double missing;
        bool soundOnly;
        const char *told;  // empty: no notice
        int64_t gaps = 0;  // groups of pictures found short
    } cases[] = {
        {"whole", 0, 0, false, ""},
        {"a few pictures short of a whole second, nothing skipped", 0, 0.3, false, ""},
        {"pictures missing with sectors skipped, under half a second", 5, 0.48, false,
         "The source is damaged: 5 sectors could not be read and were skipped, about 0.5 seconds of the "
         "title are missing."},
        {"one sector, no picture missing", 1, 0, false,
         "The source is damaged: 1 sector could not be read and was skipped, less than 0.1 seconds of "
         "the title are missing."},
        {"one picture missing with one sector", 1, 1 / 29.97, false,
         "The source is damaged: 1 sector could not be read and was skipped, less than 0.1 seconds of "
         "the title are missing."},
        {"sectors worth more than the pictures missing", 60, 0.2, false,
         "The source is damaged: 60 sectors could not be read and were skipped, about 0.5 seconds of "
         "the title are missing."},
        {"sectors worth a little less than a tenth and a picture", 11, 0.05, false,
         "The source is damaged: 11 sectors could not be read and were skipped, less than 0.1 seconds "
         "of the title are missing."},
        {"sectors worth just over a tenth", 13, 0, false,
         "The source is damaged: 13 sectors could not be read and were skipped, about 0.2 seconds of the "
         "title are missing."},
        {"pictures missing past half a second, nothing skipped", 0, 1.23, false,
         "The source is damaged: about 1.3 seconds of the title are missing."},
        {"an exact tenth stays a tenth", 0, 0.7, false,
         "The source is damaged: about 0.7 seconds of the title are missing."},
        {"pictures lost where no sector was skipped, under half a second", 0, 0.16, false,
         "The source is damaged: about 0.2 seconds of the title are missing.", 2},
        {"sound alone", 2, 0.26, true,
         "The source is damaged: 2 sectors could not be read and were skipped, about 0.3 seconds of the "
         "title's sound are missing (silence in their place)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunLosses l;
        l.skippedSectors = c.skipped;
        l.missingSeconds = c.missing;
        l.soundOnly = c.soundOnly;
        l.sectorsPerSecond = kRate;
        l.pictureGaps = c.gaps;
        EXPECT_EQ(loss_notice_text(l), c.told);
    }
}

// Without the title's sectors per second only the missing pictures give a figure.
TEST(LossNotice, WithoutASectorRateThePicturesGiveTheFigure)
{
    RunLosses l;
    l.skippedSectors = 40;
    l.missingSeconds = 0.31;
    EXPECT_EQ(
        loss_notice_text(l),
        "The source is damaged: 40 sectors could not be read and were skipped, about 0.4 seconds of the "
        "title are missing.");
    l.soundLost = true;
    l.skippedSectors = 0;
    l.missingSeconds = 0;
    EXPECT_EQ(loss_notice_text(l), "No sound was found for the chosen audio track: the output is silent.");
}

}  // namespace
