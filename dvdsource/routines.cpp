/*
 * Refills the vector routine tables of the MPEG-2, AC-3, frame-conversion and resampler modules
 * from one feature mask.
 */
#include "dvdsource/routines.h"

#include "dvdsource/ac3/ac3.h"
#include "dvdsource/frameconv.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/stream/resample.h"

void dvdsource_routines_fill(uint32_t features)
{
    mpeg2_routines_fill(features);
    ac3_routines_fill(features);
    frameconv_routines_fill(features);
    resample_routines_fill(features);
}
