#pragma once
// The output option wizard without its window: the job it edits, the working copy of the job's
// options, the state of every control, and everything the dialog does with them (building the
// lists, loading the controls, the profile change, the pages, Finish and every control's handler).
// The Qt dialog (app/wizard) mirrors the control states into widgets and calls in here.

#include <functional>
#include <map>
#include <string>

#include "common/host.h"
#include "convert/convopt.h"
#include "convert/job.h"
#include "convert/joblist.h"
#include "convert/profiles.h"
#include "convert/wizard/controls.h"

class OutputWizard
{
public:
    // The dialog's pages and captions by page index.
    static constexpr int kSourcePage = 0, kOptionPage = 1;
    static const char *const kCaptions[3];

    // owner: what boxes are shown over (the dialog's window), passed to host_message_box.
    OutputWizard(_VOB_INFO *job, WindowHandle owner = nullptr);
    ~OutputWizard();
    OutputWizard(const OutputWizard &) = delete;
    OutputWizard &operator=(const OutputWizard &) = delete;

    WizardView &view() { return view_; }
    _VOB_INFO *job() { return FJob; }
    ConvertOptions &working() { return FWorkingOptions; }
    ConvertOptions *GetEditedOptions() { return FEditedOptions; }
    void set_owner(WindowHandle owner) { owner_ = owner; }

    // Page and tab shown, and the caption.
    int page() const { return page_; }
    int tab() const { return tab_; }
    const std::string &caption() const { return caption_; }
    void show_tab(int tab) { tab_ = tab; }

    void FormCreate();
    void FillTrackLists(int title_index);
    void SegmentComboBoxChange();
    void NextBtnClick();
    void BackBtnClick();
    void OptionPageControlChange();
    // The control to focus when the dialog is first shown ("" for none); clears the start control.
    std::string FormShow(const std::string &start_control);
    // True when the job was written and the dialog may close with OK.
    bool FinishBtnClick();

    // The hidden pages.
    void VCDRadioBoxClick();
    void RestoreBtnClick();
    void AVIAudioComboBoxChange();
    void Check2ndCheckBoxClick();
    void VolumeComboBoxChange();

    // Lists, loading and the profile change.
    void FillProfileList();
    void FillFormatLists();
    void ShowProfileControls(const OutputProfile *row);
    const OutputProfile *GetSelectedProfile() const;
    void OutputProfileComboBoxChange();
    void LoadOptionControls(const ConvertOptions *record);

    // A control's event (click, change or leaving it), by control name: runs its handler. Returns
    // false when the handler refused the value; take_focus_request() then names the control to focus.
    bool control_event(const std::string &name);
    bool has_handler(const std::string &name) const;
    // The control the last refusal gave the focus back to ("" when none); read once.
    std::string take_focus_request();
    // Opens a folder for GotoFolderBtnClick; the window installs the desktop's.
    void set_folder_opener(std::function<void(const std::string &)> opener)
    {
        openFolder_ = std::move(opener);
    }
    // The current folder, for a bare output name.
    void set_current_folder(std::function<std::string()> current) { currentFolder_ = std::move(current); }
    // What a profile change makes of an output name of the program's: by default the first name
    // no file on disk has ("NAME-2.ext" ...).
    void set_name_freer(OutputNameFreer freer) { nameFreer_ = std::move(freer); }

    // The "Set Rectangle" dialog for the pad and crop buttons: gets left, top, right, bottom and
    // returns true with the new values on OK.
    using RectangleDialog = std::function<bool(int &left, int &top, int &right, int &bottom)>;
    void set_rectangle_dialog(RectangleDialog dialog) { rectDialog_ = std::move(dialog); }

    // The text a field shows when it was loaded (for the edits that write only on a change).
    void mark_loaded(const std::string &name) { loadedTexts_[name] = view_.text(name); }

private:
    friend struct WizardBindings;
    // The record LoadOptionControls shows, for the controls' load actions.
    const ConvertOptions &loading() const { return *loading_; }
    // The action a control's event runs, or null.
    const ControlAction *event_action(const std::string &name, const ControlDef **control) const;
    void refuse(const std::string &control, const std::string &message);
    void refuse_with_error(const std::string &control);
    void pair_enable(const std::string &box);
    void select_encoder(const std::string &list, int codec_id, const std::string &encoder_name);
    void choose_encoder(const std::string &list, int &codec_id, std::string &encoder_name);
    void AspectEditExit(const std::string &box, const std::string &edit);
    void PassSpinEditChange(const std::string &spin);
    void set_owned_text(std::optional<std::string> &field, const std::string &text, bool empty_is_none);

    _VOB_INFO *FJob;
    ConvertOptions FWorkingOptions;
    ConvertOptions *FEditedOptions = nullptr;
    WindowHandle owner_;
    WizardView view_;
    int page_ = 0, tab_ = 0;
    std::string caption_;
    std::map<std::string, std::string> loadedTexts_;
    float loadedAspect_ = 0;
    const ConvertOptions *loading_ = nullptr;
    bool inHandler_ = false;
    std::string focusRequest_;
    bool refused_ = false;
    std::function<void(const std::string &)> openFolder_;
    std::function<std::string()> currentFolder_;
    OutputNameFreer nameFreer_;
    RectangleDialog rectDialog_;
};

// The four routines that fill the wizard's lists for a profile (null does nothing). Each builds its
// muxer and encoder lists on its first call and keeps them.
using WizardFillRoutine = void (*)(const OutputProfile *row, OutputWizard *wizard);
void FillAudioProfileControls(const OutputProfile *row, OutputWizard *wizard);
void FillAviProfileControls(const OutputProfile *row, OutputWizard *wizard);
void FillMpeg1ProfileControls(const OutputProfile *row, OutputWizard *wizard);
void FillMpeg2ProfileControls(const OutputProfile *row, OutputWizard *wizard);
// The routine for a profile row, by the preset the row applies; null for none.
WizardFillRoutine wizard_fill_routine(const OutputProfile *row);
// Forgets the routines' kept lists, so that the next call walks the registrations again (for a
// registry replaced in tests).
void wizard_forget_profile_lists();

// The pad colours offered, as (name, colour with red in the low byte).
struct NamedPadColour {
    const char *name;
    int colour;
};
extern const NamedPadColour kPadColours[16];
