// The handlers of the option tabs: each reads its control's state, applies its value rule to the
// working copy and refuses a bad value with an "ERROR" box, giving the focus back to the control.
// Every handler asks GetEditedOptions first and changes nothing while the controls are loaded; a
// check box still sets its pair's enabled state.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "convert/wizard/numbers.h"
#include "convert/wizard/wizard.h"
#include "dvdsource/host.h"

namespace {

using namespace wizard_numbers;

std::string printf_text(const char *fmt, double v)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// An item's text, or its text before " (", stands for the item's count: "5.1 (5.1)" is six
// channels, not the five its leading number would give. Any other text gives its leading integer.
int channel_count(const ControlState &list)
{
    for (const WizardItem &item : list.items)
        if (list.text == item.text || list.text == item.text.substr(0, item.text.find(" (")))
            return static_cast<int>(item.num);
    return clamp32(leading_integer(list.text));
}

}  // namespace

void OutputWizard::add_handler(const std::string &control, std::function<void()> handler)
{
    handlers_[control] = std::move(handler);
}

bool OutputWizard::control_event(const std::string &name)
{
    const auto it = handlers_.find(name);
    if (it == handlers_.end())
        return true;
    // A box takes the focus, and leaving a control raises its event again: one box at a time.
    if (inHandler_)
        return true;
    inHandler_ = true;
    refused_ = false;
    it->second();
    inHandler_ = false;
    return !refused_;
}

std::string OutputWizard::take_focus_request()
{
    std::string focus;
    focus.swap(focusRequest_);
    return focus;
}

void OutputWizard::refuse(const std::string &control, const std::string &message)
{
    host_message_box(owner_, message.c_str(), "ERROR", MB_OK);
    focusRequest_ = control;
    refused_ = true;
}

void OutputWizard::refuse_with_error(const std::string &control)
{
    if (FWorkingOptions.errorFlag)
        refuse(control, FWorkingOptions.errorText);
}

void OutputWizard::pair_enable(const std::string &box)
{
    const ControlDef *d = wizard_control_def(box);
    if (d && d->pair[0])
        view_.set_enabled(d->pair, view_.checked(box));
}

// A check box that guards a control: enable it, then run its commit.
void OutputWizard::pair_box(const std::string &box)
{
    const std::string pair = wizard_control_def(box)->pair;
    add_handler(box, [this, box, pair] {
        pair_enable(box);
        const auto it = handlers_.find(pair);
        if (it != handlers_.end())
            it->second();
    });
}

void OutputWizard::set_owned_text(std::optional<std::string> &field, const std::string &text,
                                  bool empty_is_none)
{
    field.reset();
    if (!text.empty() || !empty_is_none)
        field = text;
}

void OutputWizard::int_field(const std::string &spin, int ConvertOptions::*field, double scale)
{
    add_handler(spin, [this, spin, field, scale] {
        if (ConvertOptions *r = GetEditedOptions())
            r->*field = int_part(view_.value(spin) * scale);
    });
}

void OutputWizard::guarded_int(const std::string &box, const std::string &spin, int ConvertOptions::*field,
                               int off, double scale)
{
    // The integer part first, then the scale (kbit/s to bit/s).
    add_handler(spin, [this, box, spin, field, off, scale] {
        if (ConvertOptions *r = GetEditedOptions())
            r->*field =
                view_.checked(box) ? clamp32(int64_t(int_part(view_.value(spin))) * int64_t(scale)) : off;
    });
    pair_box(box);
}

void OutputWizard::float_field(const std::string &spin, float ConvertOptions::*field)
{
    add_handler(spin, [this, spin, field] {
        if (ConvertOptions *r = GetEditedOptions())
            r->*field = static_cast<float>(view_.value(spin));
    });
}

void OutputWizard::flag_field(const std::string &box, int ConvertOptions::*field)
{
    add_handler(box, [this, box, field] {
        if (ConvertOptions *r = GetEditedOptions())
            r->*field = view_.checked(box) ? 1 : 0;
    });
}

void OutputWizard::owned_text(const std::string &edit, std::optional<std::string> ConvertOptions::*field,
                              bool empty_is_none)
{
    add_handler(edit, [this, edit, field, empty_is_none] {
        if (ConvertOptions *r = GetEditedOptions())
            set_owned_text(r->*field, view_.text(edit), empty_is_none);
    });
}

void OutputWizard::guarded_text(const std::string &box, const std::string &edit,
                                std::optional<std::string> ConvertOptions::*field)
{
    add_handler(edit, [this, box, edit, field] {
        if (ConvertOptions *r = GetEditedOptions()) {
            if (view_.checked(box))
                set_owned_text(r->*field, view_.text(edit), true);
            else
                (r->*field).reset();
        }
    });
    pair_box(box);
}

void OutputWizard::ranged_int(const std::string &spin, int ConvertOptions::*field, int lo, int hi,
                              const std::string &message)
{
    add_handler(spin, [this, spin, field, lo, hi, message] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        const int n = int_part(view_.value(spin));
        if (n < lo || n > hi)
            refuse(spin, message);
        else
            r->*field = n;
    });
}

void OutputWizard::bitrate_field(const std::string &list, int ConvertOptions::*field,
                                 const std::string &message)
{
    add_handler(list, [this, list, field, message] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        const int64_t n = leading_integer(view_.text(list)) * 1000;
        if (n == 0)
            refuse(list, message);
        else
            r->*field = clamp32(n);
    });
}

void OutputWizard::choose_encoder(const std::string &list, int &codec_id, std::string &encoder_name)
{
    const WizardItem *item = view_.selected(list);
    if (!item || !item->object)
        return;
    auto *codec = static_cast<const AVCodec *>(item->object);
    if (codec->id != codec_id || encoder_name != codec->name) {
        codec_id = codec->id;
        encoder_name = codec->name;
    }
}

void OutputWizard::bands_edit(const std::string &edit, bool pad)
{
    add_handler(edit, [this, edit, pad] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        // The bands are read from a copy of at most 1023 characters.
        const std::string text = view_.text(edit).substr(0, 1023);
        int a, b, c, d;
        if (!convopt_parse_bands(text.c_str(), &a, &b, &c, &d)) {
            refuse(edit, pad ? "Invalidate Pad value!" : "Invalidate Crop value!");
            return;
        }
        if (pad) {
            r->padLeft = a, r->padTop = b, r->padRight = c, r->padBottom = d;
        } else {
            r->cropLeft = a, r->cropTop = b, r->cropRight = c, r->cropBottom = d;
        }
    });
}

void OutputWizard::bands_button(const std::string &edit)
{
    add_handler(edit + "Button", [this, edit] {
        const std::string text = view_.text(edit).substr(0, 1023);
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!convopt_parse_bands(text.c_str(), &left, &top, &right, &bottom))
            left = top = right = bottom = 0;
        if (rectDialog_ && rectDialog_(left, top, right, bottom)) {
            char buf[1024];
            std::snprintf(buf, sizeof buf, "%d;%d;%d;%d", left, top, right, bottom);
            view_.set_text(edit, buf);
        }
    });
}

void OutputWizard::AspectEditExit()
{
    ConvertOptions *r = GetEditedOptions();
    if (!r)
        return;
    if (!view_.checked("AspectCheckBox")) {
        r->aspectRatio = 0;
        return;
    }
    // A text left as it was shown stands for the value it was shown for: "1.78" for 16:9 must not
    // become 1.78.
    const std::string text = view_.text("AspectEdit");
    if (text == loadedTexts_["AspectEdit"]) {
        r->aspectRatio = loadedAspect_;
        return;
    }
    convopt_clear_error(r);
    convopt_set_aspect(r, text.c_str());
    if (r->errorFlag) {
        refuse_with_error("AspectEdit");
        return;
    }
    view_.set_text("AspectEdit", printf_text("%.2f", r->aspectRatio));
    mark_loaded("AspectEdit");
    loadedAspect_ = r->aspectRatio;
}

void OutputWizard::PassSpinEditChange()
{
    ConvertOptions *r = GetEditedOptions();
    if (!r)
        return;
    const int n = int_part(view_.value("PassSpinEdit"));
    if (n == 1 || n == 2) {
        r->pass = n;
        return;
    }
    refuse("PassSpinEdit", "pass number can be only 1 or 2.");
    view_.set_value("PassSpinEdit", 1);
    r->pass = 1;
}

void OutputWizard::install_handlers()
{
    using O = ConvertOptions;

    // Page 0 and the hidden pages.
    add_handler("SegmentComboBox", [this] { SegmentComboBoxChange(); });
    for (const char *radio : {"VCDRadioBox", "SVCDRadioBox", "AVIRadioBox"})
        add_handler(radio, [this] { VCDRadioBoxClick(); });
    add_handler("RestoreBtn", [this] { RestoreBtnClick(); });
    add_handler("AVIAudioComboBox", [this] { AVIAudioComboBoxChange(); });
    add_handler("Check2ndCheckBox", [this] { Check2ndCheckBoxClick(); });
    add_handler("VolumeComboBox", [this] { VolumeComboBoxChange(); });
    add_handler("NextBtn", [this] { NextBtnClick(); });
    add_handler("BackBtn", [this] { BackBtnClick(); });
    add_handler("OutputProfileComboBox", [this] { OutputProfileComboBoxChange(); });

    // Generial
    add_handler("OutputVideoFileEdit", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (r && view_.text("OutputVideoFileEdit") != r->outputFileName)
            r->outputFileName = view_.text("OutputVideoFileEdit");
    });
    add_handler("VideoFormatComboBox", [this] {
        ConvertOptions *r = GetEditedOptions();
        const WizardItem *item = view_.selected("VideoFormatComboBox");
        if (r && item && item->object && r->outputFormat != item->object)
            r->outputFormat = static_cast<const AVOutputFormat *>(item->object);
    });
    add_handler("GotoFolderBtn", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (!r || r->outputFileName.empty() || !openFolder_)
            return;
        const std::string name = r->outputFileName.substr(0, 1023);
        const size_t slash = name.rfind('/');
        std::string folder;
        if (slash == std::string::npos)
            folder = currentFolder_ ? currentFolder_() : std::string(".");
        else
            folder = slash == 0 ? "/" : name.substr(0, slash);
        openFolder_(folder);
    });
    guarded_int("FSCheckBox", "FSSpinEdit", &O::sizeLimitKb, 0);
    add_handler("TimeStampTimeEdit", [this] {
        ConvertOptions *r = GetEditedOptions();
        // Passing through the field must not date the output: only a changed text is written.
        if (!r || view_.text("TimeStampTimeEdit") == loadedTexts_["TimeStampTimeEdit"])
            return;
        convopt_set_timestamp(r, view_.text("TimeStampTimeEdit").substr(0, 8).c_str());
        mark_loaded("TimeStampTimeEdit");
    });
    owned_text("TitileEdit", &O::title, false);
    owned_text("AuthorEdit", &O::author, false);
    owned_text("CopyrightEdit", &O::copyright, false);
    owned_text("CommentEdit", &O::comment, false);

    // Video
    add_handler("VideoCodecComboBox", [this] {
        if (ConvertOptions *r = GetEditedOptions())
            choose_encoder("VideoCodecComboBox", r->videoCodecId, r->videoCodecName);
    });
    bitrate_field("BitrateComboBox", &O::videoBitrate, "Invalid Video Bitrate!");
    guarded_int("MBCheckBox", "MBSpinEdit", &O::rcMinRate, 0, 1000);
    guarded_int("MaxbrCheckBox", "MaxbrSpinEdit", &O::rcMaxRate, 0, 1000);
    guarded_int("ToleranceCheckBox", "ToleranceSpinEdit", &O::videoBitrateTolerance, 0, 1000);
    add_handler("BufSizeSpinEdit", [this] {
        if (ConvertOptions *r = GetEditedOptions())
            r->rcBufferSize =
                view_.checked("BufSizeCheckBox") ? int_part(view_.value("BufSizeSpinEdit") * 1024) : 0;
    });
    pair_box("BufSizeCheckBox");
    add_handler("FrameRateComboBox", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        // An item's own text is not a rate FFmpeg reads ("29.97 - NTSC"): a chosen item stores its value.
        const WizardItem *item = view_.selected("FrameRateComboBox");
        if (item && item->text == view_.text("FrameRateComboBox") && item->den) {
            r->frameRateNum = static_cast<int>(item->num);
            r->frameRateBase = static_cast<int>(item->den);
            return;
        }
        convopt_clear_error(r);
        convopt_set_frame_rate(r, view_.text("FrameRateComboBox").c_str());
        refuse_with_error("FrameRateComboBox");
    });
    add_handler("FrameSizeComboBox", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        const WizardItem *item = view_.selected("FrameSizeComboBox");
        const bool chosen = item && item->text == view_.text("FrameSizeComboBox");
        convopt_clear_error(r);
        convopt_set_frame_size(r, chosen ? item->key.c_str() : view_.text("FrameSizeComboBox").c_str());
        refuse_with_error("FrameSizeComboBox");
    });
    add_handler("AspectEdit", [this] { AspectEditExit(); });
    pair_box("AspectCheckBox");
    flag_field("SQCheckBox", &O::sameQuality);
    flag_field("DVCheckBox", &O::videoDisabled);
    add_handler("PassSpinEdit", [this] { PassSpinEditChange(); });
    add_handler("TargetComboBox", [this] {
        ConvertOptions *r = GetEditedOptions();
        const WizardItem *item = view_.selected("TargetComboBox");
        if (!r || !item)
            return;
        convopt_apply_target(r, item->text.c_str());
        LoadOptionControls(r);
    });
    bands_edit("PadEdit", true);
    bands_edit("CropEdit", false);
    bands_button("PadEdit");
    bands_button("CropEdit");
    add_handler("PadColorComboBox", [this] {
        ConvertOptions *r = GetEditedOptions();
        const WizardItem *item = view_.selected("PadColorComboBox");
        if (r && item)
            r->padColor = static_cast<int>(item->num);
    });

    // Audio
    add_handler("AudioComboBox", [this] {
        if (ConvertOptions *r = GetEditedOptions())
            choose_encoder("AudioComboBox", r->audioCodecId, r->audioCodecName);
    });
    flag_field("DACheckBox", &O::audioDisabled);
    bitrate_field("AudioBitrateComboBox", &O::audioBitrate, "Invalid Audio Bitrate!");
    add_handler("QualitySpinEdit", [this] {
        if (ConvertOptions *r = GetEditedOptions())
            r->audioQscale = view_.checked("QualityCheckBox")
                                 ? static_cast<float>(view_.value("QualitySpinEdit"))
                                 : -99999.0f;
    });
    pair_box("QualityCheckBox");
    add_handler("SampleRateComboBox", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        r->audioSampleRate = clamp32(leading_integer(view_.text("SampleRateComboBox")));
        view_.set_text("SampleRateComboBox", std::to_string(r->audioSampleRate));
    });
    add_handler("ChannelComboBox", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        r->audioChannels = channel_count(view_.at("ChannelComboBox"));
        view_.set_text("ChannelComboBox", std::to_string(r->audioChannels));
    });
    int_field("VolumeSpinEdit", &O::volume);

    // Advance Video
    ranged_int("MaxScaleSpinEdit", &O::qmax, 1, 31, "Max Quantiser Scale must be >= 1 and <= 31");
    ranged_int("MinScaleSpinEdit", &O::qmin, 1, 31, "Min Quantiser Scale must be >= 1 and <= 31");
    add_handler("ScaleSpinEdit", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        const double v = view_.value("ScaleSpinEdit");
        // "off": rate control, not a fixed quantiser.
        if (v == 0) {
            r->videoQscale = 0;
            return;
        }
        if (v < 0.01 || v > 255)
            refuse("ScaleSpinEdit", "Quantiser Scale must be >= 0.01 and <= 255");
        else
            r->videoQscale = static_cast<float>(v);
    });
    ranged_int("MaxDiffSpinEdit", &O::maxQdiff, 1, 31,
               "Max difference between the quantiser scale must be >= 1 and <= 31");
    float_field("BlurSpinEdit", &O::qblur);
    float_field("CompressionSpinEdit", &O::qcompress);
    int_field("MaxLFSpinEdit", &O::lmax, 118);
    int_field("MinLFSpinEdit", &O::lmin, 118);
    for (auto [spin, field, which] :
         {std::tuple{"MaxMQSSpinEdit", &O::mbLmax, "Max"}, std::tuple{"MinMQSSpinEdit", &O::mbLmin, "Min"}}) {
        const std::string name = spin;
        int O::*f = field;
        const std::string message =
            std::string(which) + " macroblock quantiser scale must be >= 1 and <= 277";
        add_handler(name, [this, name, f, message] {
            ConvertOptions *r = GetEditedOptions();
            if (!r)
                return;
            const double p = view_.value(name) * 118;
            if (p < 1 || p > 32767)
                refuse(name, message);
            else
                r->*f = int_part(p);
        });
    }
    add_handler("PFComboBox", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        const WizardItem *item = view_.selected("PFComboBox");
        r->pixelFormat = view_.checked("PFCheckBox") && item ? static_cast<int>(item->num) : -1;
    });
    pair_box("PFCheckBox");
    guarded_int("GOPCheckBox", "GOPSpinEdit", &O::gopSize, 0);
    flag_field("IntraFrameCheckBox", &O::intraOnly);
    add_handler("SquishSpinEdit", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        if (!view_.checked("SquishCheckBox")) {
            r->qsquish = 0;
            return;
        }
        const double v = view_.value("SquishSpinEdit");
        if (v < 0 || v > 99)
            refuse("SquishSpinEdit", "quantiser must be >= 0.0 and <= 99.0\n");
        else
            r->qsquish = static_cast<float>(v);
    });
    pair_box("SquishCheckBox");

    // Codec 1
    float_field("ComplexitySpinEdit", &O::rcInitialComplexity);
    float_field("BQFactorSpinEdit", &O::bQuantFactor);
    float_field("IQFactorSpinEdit", &O::iQuantFactor);
    float_field("BQOffsetSpinEdit", &O::bQuantOffset);
    float_field("IQOffsetSpinEdit", &O::iQuantOffset);
    guarded_int("IBiasCheckBox", "IBiasSpinEdit", &O::intraQuantBias, 999999);
    guarded_int("PBiasCheckBox", "PBiasSpinEdit", &O::interQuantBias, 999999);
    owned_text("RCEQEdit", &O::rcEquation, true);
    guarded_text("RCOverrideCheckBox", "RCOverrideEdit", &O::rcOverrideText);
    add_handler("MEComboBox", [this] {
        if (ConvertOptions *r = GetEditedOptions())
            r->meMethod = view_.index("MEComboBox") >= 0 ? view_.index("MEComboBox") + 1 : 5;
    });
    guarded_int("METhresholdCheckBox", "METhresholdSpinEdit", &O::meThreshold, 0);
    guarded_int("MBThresholdCheckBox", "MBThresholdSpinEdit", &O::mbThreshold, 0);
    add_handler("BFramesSpinEdit", [this] {
        ConvertOptions *r = GetEditedOptions();
        if (!r)
            return;
        if (!view_.checked("BFramesCheckBox")) {
            r->bFrames = 0;
            return;
        }
        const int n = int_part(view_.value("BFramesSpinEdit"));
        if (n == 0)
            r->bFrames = 0;
        if (n >= 1 && n <= 8)
            r->bFrames = n;
        else
            refuse("BFramesSpinEdit", "Number of B frames must be >= 1 and <= 8");
    });
    pair_box("BFramesCheckBox");
    guarded_int("PreMECheckBox", "PreMESpinEdit", &O::preMe, 0);
    flag_field("DeinterlaceCheckBox", &O::deinterlace);
    flag_field("CalcPSNRCheckBox", &O::psnr);
    guarded_text("IntrMaxtrixCheckBox", "IntrMaxtrixEdit", &O::intraMatrixText);
    guarded_text("InterMatrixCheckBox", "InterMatrixEdit", &O::interMatrixText);
    guarded_int("SCThresholdCheckBox", "SCThresholdSpinEdit", &O::scThreshold, 0);
    guarded_int("MERangeCheckBox", "MERangeSpinEdit", &O::meRange, 0);

    // Codec 2
    int_field("DCSpinEdit", &O::dcPrecision);
    int_field("MEPCSpinEdit", &O::mePenaltyCompensation);
    guarded_int("SkipThresholdCheckBox", "SkipThresholdSpinEdit", &O::frameSkipThreshold, 0);
    guarded_int("SkipFactorCheckBox", "SkipFactorSpinEdit", &O::frameSkipFactor, 0);
    guarded_int("SkipExpCheckBox", "SkipExpSpinEdit", &O::frameSkipExp, 0);
    flag_field("GPTSCheckBox", &O::genPts);

    // The named options: only the pair list changes, never the codec defaults, so that unchecking
    // undoes checking.
    for (const auto &[flagBox, flagName] : wizard_flag_boxes()) {
        const std::string box = flagBox, option = flagName;
        add_handler(box, [this, box, option] {
            ConvertOptions *r = GetEditedOptions();
            if (!r)
                return;
            if (view_.checked(box))
                convopt_set_named_option(r, option.c_str(), "");
            else
                convopt_remove_named_option(r, option.c_str());
        });
    }
    static const char *const valued[][3] = {
        {"CMP", "cmp", "%d"},
        {"SUBCMP", "subcmp", "%d"},
        {"MBCMP", "mbcmp", "%d"},
        {"ILDCTCMP", "ildctcmp", "%d"},
        {"NSSEW", "nssew", "%d"},
        {"PRECMP", "precmp", "%d"},
        {"LUMIMask", "lumi_mask", "%f"},
        {"TCPLXMask", "tcplx_mask", "%f"},
        {"SCPLXMask", "scplx_mask", "%f"},
        {"PMask", "p_mask", "%f"},
        {"DarkMask", "dark_mask", "%f"},
        {"ErrorRate", "error_rate", "%d"},
        {"QNS", "qns", "%d"},
        {"ErrorResilience", "er", "%d"},
        {"ErrorConcealment", "ec", "%d"},
        {"DCTALGO", "dct", "%d"},
        {"IDCTALGO", "idct", "%d"},
    };
    for (const auto &v : valued) {
        const std::string box = std::string(v[0]) + "CheckBox", spin = std::string(v[0]) + "SpinEdit";
        const std::string option = v[1];
        const bool real = v[2][1] == 'f';
        add_handler(spin, [this, box, spin, option, real] {
            ConvertOptions *r = GetEditedOptions();
            if (!r)
                return;
            if (!view_.checked(box)) {
                convopt_remove_named_option(r, option.c_str());
                return;
            }
            char text[1024];
            if (real)
                std::snprintf(text, sizeof text, "%f", view_.value(spin));
            else
                std::snprintf(text, sizeof text, "%d", int_part(view_.value(spin)));
            convopt_set_named_option(r, option.c_str(), text);
        });
        pair_box(box);
    }
}
