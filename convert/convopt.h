#pragma once
// The conversion option record: everything that decides how one job is encoded, with its defaults,
// deep copies and release, the option handlers that turn typed text into fields, and the named
// codec options handed to the encoders by name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AVOutputFormat;
struct AVFormatContext;
struct AVDictionary;

// One named codec option. Names and values hold at most 49 characters, as the wizard shows them.
struct _OPT_BLOCK {
    char name[50];
    char value[50];
};
constexpr size_t kOptTextMax = 49;

// The codec-defaults context of the record: the (name, value) pairs applied so far. Every stream of
// a run opens its encoder with them. It only ever grows, for the life of the record.
class CodecDefaults
{
public:
    CodecDefaults();
    CodecDefaults(const CodecDefaults &other);
    CodecDefaults &operator=(const CodecDefaults &other);
    ~CodecDefaults();
    AVDictionary *dict() const { return dict_; }
    AVDictionary **dict_ptr() { return &dict_; }

private:
    AVDictionary *dict_ = nullptr;
};

using QuantMatrix = std::array<uint16_t, 64>;

// The television norm of a job's title, numbered as the target presets number theirs. A profile
// applied to a record of a known norm gives it that norm's picture size and rate.
enum class VideoNorm : int { Unknown = -1, Pal = 0, Ntsc = 1, Film = 2 };

// How far a run has taken a job's options: applied at its start, outputs closed at its end.
enum class OptionsRunState : int { Untouched = 0, Applied = 1, Closed = 2 };

struct ConvertOptions {
    // Container and picture geometry.
    const AVOutputFormat *outputFormat = nullptr;
    int frameWidth = 0, frameHeight = 0;
    float aspectRatio = 0;
    int pixelFormat = -1;  // as saved option files store it: 0 planar 4:2:0, 15 full-range 4:2:0
    int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    int padY = 16, padCb = 128, padCr = 128;
    int padColor = 0;
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;

    // Video coding and rate control.
    int frameRateNum = 25, frameRateBase = 1;
    int videoBitrate = 200000;
    int videoBitrateTolerance = 4000000;
    float videoQscale = 0;
    int qmin = 2, qmax = 31;
    int lmin = 236, lmax = 3658;
    int mbLmin = 236, mbLmax = 3658;
    int maxQdiff = 3;
    float qblur = 0.5f, qsquish = 0, qcompress = 0.5f;
    std::optional<QuantMatrix> intraMatrix;
    std::optional<std::string> intraMatrixText;
    std::optional<QuantMatrix> interMatrix;
    std::optional<std::string> interMatrixText;
    std::optional<std::string> rcOverrideText;
    std::optional<std::string> rcEquation;
    int rcBufferSize = 0;
    int rcMaxRate = 0, rcMinRate = 0;
    float rcInitialComplexity = 0;
    float bQuantFactor = 1.25f, bQuantOffset = 1.25f;
    float iQuantFactor = -0.8f, iQuantOffset = 0;
    int intraQuantBias = 999999, interQuantBias = 999999;
    int meMethod = 5;
    int videoDisabled = 0;
    int videoCodecId = 0;  // an AVCodecID; 0 = the container's default
    int sameQuality = 0;
    int bFrames = 0;
    int preMe = 0;
    int deinterlace = 0;
    int scThreshold = 0, meThreshold = 0, mbThreshold = 0;
    int dcPrecision = 8;
    int mePenaltyCompensation = 256;
    int frameSkipThreshold = 0, frameSkipFactor = 0, frameSkipExp = 0;
    int genPts = 0;
    int gopSize = 12;
    int intraOnly = 0;

    // Audio and multiplexing.
    int audioSampleRate = 44100;
    int audioBitrate = 64000;
    float audioQscale = -99999.0f;
    int audioDisabled = 0;
    int audioChannels = 2;
    int audioCodecId = 0;
    int muxRate = 0, muxPacketSize = 0;
    float muxPreload = 0.5f;

    // Run switches and container texts.
    int64_t duration = 0, startTime = 0;  // microseconds
    int64_t timestamp = 0;                // seconds
    std::optional<std::string> title, author, copyright, comment;
    int psnr = 0;
    int pass = 0;
    int volume = 256;
    int meRange = 0;
    int sizeLimitKb = 0;

    // Named codec options and the codec defaults they were applied to.
    std::vector<std::string> codecOptionNames;
    std::vector<_OPT_BLOCK> codecOptions;
    std::optional<CodecDefaults> codecDefaults;
    int bitBufferSize = 262144;

    // The encoder a codec name chose: several encoders share one codec id (libxvid and mpeg4).
    std::string videoCodecName, audioCodecName;

    // Error state, texts and run result.
    int errorFlag = 0;
    std::string errorText;
    std::string profileName;
    std::string outputFileName;
    std::string inputFileName;
    // The output name is one the user typed or chose: a profile change that leaves it as it is
    // keeps it, where a name of the program's making is moved off any file on disk.
    bool outputNameChosen = false;
    // The norm of the title the record converts; each job keeps its own, as it keeps its names.
    VideoNorm titleNorm = VideoNorm::Unknown;
    int errorCode = 0;
    // What the system (or the check that refused the output) said about the failure, such as
    // "Permission denied"; empty when there is nothing more to say.
    std::string errorDetail;
    OptionsRunState runState = OptionsRunState::Untouched;
};

// Run result codes kept in errorCode.
enum ConvertError : int {
    CONVERR_NO_OUTPUT_NAME = 1,
    CONVERR_NO_CONTAINER = 2,
    CONVERR_ADD_STREAM = 3,
    CONVERR_RC_OVERRIDE = 4,
    CONVERR_NO_STREAM = 5,
    CONVERR_NEED_NUMBER = 6,
    CONVERR_OPEN_OUTPUT = 7,
    CONVERR_CONTAINER_PARAMS = 8,  // no longer arises: a header the container refuses is 22
    CONVERR_STATS_FILE = 14,
    CONVERR_STATS_MEMORY = 15,
    CONVERR_NO_ENCODER = 16,
    CONVERR_OPEN_ENCODER = 17,
    CONVERR_BANDS = 18,  // a negative pad or crop band, or a crop that leaves no picture
    CONVERR_WRITE_HEADER = 22,
    CONVERR_WRITE = 23,  // an encoder, packet, statistics, trailer or close failure after the header
    CONVERR_NOTHING_CONVERTED = 24,  // the run ended without a single picture (or sound sample) written
    CONVERR_RESAMPLER = 33,
    CONVERR_NO_SOUND = 34,  // sound alone, and the chosen track gave none
};

void convopt_init(ConvertOptions *o);
void convopt_copy(ConvertOptions *target, const ConvertOptions *source);
// As convopt_copy, but the target keeps its own input and output names and its title's norm.
void convopt_assign(ConvertOptions *target, const ConvertOptions *source);
void convopt_free_members(ConvertOptions *o);
void convopt_release(ConvertOptions *o);

// Option handlers: a rejected value sets errorFlag and errorText and changes nothing else
// (unless stated).
void convopt_clear_error(ConvertOptions *o);
void convopt_set_video_codec(ConvertOptions *o, const char *name);
void convopt_set_audio_codec(ConvertOptions *o, const char *name);
void convopt_set_format(ConvertOptions *o, const char *short_name);
void convopt_set_frame_size(ConvertOptions *o, const char *text);
void convopt_set_frame_rate(ConvertOptions *o, const char *text);
void convopt_set_gop_size(ConvertOptions *o, const char *text);
void convopt_set_start_time(ConvertOptions *o, const char *text);
void convopt_set_duration(ConvertOptions *o, const char *text);
void convopt_set_timestamp(ConvertOptions *o, const char *text);
void convopt_set_aspect(ConvertOptions *o, const char *text);

// Fills matrix from 64 comma-separated coefficients; returns 1, or 0 with the error set.
int convopt_parse_matrix(ConvertOptions *o, uint16_t matrix[64], const char *text);
// Four numbers separated by ";" (left, top, right, bottom): 1 with the values, 0 (outputs
// untouched) when the text has fewer than three ";".
int convopt_parse_bands(const char *text, int *a, int *b, int *c, int *d);

// The named-option list (names compared exactly).
void convopt_set_named_option(ConvertOptions *o, const char *name, const char *value);
int convopt_get_named_option(const ConvertOptions *o, const char *name, char *value_out, size_t out_size);
int convopt_has_named_option(const ConvertOptions *o, const char *name);
int convopt_remove_named_option(ConvertOptions *o, const char *name);

// Sets a named option on the record's codec defaults, translating the old option names to those of
// the codec library in use. Returns 0, or -1 with errorFlag and a text naming the option when the
// library has no such option for the record's encoder or rejects the value.
int convopt_apply_codec_option(ConvertOptions *o, const char *name, const char *value);

// Process-wide switches that named options change: one setting for every conversion.
extern bool ffm_nopts;
