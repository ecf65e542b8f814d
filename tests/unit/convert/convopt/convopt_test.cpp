/*
 * Tests the conversion options record and its convopt_ functions: the values convopt_init sets,
 * parsing of frame size, rate, aspect, GOP, time, matrix and band text, the ordered named-option
 * list, copy, assign and free, and applying codec options into the record's codec defaults
 * dictionary. Each case checks the parsed result and the pair errorFlag/errorText, which the parse
 * calls set on failure and which stay set until convopt_clear_error. The codec and format names
 * are checked against real libavcodec and libavformat lookups, and the wizard options are checked
 * by opening real encoders with the dictionary they produce.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "convert/convopt.h"

namespace {

// Each test on this fixture starts from a freshly initialised record and releases it afterwards,
// so no state carries from one test to the next.
class Options : public ::testing::Test
{
protected:
    void SetUp() override { convopt_init(&o); }
    void TearDown() override { convopt_release(&o); }
    ConvertOptions o;
};

// Pins the values a record holds after convopt_init alone, including the rate-control equation and
// a codec defaults dictionary that is present while the named-option list is still empty.
TEST_F(Options, DefaultsBeforeAnyProfileIsApplied)
{
    EXPECT_EQ(o.frameRateNum, 25);
    EXPECT_EQ(o.frameRateBase, 1);
    EXPECT_EQ(o.videoBitrate, 200000);
    EXPECT_EQ(o.pixelFormat, -1);
    EXPECT_EQ(o.lmin, 236);
    EXPECT_EQ(o.lmax, 3658);
    EXPECT_FLOAT_EQ(o.iQuantFactor, -0.8f);
    EXPECT_EQ(o.intraQuantBias, 999999);
    EXPECT_FLOAT_EQ(o.audioQscale, -99999.0f);
    EXPECT_EQ(o.audioSampleRate, 44100);
    EXPECT_EQ(o.volume, 256);
    EXPECT_EQ(o.bitBufferSize, 262144);
    ASSERT_TRUE(o.rcEquation.has_value());
    EXPECT_EQ(*o.rcEquation, "tex^qComp");
    EXPECT_TRUE(o.codecDefaults.has_value());
    EXPECT_TRUE(o.codecOptions.empty());
}

// Expected width and height after the call; 100 means the preset value was left untouched.
struct SizeCase {
    const char *text;
    int w, h;
    const char *error;  // null: accepted without a message
};

TEST_F(Options, FrameSizes)
{
    // An odd size is rounded down to even and still flagged, e.g. 353x241 becomes 352x240 with
    // errorFlag 1; text that is not a size leaves the 100x100 preset and names the text in the
    // message.
    const SizeCase cases[] = {
        {"720x480", 720, 480, nullptr},
        {"353x241", 352, 240, "Frame size must be a multiple of 2(353x241).\n"},
        {"ntsc", 720, 480, nullptr},
        {"pal", 720, 576, nullptr},
        {"qcif", 176, 144, nullptr},
        {"film", 352, 240, nullptr},
        {"garbage", 100, 100, "Incorrect frame size(garbage).\n"},
        {"", 100, 100, "Incorrect frame size().\n"},
    };
    for (const SizeCase &c : cases) {
        // A known non-default size makes it visible whether a rejected text changed the fields.
        o.frameWidth = o.frameHeight = 100;
        // The error state persists across calls, so it is cleared before each case.
        convopt_clear_error(&o);
        convopt_set_frame_size(&o, c.text);
        EXPECT_EQ(o.frameWidth, c.w) << c.text;
        EXPECT_EQ(o.frameHeight, c.h) << c.text;
        EXPECT_EQ(o.errorFlag, c.error ? 1 : 0) << c.text;
        EXPECT_EQ(o.errorText, c.error ? c.error : "") << c.text;
    }
    // A very long text is cut to the message buffer, never written past it.
    const std::string long_text(5000, '9');
    // 5000 characters of '9' must fail, and the resulting message must stay below 1024 characters.
    convopt_set_frame_size(&o, long_text.c_str());
    EXPECT_EQ(o.errorFlag, 1);
    EXPECT_LT(o.errorText.size(), 1024u);
}

struct RateCase {
    const char *text;
    int num, den;
    bool ok;
};

TEST_F(Options, FrameRates)
{
    // A decimal rate becomes a fraction over 100 (29.97 gives 2997/100); zero, negative,
    // unparsable or zero-denominator text is refused and leaves the preset 7/3 in place.
    const RateCase cases[] = {
        {"30000/1001", 30000, 1001, true},
        {"25", 25, 1, true},
        {"29.97", 2997, 100, true},
        {"ntsc", 30000, 1001, true},
        {"pal", 25, 1, true},
        {"film", 24, 1, true},
        {"ntsc-film", 24000, 1001, true},
        {"abc", 7, 3, false},
        {"0", 7, 3, false},
        {"-25", 7, 3, false},
        {"25/0", 7, 3, false},
    };
    for (const RateCase &c : cases) {
        // A sentinel rate that no case produces, so an untouched value can be told apart.
        o.frameRateNum = 7;
        o.frameRateBase = 3;
        convopt_clear_error(&o);
        convopt_set_frame_rate(&o, c.text);
        EXPECT_EQ(o.frameRateNum, c.num) << c.text;
        EXPECT_EQ(o.frameRateBase, c.den) << c.text;
        EXPECT_EQ(o.errorFlag, c.ok ? 0 : 1) << c.text;
        if (!c.ok) {
            // The refusal message quotes the rejected text verbatim.
            EXPECT_EQ(o.errorText, std::string("Incorrect frame rate(") + c.text + ").\n");
        }
    }
}

TEST_F(Options, AspectRatios)
{
    struct {
        const char *text;
        float want;
        bool error;
    } cases[] = {{"16:9", 16.0f / 9.0f, false}, {"4:3", 4.0f / 3.0f, false}, {"1.85", 1.85f, false},
                 {"word", 0.0f, false},         {"0:9", 5.0f, true},         {"16:", 5.0f, true},
                 {"16x:9", 5.0f, true}};
    for (const auto &c : cases) {
        o.aspectRatio = 5.0f;
        convopt_clear_error(&o);
        convopt_set_aspect(&o, c.text);
        EXPECT_FLOAT_EQ(o.aspectRatio, c.want) << c.text;
        EXPECT_EQ(o.errorFlag, c.error ? 1 : 0) << c.text;
        if (c.error) {
            EXPECT_EQ(o.errorText, "Incorrect aspect ratio specification.\n");
        }
    }
}

// Parse failures in these setters fall back to 0 silently: the final check expects errorFlag 0
// even after "x" and "nonsense".
TEST_F(Options, GopAndTimes)
{
    convopt_set_gop_size(&o, "15");
    EXPECT_EQ(o.gopSize, 15);
    convopt_set_gop_size(&o, "x");
    EXPECT_EQ(o.gopSize, 0);
    convopt_set_duration(&o, "00:01:30.5");
    // Durations are stored in microseconds: 1 min 30.5 s is 90.5 s, or 90500000.
    EXPECT_EQ(o.duration, 90500000);
    convopt_set_start_time(&o, "nonsense");
    EXPECT_EQ(o.startTime, 0);  // never the library's INT64_MIN
    convopt_set_timestamp(&o, "2004-05-06 07:08:09");
    // The timestamp is checked only against a window, not an exact value.
    EXPECT_GT(o.timestamp, 1083000000);
    EXPECT_LT(o.timestamp, 1084000000);
    EXPECT_EQ(o.errorFlag, 0);
}

// Builds n copies of value joined by commas, e.g. numbers(3) gives "16,16,16".
std::string numbers(int n, int value = 16)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(value);
    return s;
}

TEST_F(Options, Matrices)
{
    uint16_t m[64] = {};
    const std::string sixty_three = numbers(63);
    // A matrix needs 64 coefficients; with 63 the call returns 0 and the message names coeff 62.
    EXPECT_EQ(convopt_parse_matrix(&o, m, sixty_three.c_str()), 0);
    EXPECT_EQ(o.errorText, "Syntax error in matrix \"" + sixty_three + "\" at coeff 62\n");

    convopt_clear_error(&o);
    // Values after the 64th are ignored, so this succeeds with return 1 and fills all 64 with 17.
    const std::string more = numbers(64, 17) + ",99,trailing";
    EXPECT_EQ(convopt_parse_matrix(&o, m, more.c_str()), 1);
    EXPECT_EQ(o.errorFlag, 0);
    EXPECT_EQ(m[0], 17);
    EXPECT_EQ(m[63], 17);

    // Coefficients an encoder cannot take are refused where they stand.
    for (const char *bad : {"0", "256", "-3", "70000"}) {
        convopt_clear_error(&o);
        // The bad value sits at index 10 of 64 in all, so the error is reported at coeff 10; zero,
        // values above 255, negatives and out-of-range numbers are all refused.
        std::string t = numbers(10) + "," + bad + "," + numbers(53);
        EXPECT_EQ(convopt_parse_matrix(&o, m, t.c_str()), 0) << bad;
        EXPECT_EQ(o.errorText, "Syntax error in matrix \"" + t + "\" at coeff 10\n");
    }
}

// Band text must hold four ';'-separated fields: with three the call returns 0 and leaves the
// outputs untouched, while non-numeric fields are accepted and read as 0.
TEST(Bands, NeedThreeSeparators)
{
    int a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(convopt_parse_bands("10;20;30;40", &a, &b, &c, &d), 1);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    EXPECT_EQ(c, 30);
    EXPECT_EQ(d, 40);
    a = b = c = d = -1;
    EXPECT_EQ(convopt_parse_bands("10;20;30", &a, &b, &c, &d), 0);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(convopt_parse_bands("x;;y;", &a, &b, &c, &d), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(d, 0);
    const std::string long_text = std::string(2000, '1') + ";2;3;4";
    // The text is cut at 1023 characters, so the separators after 2000 digits are lost and the
    // parse fails.
    EXPECT_EQ(convopt_parse_bands(long_text.c_str(), &a, &b, &c, &d), 0);  // cut at 1023 characters
}

// Setting an existing name replaces its value and moves it to the end, so after qns, cmp, qns the
// order is cmp then qns with value "3".
TEST_F(Options, NamedOptionsReplaceRemoveAndKeepOrder)
{
    convopt_set_named_option(&o, "qns", "1");
    convopt_set_named_option(&o, "cmp", "2");
    convopt_set_named_option(&o, "qns", "3");
    ASSERT_EQ(o.codecOptions.size(), 2u);
    EXPECT_STREQ(o.codecOptions[0].name, "cmp");
    EXPECT_STREQ(o.codecOptions[1].name, "qns");
    EXPECT_STREQ(o.codecOptions[1].value, "3");
    char value[50];
    EXPECT_EQ(convopt_get_named_option(&o, "qns", value, sizeof value), 1);
    EXPECT_STREQ(value, "3");
    EXPECT_EQ(convopt_has_named_option(&o, "QNS"), 0);  // names are case-sensitive
    EXPECT_EQ(convopt_remove_named_option(&o, "absent"), 0);
    EXPECT_EQ(o.codecOptions.size(), 2u);
    EXPECT_EQ(convopt_remove_named_option(&o, "cmp"), 1);
    ASSERT_EQ(o.codecOptions.size(), 1u);
    EXPECT_STREQ(o.codecOptions[0].name, "qns");
    // A null value is stored as an empty string, and get still reports the name as present.
    convopt_set_named_option(&o, "flag", nullptr);
    EXPECT_EQ(convopt_get_named_option(&o, "flag", value, sizeof value), 1);
    EXPECT_STREQ(value, "");
    // Names and values are held to 49 characters.
    const std::string long_text(80, 'v');
    convopt_set_named_option(&o, "lumi_mask", long_text.c_str());
    // An 80-character value is truncated to exactly kOptTextMax characters.
    EXPECT_EQ(std::strlen(o.codecOptions.back().value), kOptTextMax);
}

// After convopt_copy, the strings, the matrix, the named options and the codec defaults dictionary
// of the two records change independently in both directions.
TEST_F(Options, CopyIsIndependent)
{
    o.rcOverrideText = "1,10,4";
    o.title = "Holiday";
    o.intraMatrix.emplace();
    (*o.intraMatrix)[0] = 8;
    convopt_set_named_option(&o, "cmp", "2");
    ASSERT_EQ(convopt_apply_codec_option(&o, "cmp", "2"), 0);
    // Not initialised with convopt_init; convopt_copy is what fills it.
    ConvertOptions copy;
    convopt_copy(&copy, &o);
    copy.rcOverrideText = "5,6,7";
    *copy.title += " 2";
    (*copy.intraMatrix)[0] = 99;
    convopt_set_named_option(&copy, "cmp", "3");
    ASSERT_EQ(convopt_apply_codec_option(&copy, "subcmp", "1"), 0);
    EXPECT_EQ(*o.rcOverrideText, "1,10,4");
    EXPECT_EQ(*o.title, "Holiday");
    EXPECT_EQ((*o.intraMatrix)[0], 8);
    EXPECT_STREQ(o.codecOptions[0].value, "2");
    EXPECT_EQ(av_dict_get(o.codecDefaults->dict(), "subcmp", nullptr, 0), nullptr);
    EXPECT_NE(av_dict_get(copy.codecDefaults->dict(), "cmp", nullptr, 0), nullptr);
    convopt_release(&copy);
    // The original's strings must not depend on anything owned by the released copy.
    EXPECT_EQ(*o.rcOverrideText, "1,10,4");  // still valid after the copy is gone
}

// convopt_assign takes every setting from the source except the target's input and output file
// names, and it keeps the source's named-option order.
TEST_F(Options, AssignKeepsTheTargetsNames)
{
    ConvertOptions target;
    convopt_init(&target);
    target.inputFileName = "/media/dvd/VIDEO_TS/VTS_02_0.IFO";
    target.outputFileName = "/home/me/Videos/VTS_02_0.avi";
    o.inputFileName = "/media/dvd/VIDEO_TS/VTS_01_0.IFO";
    o.outputFileName = "/home/me/Videos/VTS_01_0.mpg";
    o.videoBitrate = 1150000;
    convopt_set_named_option(&o, "qpel", "");
    convopt_set_named_option(&o, "cmp", "2");
    convopt_assign(&target, &o);
    EXPECT_EQ(target.inputFileName, "/media/dvd/VIDEO_TS/VTS_02_0.IFO");
    EXPECT_EQ(target.outputFileName, "/home/me/Videos/VTS_02_0.avi");
    EXPECT_EQ(target.videoBitrate, 1150000);
    ASSERT_EQ(target.codecOptions.size(), 2u);
    EXPECT_STREQ(target.codecOptions[0].name, "qpel");
    EXPECT_STREQ(target.codecOptions[1].name, "cmp");
    convopt_release(&target);
}

// convopt_free_members empties the optional members and the option list; calling it twice, or
// following it with convopt_release, must not fail.
TEST_F(Options, FreeMembersTwiceIsHarmless)
{
    convopt_free_members(&o);
    EXPECT_FALSE(o.rcEquation.has_value());
    EXPECT_FALSE(o.codecDefaults.has_value());
    EXPECT_TRUE(o.codecOptions.empty());
    convopt_free_members(&o);
    convopt_release(&o);
    EXPECT_FALSE(o.rcEquation.has_value());
}

// Flag options merge into one "flags" entry as "+name" parts, so applying aic and ilme leaves both
// in that entry.
TEST_F(Options, AppliedOptionsAccumulate)
{
    convopt_set_video_codec(&o, "mpeg2video");
    ASSERT_EQ(convopt_apply_codec_option(&o, "aic", ""), 0);
    ASSERT_EQ(convopt_apply_codec_option(&o, "ilme", ""), 0);
    ASSERT_EQ(convopt_apply_codec_option(&o, "ilme", ""), 0);
    const AVDictionaryEntry *flags = av_dict_get(o.codecDefaults->dict(), "flags", nullptr, 0);
    ASSERT_NE(flags, nullptr);
    EXPECT_NE(std::strstr(flags->value, "+aic"), nullptr);
    EXPECT_NE(std::strstr(flags->value, "+ilme"), nullptr);
    // The name list grows on every successful application, so applying ilme twice counts twice.
    EXPECT_EQ(o.codecOptionNames.size(), 3u);  // one entry per application, duplicates kept
    // An unknown option returns -1, adds no name and names itself in errorText.
    EXPECT_EQ(convopt_apply_codec_option(&o, "no_such_option", "1"), -1);
    EXPECT_EQ(o.codecOptionNames.size(), 3u);
    EXPECT_NE(o.errorText.find("no_such_option"), std::string::npos);
}

// Every codec and format name the profiles use must resolve to a real libavcodec encoder or
// libavformat format.
TEST(CodecNames, EveryNameTheProfilesUseResolves)
{
    ConvertOptions o;
    convopt_init(&o);
    for (const char *v : {"msmpeg4", "mpeg1video", "mpeg2video", "mpeg4"}) {
        convopt_clear_error(&o);
        convopt_set_video_codec(&o, v);
        EXPECT_EQ(o.errorFlag, 0) << v;
        EXPECT_NE(avcodec_find_encoder_by_name(o.videoCodecName.c_str()), nullptr) << v;
    }
    for (const char *a : {"mp3", "mp2", "ac3"}) {
        convopt_clear_error(&o);
        convopt_set_audio_codec(&o, a);
        EXPECT_EQ(o.errorFlag, 0) << a;
        EXPECT_NE(avcodec_find_encoder_by_name(o.audioCodecName.c_str()), nullptr) << a;
    }
    for (const char *f : {"avi", "mpeg", "vob", "vcd", "svcd", "dvd", "dv", "mp3"}) {
        convopt_clear_error(&o);
        convopt_set_format(&o, f);
        ASSERT_NE(o.outputFormat, nullptr) << f;
        EXPECT_STREQ(o.outputFormat->name, f);
    }
    convopt_clear_error(&o);
    // Video lookups accept only video encoders, so an audio codec name is refused as unknown.
    convopt_set_video_codec(&o, "mp3");  // an audio codec is no video codec
    EXPECT_EQ(o.errorText, "Unknown codec 'mp3'\n");
    // An unknown format clears outputFormat rather than keeping the previous one.
    convopt_set_format(&o, "nosuch");
    EXPECT_EQ(o.outputFormat, nullptr);
    EXPECT_EQ(o.errorText, "Unknown output format: nosuch\n");
    convopt_release(&o);
}

// Every option the wizard offers, on the encoders of the profiles it belongs to: it either lands
// in the codec defaults and opens a real encoder with them, or is refused with its name.
TEST(CodecNames, WizardOptionsApplyOrAreReportedByName)
{
    struct Named {
        const char *name, *value;
    };
    // An empty value marks a flag option; the others carry the value the wizard passes.
    const Named wizard[] = {
        {"aiv", ""},
        {"aic", ""},
        {"cbp", ""},
        {"umv", ""},
        {"qprd", ""},
        {"slice", ""},
        {"ilme", ""},
        {"alt", ""},
        {"mv4", ""},
        {"obmc", ""},
        {"qpel", ""},
        {"loop", ""},
        {"gmc", ""},
        {"part", ""},
        {"mv0", ""},
        {"scan_offset", ""},
        {"cgop", ""},
        {"trell", ""},
        {"vlc", ""},
        {"ac", ""},
        {"cmp", "2"},
        {"subcmp", "2"},
        {"mbcmp", "2"},
        {"ildctcmp", "2"},
        {"nssew", "8"},
        {"precmp", "2"},
        {"lumi_mask", "0.200000"},
        {"tcplx_mask", "0.100000"},
        {"scplx_mask", "0.100000"},
        {"p_mask", "0.100000"},
        {"dark_mask", "0.100000"},
        {"error_rate", "0"},
        {"qns", "1"},
        {"er", "1"},
        {"ec", "3"},
        {"dct", "0"},
        {"idct", "0"},
    };
    for (const char *codec : {"msmpeg4", "mpeg1video", "mpeg2video", "mpeg4"}) {
        for (const Named &n : wizard) {
            // A fresh record for every codec and option pair, so each encoder opens with a single
            // wizard option at a time.
            ConvertOptions o;
            convopt_init(&o);
            convopt_set_video_codec(&o, codec);
            const int r = convopt_apply_codec_option(&o, n.name, n.value);
            // A refusal must set errorFlag and quote the option's name in the message.
            if (r != 0) {
                EXPECT_EQ(o.errorFlag, 1);
                EXPECT_NE(o.errorText.find(std::string("'") + n.name + "'"), std::string::npos)
                    << codec << " " << n.name;
                convopt_release(&o);
                continue;
            }
            // Applied: a real encoder of that codec opens with the accumulated options.
            const AVCodec *enc = avcodec_find_encoder_by_name(o.videoCodecName.c_str());
            ASSERT_NE(enc, nullptr);
            // The minimum the encoder needs to open: 352x288 at 25 fps, yuv420p, 1 Mbit/s.
            AVCodecContext *ctx = avcodec_alloc_context3(enc);
            ctx->width = 352;
            ctx->height = 288;
            ctx->time_base = AVRational{1, 25};
            ctx->framerate = AVRational{25, 1};
            ctx->pix_fmt = AV_PIX_FMT_YUV420P;
            ctx->bit_rate = 1000000;
            AVDictionary *d = nullptr;
            // avcodec_open2 replaces the dictionary it is given with the entries it did not use,
            // so it works on a copy and the record's own dictionary stays intact.
            av_dict_copy(&d, o.codecDefaults->dict(), 0);
            const int opened = avcodec_open2(ctx, enc, &d);
            EXPECT_GE(opened, 0) << codec << " " << n.name;
            // Frees the entries the encoder left unused.
            av_dict_free(&d);
            avcodec_free_context(&ctx);
            convopt_release(&o);
        }
    }
}

}  // namespace
