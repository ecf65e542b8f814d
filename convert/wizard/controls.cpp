#include "convert/wizard/controls.h"

#include <cstdio>
#include <cstdlib>

namespace {

using K = ControlKind;

ControlDef page(const char *name, const char *parent, const char *caption)
{
    return {name, K::Page, parent, caption};
}
ControlDef group(const char *name, const char *parent, const char *caption, bool visible = true)
{
    ControlDef d{name, K::Group, parent, caption};
    d.visible = visible;
    return d;
}
ControlDef control(const char *name, K kind, const char *parent, const char *caption, const char *hint = "")
{
    return {name, kind, parent, caption, hint};
}
// A spin edit; min == max keeps the field's full range.
ControlDef spin(const char *name, const char *parent, const char *label, const char *hint = "",
                double min = 0, double max = 0, int decimals = 0, double value = 0)
{
    ControlDef d{name, K::Spin, parent, label, hint, min, max, decimals};
    d.value = value;
    return d;
}
ControlDef real(const char *name, const char *parent, const char *label, const char *hint = "")
{
    return spin(name, parent, label, hint, 0, 0, 6);
}
// A check box and the control it enables; the control starts disabled.
ControlDef check_for(const char *name, const char *parent, const char *caption, const char *pair)
{
    ControlDef d{name, K::Check, parent, caption};
    d.pair = pair;
    return d;
}
ControlDef disabled(ControlDef d)
{
    d.enabled = false;
    return d;
}

std::vector<ControlDef> build()
{
    std::vector<ControlDef> d;
    auto add = [&d](ControlDef c) { d.push_back(c); };

    add(page("ReadParamTabSheet", "OptionPageControl", ""));
    add(page("VidContextTabSheet", "OptionPageControl", ""));
    add(page("WriteParamTabSheet", "OptionPageControl", ""));
    add(page("OutputTabSheet", "OptionPageControl", ""));

    // Page 0: the source choices.
    const char *src = "ReadParamTabSheet";
    add(control("SegmentComboBox", K::List, src, "Segments:"));
    add(control("AngleComboBox", K::List, src, "Camera Angle:"));
    add(control("FrameRateComboBox1", K::List, src, "Output Frame Rate:"));
    add(control("TrackComboBox", K::List, src, "Track/Language:"));
    add(control("SubTitleComboBox", K::List, src, "Choose Subtitle:"));
    add(spin("VolumeSpinEdit2", src, "Volume:", "", 0, 0, 0, 3));
    add(control("DolbyCheckBox", K::Check, src, "Dolby surround"));
    add(control("AVSYNCHCheckBox", K::Check, src, "Audio / Video synchronisation"));
    add(control("Detect23fpsCheckBox", K::Check, src, "Detect Progressive 24Hz"));
    add(control("Force23fpsCheckBox", K::Check, src, "Force Progressive 24Hz"));
    add(group("DeinterlaceGroup", src, "Deinterlace Filter", false));
    add(control("NoneRadioBox", K::Radio, "DeinterlaceGroup", "None"));
    add(control("OddRadioBox", K::Radio, "DeinterlaceGroup", "Odd Field"));
    add(control("EvenRadioBox", K::Radio, "DeinterlaceGroup", "Even Field"));
    add(control("InterpolateRadioBox", K::Radio, "DeinterlaceGroup", "Interpolate"));

    // Page 1: the profile and the seven option tabs.
    const char *ctx = "VidContextTabSheet";
    add(control("OutputProfileComboBox", K::List, ctx, "Output Profiles: "));
    add(page("GenerialTabSheet", "OutputPageControl", "Generial"));
    add(page("VideoTabSheet", "OutputPageControl", "Video"));
    add(page("AudioTabSheet", "OutputPageControl", "Audio"));
    add(page("AdvanceVideoTabSheet", "OutputPageControl", "Advance Video"));
    add(page("Codec1TabSheet", "OutputPageControl", "Codec 1"));
    add(page("Codec2TabSheet", "OutputPageControl", "Codec 2"));
    add(page("Codec3TabSheet", "OutputPageControl", "Codec 3"));

    const char *gen = "GenerialTabSheet";
    add(control("OutputVideoFileEdit", K::FileEdit, gen, "Output Video File:"));
    add(control("GotoFolderBtn", K::Button, gen, "Go to folder"));
    add(control("VideoFormatComboBox", K::List, gen, "Output File Format:"));
    add(check_for("FSCheckBox", gen, "Limit File Size:", "FSSpinEdit"));
    add(disabled(spin("FSSpinEdit", gen, "", "Set the limit file size(KB).")));
    {
        ControlDef t = control("TimeStampTimeEdit", K::Edit, gen, "TimeStamp:");
        t.text = "00:00:00";
        t.max = 8;  // characters
        add(t);
    }
    add(control("TitileEdit", K::Edit, gen, "Title:"));
    add(control("AuthorEdit", K::Edit, gen, "Author:"));
    add(control("CopyrightEdit", K::Edit, gen, "Copyright:"));
    add(control("CommentEdit", K::Edit, gen, "Comment:"));
    add(group("WarningPanel", gen, "Warning:"));
    add(control("WarningText", K::Text, "WarningPanel",
                "Video/Audio/Codec specific is only provided to the expert. We don't recommend "
                "changing it. because the error may be occured by incorrectly parameters. "));

    const char *vid = "VideoTabSheet";
    add(control("VideoCodecComboBox", K::List, vid,
                "Video Codec:", "Force video codec ('copy' to copy stream)."));
    add(control("TargetComboBox", K::List, vid, "Video Specification:", "Specify target file type"));
    add(control("DVCheckBox", K::Check, vid, "Disable Video"));
    add(control("SQCheckBox", K::Check, vid, "Use same video quality as source (implies VBR)."));
    add(group("FrameSettingGroup", vid, "Frame Setting"));
    const char *fr = "FrameSettingGroup";
    add(control("FrameRateComboBox", K::EditList, fr,
                "Frame Rate:", "Set frame rate (Hz value, fraction or abbreviation)"));
    add(control("FrameSizeComboBox", K::EditList, fr, "Frame Size:", "set frame size (WxH or abbreviation)"));
    add(check_for("AspectCheckBox", fr, "Aspect:", "AspectEdit"));
    add(disabled(control("AspectEdit", K::Edit, fr, "", "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)")));
    add(control("PadEdit", K::ButtonEdit, fr, "Pad:", "Set pad band size (in pixels)."));
    add(control("CropEdit", K::ButtonEdit, fr, "Crop:", "Set crop band size (in pixels)."));
    add(control("PadColorComboBox", K::List, fr, "Pad Color:", "set color of pad bands ."));
    add(group("BitrateSettingGroup", vid, "Bitrate Setting"));
    const char *br = "BitrateSettingGroup";
    add(control("BitrateComboBox", K::EditList, br, "Bitrate:", "set video bitrate (in kbit/s)."));
    add(check_for("MBCheckBox", br, "Min Bitrate:", "MBSpinEdit"));
    add(disabled(spin("MBSpinEdit", br, "", "set min video bitrate tolerance (in kbit/s)")));
    add(check_for("MaxbrCheckBox", br, "Max Bitrate:", "MaxbrSpinEdit"));
    add(disabled(spin("MaxbrSpinEdit", br, "", "set max video bitrate tolerance (in kbit/s)")));
    add(check_for("ToleranceCheckBox", br, "Tolerance:", "ToleranceSpinEdit"));
    add(disabled(spin("ToleranceSpinEdit", br, "", "Set video bitrate tolerance (in kbit/s)")));
    add(check_for("BufSizeCheckBox", br, "Buffer Size:", "BufSizeSpinEdit"));
    add(disabled(spin("BufSizeSpinEdit", br, "", "Set ratecontrol buffer size (in kByte).")));
    add(spin("PassSpinEdit", br, "Pass:", "select the pass number (1 or 2)", 1, 2, 0, 1));

    const char *aud = "AudioTabSheet";
    add(control("AudioComboBox", K::List, aud, "Audio Codec:", "Force audio codec ('copy' to copy stream)."));
    add(control("DACheckBox", K::Check, aud, "Disable Audio"));
    add(control("AudioBitrateComboBox", K::EditList, aud, "Bitrate:", "set audio bitrate (in kbit/s)."));
    add(check_for("QualityCheckBox", aud, "Quality:", "QualitySpinEdit"));
    add(disabled(spin("QualitySpinEdit", aud, "", "Set audio quality (codec-specific)", 0, 0, 6)));
    add(control("SampleRateComboBox", K::EditList, aud, "Sample Rate:", "set audio sampling rate (in Hz)"));
    add(control("ChannelComboBox", K::EditList, aud, "Channel:", "set number of audio channels"));
    add(spin("VolumeSpinEdit", aud, "Volume:", "change audio volume (256=normal)"));

    const char *adv = "AdvanceVideoTabSheet";
    add(group("QuantiserScaleGroup", adv, "Quantiser Scale"));
    const char *qs = "QuantiserScaleGroup";
    add(spin("MaxScaleSpinEdit", qs, "Max:", "Max video quantiser scale (VBR).", 1, 31, 0, 1));
    add(spin("MinScaleSpinEdit", qs, "Min:", "", 1, 31, 0, 1));
    {
        ControlDef s =
            spin("ScaleSpinEdit", qs, "Scale:", "Use fixed video quantiser scale (VBR).", 0.01, 225, 2, 0.01);
        s.text = kScaleOffText;
        add(s);
    }
    add(spin("MaxDiffSpinEdit", qs, "Max Diff:", "", 1, 31, 0, 1));
    add(real("BlurSpinEdit", qs, "Blur:"));
    add(real("CompressionSpinEdit", qs, "Compression:"));
    add(group("LagrangeFactorGroup", adv, "Lagrange Factor "));
    add(spin("MaxLFSpinEdit", "LagrangeFactorGroup", "Max:"));
    add(spin("MinLFSpinEdit", "LagrangeFactorGroup", "Min:"));
    add(group("MacroblockQuantiserGroup", adv, "Macroblock Quantiser Scale "));
    add(spin("MaxMQSSpinEdit", "MacroblockQuantiserGroup", "Max:", "", 1, 277));
    add(spin("MinMQSSpinEdit", "MacroblockQuantiserGroup", "Min:", "", 1, 277));
    add(check_for("PFCheckBox", adv, "Pixel Format: ", "PFComboBox"));
    add(disabled(control("PFComboBox", K::List, adv, "")));
    add(check_for("GOPCheckBox", adv, "GOP Size: ", "GOPSpinEdit"));
    add(disabled(spin("GOPSpinEdit", adv, "")));
    add(control("IntraFrameCheckBox", K::Check, adv, "Use only intra frames."));
    add(check_for("SquishCheckBox", adv, "Squish:", "SquishSpinEdit"));
    add(disabled(spin("SquishSpinEdit", adv, "", "How to keep quantiser between qmin and qmax.", 0, 99, 6)));

    const char *c1 = "Codec1TabSheet";
    add(real("ComplexitySpinEdit", c1, "Complexity:", "initial complexity for 1-pass encoding."));
    add(real("BQFactorSpinEdit", c1, "b_qfactor:"));
    add(real("IQFactorSpinEdit", c1, "i_qfactor:"));
    add(real("BQOffsetSpinEdit", c1, "b_qoffset:"));
    add(real("IQOffsetSpinEdit", c1, "i_qoffset:"));
    add(check_for("IBiasCheckBox", c1, "ibias:", "IBiasSpinEdit"));
    add(disabled(spin("IBiasSpinEdit", c1, "")));
    add(check_for("PBiasCheckBox", c1, "pbias:", "PBiasSpinEdit"));
    add(disabled(spin("PBiasSpinEdit", c1, "")));
    add(control("RCEQEdit", K::Edit, c1, "rc_eq:"));
    add(check_for("RCOverrideCheckBox", c1, "rc_override:", "RCOverrideEdit"));
    add(disabled(control("RCOverrideEdit", K::Edit, c1, "")));
    add(control("MEComboBox", K::List, c1, "motion estimation:"));
    add(check_for("METhresholdCheckBox", c1, "me_threshold:", "METhresholdSpinEdit"));
    add(disabled(spin("METhresholdSpinEdit", c1, "")));
    add(check_for("MBThresholdCheckBox", c1, "mb_threshold:", "MBThresholdSpinEdit"));
    add(disabled(spin("MBThresholdSpinEdit", c1, "")));
    add(check_for("BFramesCheckBox", c1, "B frames:", "BFramesSpinEdit"));
    add(disabled(spin("BFramesSpinEdit", c1, "", "", 0, 8)));
    add(check_for("PreMECheckBox", c1, "preme:", "PreMESpinEdit"));
    add(disabled(spin("PreMESpinEdit", c1, "")));
    add(control("DeinterlaceCheckBox", K::Check, c1, "Deinterlace Pictures"));
    add(control("CalcPSNRCheckBox", K::Check, c1, "Calculate PSNR"));
    add(check_for("IntrMaxtrixCheckBox", c1, "intra_matrix:", "IntrMaxtrixEdit"));
    add(disabled(control("IntrMaxtrixEdit", K::Edit, c1, "")));
    add(check_for("InterMatrixCheckBox", c1, "inter_matrix:", "InterMatrixEdit"));
    add(disabled(control("InterMatrixEdit", K::Edit, c1, "")));
    add(check_for("SCThresholdCheckBox", c1, "sc_threshold:", "SCThresholdSpinEdit"));
    add(disabled(spin("SCThresholdSpinEdit", c1, "")));
    add(check_for("MERangeCheckBox", c1, "me_range:", "MERangeSpinEdit"));
    add(disabled(spin("MERangeSpinEdit", c1, "")));

    const char *c2 = "Codec2TabSheet";
    add(spin("DCSpinEdit", c2, "dc_precision:"));
    add(spin("MEPCSpinEdit", c2, "mepc:"));
    add(check_for("SkipThresholdCheckBox", c2, "skip_threshold:", "SkipThresholdSpinEdit"));
    add(disabled(spin("SkipThresholdSpinEdit", c2, "")));
    add(check_for("SkipFactorCheckBox", c2, "skip_factor:", "SkipFactorSpinEdit"));
    add(disabled(spin("SkipFactorSpinEdit", c2, "")));
    add(check_for("SkipExpCheckBox", c2, "skip_exp:", "SkipExpSpinEdit"));
    add(disabled(spin("SkipExpSpinEdit", c2, "")));
    add(control("GPTSCheckBox", K::Check, c2, "Generate PTS"));
    static const char *const flags[][2] = {
        {"AIVCheckBox", "Enable AIV"},        {"AICCheckBox", "Enable AIC"},
        {"CBPCheckBox", "Enable CBP"},        {"UMVCheckBox", "Enable UMV"},
        {"QPRDCheckBox", "Enable QPRD"},      {"SliceCheckBox", "Enable slice(H263+)"},
        {"ILMECheckBox", "Enable ILME"},      {"ALTCheckBox", "Enable  ALT(MPEG2/MPEG4)"},
        {"MV4CheckBox", "Enable MV4(MPEG4)"}, {"OBMCCheckBox", "Enable OBMC(h263+)"},
        {"QPELCheckBox", "Enable QPEL"},      {"LOOPCheckBox", "Enable LOOP"},
        {"GMCCheckBox", "Enable GMC"},        {"PARTCheckBox", "Enable PART"},
        {"MV0CheckBox", "Enable MV0"},        {"ScanOffsetCheckBox", "Enable Scan Offset"},
        {"CGOPCheckBox", "Enable CGOP"},      {"TRELLCheckBox", "Enable TRELL"},
    };
    for (const auto &f : flags)
        add(control(f[0], K::Check, c2, f[1]));

    const char *c3 = "Codec3TabSheet";
    static const char *const valued[][3] = {
        {"CMP", "CMP:", "i"},
        {"SUBCMP", "SUBCMP:", "i"},
        {"MBCMP", "MBCMP:", "i"},
        {"ILDCTCMP", "ILDCTCMP:", "i"},
        {"NSSEW", "NSSEW:", "i"},
        {"PRECMP", "PRECMP:", "i"},
        {"LUMIMask", "lumi_mask:", "r"},
        {"TCPLXMask", "tcplx_mask:", "r"},
        {"SCPLXMask", "scplx_mask:", "r"},
        {"PMask", "p_mask:", "r"},
        {"DarkMask", "dark_mask:", "r"},
        {"ErrorRate", "Error rate:", "i"},
        {"QNS", "QNS:", "i"},
        {"ErrorResilience", "Error resilience:", "i"},
        {"ErrorConcealment", "Error concealment:", "i"},
        {"DCTALGO", "DCT algo:", "i"},
        {"IDCTALGO", "IDCT algo:", "i"},
    };
    // A pair's value holds 49 characters: "%f" of 1e9 needs 18, of the full range far more.
    static std::vector<std::string> names;
    names.reserve(2 * (sizeof valued / sizeof valued[0]));
    for (const auto &v : valued) {
        names.push_back(std::string(v[0]) + "CheckBox");
        const char *box = names.back().c_str();
        names.push_back(std::string(v[0]) + "SpinEdit");
        const char *edit = names.back().c_str();
        add(check_for(box, c3, v[1], edit));
        const bool is_real = v[2][0] == 'r';
        add(disabled(spin(edit, c3, "", "", -1e9, 1e9, is_real ? 6 : 0)));
    }
    add(control("VLCCheckBox", K::Check, c3, "Enable VLC"));
    add(control("ACCheckBox", K::Check, c3, "Enable arithmetic coder"));

    // Page 2, never shown: the legacy output settings.
    const char *wp = "WriteParamTabSheet";
    add(group("OutputTypeGroup", wp, ""));
    add(control("VCDRadioBox", K::Radio, "OutputTypeGroup", "VCD (MPEG1)"));
    add(control("SVCDRadioBox", K::Radio, "OutputTypeGroup", "SVCD(MPEG2)"));
    add(control("AVIRadioBox", K::Radio, "OutputTypeGroup", "AVI (DivX,etc)"));
    add(group("MPEGPanel", wp, ""));
    add(spin("VBRSpinEdit", "MPEGPanel", "Video Bit rate:"));
    add(control("ABRComboBox", K::List, "MPEGPanel", "Audio Bit rate:"));
    add(control("QualityComboBox", K::List, "MPEGPanel", "Quality:"));
    add(control("RestoreBtn", K::Button, "MPEGPanel", "&Restore"));
    add(group("AVIPanel", wp, ""));
    add(control("AVIAudioComboBox", K::List, "AVIPanel", ""));
    add(control("AVIAudioBtn", K::Button, "AVIPanel", "Audio Lame"));
    add(control("AVIComboBox", K::List, "AVIPanel", "Video Codec:"));
    add(control("AVIBtn", K::Button, "AVIPanel", "Pass 1 Settings"));
    add(control("AVI2ndBtn", K::Button, "AVIPanel", "Pass 2 Settings"));
    add(control("VideoCheckBox", K::Check, "AVIPanel", "Enable Video"));
    add(control("Check2ndCheckBox", K::Check, "AVIPanel", "Enable 2nd"));
    add(spin("VideoWidthSpinEdit", wp, "Video resoluation:"));
    add(spin("VideoHeightSpinEdit", wp, ""));
    add(control("RatioComboBox", K::List, wp, "Ratio Convert:"));
    add(control("OutputFileEdit", K::FileEdit, wp, "Output filename"));

    // Page 3, never shown: the disc volume size.
    const char *op = "OutputTabSheet";
    add(control("VolumeComboBox", K::List, op, "Volume Settings:"));
    add(spin("VolumeSizeSpinEdit", op, "Customize Size:"));

    // The buttons below the pages.
    add(control("BackBtn", K::Button, "ButtonPanel", "Back"));
    add(control("NextBtn", K::Button, "ButtonPanel", "Next"));
    add(control("FinishBtn", K::Button, "ButtonPanel", "Finish"));
    add(control("CancelBtn", K::Button, "ButtonPanel", "&Cancel"));
    return d;
}

// The fixed items the form description gives its lists.
const std::map<std::string, std::vector<std::string>> &form_items()
{
    static const std::map<std::string, std::vector<std::string>> items = [] {
        std::map<std::string, std::vector<std::string>> m;
        std::vector<std::string> angles{"All"};
        for (int i = 1; i <= 15; ++i)
            angles.push_back(std::to_string(i));
        m["AngleComboBox"] = angles;
        m["FrameRateComboBox1"] = {"23.976 (NTSC)", "24.0", "25.0  (PAL)", "29.97 (NTSC)", "30.0"};
        m["ABRComboBox"] = {"32",  "48",  "56",  "64",  "80",  "96",  "112",
                            "128", "160", "192", "224", "256", "320", "384"};
        m["QualityComboBox"] = {"Normal (Fast)", "Good", "High (Slow)", "Very High"};
        m["RatioComboBox"] = {"None (Letter Box 4/3)", "Medium  (4/3)", "Pan Scan  (4/3)",
                              "Full (16/9 or 4/3 input)", "Custom"};
        m["AVIAudioComboBox"] = {"Disable", "Store to WAV", "Use Lame", "Use ACM"};
        m["VolumeComboBox"] = {"Infinite",
                               "74Min VCD (730M)",
                               "80Min VCD (790M)",
                               "74Min ISO Data CD (650M)",
                               "80Min ISO Data CD (700M)",
                               "Custom size"};
        m["MEComboBox"] = {"zero", "full", "log", "phods", "epzs", "x1"};
        return m;
    }();
    return items;
}

}  // namespace

const std::vector<ControlDef> &wizard_control_defs()
{
    static const std::vector<ControlDef> defs = build();
    return defs;
}

const ControlDef *wizard_control_def(const std::string &name)
{
    static const std::map<std::string, const ControlDef *> index = [] {
        std::map<std::string, const ControlDef *> m;
        for (const ControlDef &d : wizard_control_defs())
            m[d.name] = &d;
        return m;
    }();
    const auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

WizardView::WizardView()
{
    for (const ControlDef &d : wizard_control_defs()) {
        ControlState s;
        s.enabled = d.enabled;
        s.visible = d.visible;
        s.value = d.value;
        if (d.kind != ControlKind::Spin)
            s.text = d.text;
        controls_[d.name] = s;
    }
    for (const auto &[name, texts] : form_items()) {
        std::vector<WizardItem> items;
        for (const std::string &t : texts)
            items.push_back({t});
        set_items(name, items);
    }
}

ControlState &WizardView::at(const std::string &name)
{
    const auto it = controls_.find(name);
    if (it == controls_.end()) {
        std::fprintf(stderr, "wizard: no control named %s\n", name.c_str());
        std::abort();
    }
    return it->second;
}

const ControlState &WizardView::at(const std::string &name) const
{
    return const_cast<WizardView *>(this)->at(name);
}

void WizardView::set_enabled(const std::string &name, bool enabled)
{
    ControlState &s = at(name);
    s.enabled = enabled;
    s.dirty = true;
}

void WizardView::set_visible(const std::string &name, bool visible)
{
    ControlState &s = at(name);
    s.visible = visible;
    s.dirty = true;
}

void WizardView::set_checked(const std::string &name, bool checked)
{
    ControlState &s = at(name);
    s.checked = checked;
    s.dirty = true;
}

void WizardView::set_value(const std::string &name, double value)
{
    ControlState &s = at(name);
    const ControlDef *d = wizard_control_def(name);
    if (d && d->min < d->max) {
        const bool off_allowed = d->text && d->text[0] && value == 0;
        if (!off_allowed)
            value = value < d->min ? d->min : value > d->max ? d->max : value;
    }
    s.value = value;
    s.dirty = true;
}

void WizardView::set_text(const std::string &name, const std::string &text)
{
    ControlState &s = at(name);
    s.text = text;
    s.dirty = true;
}

void WizardView::clear_items(const std::string &name) { set_items(name, {}); }

void WizardView::add_item(const std::string &name, WizardItem item)
{
    ControlState &s = at(name);
    s.items.push_back(std::move(item));
    ++s.itemsVersion;
    s.dirty = true;
}

void WizardView::set_items(const std::string &name, std::vector<WizardItem> items)
{
    ControlState &s = at(name);
    s.items = std::move(items);
    s.index = -1;
    if (wizard_control_def(name)->kind == ControlKind::EditList)
        s.text.clear();
    ++s.itemsVersion;
    s.dirty = true;
}

void WizardView::select(const std::string &name, int index)
{
    ControlState &s = at(name);
    if (index < -1 || index >= static_cast<int>(s.items.size()))
        index = -1;
    s.index = index;
    if (index >= 0 && wizard_control_def(name)->kind == ControlKind::EditList)
        s.text = s.items[index].text;
    s.dirty = true;
}

const WizardItem *WizardView::selected(const std::string &name) const
{
    const ControlState &s = at(name);
    return s.index >= 0 && s.index < static_cast<int>(s.items.size()) ? &s.items[s.index] : nullptr;
}

std::string WizardView::shown_text(const std::string &name) const
{
    if (wizard_control_def(name)->kind == ControlKind::EditList)
        return at(name).text;
    const WizardItem *item = selected(name);
    return item ? item->text : std::string();
}

const std::vector<std::pair<const char *, const char *>> &wizard_flag_boxes()
{
    static const std::vector<std::pair<const char *, const char *>> flags = {
        {"AIVCheckBox", "aiv"},   {"AICCheckBox", "aic"},
        {"CBPCheckBox", "cbp"},   {"UMVCheckBox", "umv"},
        {"LOOPCheckBox", "loop"}, {"GMCCheckBox", "gmc"},
        {"PARTCheckBox", "part"}, {"MV0CheckBox", "mv0"},
        {"QPRDCheckBox", "qprd"}, {"SliceCheckBox", "slice"},
        {"ILMECheckBox", "ilme"}, {"ALTCheckBox", "alt"},
        {"MV4CheckBox", "mv4"},   {"OBMCCheckBox", "obmc"},
        {"QPELCheckBox", "qpel"}, {"ScanOffsetCheckBox", "scan_offset"},
        {"CGOPCheckBox", "cgop"}, {"TRELLCheckBox", "trell"},
        {"VLCCheckBox", "vlc"},   {"ACCheckBox", "ac"},
    };
    return flags;
}
