#pragma once
// The output option wizard's controls without a toolkit: the form description (every control's
// name, kind, place, caption, hint, range, starting state, fixed list items, when it commits, its
// role in the dialog and its binding to the record or the job) and the plain state each control
// holds while the wizard runs. The window builds, lays out and connects its widgets from the
// description alone and mirrors the state; the wizard's logic reads and writes only the state.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

enum class ControlKind {
    Steps,    // the dialog's pages, stepped through with Back and Next; their tabs are not shown
    Tabs,     // tabs the user picks, below the other controls of their page
    Picture,  // the picture beside the pages
    Page,     // a page of the steps or a tab of the tabs
    Group,    // a captioned group, a panel or a radio group
    Button,
    Check,
    Radio,
    List,      // a combo box with fixed items
    EditList,  // a combo box whose text can be typed
    Spin,      // our spin edit: decimals 0 for the integer ones
    Edit,
    ButtonEdit,  // a text edit with a button inside it
    FileEdit,    // a save-file edit with a browse button
    Text,        // a fixed text
};

// When the window reports a control's event to the wizard, which commits the control's value then.
// Leaving is losing the focus; a text field's Enter counts as leaving, and so does Finish for the
// control that holds the focus.
enum class CommitOn {
    Never,           // no event of its own: pages, groups, texts, the picture
    Change,          // every click, pick or step of the value
    Leave,           // a typed value, once the user is done with it
    ChangeAndLeave,  // a list whose pick is reported when made and again when left
};

// The buttons below the pages, each with what the dialog does for it.
enum class DialogButton {
    None,
    Back,
    Next,
    Finish,  // the default button: commits the focused control and closes with OK
    Cancel,  // closes without writing
};

class OutputWizard;
struct ControlDef;
// What a control does with the wizard's record or job, given the control's own description.
using ControlAction = std::function<void(OutputWizard &wizard, const ControlDef &control)>;

// How a control is bound. On the option tabs (and the profile list) `load` shows the record's value
// and `commit` writes the control's value back when the control's event comes, refusing a bad one.
// On the source page and the never-shown pages (`atFinish`) `load` shows the job's settings when
// the dialog is made and `commit` writes them back at Finish. `event` is what the control's event
// does besides (a button, a list that changes others; for an edit with a button, the button).
struct ControlBinding {
    ControlBinding(ControlAction load_ = {}, ControlAction commit_ = {}, ControlAction event_ = {})
        : load(std::move(load_)), commit(std::move(commit_)), event(std::move(event_))
    {}
    ControlAction load, commit, event;
};

struct ControlDef {
    const char *name;
    ControlKind kind;
    const char *parent;   // the page, tab or group it sits on
    const char *caption;  // caption of a check box, button, group or page; a label's text otherwise
    const char *hint = "";
    double min = 0, max = 0;  // a spin edit's range; min == max means the field's full range
    int decimals = 0;
    bool enabled = true;
    bool visible = true;
    double value = 0;
    const char *text = "";
    const char *pair = "";   // the control a check box guards
    const char *guard = "";  // the check box that guards this control
    bool atFinish = false;   // written back at Finish rather than on its event
    CommitOn commitOn = CommitOn::Never;
    std::vector<std::string> items{};  // a list's fixed items, shown until the wizard fills it
    const char *sameCell = "";         // the earlier group whose place this one shares
    DialogButton button = DialogButton::None;
    ControlBinding bind{};
};

// Every control, parents before their children, in the order they are laid out.
const std::vector<ControlDef> &wizard_control_defs();
const ControlDef *wizard_control_def(const std::string &name);

// The controls that the wizard's logic and its table reach by name beyond their own binding.
namespace wc {
inline constexpr const char *BackBtn = "BackBtn", *NextBtn = "NextBtn", *FinishBtn = "FinishBtn",
                            *CancelBtn = "CancelBtn";
inline constexpr const char *OptionPageControl = "OptionPageControl",
                            *OutputPageControl = "OutputPageControl",
                            *VidContextTabSheet = "VidContextTabSheet";
inline constexpr const char *AngleComboBox = "AngleComboBox", *FrameRateComboBox1 = "FrameRateComboBox1",
                            *QualityComboBox = "QualityComboBox";
inline constexpr const char *SegmentComboBox = "SegmentComboBox", *TrackComboBox = "TrackComboBox",
                            *SubTitleComboBox = "SubTitleComboBox";
inline constexpr const char *OutputProfileComboBox = "OutputProfileComboBox",
                            *OutputVideoFileEdit = "OutputVideoFileEdit",
                            *VideoFormatComboBox = "VideoFormatComboBox", *TargetComboBox = "TargetComboBox",
                            *DVCheckBox = "DVCheckBox", *VideoCodecComboBox = "VideoCodecComboBox",
                            *AudioComboBox = "AudioComboBox", *BitrateComboBox = "BitrateComboBox",
                            *FrameRateComboBox = "FrameRateComboBox",
                            *FrameSizeComboBox = "FrameSizeComboBox",
                            *AudioBitrateComboBox = "AudioBitrateComboBox",
                            *SampleRateComboBox = "SampleRateComboBox", *ChannelComboBox = "ChannelComboBox",
                            *PFComboBox = "PFComboBox", *MEComboBox = "MEComboBox",
                            *PassSpinEdit = "PassSpinEdit", *PadColorComboBox = "PadColorComboBox";
inline constexpr const char *VCDRadioBox = "VCDRadioBox", *SVCDRadioBox = "SVCDRadioBox",
                            *AVIRadioBox = "AVIRadioBox", *MPEGPanel = "MPEGPanel", *AVIPanel = "AVIPanel",
                            *VBRSpinEdit = "VBRSpinEdit", *ABRComboBox = "ABRComboBox",
                            *VideoWidthSpinEdit = "VideoWidthSpinEdit",
                            *VideoHeightSpinEdit = "VideoHeightSpinEdit", *RatioComboBox = "RatioComboBox",
                            *OutputFileEdit = "OutputFileEdit", *AVIAudioComboBox = "AVIAudioComboBox",
                            *AVIAudioBtn = "AVIAudioBtn", *AVI2ndBtn = "AVI2ndBtn",
                            *Check2ndCheckBox = "Check2ndCheckBox", *VolumeComboBox = "VolumeComboBox",
                            *VolumeSizeSpinEdit = "VolumeSizeSpinEdit";
}  // namespace wc

// One list item: its text and the object it carries (a profile row, a muxer, an encoder, a rate
// as a fraction, a size text, a channel count, a pixel-format number or a colour).
struct WizardItem {
    WizardItem() = default;
    WizardItem(std::string text_, const void *object_ = nullptr, int64_t num_ = 0, int64_t den_ = 1,
               std::string key_ = {})
        : text(std::move(text_)), object(object_), num(num_), den(den_), key(std::move(key_))
    {}
    std::string text;
    const void *object = nullptr;
    int64_t num = 0, den = 1;
    std::string key;
};

struct ControlState {
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    double value = 0;
    std::string text;  // a text edit's, or an editable list's typed text
    std::vector<WizardItem> items;
    int index = -1;
    // Raised by every change the logic makes, so that the window updates only those controls.
    bool dirty = true;
    unsigned itemsVersion = 0;
};

// The state of every control, found by name. An unknown name is a programming error and aborts.
class WizardView
{
public:
    WizardView();
    ControlState &at(const std::string &name);
    const ControlState &at(const std::string &name) const;
    bool has(const std::string &name) const { return controls_.count(name) != 0; }

    // Setters that mark the control changed; they do what the toolkit's control does with it.
    void set_enabled(const std::string &name, bool enabled);
    void set_visible(const std::string &name, bool visible);
    void set_checked(const std::string &name, bool checked);
    void set_value(const std::string &name, double value);  // kept inside the control's range
    void set_text(const std::string &name, const std::string &text);
    void clear_items(const std::string &name);
    void add_item(const std::string &name, WizardItem item);
    void set_items(const std::string &name, std::vector<WizardItem> items);
    // -1 selects nothing; an editable list shows the chosen item's text.
    void select(const std::string &name, int index);
    int index(const std::string &name) const { return at(name).index; }
    const WizardItem *selected(const std::string &name) const;
    bool checked(const std::string &name) const { return at(name).checked; }
    double value(const std::string &name) const { return at(name).value; }
    const std::string &text(const std::string &name) const { return at(name).text; }
    // The text a list shows: an editable list's text, a fixed list's selected item's.
    std::string shown_text(const std::string &name) const;

    std::map<std::string, ControlState> &all() { return controls_; }

private:
    std::map<std::string, ControlState> controls_;
};

// The spin edits' value when they show "off" (ScaleSpinEdit: a quantiser of 0 means rate control).
constexpr const char *kScaleOffText = "off";
