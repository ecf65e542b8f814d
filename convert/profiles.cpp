#include "convert/profiles.h"

#include <strings.h>

#include <cstdint>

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

// The Video CD and Super Video CD settings, shared by the profiles (NTSC) and the target presets
// (any norm), in the order the presets write them.
void write_vcd(ConvertOptions *o, const char *size, const char *rate, const char *gop)
{
    convopt_set_video_codec(o, "mpeg1video");
    convopt_set_audio_codec(o, "mp2");
    convopt_set_format(o, "vcd");
    convopt_set_frame_size(o, size);
    convopt_set_frame_rate(o, rate);
    convopt_set_gop_size(o, gop);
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

void write_svcd(ConvertOptions *o, const char *size, const char *rate, const char *gop)
{
    convopt_set_video_codec(o, "mpeg2video");
    convopt_set_audio_codec(o, "mp2");
    convopt_set_format(o, "svcd");
    convopt_set_frame_size(o, size);
    convopt_set_frame_rate(o, rate);
    convopt_set_gop_size(o, gop);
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
    convopt_set_frame_rate(o, "25");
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
    convopt_set_frame_rate(o, "25");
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
    write_vcd(o, "352x240", "30000/1001", "18");
    o->pixelFormat = 0;
    finish(row, o);
}

void convopt_preset_svcd(const OutputProfile *row, ConvertOptions *o)
{
    if (!o)
        return;
    convopt_clear_error(o);
    enable_video(o);
    write_svcd(o, "480x480", "30000/1001", "18");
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
    static const char *const rates[3] = {"25", "30000/1001", "24000/1001"};
    const bool pal = norm == 0;
    if (rest == "vcd") {
        write_vcd(o, pal ? "352x288" : "352x240", rates[norm], pal ? "15" : "18");
    } else if (rest == "svcd") {
        write_svcd(o, pal ? "480x576" : "480x480", rates[norm], pal ? "15" : "18");
        convopt_set_named_option(o, "scan_offset", nullptr);
    } else if (rest == "dvd") {
        convopt_set_video_codec(o, "mpeg2video");
        convopt_set_audio_codec(o, "ac3");
        convopt_set_format(o, "dvd");
        convopt_set_frame_size(o, pal ? "720x576" : "720x480");
        convopt_set_frame_rate(o, rates[norm]);
        convopt_set_gop_size(o, pal ? "15" : "18");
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
        convopt_set_frame_size(o, pal ? "720x576" : "720x480");
        convopt_set_frame_rate(o, rates[norm]);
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
