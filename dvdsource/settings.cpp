#include "dvdsource/settings.h"

#include <cmath>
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

void source_settings_point_parts(SourceSettings *s, const std::vector<std::string> &parts)
{
    source_settings_clear_parts(s);
    constexpr size_t max_parts = sizeof s->part_paths / sizeof s->part_paths[0];
    const size_t n = parts.size() < max_parts ? parts.size() : max_parts;
    for (size_t i = 0; i < n; ++i)
        s->part_paths[i] = const_cast<char *>(parts[i].c_str());  // dvdsrc_open only reads them
    s->part_count = static_cast<int32_t>(n);
}

void source_settings_clear_parts(SourceSettings *s)
{
    s->part_count = 0;
    std::memset(s->part_paths, 0, sizeof s->part_paths);
}

int32_t target_rate_index_for(double frame_rate)
{
    for (int32_t i = 0; i < 5; ++i)
        if (std::abs(frame_rate - static_cast<double>(kTargetRates[i].num) / kTargetRates[i].den) < 0.01)
            return i;
    return 2;
}
