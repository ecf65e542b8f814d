// Each option handler's value rule on the working copy, without a window: the control's state is
// set as a user leaves it, the handler runs, and the record and the boxes are read.

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "convert/wizard/wizard.h"
#include "support/fake_host.h"
#include "support/options_compare.h"
#include "support/wizard_jobs.h"

namespace {

// Fixture whose SetUp runs FormCreate, so every handler writes into the working record. The
// withheld test at the end shows that, without FormCreate, no handler changes a field.
class WizardRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts from the MPEG-2 preset, so list items and the defaults compared
        // against come from that profile until a test picks another.
        job = preset_job("MPEG-2 Video Format");
        // The wizard keeps only job.get(), so the job must outlive it. Members are destroyed in
        // reverse order, and w, declared after job, goes first.
        w = std::make_unique<OutputWizard>(job.get());
        w->FormCreate();
    }
    WizardView &v() { return w->view(); }
    ConvertOptions &r() { return w->working(); }
    // Runs a control's handler; returns the texts of the boxes it showed.
    std::vector<std::string> leave(const std::string &control)
    {
        // Clearing first means the returned texts hold only the boxes this one handler raised, not
        // those from earlier steps or from FormCreate.
        host.clear();
        w->control_event(control);
        return host.texts();
    }
    // Sets the box's state before running its handler, as a click would. Handlers read the
    // control's state rather than taking it as an argument.
    void check(const std::string &box, bool on)
    {
        v().set_checked(box, on);
        leave(box);
    }
    // Selects by text so cases don't depend on item order. A missing text records a failure but
    // lets the test go on, and then returns -1 with nothing selected.
    int select_text(const std::string &list, const std::string &text)
    {
        const auto &items = v().at(list).items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].text == text) {
                v().select(list, static_cast<int>(i));
                return static_cast<int>(i);
            }
        ADD_FAILURE() << text << " not in " << list;
        return -1;
    }
    // host is declared before installed, so it exists when ScopedHost takes it and is still alive
    // when ScopedHost is destroyed.
    FakeHost host;
    ScopedHost installed{host};
    JobPtr job;
    std::unique_ptr<OutputWizard> w;
};

// Empty list to compare against: "no message box was shown".
const std::vector<std::string> kNoBox;

// Typed bit rates are read as kilobits and stored times 1000. Text that gives zero, whether "0",
// empty or not a number, is refused.
TEST_F(WizardRules, BitRatesAreKilobitsAndZeroIsRefused)
{
    struct Case {
        const char *list, *text;
        // Pointer to member, so one loop can write the sentinel into either bit-rate field and
        // read it back.
        int ConvertOptions::*field;
        int expected;  // 0: refused, field kept
        const char *message;
    };
    // Per the table, a leading number is taken after spaces, and trailing text is ignored ("  2040
    // kbit" gives 2040000). A negative number passes ("-5" gives -5000). Only a result of zero is
    // refused.
    const Case cases[] = {
        {"BitrateComboBox", "1150", &ConvertOptions::videoBitrate, 1150000, ""},
        {"BitrateComboBox", "-5", &ConvertOptions::videoBitrate, -5000, ""},
        {"BitrateComboBox", "  2040 kbit", &ConvertOptions::videoBitrate, 2040000, ""},
        {"BitrateComboBox", "abc", &ConvertOptions::videoBitrate, 0, "Invalid Video Bitrate!"},
        {"BitrateComboBox", "0", &ConvertOptions::videoBitrate, 0, "Invalid Video Bitrate!"},
        {"BitrateComboBox", "", &ConvertOptions::videoBitrate, 0, "Invalid Video Bitrate!"},
        {"AudioBitrateComboBox", "192", &ConvertOptions::audioBitrate, 192000, ""},
        {"AudioBitrateComboBox", "0", &ConvertOptions::audioBitrate, 0, "Invalid Audio Bitrate!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + c.text);
        // Sentinel value. A refusal must leave 777000 in place, which proves the handler did not
        // write zero or the parsed value.
        r().*c.field = 777000;
        v().set_text(c.list, c.text);
        const std::vector<std::string> boxes = leave(c.list);
        if (c.expected) {
            EXPECT_EQ(boxes, kNoBox);
            EXPECT_EQ(r().*c.field, c.expected);
        } else {
            EXPECT_EQ(boxes, std::vector<std::string>{c.message});
            EXPECT_EQ(host.boxes()[0].caption, "ERROR");
            EXPECT_EQ(r().*c.field, 777000);
            // A refusal also asks for focus back on the offending control, so the user is returned
            // to it.
            EXPECT_EQ(w->take_focus_request(), c.list);
        }
    }
}

// Each checkbox enables its spin edit and writes the spin's value (scaled) when checked. When
// unchecked, it writes the field's off value, which need not be zero.
TEST_F(WizardRules, CheckBoxPairsWriteTheValueOrTheOffValue)
{
    struct Case {
        const char *box, *spin;
        double value;
        // A getter instead of a member pointer, because the fields differ in type and the
        // comparisons are all done as double.
        std::function<double(const ConvertOptions &)> field;
        double on, off;
    };
    // Scales per the table: the rate boxes multiply by 1000 (300 gives 300000), BufSize by 1024
    // (320 gives 327680), and the rest store the value as is. The off value is -99999.0 for
    // QualityCheckBox, 999999 for the two bias boxes and 0 otherwise.
    const Case cases[] = {
        {"FSCheckBox", "FSSpinEdit", 700, [](const ConvertOptions &o) { return o.sizeLimitKb; }, 700, 0},
        {"MBCheckBox", "MBSpinEdit", 300, [](const ConvertOptions &o) { return o.rcMinRate; }, 300000, 0},
        {"MaxbrCheckBox", "MaxbrSpinEdit", 2516, [](const ConvertOptions &o) { return o.rcMaxRate; }, 2516000,
         0},
        {"ToleranceCheckBox", "ToleranceSpinEdit", 4000,
         [](const ConvertOptions &o) { return o.videoBitrateTolerance; }, 4000000, 0},
        {"BufSizeCheckBox", "BufSizeSpinEdit", 320, [](const ConvertOptions &o) { return o.rcBufferSize; },
         327680, 0},
        {"QualityCheckBox", "QualitySpinEdit", 3.5, [](const ConvertOptions &o) { return o.audioQscale; },
         3.5, -99999.0},
        {"GOPCheckBox", "GOPSpinEdit", 15, [](const ConvertOptions &o) { return o.gopSize; }, 15, 0},
        {"SquishCheckBox", "SquishSpinEdit", 99, [](const ConvertOptions &o) { return o.qsquish; }, 99.0, 0},
        {"IBiasCheckBox", "IBiasSpinEdit", 64, [](const ConvertOptions &o) { return o.intraQuantBias; }, 64,
         999999},
        {"PBiasCheckBox", "PBiasSpinEdit", -32, [](const ConvertOptions &o) { return o.interQuantBias; }, -32,
         999999},
        {"METhresholdCheckBox", "METhresholdSpinEdit", 7,
         [](const ConvertOptions &o) { return o.meThreshold; }, 7, 0},
        {"MBThresholdCheckBox", "MBThresholdSpinEdit", 9,
         [](const ConvertOptions &o) { return o.mbThreshold; }, 9, 0},
        {"PreMECheckBox", "PreMESpinEdit", 2, [](const ConvertOptions &o) { return o.preMe; }, 2, 0},
        {"SCThresholdCheckBox", "SCThresholdSpinEdit", 40,
         [](const ConvertOptions &o) { return o.scThreshold; }, 40, 0},
        {"MERangeCheckBox", "MERangeSpinEdit", 16, [](const ConvertOptions &o) { return o.meRange; }, 16, 0},
        {"SkipThresholdCheckBox", "SkipThresholdSpinEdit", 5,
         [](const ConvertOptions &o) { return o.frameSkipThreshold; }, 5, 0},
        {"SkipFactorCheckBox", "SkipFactorSpinEdit", 6,
         [](const ConvertOptions &o) { return o.frameSkipFactor; }, 6, 0},
        {"SkipExpCheckBox", "SkipExpSpinEdit", 3, [](const ConvertOptions &o) { return o.frameSkipExp; }, 3,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        // The spin value is set before both toggles, so the checked state shows the handler
        // reading the control's current value, not one remembered from an earlier event.
        v().set_value(c.spin, c.value);
        check(c.box, false);
        EXPECT_FALSE(v().at(c.spin).enabled);
        EXPECT_EQ(c.field(r()), c.off);
        check(c.box, true);
        EXPECT_TRUE(v().at(c.spin).enabled);
        EXPECT_EQ(c.field(r()), c.on);
        // Because check() clears the host, this only covers the boxes raised by the final checking
        // event.
        EXPECT_EQ(host.texts(), kNoBox);
    }
}

// Plain spin edits write their value on leaving. The four quantiser-scale spins store 118 times
// the value (277 gives 32686, 2 gives 236).
TEST_F(WizardRules, SpinEditFieldsAndTheirChecks)
{
    struct Case {
        const char *spin;
        double value;
        std::function<double(const ConvertOptions &)> field;
        double expected;  // NAN: refused, field kept
        const char *message;
    };
    // Per the existing marker, NAN in `expected` would mean a refusal; every listed case is an
    // accepted value.
    const double kept = NAN;
    const Case cases[] = {
        {"MaxMQSSpinEdit", 277, [](const ConvertOptions &o) { return o.mbLmax; }, 32686, ""},
        {"MinMQSSpinEdit", 1, [](const ConvertOptions &o) { return o.mbLmin; }, 118, ""},
        {"MaxLFSpinEdit", 31, [](const ConvertOptions &o) { return o.lmax; }, 3658, ""},
        {"MinLFSpinEdit", 2, [](const ConvertOptions &o) { return o.lmin; }, 236, ""},
        {"MaxScaleSpinEdit", 20, [](const ConvertOptions &o) { return o.qmax; }, 20, ""},
        {"MinScaleSpinEdit", 3, [](const ConvertOptions &o) { return o.qmin; }, 3, ""},
        {"MaxDiffSpinEdit", 5, [](const ConvertOptions &o) { return o.maxQdiff; }, 5, ""},
        {"ScaleSpinEdit", 0, [](const ConvertOptions &o) { return o.videoQscale; }, 0, ""},
        {"ScaleSpinEdit", 0.5, [](const ConvertOptions &o) { return o.videoQscale; }, 0.5, ""},
        {"ScaleSpinEdit", 225, [](const ConvertOptions &o) { return o.videoQscale; }, 225, ""},
        {"BlurSpinEdit", 0.25, [](const ConvertOptions &o) { return o.qblur; }, 0.25, ""},
        {"ComplexitySpinEdit", 1.5, [](const ConvertOptions &o) { return o.rcInitialComplexity; }, 1.5, ""},
        {"IQFactorSpinEdit", -0.8, [](const ConvertOptions &o) { return o.iQuantFactor; }, double(-0.8f), ""},
        {"VolumeSpinEdit", 256, [](const ConvertOptions &o) { return o.volume; }, 256, ""},
        {"DCSpinEdit", 10, [](const ConvertOptions &o) { return o.dcPrecision; }, 10, ""},
        {"MEPCSpinEdit", 128, [](const ConvertOptions &o) { return o.mePenaltyCompensation; }, 128, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.spin) + " " + std::to_string(c.value));
        v().set_value(c.spin, c.value);
        const std::vector<std::string> boxes = leave(c.spin);
        if (std::isnan(c.expected)) {
            EXPECT_EQ(boxes, std::vector<std::string>{c.message});
        } else {
            EXPECT_EQ(boxes, kNoBox);
            EXPECT_EQ(c.field(r()), c.expected);
        }
    }
    (void)kept;
}

TEST_F(WizardRules, BFramesPassAndSquishRefusals)
{
    // B frames must be enabled before its spin writes anything. The field is preset to 4 so the
    // effect of the refused 0 is visible.
    check("BFramesCheckBox", true);
    r().bFrames = 4;
    v().set_value("BFramesSpinEdit", 0);
    EXPECT_EQ(leave("BFramesSpinEdit"), std::vector<std::string>{"Number of B frames must be >= 1 and <= 8"});
    // Unlike the bit-rate refusals, the field is not kept: the message is shown and bFrames still
    // reads 0.
    EXPECT_EQ(r().bFrames, 0);
    v().set_value("BFramesSpinEdit", 3);
    EXPECT_EQ(leave("BFramesSpinEdit"), kNoBox);
    EXPECT_EQ(r().bFrames, 3);
    // Unchecking writes 0 whatever the spin holds.
    check("BFramesCheckBox", false);
    EXPECT_EQ(r().bFrames, 0);

    // The pass list cannot leave 1 to 2; a number outside is refused and set back to 1.
    v().at("PassSpinEdit").value = 3;
    EXPECT_EQ(leave("PassSpinEdit"), std::vector<std::string>{"pass number can be only 1 or 2."});
    // Refusal both resets the control to 1 and stores 1, so the screen and the record agree.
    EXPECT_EQ(v().value("PassSpinEdit"), 1);
    EXPECT_EQ(r().pass, 1);
    v().set_value("PassSpinEdit", 2);
    leave("PassSpinEdit");
    EXPECT_EQ(r().pass, 2);

    check("SquishCheckBox", true);
    r().qsquish = 7;
    v().at("SquishSpinEdit").value = 120;
    // The squish message ends in a newline, and the field keeps its earlier 7.
    EXPECT_EQ(leave("SquishSpinEdit"), std::vector<std::string>{"quantiser must be >= 0.0 and <= 99.0\n"});
    EXPECT_EQ(r().qsquish, 7);
    // The remaining range messages are only checked as texts. The bounds they state are 1–31,
    // 1–277, 1–31 and 0.01–255.
    v().at("MaxScaleSpinEdit").value = 40;
    EXPECT_EQ(leave("MaxScaleSpinEdit"),
              std::vector<std::string>{"Max Quantiser Scale must be >= 1 and <= 31"});
    v().at("MinMQSSpinEdit").value = 300;
    EXPECT_EQ(leave("MinMQSSpinEdit"),
              std::vector<std::string>{"Min macroblock quantiser scale must be >= 1 and <= 277"});
    v().at("MaxDiffSpinEdit").value = 0;
    EXPECT_EQ(leave("MaxDiffSpinEdit"),
              std::vector<std::string>{"Max difference between the quantiser scale must be >= 1 and <= 31"});
    v().at("ScaleSpinEdit").value = 300;
    EXPECT_EQ(leave("ScaleSpinEdit"), std::vector<std::string>{"Quantiser Scale must be >= 0.01 and <= 255"});
}

TEST_F(WizardRules, FrameRateAndSizeListsStoreTheirItemsAndTypedTexts)
{
    // The first three list items map to these rate pairs, stored as numerator and base.
    const std::pair<int, int> rates[] = {{25, 1}, {30000, 1001}, {24000, 1001}};
    for (int i = 0; i < 3; ++i) {
        v().select("FrameRateComboBox", i);
        EXPECT_EQ(leave("FrameRateComboBox"), kNoBox);
        EXPECT_EQ(r().frameRateNum, rates[i].first);
        EXPECT_EQ(r().frameRateBase, rates[i].second);
    }
    const std::pair<int, int> sizes[] = {{352, 288}, {352, 240}, {480, 576}, {480, 480}, {720, 576},
                                         {720, 480}, {768, 576}, {640, 480}, {352, 240}, {352, 240},
                                         {128, 96},  {176, 144}, {352, 288}, {704, 576}};
    // Guards the index loop: a list with a different item count would otherwise read past `sizes`
    // or leave items unchecked.
    ASSERT_EQ(v().at("FrameSizeComboBox").items.size(), std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        v().select("FrameSizeComboBox", static_cast<int>(i));
        EXPECT_EQ(leave("FrameSizeComboBox"), kNoBox);
        EXPECT_EQ(r().frameWidth, sizes[i].first) << i;
        EXPECT_EQ(r().frameHeight, sizes[i].second) << i;
    }
    // A typed "num/base" text is parsed as a rate; text that doesn't parse raises the message that
    // quotes it.
    v().set_text("FrameRateComboBox", "30000/1001");
    EXPECT_EQ(leave("FrameRateComboBox"), kNoBox);
    EXPECT_EQ(r().frameRateNum, 30000);
    v().set_text("FrameRateComboBox", "fast");
    EXPECT_EQ(leave("FrameRateComboBox"), std::vector<std::string>{"Incorrect frame rate(fast).\n"});
    v().set_text("FrameSizeComboBox", "351x240");
    EXPECT_EQ(leave("FrameSizeComboBox"),
              std::vector<std::string>{"Frame size must be a multiple of 2(351x240).\n"});
    // An odd width is reported but still stored, rounded down to even: 351 becomes 350.
    EXPECT_EQ(r().frameWidth, 350);
    EXPECT_EQ(r().frameHeight, 240);
}

// Entering "16:9" stores the exact ratio and rewrites the edit as "1.78". Leaving again with that
// rounded text must not overwrite 16/9 with 1.78.
TEST_F(WizardRules, AspectWritesOnlyAChangedText)
{
    check("AspectCheckBox", true);
    v().set_text("AspectEdit", "16:9");
    EXPECT_EQ(leave("AspectEdit"), kNoBox);
    EXPECT_EQ(r().aspectRatio, 16.0f / 9.0f);
    EXPECT_EQ(v().text("AspectEdit"), "1.78");
    leave("AspectEdit");
    EXPECT_EQ(r().aspectRatio, 16.0f / 9.0f);
    // Unchecking writes 0. Rechecking restores 16/9 from the edit's state rather than re-parsing
    // "1.78", which would not compare equal.
    check("AspectCheckBox", false);
    EXPECT_EQ(r().aspectRatio, 0);
    check("AspectCheckBox", true);
    EXPECT_EQ(r().aspectRatio, 16.0f / 9.0f);
    v().set_text("AspectEdit", "0:3");
    EXPECT_EQ(leave("AspectEdit"), std::vector<std::string>{"Incorrect aspect ratio specification.\n"});
}

TEST_F(WizardRules, AudioListsShowTheStoredNumber)
{
    // An item stands for its count ("5.1 (5.1)" is six channels, not its leading 5); a typed
    // number for itself.
    const std::pair<const char *, int> channels[] = {{"1 (Mono)", 1}, {"2 (Stereo)", 2}, {"5.1 (5.1)", 6},
                                                     {"5.1", 6},      {"5", 5},          {"4 ch", 4}};
    // Each text is rewritten in the box as the stored count, so "4 ch" reads back "4".
    for (const auto &[text, count] : channels) {
        SCOPED_TRACE(text);
        v().set_text("ChannelComboBox", text);
        leave("ChannelComboBox");
        EXPECT_EQ(r().audioChannels, count);
        EXPECT_EQ(v().text("ChannelComboBox"), std::to_string(count));
    }
    select_text("ChannelComboBox", "5.1 (5.1)");
    leave("ChannelComboBox");
    EXPECT_EQ(r().audioChannels, 6);
    // Loaded again, six channels show as the 5.1 item.
    w->LoadOptionControls(&r());
    EXPECT_EQ(v().shown_text("ChannelComboBox"), "5.1 (5.1)");
    // An unparsable sample rate raises no message: it is stored as 0 and shown as "0".
    v().set_text("SampleRateComboBox", "abc");
    EXPECT_EQ(leave("SampleRateComboBox"), kNoBox);
    EXPECT_EQ(r().audioSampleRate, 0);
    EXPECT_EQ(v().text("SampleRateComboBox"), "0");
}

TEST_F(WizardRules, ListsTextsAndFlags)
{
    // Even with no item selected the handler writes a method, 5, rather than leaving the field
    // alone.
    v().select("MEComboBox", -1);
    leave("MEComboBox");
    EXPECT_EQ(r().meMethod, 5);
    select_text("MEComboBox", "x1");
    leave("MEComboBox");
    EXPECT_EQ(r().meMethod, 6);

    // Unchecking stores -1 and disables the list, so a later selection only counts once the box is
    // checked again.
    check("PFCheckBox", false);
    EXPECT_EQ(r().pixelFormat, -1);
    EXPECT_FALSE(v().at("PFComboBox").enabled);
    check("PFCheckBox", true);
    select_text("PFComboBox", "yuvj420p");
    leave("PFComboBox");
    EXPECT_EQ(r().pixelFormat, 15);

    // An empty equation clears the optional, while the empty title further down is kept as an
    // empty string. The two edits treat empty text differently.
    v().set_text("RCEQEdit", "");
    leave("RCEQEdit");
    EXPECT_FALSE(r().rcEquation.has_value());
    check("RCOverrideCheckBox", true);
    v().set_text("RCOverrideEdit", "0,100,2");
    leave("RCOverrideEdit");
    EXPECT_EQ(r().rcOverrideText, "0,100,2");
    check("RCOverrideCheckBox", false);
    EXPECT_FALSE(r().rcOverrideText.has_value());

    v().set_text("TitileEdit", "");
    leave("TitileEdit");
    EXPECT_EQ(r().title, std::optional<std::string>(""));

    // Plain on/off boxes store 1 and 0 in int fields. Toggling on then off proves each box writes
    // its own field both ways.
    const std::pair<const char *, int ConvertOptions::*> flags[] = {
        {"SQCheckBox", &ConvertOptions::sameQuality},
        {"DVCheckBox", &ConvertOptions::videoDisabled},
        {"DACheckBox", &ConvertOptions::audioDisabled},
        {"IntraFrameCheckBox", &ConvertOptions::intraOnly},
        {"DeinterlaceCheckBox", &ConvertOptions::deinterlace},
        {"CalcPSNRCheckBox", &ConvertOptions::psnr},
        {"GPTSCheckBox", &ConvertOptions::genPts}};
    for (const auto &[box, field] : flags) {
        check(box, true);
        EXPECT_EQ(r().*field, 1) << box;
        check(box, false);
        EXPECT_EQ(r().*field, 0) << box;
    }
}

TEST_F(WizardRules, PadAndCropBands)
{
    struct Case {
        const char *text;
        bool ok;
        int a, b, c, d;
    };
    // Bands are four numbers split by ';'. Three numbers are refused and the fields left
    // unchanged; words are read as 0, a fifth number is ignored and negatives pass.
    const Case cases[] = {{"8;0;8;0", true, 8, 0, 8, 0},
                          {"10;20;30", false, 0, 0, 0, 0},
                          {"a;b;c;d", true, 0, 0, 0, 0},
                          {"1;2;3;4;5", true, 1, 2, 3, 4},
                          {"-4;7;-1;3", true, -4, 7, -1, 3}};
    for (const bool pad : {true, false}) {
        const char *edit = pad ? "PadEdit" : "CropEdit";
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(edit) + " " + c.text);
            // Points at the left band so got[0] reads the same field for pad and crop. The others
            // are picked by name because their layout in the record is not relied on.
            int *f = pad ? &r().padLeft : &r().cropLeft;
            // All eight bands are set to 9 so a refusal, or a write to the wrong set, shows up.
            r().padLeft = r().padTop = r().padRight = r().padBottom = 9;
            r().cropLeft = r().cropTop = r().cropRight = r().cropBottom = 9;
            v().set_text(edit, c.text);
            const std::vector<std::string> boxes = leave(edit);
            const int got[4] = {f[0], pad ? r().padTop : r().cropTop, pad ? r().padRight : r().cropRight,
                                pad ? r().padBottom : r().cropBottom};
            if (c.ok) {
                EXPECT_EQ(boxes, kNoBox);
                EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{c.a, c.b, c.c, c.d}));
            } else {
                EXPECT_EQ(boxes,
                          std::vector<std::string>{pad ? "Invalidate Pad value!" : "Invalidate Crop value!"});
                EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{9, 9, 9, 9}));
            }
        }
    }
    // The stored colour is the item's num, not its index: selecting item 9 stores that item's
    // number.
    const int colour = static_cast<int>(v().at("PadColorComboBox").items[9].num);
    v().select("PadColorComboBox", 9);
    leave("PadColorComboBox");
    EXPECT_EQ(r().padColor, colour);
    EXPECT_EQ(colour, 0x0000FF);
}

TEST_F(WizardRules, NamedOptionsOnlyTouchThePairList)
{
    // Snapshot of the codec's default pairs. Named-option boxes must add and remove only their own
    // pairs, leaving these equal at the end.
    const auto defaults = codec_default_pairs(r());
    check("QPELCheckBox", true);
    EXPECT_TRUE(convopt_has_named_option(&r(), "qpel"));
    check("QPELCheckBox", false);
    EXPECT_FALSE(convopt_has_named_option(&r(), "qpel"));
    EXPECT_EQ(codec_default_pairs(r()), defaults);

    check("LUMIMaskCheckBox", true);
    v().set_value("LUMIMaskSpinEdit", 0.2);
    leave("LUMIMaskSpinEdit");
    char value[64];
    ASSERT_TRUE(convopt_get_named_option(&r(), "lumi_mask", value, sizeof value));
    // Fractional values are written with six decimals, so 0.2 becomes "0.200000".
    EXPECT_STREQ(value, "0.200000");
    v().set_value("LUMIMaskSpinEdit", 0.3);
    leave("LUMIMaskSpinEdit");
    ASSERT_TRUE(convopt_get_named_option(&r(), "lumi_mask", value, sizeof value));
    EXPECT_STREQ(value, "0.300000");
    // Setting lumi_mask twice replaces the pair rather than adding a second one with the same
    // name.
    int count = 0;
    for (const _OPT_BLOCK &b : r().codecOptions)
        count += std::string(b.name) == "lumi_mask";
    EXPECT_EQ(count, 1);

    // As with the plain pairs, the spin is set first and checking picks up its value. Integer
    // values are written with no decimals.
    v().set_value("CMPSpinEdit", 2);
    check("CMPCheckBox", true);
    ASSERT_TRUE(convopt_get_named_option(&r(), "cmp", value, sizeof value));
    EXPECT_STREQ(value, "2");
    check("CMPCheckBox", false);
    EXPECT_FALSE(convopt_has_named_option(&r(), "cmp"));

    // Names the encoder lacks are kept like any other; the run reports them.
    for (const char *box : {"ACCheckBox", "VLCCheckBox", "AIVCheckBox"})
        check(box, true);
    for (const char *name : {"ac", "vlc", "aiv"}) {
        ASSERT_TRUE(convopt_get_named_option(&r(), name, value, sizeof value)) << name;
        EXPECT_STREQ(value, "") << name;
    }
    // The largest value the spin edit takes still fits a pair's 49 characters.
    check("DarkMaskCheckBox", true);
    v().set_value("DarkMaskSpinEdit", -1e12);
    leave("DarkMaskSpinEdit");
    ASSERT_TRUE(convopt_get_named_option(&r(), "dark_mask", value, sizeof value));
    // The stored text ends at -1e9, so -1e12 does not reach the pair as given. The result is 18
    // characters.
    EXPECT_STREQ(value, "-1000000000.000000");
    EXPECT_EQ(codec_default_pairs(r()), defaults);
    EXPECT_EQ(host.texts(), kNoBox);
}

TEST_F(WizardRules, GotoFolderOpensTheFolderOfTheName)
{
    std::vector<std::string> opened;
    // Both the opener and the current folder are injected, so the test records which folder would
    // open without touching the system.
    w->set_folder_opener([&](const std::string &f) { opened.push_back(f); });
    w->set_current_folder([] { return std::string("/current"); });
    // The folder is the text up to the last '/', with "/" kept for a root file. A bare name opens
    // the current folder, and an empty name opens nothing.
    const std::pair<const char *, const char *> cases[] = {
        {"/video/out.mpg", "/video"}, {"/out.mpg", "/"}, {"out.mpg", "/current"}, {"", nullptr}};
    for (const auto &[name, folder] : cases) {
        opened.clear();
        r().outputFileName = name;
        leave("GotoFolderBtn");
        EXPECT_EQ(opened, folder ? std::vector<std::string>{folder} : std::vector<std::string>{}) << name;
    }
    // The handler leaves the name as it found it; "" is the last case set.
    EXPECT_EQ(r().outputFileName, "");
}

TEST_F(WizardRules, TimestampWritesOnlyAChangedTime)
{
    // Leaving with the edit untouched must not turn its shown time into a stamp, so 0 stays 0.
    r().timestamp = 0;
    leave("TimeStampTimeEdit");
    EXPECT_EQ(r().timestamp, 0);
    v().set_text("TimeStampTimeEdit", "12:34:56");
    leave("TimeStampTimeEdit");
    // The typed time is combined with today's date in local time. It is read back through
    // localtime_r and compared field by field, not as a raw number.
    const time_t stamp = static_cast<time_t>(r().timestamp);
    struct tm got {
    }, today{};
    localtime_r(&stamp, &got);
    const time_t now = time(nullptr);
    localtime_r(&now, &today);
    EXPECT_EQ(got.tm_hour, 12);
    EXPECT_EQ(got.tm_min, 34);
    EXPECT_EQ(got.tm_sec, 56);
    EXPECT_EQ(got.tm_yday, today.tm_yday);
}

TEST_F(WizardRules, TargetAndEncoderChoices)
{
    // Showing the SVCD profile first fills the target list with that profile's targets.
    const OutputProfile *svcd = output_profile_find("Super VideoCD Format");
    w->ShowProfileControls(svcd);
    // Choosing a target rewrites several controls and fields at once: frame size, the shown size
    // item, bit-rate text and scan offset.
    select_text("TargetComboBox", "ntsc-svcd");
    leave("TargetComboBox");
    EXPECT_EQ(r().frameWidth, 480);
    EXPECT_EQ(r().frameHeight, 480);
    EXPECT_EQ(v().shown_text("FrameSizeComboBox"), "480x480 - SVCD compliant NTSC");
    EXPECT_EQ(v().text("BitrateComboBox"), "2040");
    EXPECT_TRUE(v().checked("ScanOffsetCheckBox"));
    // After FormCreate the wizard hands out its working record itself, not a copy.
    EXPECT_EQ(w->GetEditedOptions(), &r());

    w->ShowProfileControls(output_profile_find("AVI - Audio-Video Interleaved"));
    select_text("VideoCodecComboBox", "mpeg4");
    leave("VideoCodecComboBox");
    EXPECT_EQ(r().videoCodecId, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(r().videoCodecName, "mpeg4");
    // Picks whatever the format list shows first for AVI and checks that it resolves to the "avi"
    // muxer.
    select_text("VideoFormatComboBox", v().at("VideoFormatComboBox").items[0].text);
    leave("VideoFormatComboBox");
    EXPECT_STREQ(r().outputFormat->name, "avi");
}

// Without FormCreate, no handler may change the working record, whatever state its control is left
// in.
TEST(WizardRulesWithheld, NoFieldChangesWithoutARecord)
{
    JobPtr job = preset_job("MPEG-2 Video Format");
    OutputWizard w(job.get());  // FormCreate not run: no record is handed out
    ASSERT_EQ(w.GetEditedOptions(), nullptr);
    ConvertOptions before;
    // The copy is taken before any event so option_differences can list every field a handler
    // changed.
    convopt_init(&before);
    convopt_copy(&before, &w.working());
    // Side effects are stubbed: opening a folder fails the test, and the rectangle dialog answers
    // as if cancelled.
    w.set_folder_opener([](const std::string &) { ADD_FAILURE() << "opened a folder"; });
    w.set_rectangle_dialog([](int &, int &, int &, int &) { return false; });
    for (const ControlDef &d : wizard_control_defs()) {
        if (!w.has_handler(d.name))
            continue;
        // A checkbox with a paired control still enables and disables it, so the window responds
        // even though nothing is written.
        if (d.kind == ControlKind::Check && d.pair[0]) {
            for (const bool on : {true, false}) {
                w.view().set_checked(d.name, on);
                w.control_event(d.name);
                EXPECT_EQ(w.view().at(d.pair).enabled, on) << d.name;
            }
        } else {
            // Every other control is given a plausible value in all its forms (text, number,
            // checked, first item), so whichever one its handler reads is set.
            w.view().set_text(d.name, "12");
            w.view().set_value(d.name, 12);
            w.view().set_checked(d.name, true);
            if (!w.view().at(d.name).items.empty())
                w.view().select(d.name, 0);
            w.control_event(d.name);
        }
    }
    EXPECT_EQ(option_differences(w.working(), before), std::vector<std::string>{});
    // convopt_copy filled before's members, and they are released here.
    convopt_free_members(&before);
}

}  // namespace
