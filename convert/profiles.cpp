#include "convert/profiles.h"

#include <strings.h>

#include <cmath>
#include <cstdint>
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

void finish(const OutputProfile *row, ConvertOptions *o)
{
    o->profileName = row && row->displayName ? row->displayName : "";
}

// A user who picks a video profile after the audio-only one expects a video again.
void enable_video(ConvertOptions *o) { o->videoDisabled = 0; }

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

// A profile's picture in the title's norm, or, where the norm is not known, the NTSC picture of
// its target, the profile's own.
TargetPicture norm_picture(const ConvertOptions *o, const char *target)
{
    return target_picture(target, o->titleNorm == VideoNorm::Unknown ? 1 : static_cast<int>(o->titleNorm));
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
    const TargetPicture p = norm_picture(o, "dvd");
    convopt_set_frame_size(o, p.size);
    convopt_set_frame_rate(o, p.rate);
}

void write_picture(ConvertOptions *o, const TargetPicture &p)
{
    convopt_set_frame_size(o, p.size);
    convopt_set_frame_rate(o, p.rate);
    convopt_set_gop_size(o, p.gop);
}

// The Video CD and Super Video CD settings, shared by the profiles and the target presets, in the
// order the presets write them.
void write_vcd(ConvertOptions *o, const TargetPicture &p)
{
    convopt_set_video_codec(o, "mpeg1video");
    convopt_set_audio_codec(o, "mp2");
    convopt_set_format(o, "vcd");
    write_picture(o, p);
    o->videoBitrate = 1150000;
    o->rcMaxRate = 1150000;
    o->rcMinRate = 1150000;
    o->rcBufferSize = 327680;
    o->audioBitrate = 224000;
    o->audioSampleRate = 44100;
    o->muxPacketSize = 2324;
    o->muxRate = 1411200;
    o->muxPreload = 0.44f;
}

void write_svcd(ConvertOptions *o, const TargetPicture &p)
{
    convopt_set_video_codec(o, "mpeg2video");
    convopt_set_audio_codec(o, "mp2");
    convopt_set_format(o, "svcd");
    write_picture(o, p);
    o->videoBitrate = 2040000;
    o->rcMaxRate = 2516000;
    o->rcMinRate = 0;
    o->rcBufferSize = 1835008;
    o->audioBitrate = 224000;
    o->audioSampleRate = 44100;
    o->muxPacketSize = 2324;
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

void convopt_preset_avi(const OutputProfile *row, ConvertOptions *o)
{
    if (!o)
        return;
    convopt_clear_error(o);
    enable_video(o);
    convopt_set_video_codec(o, "msmpeg4");
    convopt_set_audio_codec(o, "mp3");
    convopt_set_format(o, "avi");
    take_norm_picture(o, nullptr);
    o->rcMaxRate = 0;
    o->rcMinRate = 0;
    o->rcBufferSize = 0;
    o->pixelFormat = 0;
    o->audioBitrate = 128000;
    o->audioSampleRate = 44100;
    o->muxPacketSize = 0;
    o->muxRate = 0;
    finish(row, o);
}

void convopt_preset_mpeg1(const OutputProfile *row, ConvertOptions *o)
{
    if (!o)
        return;
    convopt_clear_error(o);
    enable_video(o);
    convopt_set_video_codec(o, "mpeg1video");
    convopt_set_audio_codec(o, "mp2");
    convopt_set_format(o, "mpeg");
    take_norm_picture(o, "25");
    convopt_set_gop_size(o, "18");
    o->videoBitrate = 1150000;
    o->rcMaxRate = 0;
    o->rcMinRate = 0;
    o->rcBufferSize = 0;
    o->pixelFormat = 0;
    o->audioBitrate = 192000;
    o->audioSampleRate = 44100;
    finish(row, o);
}

void convopt_preset_mpeg2(const OutputProfile *row, ConvertOptions *o)
{
    if (!o)
        return;
    convopt_clear_error(o);
    enable_video(o);
    convopt_set_video_codec(o, "mpeg2video");
    convopt_set_audio_codec(o, "mp2");
    convopt_set_format(o, "vob");
    take_norm_picture(o, "25");
    convopt_set_gop_size(o, "18");
    o->videoBitrate = 6000000;
    o->rcMaxRate = 0;
    o->rcMinRate = 0;
    o->rcBufferSize = 0;
    o->pixelFormat = 0;
    finish(row, o);
}

void convopt_preset_vcd(const OutputProfile *row, ConvertOptions *o)
{
    if (!o)
        return;
    convopt_clear_error(o);
    enable_video(o);
    write_vcd(o, norm_picture(o, "vcd"));
    o->pixelFormat = 0;
    finish(row, o);
}

void convopt_preset_svcd(const OutputProfile *row, ConvertOptions *o)
{
    if (!o)
        return;
    convopt_clear_error(o);
    enable_video(o);
    write_svcd(o, norm_picture(o, "svcd"));
    o->pixelFormat = 0;
    convopt_apply_codec_option(o, "scan_offset", "");
    finish(row, o);
}

void convopt_preset_mp3(const OutputProfile *row, ConvertOptions *o)
{
    if (!o)
        return;
    convopt_clear_error(o);
    convopt_set_video_codec(o, "mpeg4");
    convopt_set_audio_codec(o, "mp3");
    convopt_set_format(o, "mp3");
    o->rcMaxRate = 0;
    o->rcMinRate = 0;
    o->rcBufferSize = 0;
    o->audioBitrate = 128000;
    o->audioSampleRate = 44100;
    o->videoDisabled = 1;
    finish(row, o);
}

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
    if (rest != "vcd" && rest != "svcd" && rest != "dvd" && rest != "dv") {
        char buf[1024];
        std::snprintf(buf, sizeof buf, "Unknown target: %s\n", rest.c_str());
        o->errorFlag = 1;
        o->errorText = buf;
        return;
    }
    const TargetPicture picture = target_picture(rest, norm);
    if (rest == "vcd") {
        write_vcd(o, picture);
    } else if (rest == "svcd") {
        write_svcd(o, picture);
        convopt_set_named_option(o, "scan_offset", nullptr);
    } else if (rest == "dvd") {
        convopt_set_video_codec(o, "mpeg2video");
        convopt_set_audio_codec(o, "ac3");
        convopt_set_format(o, "dvd");
        write_picture(o, picture);
        o->videoBitrate = 6000000;
        o->rcMaxRate = 9000000;
        o->rcMinRate = 0;
        o->rcBufferSize = 1835008;
        o->audioBitrate = 448000;
        o->audioSampleRate = 48000;
        o->muxPacketSize = 2048;
        o->muxRate = 10080000;
    } else {
        convopt_set_format(o, "dv");
        convopt_set_frame_size(o, picture.size);
        convopt_set_frame_rate(o, picture.rate);
        o->audioSampleRate = 48000;
        o->audioChannels = 2;
    }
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
