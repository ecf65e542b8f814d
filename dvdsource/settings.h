#pragma once
// The job's source settings: what dvdsrc_open reads (all but the copy-to-file switch and the luma
// fields, which change nothing), and where the open writes its four results back.

#include <cstdint>
#include <string>
#include <vector>

// The part list (part_count, part_paths) is borrowed, never owned: whoever builds it keeps the
// strings and points the record at them for the call that needs them, and a copied record starts
// with an empty list (source_settings_clear_parts). Nothing frees part_paths.
struct SourceSettings {
    char source_path[256];
    char ac3_file_name[256];
    int32_t part_count;
    char *part_paths[20];
    int32_t read_mode;
    int32_t first_part_zero;
    int32_t audio_track;
    int32_t subtitle;
    int32_t output_kind_index;
    int8_t audio_stream;
    int8_t subpic_stream;
    int32_t subpic_offset;
    int32_t raw_drive;
    int32_t target_rate_index;
    int32_t pulldown_detect;
    int32_t pulldown_start;
    double audio_gain;
    int32_t title_index;
    int32_t angle;
    int32_t decoder_variant;
    int32_t subpic_colour_mode;
    int32_t luma_scaling;
    int32_t luma_gain;
    int32_t luma_offset;
    int32_t av_sync;
    int32_t field_mode;
    int32_t read_buffer_mib;
    int32_t copy_to_file;
    int32_t filter_switch;
    int32_t surround_downmix;
    double duration;
    double frame_rate;
    int32_t width;
    int32_t height;
    int32_t chroma_format;
    int32_t audio_coding;
    int32_t reserved_switches[3];
    int32_t current_sector;
};

// Zero-fills the record, then sets the defaults.
void source_settings_defaults(SourceSettings *s);

// Points the record's part list at the strings (at most 20; the rest are left out). The strings
// must outlive every use of the list.
void source_settings_point_parts(SourceSettings *s, const std::vector<std::string> &parts);
// Empties the part list without freeing anything.
void source_settings_clear_parts(SourceSettings *s);

// The output frame rates a session can deliver, by target_rate_index.
struct FrameRate {
    int num, den;
};
constexpr FrameRate kTargetRates[5] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}};

// The target_rate_index that keeps a source's own frame rate: the listed rate within 0.01 of it,
// else 2 (25), also for a rate that is not known (0).
int32_t target_rate_index_for(double frame_rate);
