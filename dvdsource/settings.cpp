#include "dvdsource/settings.h"

#include <cstring>

void source_settings_defaults(SourceSettings *s)
{
    std::memset(s, 0, sizeof *s);
    std::strcpy(s->ac3_file_name, "none.ac3");
    s->read_mode = 1;
    s->subpic_stream = 0;
    s->raw_drive = 1;
    s->target_rate_index = 2;
    s->pulldown_detect = 1;
    s->audio_gain = 3.0;
    s->angle = 1;
    s->subpic_colour_mode = 1;
    s->luma_gain = 128;
    s->field_mode = 3;
    s->read_buffer_mib = 10;
    s->filter_switch = 1;
    s->surround_downmix = 1;
    for (int32_t &r : s->reserved_switches)
        r = 1;
}
