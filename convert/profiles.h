#pragma once
// The seven built-in output profiles and the target presets of the television norms.

#include <string>

#include "convert/convopt.h"

struct OutputProfile;
using ProfilePreset = void (*)(const OutputProfile *row, ConvertOptions *options);

struct OutputProfile {
    const char *displayName;  // null marks the end of the table
    const char *extension;    // without the dot
    ProfilePreset setDefaults;
};

// The seven rows in their order, then the end marker.
extern const OutputProfile output_profiles[8];
constexpr int kOutputProfileCount = 7;

// The norm of a title from its frame rate as coded: 25 is PAL, 29.97 NTSC and 23.976 film; any
// other rate, or none, tells no norm.
VideoNorm video_norm_for_rate(double frame_rate);

const OutputProfile *output_profile_find(const char *name);
void output_profile_apply(const OutputProfile *row, ConvertOptions *options);

// The set-defaults routines. A record whose titleNorm is known takes that norm's picture: the
// Video CD and Super Video CD the size, rate and GOP of the norm's target preset, the other video
// profiles the norm's DVD size and rate. Without a norm they write what they always wrote.
void convopt_preset_avi(const OutputProfile *row, ConvertOptions *o);
void convopt_preset_mpeg1(const OutputProfile *row, ConvertOptions *o);
void convopt_preset_mpeg2(const OutputProfile *row, ConvertOptions *o);
void convopt_preset_vcd(const OutputProfile *row, ConvertOptions *o);
void convopt_preset_svcd(const OutputProfile *row, ConvertOptions *o);
void convopt_preset_mp3(const OutputProfile *row, ConvertOptions *o);

// "vcd", "svcd", "dvd" or "dv", optionally prefixed "pal-", "ntsc-" or "film-".
void convopt_apply_target(ConvertOptions *o, const char *target);

// Rebuilds outputFileName for the row's extension: the folder of the current output name (or the
// default output folder when there is none), the base name of the output or else the input name.
void convopt_build_output_name(ConvertOptions *o, const OutputProfile *row);

// The default output folder that new output names go to; the main window sets it from its
// settings. Empty until then.
void convopt_set_default_output_folder(const std::string &folder);
const std::string &convopt_default_output_folder();
