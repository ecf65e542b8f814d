// The wizard's control table: every page, group and control with what it binds to. It is kept
// apart from the view so that the controls' types stay below the wizard that the rows call into.
#include <cstdio>
#include <cstdlib>

#include "convert/wizard/bindings.h"
#include "convert/wizard/controls.h"
#include "convert/wizard/wizard.h"

namespace {

using K = ControlKind;

// When a control of a kind commits, unless its row says otherwise.
CommitOn usual_commit(K kind)
{
    // A pick in a button, check box, radio or fixed list is complete at once, so it commits on
    // each change; a typed value commits only when the control is left, so half-typed text is
    // never written back.
    switch (kind) {
    case K::Button:
    case K::Check:
    case K::Radio:
    case K::List:
        return CommitOn::Change;
    case K::EditList:
    case K::Spin:
    case K::Edit:
    case K::ButtonEdit:
    case K::FileEdit:
        return CommitOn::Leave;
    // Kinds not listed, such as pages, groups, text and the picture, hold no value of their own.
    default:
        return CommitOn::Never;
    }
}
// Every row helper passes through here, so each row starts with its kind's usual commit; a row
// that needs another sets commitOn afterwards, as the output format list, the motion estimation
// list and the Pass spin do.
ControlDef def(const char *name, K kind, const char *parent, const char *caption, const char *hint = "")
{
    // The five arguments fill the first fields in order; every other field keeps its default until
    // a helper or caller sets it.
    ControlDef d{name, kind, parent, caption, hint};
    d.commitOn = usual_commit(kind);
    return d;
}

ControlDef page(const char *name, const char *parent, const char *caption)
{
    return def(name, K::Page, parent, caption);
}
ControlDef group(const char *name, const char *parent, const char *caption, bool visible = true)
{
    ControlDef d = def(name, K::Group, parent, caption);
    // Only the deinterlace group on the source page is made with visible false.
    d.visible = visible;
    return d;
}
ControlDef control(const char *name, K kind, const char *parent, const char *caption, const char *hint = "")
{
    return def(name, kind, parent, caption, hint);
}
// A fixed list.
ControlDef list(const char *name, const char *parent, const char *caption, std::vector<std::string> items)
{
    // The items are the list's fixed entries in order, so a list position read by a binding is an
    // index into this vector.
    ControlDef d = def(name, K::List, parent, caption);
    d.items = std::move(items);
    return d;
}
// A spin edit; min == max keeps the field's full range.
ControlDef spin(const char *name, const char *parent, const char *label, const char *hint = "",
                double min = 0, double max = 0, int decimals = 0, double value = 0)
{
    // With the defaults min and max are both 0, which keeps the field's full range, and decimals 0
    // makes it a whole-number spin.
    ControlDef d = def(name, K::Spin, parent, label, hint);
    // The comma operator sets the three fields in one statement.
    d.min = min, d.max = max, d.decimals = decimals;
    d.value = value;
    return d;
}
ControlDef real(const char *name, const char *parent, const char *label, const char *hint = "")
{
    // Six decimals with min == max == 0: a real value over the field's full range.
    return spin(name, parent, label, hint, 0, 0, 6);
}
ControlDef disabled(ControlDef d)
{
    // Used by guarded so that a guarded control starts disabled until its check box enables it.
    d.enabled = false;
    return d;
}

using B = WizardBindings;
using O = ConvertOptions;
using S = SourceSettings;
using OS = OutputSettings;

// The rows of one page, in layout order.
class Rows
{
public:
    // Several Rows objects share one vector, so the table's order is the order of the add calls
    // across them; each Rows has its own atFinish_ flag, which starts false.
    explicit Rows(std::vector<ControlDef> &defs) : defs_(defs) {}
    void add(ControlDef d, ControlBinding bind = {})
    {
        // The binding is attached here rather than by the helpers; rows given none get a
        // default-constructed ControlBinding.
        d.bind = std::move(bind);
        // Copied at add time, so only rows added after written_at_finish on this same Rows carry
        // the flag.
        d.atFinish = atFinish_;
        defs_.push_back(std::move(d));
    }
    // A check box and the control it guards and enables; the control starts disabled.
    void guarded(ControlDef box, ControlDef value, ControlBinding bind)
    {
        // The link runs both ways: the box names the control it guards and the control names its
        // box.
        box.pair = value.name;
        value.guard = box.name;
        add(box);
        // The box is added first and without a binding; the value control carries the binding and
        // starts disabled.
        add(disabled(value), std::move(bind));
    }
    // The rows added from here on are written back at Finish.
    void written_at_finish() { atFinish_ = true; }

private:
    std::vector<ControlDef> &defs_;
    bool atFinish_ = false;
};

// A button below the pages.
ControlDef dialog_button(const char *name, const char *caption, DialogButton role)
{
    // An empty parent puts the button at the top level, beside the pages rather than inside one;
    // its role tells the dialog which button it is.
    ControlDef d = def(name, K::Button, "", caption);
    d.button = role;
    return d;
}

ControlDef check(const char *name, const char *parent, const char *caption)
{
    return def(name, K::Check, parent, caption);
}

// Page 0: the source choices.
void source_page(Rows &r)
{
    const char *src = "ReadParamTabSheet";
    // Called on the Rows that already added the picture, the step control and the four pages, so
    // those rows are not written at Finish but every source row below is.
    r.written_at_finish();
    r.add(control(wc::SegmentComboBox, K::List, src, "Segments:"), B::segment());
    // "All" takes position 0, so position n is camera angle n, for 16 entries in all.
    std::vector<std::string> angles{"All"};
    for (int i = 1; i <= 15; ++i)
        angles.push_back(std::to_string(i));
    r.add(list(wc::AngleComboBox, src, "Camera Angle:", angles), B::source_position(&S::angle));
    // The stored value is the list position, 0 for "23.976 (NTSC)" through 4 for "30.0".
    r.add(list(wc::FrameRateComboBox1, src,
               "Output Frame Rate:", {"23.976 (NTSC)", "24.0", "25.0  (PAL)", "29.97 (NTSC)", "30.0"}),
          B::source_position(&S::target_rate_index));
    r.add(control(wc::TrackComboBox, K::List, src, "Track/Language:"), B::source_position(&S::audio_track));
    r.add(control(wc::SubTitleComboBox, K::List, src, "Choose Subtitle:"), B::source_position(&S::subtitle));
    // Full range, whole numbers, starting at 3.
    r.add(spin("VolumeSpinEdit2", src, "Volume:", "", 0, 0, 0, 3), B::audio_gain());
    r.add(check("DolbyCheckBox", src, "Dolby surround"), B::source_flag(&S::surround_downmix));
    r.add(check("AVSYNCHCheckBox", src, "Audio / Video synchronisation"), B::source_flag(&S::av_sync));
    r.add(check("Detect23fpsCheckBox", src, "Detect Progressive 24Hz"), B::source_flag(&S::pulldown_detect));
    r.add(check("Force23fpsCheckBox", src, "Force Progressive 24Hz"), B::source_flag(&S::pulldown_start));
    // The deinterlace group and its four radios start hidden.
    r.add(group("DeinterlaceGroup", src, "Deinterlace Filter", false));
    const char *field = "DeinterlaceGroup";
    // Each radio writes its own number into field_mode: 0 None, 1 Odd, 2 Even, 3 Interpolate.
    r.add(control("NoneRadioBox", K::Radio, field, "None"), B::source_choice(&S::field_mode, 0));
    r.add(control("OddRadioBox", K::Radio, field, "Odd Field"), B::source_choice(&S::field_mode, 1));
    r.add(control("EvenRadioBox", K::Radio, field, "Even Field"), B::source_choice(&S::field_mode, 2));
    r.add(control("InterpolateRadioBox", K::Radio, field, "Interpolate"),
          B::source_choice(&S::field_mode, 3));
}

void general_tab(Rows &r)
{
    // The same spelling as in build's tab list, since a row names its parent by this string.
    const char *gen = "GenerialTabSheet";
    r.add(control(wc::OutputVideoFileEdit, K::FileEdit, gen, "Output Video File:"), B::output_file());
    r.add(control("GotoFolderBtn", K::Button, gen, "Go to folder"), B::goto_folder());
    ControlDef format = control(wc::VideoFormatComboBox, K::List, gen, "Output File Format:");
    format.commitOn = CommitOn::ChangeAndLeave;  // the pick is written when made and again when left
    r.add(format, B::muxer());
    // Unchecked writes 0 into sizeLimitKb; checked writes the spin's whole value in KB.
    r.guarded(check("FSCheckBox", gen, "Limit File Size:"),
              spin("FSSpinEdit", gen, "", "Set the limit file size(KB)."),
              B::guarded_whole(&O::sizeLimitKb, 0));
    ControlDef time = control("TimeStampTimeEdit", K::Edit, gen, "TimeStamp:");
    // The edit starts showing a zero time, whose 8 characters fill the limit set below.
    time.text = "00:00:00";
    time.max = 8;  // characters
    r.add(time, B::timestamp());
    // With empty_is_none false, an empty field is kept as an empty text rather than as none.
    r.add(control("TitileEdit", K::Edit, gen, "Title:"), B::text(&O::title, false));
    r.add(control("AuthorEdit", K::Edit, gen, "Author:"), B::text(&O::author, false));
    r.add(control("CopyrightEdit", K::Edit, gen, "Copyright:"), B::text(&O::copyright, false));
    r.add(control("CommentEdit", K::Edit, gen, "Comment:"), B::text(&O::comment, false));
    r.add(group("WarningPanel", gen, "Warning:"));
    r.add(control("WarningText", K::Text, "WarningPanel",
                  "Video/Audio/Codec specific is only provided to the expert. We don't recommend "
                  "changing it. because the error may be occured by incorrectly parameters. "));
}

void video_tab(Rows &r)
{
    const char *vid = "VideoTabSheet";
    // One binding writes both the codec id and the encoder name, so the two fields stay paired.
    r.add(control(wc::VideoCodecComboBox, K::List, vid,
                  "Video Codec:", "Force video codec ('copy' to copy stream)."),
          B::encoder(&O::videoCodecId, &O::videoCodecName));
    r.add(control(wc::TargetComboBox, K::List, vid, "Video Specification:", "Specify target file type"),
          B::target());
    r.add(check(wc::DVCheckBox, vid, "Disable Video"), B::flag(&O::videoDisabled));
    r.add(check("SQCheckBox", vid, "Use same video quality as source (implies VBR)."),
          B::flag(&O::sameQuality));
    r.add(group("FrameSettingGroup", vid, "Frame Setting"));
    const char *fr = "FrameSettingGroup";
    r.add(control(wc::FrameRateComboBox, K::EditList, fr,
                  "Frame Rate:", "Set frame rate (Hz value, fraction or abbreviation)"),
          B::frame_rate());
    r.add(control(wc::FrameSizeComboBox, K::EditList, fr,
                  "Frame Size:", "set frame size (WxH or abbreviation)"),
          B::frame_size());
    r.guarded(check("AspectCheckBox", fr, "Aspect:"),
              control("AspectEdit", K::Edit, fr, "", "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)"),
              B::aspect());
    // The same binding serves both band edits: true for the pad bands, false for the crop bands.
    r.add(control("PadEdit", K::ButtonEdit, fr, "Pad:", "Set pad band size (in pixels)."), B::bands(true));
    r.add(control("CropEdit", K::ButtonEdit, fr, "Crop:", "Set crop band size (in pixels)."),
          B::bands(false));
    r.add(control(wc::PadColorComboBox, K::List, fr, "Pad Color:", "set color of pad bands ."),
          B::pad_colour());
    r.add(group("BitrateSettingGroup", vid, "Bitrate Setting"));
    const char *br = "BitrateSettingGroup";
    r.add(control(wc::BitrateComboBox, K::EditList, br, "Bitrate:", "set video bitrate (in kbit/s)."),
          B::kbit_rate(&O::videoBitrate, "Invalid Video Bitrate!"));
    // Typed in kbit/s and stored times 1000: 500 checked writes 500000, unchecked writes 0.
    r.guarded(check("MBCheckBox", br, "Min Bitrate:"),
              spin("MBSpinEdit", br, "", "set min video bitrate tolerance (in kbit/s)"),
              B::guarded_whole(&O::rcMinRate, 0, 1000));
    r.guarded(check("MaxbrCheckBox", br, "Max Bitrate:"),
              spin("MaxbrSpinEdit", br, "", "set max video bitrate tolerance (in kbit/s)"),
              B::guarded_whole(&O::rcMaxRate, 0, 1000));
    r.guarded(check("ToleranceCheckBox", br, "Tolerance:"),
              spin("ToleranceSpinEdit", br, "", "Set video bitrate tolerance (in kbit/s)"),
              B::guarded_whole(&O::videoBitrateTolerance, 0, 1000));
    // Typed in kByte and scaled before the integer part is taken, so 1.5 writes 1536 bytes, where
    // guarded_whole would write 1024.
    r.guarded(check("BufSizeCheckBox", br, "Buffer Size:"),
              spin("BufSizeSpinEdit", br, "", "Set ratecontrol buffer size (in kByte)."),
              B::guarded_scaled(&O::rcBufferSize, 1024));
    // Each step is a whole pass number, written at once: there is nothing half-typed to wait for.
    ControlDef pass = spin(wc::PassSpinEdit, br, "Pass:", "select the pass number (1 or 2)", 1, 2, 0, 1);
    pass.commitOn = CommitOn::Change;
    r.add(pass, B::pass());
}

void audio_tab(Rows &r)
{
    const char *aud = "AudioTabSheet";
    r.add(control(wc::AudioComboBox, K::List, aud,
                  "Audio Codec:", "Force audio codec ('copy' to copy stream)."),
          B::encoder(&O::audioCodecId, &O::audioCodecName));
    r.add(check("DACheckBox", aud, "Disable Audio"), B::flag(&O::audioDisabled));
    r.add(control(wc::AudioBitrateComboBox, K::EditList, aud, "Bitrate:", "set audio bitrate (in kbit/s)."),
          B::kbit_rate(&O::audioBitrate, "Invalid Audio Bitrate!"));
    // Unchecked writes -99999; lo 1 above hi 0 turns the range check off, so no message is needed.
    r.guarded(check("QualityCheckBox", aud, "Quality:"),
              spin("QualitySpinEdit", aud, "", "Set audio quality (codec-specific)", 0, 0, 6),
              B::guarded_real(&O::audioQscale, -99999.0f, 1, 0, ""));
    r.add(
        control(wc::SampleRateComboBox, K::EditList, aud, "Sample Rate:", "set audio sampling rate (in Hz)"),
        B::sample_rate());
    r.add(control(wc::ChannelComboBox, K::EditList, aud, "Channel:", "set number of audio channels"),
          B::channels());
    // Full range, whole numbers, stored as typed.
    r.add(spin("VolumeSpinEdit", aud, "Volume:", "change audio volume (256=normal)"), B::whole(&O::volume));
}

void advanced_video_tab(Rows &r)
{
    const char *adv = "AdvanceVideoTabSheet";
    r.add(group("QuantiserScaleGroup", adv, "Quantiser Scale"));
    const char *qs = "QuantiserScaleGroup";
    // The spin's range and the binding's range are both 1..31; the binding refuses with the
    // message when the value falls outside.
    r.add(spin("MaxScaleSpinEdit", qs, "Max:", "Max video quantiser scale (VBR).", 1, 31, 0, 1),
          B::ranged(&O::qmax, 1, 31, "Max Quantiser Scale must be >= 1 and <= 31"));
    r.add(spin("MinScaleSpinEdit", qs, "Min:", "", 1, 31, 0, 1),
          B::ranged(&O::qmin, 1, 31, "Min Quantiser Scale must be >= 1 and <= 31"));
    ControlDef scale =
        spin("ScaleSpinEdit", qs, "Scale:", "Use fixed video quantiser scale (VBR).", 0.01, 225, 2, 0.01);
    // The edit starts showing kScaleOffText rather than a number.
    scale.text = kScaleOffText;
    r.add(scale, B::quantiser_scale());
    r.add(
        spin("MaxDiffSpinEdit", qs, "Max Diff:", "", 1, 31, 0, 1),
        B::ranged(&O::maxQdiff, 1, 31, "Max difference between the quantiser scale must be >= 1 and <= 31"));
    r.add(real("BlurSpinEdit", qs, "Blur:"), B::real(&O::qblur));
    r.add(real("CompressionSpinEdit", qs, "Compression:"), B::real(&O::qcompress));
    r.add(group("LagrangeFactorGroup", adv, "Lagrange Factor "));
    // Whole units times 118 in the record: typed 3 writes 354, and a stored 354 shows as 3.
    r.add(spin("MaxLFSpinEdit", "LagrangeFactorGroup", "Max:"), B::whole(&O::lmax, 118));
    r.add(spin("MinLFSpinEdit", "LagrangeFactorGroup", "Min:"), B::whole(&O::lmin, 118));
    r.add(group("MacroblockQuantiserGroup", adv, "Macroblock Quantiser Scale "));
    // The spin stops at 277 because the binding writes the value times 118 and refuses above
    // 32767: 277 writes 32686, while 278 would write 32804.
    r.add(spin("MaxMQSSpinEdit", "MacroblockQuantiserGroup", "Max:", "", 1, 277),
          B::macroblock_scale(&O::mbLmax, "Max macroblock quantiser scale must be >= 1 and <= 277"));
    r.add(spin("MinMQSSpinEdit", "MacroblockQuantiserGroup", "Min:", "", 1, 277),
          B::macroblock_scale(&O::mbLmin, "Min macroblock quantiser scale must be >= 1 and <= 277"));
    r.guarded(check("PFCheckBox", adv, "Pixel Format: "), control(wc::PFComboBox, K::List, adv, ""),
              B::pixel_format());
    r.guarded(check("GOPCheckBox", adv, "GOP Size: "), spin("GOPSpinEdit", adv, ""),
              B::guarded_whole(&O::gopSize, 0));
    r.add(check("IntraFrameCheckBox", adv, "Use only intra frames."), B::flag(&O::intraOnly));
    // Unchecked writes 0; the spin and the binding both keep 0..99, with six decimals.
    r.guarded(check("SquishCheckBox", adv, "Squish:"),
              spin("SquishSpinEdit", adv, "", "How to keep quantiser between qmin and qmax.", 0, 99, 6),
              B::guarded_real(&O::qsquish, 0, 0, 99, "quantiser must be >= 0.0 and <= 99.0\n"));
}

void codec1_tab(Rows &r)
{
    const char *c1 = "Codec1TabSheet";
    r.add(real("ComplexitySpinEdit", c1, "Complexity:", "initial complexity for 1-pass encoding."),
          B::real(&O::rcInitialComplexity));
    r.add(real("BQFactorSpinEdit", c1, "b_qfactor:"), B::real(&O::bQuantFactor));
    r.add(real("IQFactorSpinEdit", c1, "i_qfactor:"), B::real(&O::iQuantFactor));
    r.add(real("BQOffsetSpinEdit", c1, "b_qoffset:"), B::real(&O::bQuantOffset));
    r.add(real("IQOffsetSpinEdit", c1, "i_qoffset:"), B::real(&O::iQuantOffset));
    // The biases' "not set" value.
    constexpr int kNoBias = 999999;
    // Unchecked writes kNoBias, so 0 remains a value the user can set.
    r.guarded(check("IBiasCheckBox", c1, "ibias:"), spin("IBiasSpinEdit", c1, ""),
              B::guarded_whole(&O::intraQuantBias, kNoBias));
    r.guarded(check("PBiasCheckBox", c1, "pbias:"), spin("PBiasSpinEdit", c1, ""),
              B::guarded_whole(&O::interQuantBias, kNoBias));
    // With empty_is_none true, clearing rc_eq stores none.
    r.add(control("RCEQEdit", K::Edit, c1, "rc_eq:"), B::text(&O::rcEquation, true));
    // With keep_text_when_none true, the edit keeps its text when the record has no override, so
    // unchecking and checking again does not lose what was typed.
    r.guarded(check("RCOverrideCheckBox", c1, "rc_override:"), control("RCOverrideEdit", K::Edit, c1, ""),
              B::guarded_text(&O::rcOverrideText, true));
    ControlDef me =
        list(wc::MEComboBox, c1, "motion estimation:", {"zero", "full", "log", "phods", "epzs", "x1"});
    me.commitOn = CommitOn::ChangeAndLeave;  // as the output format: written when picked and when left
    r.add(me, B::me_method());
    r.guarded(check("METhresholdCheckBox", c1, "me_threshold:"), spin("METhresholdSpinEdit", c1, ""),
              B::guarded_whole(&O::meThreshold, 0));
    r.guarded(check("MBThresholdCheckBox", c1, "mb_threshold:"), spin("MBThresholdSpinEdit", c1, ""),
              B::guarded_whole(&O::mbThreshold, 0));
    // The B frames spin is limited to 0..8.
    r.guarded(check("BFramesCheckBox", c1, "B frames:"), spin("BFramesSpinEdit", c1, "", "", 0, 8),
              B::b_frames());
    r.guarded(check("PreMECheckBox", c1, "preme:"), spin("PreMESpinEdit", c1, ""),
              B::guarded_whole(&O::preMe, 0));
    r.add(check("DeinterlaceCheckBox", c1, "Deinterlace Pictures"), B::flag(&O::deinterlace));
    r.add(check("CalcPSNRCheckBox", c1, "Calculate PSNR"), B::flag(&O::psnr));
    // With keep_text_when_none false, the edit does not keep its text when the record holds no
    // matrix.
    r.guarded(check("IntrMaxtrixCheckBox", c1, "intra_matrix:"), control("IntrMaxtrixEdit", K::Edit, c1, ""),
              B::guarded_text(&O::intraMatrixText, false));
    r.guarded(check("InterMatrixCheckBox", c1, "inter_matrix:"), control("InterMatrixEdit", K::Edit, c1, ""),
              B::guarded_text(&O::interMatrixText, false));
    r.guarded(check("SCThresholdCheckBox", c1, "sc_threshold:"), spin("SCThresholdSpinEdit", c1, ""),
              B::guarded_whole(&O::scThreshold, 0));
    r.guarded(check("MERangeCheckBox", c1, "me_range:"), spin("MERangeSpinEdit", c1, ""),
              B::guarded_whole(&O::meRange, 0));
}

// The check boxes that each stand for one named codec option with no value.
struct FlagBox {
    // The box's name, its caption and the codec option it sets.
    const char *box, *caption, *option;
};
// 18 boxes, added to the second codec tab in this order, two to a source line.
constexpr FlagBox kFlagBoxes[] = {
    {"AIVCheckBox", "Enable AIV", "aiv"},        {"AICCheckBox", "Enable AIC", "aic"},
    {"CBPCheckBox", "Enable CBP", "cbp"},        {"UMVCheckBox", "Enable UMV", "umv"},
    {"QPRDCheckBox", "Enable QPRD", "qprd"},     {"SliceCheckBox", "Enable slice(H263+)", "slice"},
    {"ILMECheckBox", "Enable ILME", "ilme"},     {"ALTCheckBox", "Enable  ALT(MPEG2/MPEG4)", "alt"},
    {"MV4CheckBox", "Enable MV4(MPEG4)", "mv4"}, {"OBMCCheckBox", "Enable OBMC(h263+)", "obmc"},
    {"QPELCheckBox", "Enable QPEL", "qpel"},     {"LOOPCheckBox", "Enable LOOP", "loop"},
    {"GMCCheckBox", "Enable GMC", "gmc"},        {"PARTCheckBox", "Enable PART", "part"},
    {"MV0CheckBox", "Enable MV0", "mv0"},        {"ScanOffsetCheckBox", "Enable Scan Offset", "scan_offset"},
    {"CGOPCheckBox", "Enable CGOP", "cgop"},     {"TRELLCheckBox", "Enable TRELL", "trell"},
};
// The two that sit on the third codec tab.
constexpr FlagBox kVlcBox = {"VLCCheckBox", "Enable VLC", "vlc"};
// Kept out of kFlagBoxes so that they land on the third codec tab, after its valued pairs.
constexpr FlagBox kAcBox = {"ACCheckBox", "Enable arithmetic coder", "ac"};

void codec2_tab(Rows &r)
{
    const char *c2 = "Codec2TabSheet";
    r.add(spin("DCSpinEdit", c2, "dc_precision:"), B::whole(&O::dcPrecision));
    r.add(spin("MEPCSpinEdit", c2, "mepc:"), B::whole(&O::mePenaltyCompensation));
    r.guarded(check("SkipThresholdCheckBox", c2, "skip_threshold:"), spin("SkipThresholdSpinEdit", c2, ""),
              B::guarded_whole(&O::frameSkipThreshold, 0));
    r.guarded(check("SkipFactorCheckBox", c2, "skip_factor:"), spin("SkipFactorSpinEdit", c2, ""),
              B::guarded_whole(&O::frameSkipFactor, 0));
    r.guarded(check("SkipExpCheckBox", c2, "skip_exp:"), spin("SkipExpSpinEdit", c2, ""),
              B::guarded_whole(&O::frameSkipExp, 0));
    r.add(check("GPTSCheckBox", c2, "Generate PTS"), B::flag(&O::genPts));
    // Each box writes its named option with no value.
    for (const FlagBox &f : kFlagBoxes)
        r.add(check(f.box, c2, f.caption), B::named_flag(f.option));
}

void codec3_tab(Rows &r)
{
    const char *c3 = "Codec3TabSheet";
    // One check box and spin pair: the prefix of both names, the caption, the codec option and
    // whether its value has decimals.
    struct Valued {
        const char *prefix, *caption, *option;
        bool real;
    };
    // 17 pairs, giving 34 controls.
    static const Valued valued[] = {
        {"CMP", "CMP:", "cmp", false},
        {"SUBCMP", "SUBCMP:", "subcmp", false},
        {"MBCMP", "MBCMP:", "mbcmp", false},
        {"ILDCTCMP", "ILDCTCMP:", "ildctcmp", false},
        {"NSSEW", "NSSEW:", "nssew", false},
        {"PRECMP", "PRECMP:", "precmp", false},
        {"LUMIMask", "lumi_mask:", "lumi_mask", true},
        {"TCPLXMask", "tcplx_mask:", "tcplx_mask", true},
        {"SCPLXMask", "scplx_mask:", "scplx_mask", true},
        {"PMask", "p_mask:", "p_mask", true},
        {"DarkMask", "dark_mask:", "dark_mask", true},
        {"ErrorRate", "Error rate:", "error_rate", false},
        {"QNS", "QNS:", "qns", false},
        {"ErrorResilience", "Error resilience:", "er", false},
        {"ErrorConcealment", "Error concealment:", "ec", false},
        {"DCTALGO", "DCT algo:", "dct", false},
        {"IDCTALGO", "IDCT algo:", "idct", false},
    };
    // A pair's value holds 49 characters: "%f" of 1e9 needs 18, of the full range far more.
    static std::vector<std::string> names;
    // Static, and reserved for all 34 names before the first push, so no push_back reallocates and
    // each pointer taken with c_str() below stays valid after later pushes and after this function
    // returns.
    names.reserve(2 * (sizeof valued / sizeof valued[0]));
    for (const Valued &v : valued) {
        // The prefix "CMP" gives "CMPCheckBox" and "CMPSpinEdit".
        names.push_back(std::string(v.prefix) + "CheckBox");
        const char *box = names.back().c_str();
        names.push_back(std::string(v.prefix) + "SpinEdit");
        const char *edit = names.back().c_str();
        // Every spin runs -1e9..1e9, with six decimals for real options and none otherwise.
        r.guarded(check(box, c3, v.caption), spin(edit, c3, "", "", -1e9, 1e9, v.real ? 6 : 0),
                  B::named_value(v.option, v.real));
    }
    // VLC and then AC follow the last valued pair.
    for (const FlagBox &f : {kVlcBox, kAcBox})
        r.add(check(f.box, c3, f.caption), B::named_flag(f.option));
}

// Page 2, never shown: the legacy output settings; page 3, never shown: the disc volume size.
void hidden_pages(Rows &r)
{
    // A new Rows starts with the flag off, so it is set again for these pages.
    r.written_at_finish();
    const char *wp = "WriteParamTabSheet";
    r.add(group("OutputTypeGroup", wp, ""));
    r.add(control(wc::VCDRadioBox, K::Radio, "OutputTypeGroup", "VCD (MPEG1)"), B::output_choice(0));
    r.add(control(wc::SVCDRadioBox, K::Radio, "OutputTypeGroup", "SVCD(MPEG2)"), B::output_choice(1));
    r.add(control(wc::AVIRadioBox, K::Radio, "OutputTypeGroup", "AVI (DivX,etc)"), B::output_choice(2));
    r.add(group(wc::MPEGPanel, wp, ""));
    r.add(spin(wc::VBRSpinEdit, wc::MPEGPanel, "Video Bit rate:"), B::output_whole(&OS::videoKbps));
    // Position plus 1: "32", at position 0, writes 1; with always false, a list showing nothing
    // leaves the field as it was.
    r.add(list(wc::ABRComboBox, wc::MPEGPanel, "Audio Bit rate:",
               {"32", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320", "384"}),
          B::output_position(&OS::audioKbpsChoice, 1, false));
    r.add(list(wc::QualityComboBox, wc::MPEGPanel,
               "Quality:", {"Normal (Fast)", "Good", "High (Slow)", "Very High"}),
          B::output_position(&OS::quality, 0, false));
    // The button holds nothing; its event runs the wizard's RestoreBtnClick step.
    r.add(control("RestoreBtn", K::Button, wc::MPEGPanel, "&Restore"),
          B::step(&OutputWizard::RestoreBtnClick));
    // The two panels share one place; one of them is visible at a time.
    ControlDef avi = group(wc::AVIPanel, wp, "");
    // The AVI panel takes the MPEG panel's cell rather than one of its own.
    avi.sameCell = wc::MPEGPanel;
    r.add(avi);
    r.add(list(wc::AVIAudioComboBox, wc::AVIPanel, "", {"Disable", "Store to WAV", "Use Lame", "Use ACM"}),
          B::avi_audio());
    // These buttons have no binding, so they hold nothing and commit nothing to the record or the
    // job.
    r.add(control(wc::AVIAudioBtn, K::Button, wc::AVIPanel, "Audio Lame"));
    // The list is emptied when the dialog is made and binds to no field.
    r.add(control("AVIComboBox", K::List, wc::AVIPanel, "Video Codec:"), B::cleared());
    r.add(control("AVIBtn", K::Button, wc::AVIPanel, "Pass 1 Settings"));
    r.add(control(wc::AVI2ndBtn, K::Button, wc::AVIPanel, "Pass 2 Settings"));
    r.add(check("VideoCheckBox", wc::AVIPanel, "Enable Video"), B::video_enabled());
    r.add(check(wc::Check2ndCheckBox, wc::AVIPanel, "Enable 2nd"), B::second_pass());
    r.add(spin(wc::VideoWidthSpinEdit, wp, "Video resoluation:"), B::output_whole(&OS::videoWidth));
    r.add(spin(wc::VideoHeightSpinEdit, wp, ""), B::output_whole(&OS::videoHeight));
    r.add(list(wc::RatioComboBox, wp, "Ratio Convert:",
               {"None (Letter Box 4/3)", "Medium  (4/3)", "Pan Scan  (4/3)", "Full (16/9 or 4/3 input)",
                "Custom"}),
          B::output_position(&OS::aspectMode, 0, false));
    // The hidden page's own output file name, bound apart from the general tab's output file edit.
    r.add(control(wc::OutputFileEdit, K::FileEdit, wp, "Output filename"), B::output_name());

    const char *op = "OutputTabSheet";
    // Six fixed volume choices, from "Infinite" to "Custom size".
    r.add(list(wc::VolumeComboBox, op, "Volume Settings:",
               {"Infinite", "74Min VCD (730M)", "80Min VCD (790M)", "74Min ISO Data CD (650M)",
                "80Min ISO Data CD (700M)", "Custom size"}),
          B::split_mode());
    // The size used when the volume list is set to a custom size.
    r.add(spin(wc::VolumeSizeSpinEdit, op, "Customize Size:"), B::split_size());
}

// Runs once through wizard_control_defs; the order is the picture, the step control, the four
// pages, the source rows, page 1's profile and tabs, the hidden pages and then the buttons.
std::vector<ControlDef> build()
{
    std::vector<ControlDef> d;
    Rows r(d);
    // The dialog: the picture, the pages beside it and the buttons below them.
    r.add(control("PicturePanel", K::Picture, "", ""));
    r.add(control(wc::OptionPageControl, K::Steps, "", ""));
    // Listed in page order, 0 through 3, which the page comments elsewhere in this table follow.
    for (const char *name :
         {"ReadParamTabSheet", wc::VidContextTabSheet, "WriteParamTabSheet", "OutputTabSheet"})
        r.add(page(name, wc::OptionPageControl, ""));
    source_page(r);

    // A fresh Rows so that the option tab rows are not flagged atFinish; they commit by their own
    // commitOn.
    Rows options(d);
    // Page 1: the profile and the seven option tabs.
    options.add(control(wc::OutputProfileComboBox, K::List, wc::VidContextTabSheet, "Output Profiles: "),
                B::profile());
    options.add(control(wc::OutputPageControl, K::Tabs, wc::VidContextTabSheet, ""));
    // Each entry is a page name and its tab caption; the names must match the parents used by the
    // tab functions below.
    static const char *const tabs[][2] = {
        {"GenerialTabSheet", "Generial"}, {"VideoTabSheet", "Video"},
        {"AudioTabSheet", "Audio"},       {"AdvanceVideoTabSheet", "Advance Video"},
        {"Codec1TabSheet", "Codec 1"},    {"Codec2TabSheet", "Codec 2"},
        {"Codec3TabSheet", "Codec 3"},
    };
    for (const auto &t : tabs)
        options.add(page(t[0], wc::OutputPageControl, t[1]));
    // The order of this list is the order of the tabs' rows in the table.
    for (void (*tab)(Rows &) :
         {general_tab, video_tab, audio_tab, advanced_video_tab, codec1_tab, codec2_tab, codec3_tab})
        tab(options);

    Rows hidden(d);
    hidden_pages(hidden);

    // The buttons below the pages, in their order from the left.
    Rows buttons(d);
    // Back and Next run wizard steps; Finish and Cancel carry no binding, only their role.
    buttons.add(dialog_button(wc::BackBtn, "Back", DialogButton::Back), B::step(&OutputWizard::BackBtnClick));
    buttons.add(dialog_button(wc::NextBtn, "Next", DialogButton::Next), B::step(&OutputWizard::NextBtnClick));
    buttons.add(dialog_button(wc::FinishBtn, "Finish", DialogButton::Finish));
    buttons.add(dialog_button(wc::CancelBtn, "&Cancel", DialogButton::Cancel));
    return d;
}

}  // namespace

const std::vector<ControlDef> &wizard_control_defs()
{
    // Built on the first call and never changed after, so the reference and the addresses of its
    // rows stay valid for the program's life.
    static const std::vector<ControlDef> defs = build();
    return defs;
}

const ControlDef *wizard_control_def(const std::string &name)
{
    // Built once from the static table, whose rows never move, so the stored pointers stay valid;
    // if two rows shared a name, the later one would be the one found.
    static const std::map<std::string, const ControlDef *> index = [] {
        std::map<std::string, const ControlDef *> m;
        for (const ControlDef &d : wizard_control_defs())
            m[d.name] = &d;
        return m;
    }();
    const auto it = index.find(name);
    // An unknown name gives null rather than an error.
    return it == index.end() ? nullptr : it->second;
}
