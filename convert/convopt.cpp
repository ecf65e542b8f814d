/*
 * Turns option text into the fields of a conversion record and keeps the record's codec defaults,
 * a dictionary the record owns and the named codec options feed. Each handler parses its text,
 * mostly with the codec library's parsers, and on a rejected value stores a message through
 * set_error. convopt_apply_codec_option translates an old option name, checks it against the
 * library's options and a trial encoder open, and then merges flag values into the defaults. The
 * named-option list is separate: fixed-size name and value pairs, replaced by name. Copying a
 * record duplicates its defaults dictionary, and convopt_assign keeps the target's own names,
 * chosen-name mark and norm.
 */
#include "convert/convopt.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

// Set by a "bitexact" flag in any record and never cleared here, so it stays true for every later
// conversion in the process.
bool ffm_nopts = false;

CodecDefaults::CodecDefaults() = default;
// dict_ starts null through its member initializer, so av_dict_copy builds a new dictionary with
// copied entries and the two objects never share one.
CodecDefaults::CodecDefaults(const CodecDefaults &other) { av_dict_copy(&dict_, other.dict_, 0); }
CodecDefaults &CodecDefaults::operator=(const CodecDefaults &other)
{
    // Without this check, assigning an object to itself would free the source's entries before
    // copying them, leaving it empty.
    if (this != &other) {
        av_dict_free(&dict_);
        av_dict_copy(&dict_, other.dict_, 0);
    }
    return *this;
}
CodecDefaults::~CodecDefaults() { av_dict_free(&dict_); }

namespace {

void set_error(ConvertOptions *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void set_error(ConvertOptions *o, const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);  // bounded: a long value never overruns
    va_end(ap);
    // The flag stays set until convopt_clear_error, while each new error replaces the text, so
    // only the last message is kept.
    o->errorFlag = 1;
    o->errorText = buf;
}

// Text longer than 49 characters is cut, and null becomes empty. Because names are stored and
// looked up through this same cut, a long name still matches itself.
void copy_opt_text(char (&dst)[50], const char *src) { std::snprintf(dst, sizeof dst, "%s", src ? src : ""); }

// Codec by name: the first registered codec (decoder or encoder, in the library's order) of that
// exact name and type. The encoder the name stands for is remembered beside the id.
bool select_codec(const char *name, AVMediaType type, int *id, std::string *encoder_name)
{
    void *it = nullptr;
    const AVCodec *found = nullptr;
    // The search follows the library's registration order and stops at the first codec of the
    // right type, whether decoder or encoder. A null name never matches, so the caller reports it
    // as unknown.
    while (const AVCodec *c = av_codec_iterate(&it)) {
        if (c->type == type && name && std::strcmp(c->name, name) == 0) {
            found = c;
            break;
        }
    }
    if (!found)
        return false;
    *id = found->id;
    // The named encoder is kept only when it serves the same id. Otherwise, for a decoder's name
    // for instance, the id's default encoder stands in, and an id with no encoder stores an empty
    // name.
    const AVCodec *enc = avcodec_find_encoder_by_name(name);
    if (!enc || enc->id != found->id)
        enc = avcodec_find_encoder(found->id);
    *encoder_name = enc ? enc->name : "";
    return true;
}

// The encoder a named option will meet: the one the record chose, else the container's default.
const AVCodec *record_video_encoder(const ConvertOptions *o)
{
    // The order of preference is the chosen encoder's name, then the codec id, then the
    // container's default video codec. The result is null when none of these gives an encoder.
    if (!o->videoCodecName.empty())
        if (const AVCodec *c = avcodec_find_encoder_by_name(o->videoCodecName.c_str()))
            return c;
    if (o->videoCodecId)
        return avcodec_find_encoder(static_cast<AVCodecID>(o->videoCodecId));
    if (o->outputFormat && o->outputFormat->video_codec != AV_CODEC_ID_NONE)
        return avcodec_find_encoder(o->outputFormat->video_codec);
    return nullptr;
}

struct OptionTranslation {
    const char *old_name;
    const char *name;   // null: no equivalent in the library
    const char *value;  // null: the value given
};

// Old option-table names whose meaning moved. "ac" and "slice" must never pass through as they
// are: today those names mean the audio channel count and a threading constant.
const OptionTranslation kTranslations[] = {
    {"aic", "flags", "+aic"},
    {"ilme", "flags", "+ilme"},
    {"mv4", "flags", "+mv4"},
    {"qpel", "flags", "+qpel"},
    {"loop", "flags", "+loop"},
    {"cgop", "flags", "+cgop"},
    {"cbp", "mpv_flags", "+cbp_rd"},
    {"qprd", "mpv_flags", "+qp_rd"},
    {"mv0", "mpv_flags", "+mv0"},
    {"trell", "trellis", "1"},
    {"qns", "quantizer_noise_shaping", nullptr},
    {"alt", "alternate_scan", "1"},
    {"part", "data_partitioning", "1"},
    {"scan_offset", "scan_offset", "1"},
    {"umv", "umv", "1"},
    {"aiv", "aiv", "1"},
    {"slice", "structured_slices", "1"},
    {"obmc", "obmc", "1"},
    {"gmc", "gmc", "1"},
    {"vlc", nullptr, nullptr},
    {"ac", nullptr, nullptr},
    {"er", nullptr, nullptr},
};

bool is_flags_option(const char *name)
{
    // FAKE_OBJ searches the codec context class without an instance, and CHILDREN also reaches the
    // encoders' private options.
    const AVClass *cls = avcodec_get_class();
    const AVOption *opt =
        av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ | AV_OPT_SEARCH_CHILDREN);
    return opt && opt->type == AV_OPT_TYPE_FLAGS;
}

// Tries the option where it will be used: a real encoder of the record's video codec is opened
// with every option applied so far plus this one, since an option the encoder does not support
// would otherwise only show when a run fails to open it. Without an encoder, the generic codec
// options are all there is to check against.
bool option_applies(const AVCodec *encoder, const AVDictionary *applied, const char *name, const char *value)
{
    // A null encoder gives a context with only the generic options, so the option is then checked
    // by av_opt_set alone.
    AVCodecContext *ctx = avcodec_alloc_context3(encoder);
    if (!ctx)
        return false;
    // The value must first parse on its own, such as a number for a numeric option or known names
    // for flags.
    if (av_opt_set(ctx, name, value, AV_OPT_SEARCH_CHILDREN) < 0) {
        avcodec_free_context(&ctx);
        return false;
    }
    if (!encoder || encoder->type != AVMEDIA_TYPE_VIDEO) {
        avcodec_free_context(&ctx);
        return true;
    }
    // A fixed trial picture (352x288 at 25 fps, 1 Mbit/s, the encoder's first pixel format) gives
    // video encoders what they need in order to open.
    ctx->width = 352;
    ctx->height = 288;
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->pix_fmt = encoder->pix_fmts ? encoder->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    ctx->bit_rate = 1000000;
    AVDictionary *opts = nullptr;
    // The options applied so far go in with the new one, so a combination the encoder refuses is
    // caught as well.
    av_dict_copy(&opts, applied, 0);
    av_dict_set(&opts, name, value, 0);
    const int av_level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);  // the trial's complaints are not the user's
    // Any return below zero, including one caused by the earlier options, rejects the new option.
    const int r = avcodec_open2(ctx, encoder, &opts);
    av_log_set_level(av_level);
    av_dict_free(&opts);
    avcodec_free_context(&ctx);
    return r >= 0;
}

// Flag options add up ("+aic" then "+ilme"), as they did on one context.
std::string merged_value(const ConvertOptions *o, const std::string &name, const std::string &value)
{
    // Only flag options given as "+x" or "-x" are merged. For example, with flags=+aic already
    // applied, "+ilme" becomes "+aic+ilme". Any other value replaces the old one.
    if (!o->codecDefaults || value.empty() || (value[0] != '+' && value[0] != '-') ||
        !is_flags_option(name.c_str()))
        return value;
    const AVDictionaryEntry *old = av_dict_get(o->codecDefaults->dict(), name.c_str(), nullptr, 0);
    return old ? std::string(old->value) + value : value;
}

}  // namespace

// The codec-library name under which an option of the old option table is applied, with the value
// it then takes (for example "aic" becomes flags=+aic). False when no equivalent exists.
static bool convopt_translate_option(const char *name, const char *value, std::string *lib_name,
                                     std::string *lib_value)
{
    // Names absent from the table pass through unchanged. A table value overrides the given one:
    // "trell" with "5" becomes trellis=1, while "qns" with "2" becomes quantizer_noise_shaping=2.
    for (const OptionTranslation &t : kTranslations) {
        if (std::strcmp(t.old_name, name) == 0) {
            if (!t.name)
                return false;
            *lib_name = t.name;
            *lib_value = t.value ? t.value : (value ? value : "");
            return true;
        }
    }
    *lib_name = name;
    *lib_value = value ? value : "";
    return true;
}

void convopt_init(ConvertOptions *o)
{
    *o = ConvertOptions{};
    o->rcEquation = std::string("tex^qComp");
    o->codecOptions.reserve(20);
    // A new record starts with an engaged, empty defaults dictionary, so named options can be
    // applied at once.
    o->codecDefaults.emplace();
    o->bitBufferSize = 262144;
}

void convopt_copy(ConvertOptions *target, const ConvertOptions *source)
{
    // The record's owned members are values: copying them duplicates every text, matrix, list and
    // the codec defaults, so the two records never share anything.
    *target = *source;
}

void convopt_assign(ConvertOptions *target, const ConvertOptions *source)
{
    // These are saved before the copy because the copy overwrites every field.
    std::string input = target->inputFileName, output = target->outputFileName;
    const bool chosen = target->outputNameChosen;
    const VideoNorm norm = target->titleNorm;
    convopt_copy(target, source);
    target->inputFileName = std::move(input);
    target->outputFileName = std::move(output);
    target->outputNameChosen = chosen;
    target->titleNorm = norm;
}

void convopt_free_members(ConvertOptions *o)
{
    // After this the defaults are disengaged. convopt_apply_codec_option creates them again when
    // an option is next applied.
    o->rcEquation.reset();
    o->intraMatrixText.reset();
    o->interMatrixText.reset();
    o->rcOverrideText.reset();
    o->title.reset();
    o->author.reset();
    o->copyright.reset();
    o->comment.reset();
    o->intraMatrix.reset();
    o->interMatrix.reset();
    o->codecDefaults.reset();
    o->codecOptionNames.clear();
    o->codecOptionNames.shrink_to_fit();
    o->codecOptions.clear();
    o->codecOptions.shrink_to_fit();
}

void convopt_release(ConvertOptions *o) { convopt_free_members(o); }

void convopt_clear_error(ConvertOptions *o)
{
    o->errorFlag = 0;
    o->errorText.clear();
}

void convopt_set_video_codec(ConvertOptions *o, const char *name)
{
    int id = 0;
    std::string encoder;
    if (!select_codec(name, AVMEDIA_TYPE_VIDEO, &id, &encoder)) {
        set_error(o, "Unknown codec '%s'\n", name ? name : "");
        return;
    }
    o->videoCodecId = id;
    o->videoCodecName = encoder;
}

void convopt_set_audio_codec(ConvertOptions *o, const char *name)
{
    int id = 0;
    std::string encoder;
    if (!select_codec(name, AVMEDIA_TYPE_AUDIO, &id, &encoder)) {
        set_error(o, "Unknown codec '%s'\n", name ? name : "");
        return;
    }
    o->audioCodecId = id;
    o->audioCodecName = encoder;
}

void convopt_set_format(ConvertOptions *o, const char *short_name)
{
    o->outputFormat = short_name && *short_name ? av_guess_format(short_name, nullptr, nullptr) : nullptr;
    if (!o->outputFormat)
        set_error(o, "Unknown output format: %s\n", short_name ? short_name : "");
}

void convopt_set_frame_size(ConvertOptions *o, const char *text)
{
    int w = 0, h = 0;
    // av_parse_video_size accepts "WxH" or a library size name such as "cif".
    if (!text || av_parse_video_size(&w, &h, text) < 0) {
        set_error(o, "Incorrect frame size(%s).\n", text ? text : "");
        return;
    }
    // An odd size sets the error yet is still stored, rounded down to even: 721x481 becomes
    // 720x480.
    if ((w % 2) != 0 || (h % 2) != 0) {
        set_error(o, "Frame size must be a multiple of 2(%s).\n", text);
        w &= ~1;
        h &= ~1;
    }
    o->frameWidth = w;
    o->frameHeight = h;
}

void convopt_set_frame_rate(ConvertOptions *o, const char *text)
{
    AVRational rate{0, 1};
    // Text such as "25", "30000/1001" or "ntsc" is accepted. A zero or negative part is rejected.
    if (!text || av_parse_video_rate(&rate, text) < 0 || rate.num <= 0 || rate.den <= 0) {
        set_error(o, "Incorrect frame rate(%s).\n", text ? text : "");
        return;
    }
    o->frameRateNum = rate.num;
    o->frameRateBase = rate.den;
}

// Non-numeric text gives 0 without any error.
void convopt_set_gop_size(ConvertOptions *o, const char *text) { o->gopSize = text ? std::atoi(text) : 0; }

namespace {
int64_t parse_time_or_zero(const char *text, int is_duration)
{
    int64_t us = 0;
    if (!text || av_parse_time(&us, text, is_duration) < 0)
        return 0;  // the library writes INT64_MIN on bad text; these handlers never fail
    return us;
}
}  // namespace

void convopt_set_start_time(ConvertOptions *o, const char *text)
{
    // Read as a duration, so "1:30" gives 90000000 microseconds.
    o->startTime = parse_time_or_zero(text, 1);
}
void convopt_set_duration(ConvertOptions *o, const char *text) { o->duration = parse_time_or_zero(text, 1); }
void convopt_set_timestamp(ConvertOptions *o, const char *text)
{
    // Read as a date rather than a duration, then divided down to whole seconds.
    o->timestamp = parse_time_or_zero(text, 0) / 1000000;
}

void convopt_set_aspect(ConvertOptions *o, const char *text)
{
    if (!text)
        text = "";
    // "16:9" gives about 1.778, and a zero or missing part such as "4:0" is rejected. Text without
    // a colon goes through strtod, so garbage becomes 0 without an error.
    if (std::strchr(text, ':')) {
        char *end = nullptr;
        const long x = std::strtol(text, &end, 10);
        long y = 0;
        if (end && *end == ':')
            y = std::strtol(end + 1, nullptr, 10);
        if (x < 1 || y < 1) {
            set_error(o, "Incorrect aspect ratio specification.\n");
            return;
        }
        o->aspectRatio = static_cast<float>(static_cast<double>(x) / static_cast<double>(y));
        return;
    }
    o->aspectRatio = static_cast<float>(std::strtod(text, nullptr));
}

int convopt_parse_matrix(ConvertOptions *o, uint16_t matrix[64], const char *text)
{
    const char *p = text ? text : "";
    for (int i = 0;; ++i) {
        // strtol skips leading spaces, so "8, 16" reads the same as "8,16".
        const long v = std::strtol(p, nullptr, 10);
        // Encoders take coefficients of 1 to 255; anything else would reach them as garbage.
        if (v < 1 || v > 255) {
            set_error(o, "Syntax error in matrix \"%s\" at coeff %d\n", text ? text : "", i);
            return 0;
        }
        matrix[i] = static_cast<uint16_t>(v);
        // Parsing stops after the 64th coefficient, and any text after it is ignored.
        if (i == 63)
            return 1;
        // Too few values fail at the last one read. For example, "8,16" stores 8, then finds no
        // comma after 16 and reports coeff 1.
        const char *comma = std::strchr(p, ',');
        if (!comma) {
            set_error(o, "Syntax error in matrix \"%s\" at coeff %d\n", text ? text : "", i);
            return 0;
        }
        p = comma + 1;
    }
}

int convopt_parse_bands(const char *text, int *a, int *b, int *c, int *d)
{
    char buf[1024];
    // The text is copied so that the separators can be overwritten. Anything past 1023 characters
    // is cut.
    std::snprintf(buf, sizeof buf, "%s", text ? text : "");
    char *s1 = std::strchr(buf, ';');
    char *s2 = s1 ? std::strchr(s1 + 1, ';') : nullptr;
    char *s3 = s2 ? std::strchr(s2 + 1, ';') : nullptr;
    if (!s3)
        return 0;
    *s1 = *s2 = *s3 = '\0';
    *a = std::atoi(buf);
    *b = std::atoi(s1 + 1);
    *c = std::atoi(s2 + 1);
    *d = std::atoi(s3 + 1);
    return 1;
}

void convopt_set_named_option(ConvertOptions *o, const char *name, const char *value)
{
    if (!name)
        return;
    _OPT_BLOCK block;
    copy_opt_text(block.name, name);
    copy_opt_text(block.value, value);
    // Every earlier entry of the same (cut) name is removed first, so the list holds one entry per
    // name, and the newest is last.
    while (convopt_remove_named_option(o, block.name)) {
    }
    o->codecOptions.push_back(block);
}

int convopt_get_named_option(const ConvertOptions *o, const char *name, char *value_out, size_t out_size)
{
    // The first entry of that name is used. Its value is copied, cut to out_size, only when a
    // buffer is given.
    for (const _OPT_BLOCK &b : o->codecOptions)
        if (name && std::strcmp(b.name, name) == 0) {
            if (value_out && out_size)
                std::snprintf(value_out, out_size, "%s", b.value);
            return 1;
        }
    return 0;
}

int convopt_has_named_option(const ConvertOptions *o, const char *name)
{
    return convopt_get_named_option(o, name, nullptr, 0);
}

int convopt_remove_named_option(ConvertOptions *o, const char *name)
{
    if (!name)
        return 0;
    // The name is cut as on storing, so that a long name finds its entry.
    char key[50];
    copy_opt_text(key, name);
    for (auto it = o->codecOptions.begin(); it != o->codecOptions.end(); ++it)
        if (std::strcmp(it->name, key) == 0) {
            o->codecOptions.erase(it);
            return 1;
        }
    return 0;
}

int convopt_apply_codec_option(ConvertOptions *o, const char *name, const char *value)
{
    if (!name || !*name)
        return -1;
    // The encoder is looked up at each call from the record's current codec choice or container.
    const AVCodec *encoder = record_video_encoder(o);
    const char *encoder_name = encoder ? encoder->name : "none";
    std::string lib_name, lib_value;
    if (!convopt_translate_option(name, value, &lib_name, &lib_value)) {
        set_error(o, "Codec option '%s' is not supported by FFmpeg 5.1 for encoder '%s'\n", name,
                  encoder_name);
        return -1;
    }
    const AVClass *cls = avcodec_get_class();
    // The option must be known both to the library and to a trial open with this encoder and the
    // defaults.
    if (!av_opt_find(&cls, lib_name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ | AV_OPT_SEARCH_CHILDREN) ||
        !option_applies(encoder, o->codecDefaults ? o->codecDefaults->dict() : nullptr, lib_name.c_str(),
                        merged_value(o, lib_name, lib_value).c_str())) {
        set_error(o, "Codec option '%s' is not supported by FFmpeg 5.1 for encoder '%s'\n", name,
                  encoder_name);
        return -1;
    }
    // The defaults are created again if they were released.
    if (!o->codecDefaults)
        o->codecDefaults.emplace();
    AVDictionary **dict = o->codecDefaults->dict_ptr();
    // The value is merged against the same defaults as the trial, so the stored value is the one
    // that was tried.
    lib_value = merged_value(o, lib_name, lib_value);
    av_dict_set(dict, lib_name.c_str(), lib_value.c_str(), 0);
    // A name is appended at each call, so an option applied twice appears twice.
    o->codecOptionNames.push_back(lib_name);

    // This is a substring test on the whole merged flags value, so it holds after any later apply
    // once bitexact is set.
    const AVDictionaryEntry *flags = av_dict_get(*dict, "flags", nullptr, 0);
    if (flags && std::strstr(flags->value, "bitexact"))
        ffm_nopts = true;
    const AVDictionaryEntry *debug = av_dict_get(*dict, "debug", nullptr, 0);
    // A nonzero debug value raises the process-wide log level, and nothing here lowers it again.
    if (debug && std::strcmp(debug->value, "0") != 0 && debug->value[0])
        av_log_set_level(AV_LOG_DEBUG);
    return 0;
}
