#include "convert/profiles.h"

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

const OutputProfile output_profiles[8] = {
    {"AVI - Audio-Video Interleaved", "avi", convopt_preset_avi},
    {"DivX Movie", "avi", convopt_preset_avi},
    {"MPEG-1 Video Format", "mpg", convopt_preset_mpeg1},
    {"MPEG-2 Video Format", "vob", convopt_preset_mpeg2},
    {"VideoCD Format", "mpg", convopt_preset_vcd},
    {"Super VideoCD Format", "vob", convopt_preset_svcd},
    {"MP3 - MPEG Layer-3 Audio", "mp3", convopt_preset_mp3},
    {nullptr, nullptr, nullptr},
};

namespace {

std::string &default_folder()
{
    static std::string folder;
    return folder;
}

// The picture a target preset ("vcd", "svcd", "dvd" or "dv") gives in a norm (0 PAL, 1 NTSC, 2
// film): its frame size, rate and GOP (none for "dv").
struct TargetPicture {
    const char *size, *rate, *gop;
};
TargetPicture target_picture(const std::string &target, int norm)
{
    static const char *const rates[3] = {"25", "30000/1001", "24000/1001"};
    const bool pal = norm == 0;
    const char *gop = pal ? "15" : "18";
    if (target == "vcd")
        return {pal ? "352x288" : "352x240", rates[norm], gop};
    if (target == "svcd")
        return {pal ? "480x576" : "480x480", rates[norm], gop};
    return {pal ? "720x576" : "720x480", rates[norm], target == "dvd" ? gop : nullptr};
}

// The profiles that keep the source's size: the DVD picture of the title's norm, so that an NTSC
// title is not resampled to 25 pictures a second nor a PAL one squeezed into 480 lines. Without a
// norm the size stays and the rate is `unknown_rate` (none: left as it is).
void take_norm_picture(ConvertOptions *o, const char *unknown_rate)
{
    if (o->titleNorm == VideoNorm::Unknown) {
        if (unknown_rate)
            convopt_set_frame_rate(o, unknown_rate);
        return;
    }
    const TargetPicture p = target_picture("dvd", static_cast<int>(o->titleNorm));
    convopt_set_frame_size(o, p.size);
    convopt_set_frame_rate(o, p.rate);
}

// Where a preset's picture comes from.
enum class PresetPicture {
    Kept,      // the picture is left as it is
    TitleDvd,  // take_norm_picture with the row's rate; then the row's GOP, when it has one
    Target,    // the size, rate and GOP (when it has one) of the row's target in the norm applied
};

// How a preset names the Super Video CD's "scan_offset".
enum class PresetOption {
    None,
    Applied,  // to codecDefaults at once (convopt_apply_codec_option), as a profile does
    Stored,   // kept in codecOptions (convopt_set_named_option), as the target preset does
};

// What one preset writes: the texts through the option handlers, in the order of the fields, then
// the values; a null text or an empty value leaves the field as it is.
struct Preset {
    const char *name = nullptr;  // a profile's preset, or the target a target preset answers to
    bool target = false;
    const char *videoCodec = nullptr, *audioCodec = nullptr, *format = nullptr;
    PresetPicture picture = PresetPicture::Kept;
    const char *rate = nullptr, *gop = nullptr;  // TitleDvd: the rate without a norm, the GOP
    std::optional<int> videoBitrate{}, rcMaxRate{}, rcMinRate{}, rcBufferSize{}, pixelFormat{},
        audioBitrate{}, audioSampleRate{}, audioChannels{}, muxPacketSize{}, muxRate{};
    std::optional<float> muxPreload{};
    // A user who picks a video profile after the audio-only one expects a video again.
    std::optional<int> videoDisabled{};
    PresetOption scanOffset = PresetOption::None;
};

using P = PresetPicture;

// Every preset with the fields it writes: the profiles' set-defaults routines, then the targets of
// convopt_apply_target. A field a row does not name keeps what the record held.
// clang-format off
const Preset kPresets[] = {
    {.name = "avi", .videoCodec = "msmpeg4", .audioCodec = "mp3", .format = "avi",
     .picture = P::TitleDvd, .rcMaxRate = 0, .rcMinRate = 0, .rcBufferSize = 0, .pixelFormat = 0,
     .audioBitrate = 128000, .audioSampleRate = 44100, .muxPacketSize = 0, .muxRate = 0, .videoDisabled = 0},
    {.name = "mpeg1", .videoCodec = "mpeg1video", .audioCodec = "mp2", .format = "mpeg",
     .picture = P::TitleDvd, .rate = "25", .gop = "18", .videoBitrate = 1150000, .rcMaxRate = 0,
     .rcMinRate = 0, .rcBufferSize = 0, .pixelFormat = 0, .audioBitrate = 192000, .audioSampleRate = 44100,
     .videoDisabled = 0},
    {.name = "mpeg2", .videoCodec = "mpeg2video", .audioCodec = "mp2", .format = "vob",
     .picture = P::TitleDvd, .rate = "25", .gop = "18", .videoBitrate = 6000000, .rcMaxRate = 0,
     .rcMinRate = 0, .rcBufferSize = 0, .pixelFormat = 0, .videoDisabled = 0},
    {.name = "vcd", .videoCodec = "mpeg1video", .audioCodec = "mp2", .format = "vcd",
     .picture = P::Target, .videoBitrate = 1150000, .rcMaxRate = 1150000, .rcMinRate = 1150000,
     .rcBufferSize = 327680, .pixelFormat = 0, .audioBitrate = 224000, .audioSampleRate = 44100,
     .muxPacketSize = 2324, .muxRate = 1411200, .muxPreload = 0.44f, .videoDisabled = 0},
    {.name = "svcd", .videoCodec = "mpeg2video", .audioCodec = "mp2", .format = "svcd",
     .picture = P::Target, .videoBitrate = 2040000, .rcMaxRate = 2516000, .rcMinRate = 0,
     .rcBufferSize = 1835008, .pixelFormat = 0, .audioBitrate = 224000, .audioSampleRate = 44100,
     .muxPacketSize = 2324, .videoDisabled = 0, .scanOffset = PresetOption::Applied},
    {.name = "mp3", .videoCodec = "mpeg4", .audioCodec = "mp3", .format = "mp3",
     .rcMaxRate = 0, .rcMinRate = 0, .rcBufferSize = 0, .audioBitrate = 128000, .audioSampleRate = 44100,
     .videoDisabled = 1},

    {.name = "vcd", .target = true, .videoCodec = "mpeg1video", .audioCodec = "mp2", .format = "vcd",
     .picture = P::Target, .videoBitrate = 1150000, .rcMaxRate = 1150000, .rcMinRate = 1150000,
     .rcBufferSize = 327680, .audioBitrate = 224000, .audioSampleRate = 44100, .muxPacketSize = 2324,
     .muxRate = 1411200, .muxPreload = 0.44f},
    {.name = "svcd", .target = true, .videoCodec = "mpeg2video", .audioCodec = "mp2", .format = "svcd",
     .picture = P::Target, .videoBitrate = 2040000, .rcMaxRate = 2516000, .rcMinRate = 0,
     .rcBufferSize = 1835008, .audioBitrate = 224000, .audioSampleRate = 44100, .muxPacketSize = 2324,
     .scanOffset = PresetOption::Stored},
    {.name = "dvd", .target = true, .videoCodec = "mpeg2video", .audioCodec = "ac3", .format = "dvd",
     .picture = P::Target, .videoBitrate = 6000000, .rcMaxRate = 9000000, .rcMinRate = 0,
     .rcBufferSize = 1835008, .audioBitrate = 448000, .audioSampleRate = 48000, .muxPacketSize = 2048,
     .muxRate = 10080000},
    {.name = "dv", .target = true, .format = "dv",
     .picture = P::Target, .audioSampleRate = 48000, .audioChannels = 2},
};
// clang-format on

const Preset &preset(const char *name, bool target)
{
    for (const Preset &p : kPresets)
        if (p.target == target && std::strcmp(p.name, name) == 0)
            return p;
    std::abort();  // every caller names a row of the table
}

const Preset *target_preset(const std::string &name)
{
    for (const Preset &p : kPresets)
        if (p.target && name == p.name)
            return &p;
    return nullptr;
}

// `p` written into the record; a Target picture in `norm`.
void write_preset(ConvertOptions *o, const Preset &p, int norm)
{
    if (p.videoCodec)
        convopt_set_video_codec(o, p.videoCodec);
    if (p.audioCodec)
        convopt_set_audio_codec(o, p.audioCodec);
    convopt_set_format(o, p.format);
    if (p.picture == P::TitleDvd) {
        take_norm_picture(o, p.rate);
        if (p.gop)
            convopt_set_gop_size(o, p.gop);
    } else if (p.picture == P::Target) {
        const TargetPicture t = target_picture(p.name, norm);
        convopt_set_frame_size(o, t.size);
        convopt_set_frame_rate(o, t.rate);
        if (t.gop)
            convopt_set_gop_size(o, t.gop);
    }
    const auto put = [](int &field, const std::optional<int> &v) {
        if (v)
            field = *v;
    };
    put(o->videoBitrate, p.videoBitrate);
    put(o->rcMaxRate, p.rcMaxRate);
    put(o->rcMinRate, p.rcMinRate);
    put(o->rcBufferSize, p.rcBufferSize);
    put(o->pixelFormat, p.pixelFormat);
    put(o->audioBitrate, p.audioBitrate);
    put(o->audioSampleRate, p.audioSampleRate);
    put(o->audioChannels, p.audioChannels);
    put(o->muxPacketSize, p.muxPacketSize);
    put(o->muxRate, p.muxRate);
    if (p.muxPreload)
        o->muxPreload = *p.muxPreload;
    put(o->videoDisabled, p.videoDisabled);
    if (p.scanOffset == PresetOption::Applied)
        convopt_apply_codec_option(o, "scan_offset", "");
    else if (p.scanOffset == PresetOption::Stored)
        convopt_set_named_option(o, "scan_offset", nullptr);
}

// A profile's set-defaults routine: its picture in the title's norm, or, where the norm is not
// known, the NTSC picture of its target, the profile's own.
void apply_profile_preset(const OutputProfile *row, ConvertOptions *o, const char *name)
{
    if (!o)
        return;
    convopt_clear_error(o);
    write_preset(o, preset(name, false),
                 o->titleNorm == VideoNorm::Unknown ? 1 : static_cast<int>(o->titleNorm));
    o->profileName = row && row->displayName ? row->displayName : "";
}

}  // namespace

void convopt_set_default_output_folder(const std::string &folder) { default_folder() = folder; }
const std::string &convopt_default_output_folder() { return default_folder(); }

VideoNorm video_norm_for_rate(double frame_rate)
{
    const std::pair<double, VideoNorm> norms[] = {
        {25.0, VideoNorm::Pal}, {30000.0 / 1001.0, VideoNorm::Ntsc}, {24000.0 / 1001.0, VideoNorm::Film}};
    for (const auto &[rate, norm] : norms)
        if (std::abs(frame_rate - rate) < 0.01)
            return norm;
    return VideoNorm::Unknown;
}

const OutputProfile *output_profile_find(const char *name)
{
    if (!name)
        return nullptr;
    for (const OutputProfile *row = output_profiles; row->displayName; ++row)
        if (strcasecmp(row->displayName, name) == 0)
            return row;
    return nullptr;
}

void output_profile_apply(const OutputProfile *row, ConvertOptions *options)
{
    if (!row || !row->setDefaults || !options)
        return;
    row->setDefaults(row, options);
    convopt_build_output_name(options, row);
}

void convopt_preset_avi(const OutputProfile *row, ConvertOptions *o) { apply_profile_preset(row, o, "avi"); }

void convopt_preset_mpeg1(const OutputProfile *row, ConvertOptions *o)
{
    apply_profile_preset(row, o, "mpeg1");
}

void convopt_preset_mpeg2(const OutputProfile *row, ConvertOptions *o)
{
    apply_profile_preset(row, o, "mpeg2");
}

void convopt_preset_vcd(const OutputProfile *row, ConvertOptions *o) { apply_profile_preset(row, o, "vcd"); }

void convopt_preset_svcd(const OutputProfile *row, ConvertOptions *o)
{
    apply_profile_preset(row, o, "svcd");
}

void convopt_preset_mp3(const OutputProfile *row, ConvertOptions *o) { apply_profile_preset(row, o, "mp3"); }

void convopt_apply_target(ConvertOptions *o, const char *target)
{
    if (!o)
        return;
    std::string rest = target ? target : "";
    int norm = -1;
    for (const auto &[prefix, n] : {std::pair{"pal-", 0}, std::pair{"ntsc-", 1}, std::pair{"film-", 2}}) {
        const std::string p = prefix;
        if (rest.compare(0, p.size(), p) == 0) {
            norm = n;
            rest = rest.substr(p.size());
            break;
        }
    }
    if (norm < 0) {
        // 64-bit: a large numerator times 1000 overflows 32 bits.
        const int64_t milli = o->frameRateBase ? int64_t(o->frameRateNum) * 1000 / o->frameRateBase : 0;
        if (milli == 25000) {
            norm = 0;
        } else if (milli == 29970 || milli == 23976) {
            norm = 1;
        } else {
            o->errorFlag = 1;
            o->errorText = "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n"
                           "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n"
                           "or set framerate directly.\n";
            return;
        }
    }
    const Preset *found = target_preset(rest);
    if (!found) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, "Unknown target: %s\n", rest.c_str());
        o->errorFlag = 1;
        o->errorText = buf;
        return;
    }
    write_preset(o, *found, norm);
}

void convopt_build_output_name(ConvertOptions *o, const OutputProfile *row)
{
    if (!o || !row || !row->extension)
        return;
    std::string folder;
    if (!o->outputFileName.empty()) {
        const size_t slash = o->outputFileName.rfind('/');
        folder = slash == std::string::npos ? "" : slash == 0 ? "/" : o->outputFileName.substr(0, slash);
    } else {
        folder = default_folder();
    }
    const std::string &from = !o->outputFileName.empty() ? o->outputFileName : o->inputFileName;
    const size_t slash = from.rfind('/');
    std::string base = slash == std::string::npos ? from : from.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    std::string name = folder;
    if (!name.empty() && name.back() != '/')
        name += '/';
    o->outputFileName = name + base + "." + row->extension;
}
