/*
 * Builds the wizard's choice lists from FFmpeg's registrations and runs the dialog's logic on an
 * OutputWizard that edits a working copy of a job's options. The four fill routines share one
 * cached muxer and encoder list per kind of profile. Each list is built on first use through
 * wizard_registry() and dropped by wizard_forget_profile_lists. Controls move data through the
 * control table's load and commit actions: atFinish controls are loaded from the job in FormCreate
 * and committed by FinishBtnClick, while the rest are loaded from the working options by
 * LoadOptionControls. FEditedOptions is null until FormCreate sets it and during each load, so the
 * profile change does nothing at those times.
 */
#include "convert/wizard/wizard.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

#include "convert/joblist.h"
#include "convert/wizard/numbers.h"
#include "convert/wizard/registry.h"
#include "common/host.h"

// OptionPageControlChange picks a caption by page_, so indexes 0 to 2 must stay in this order.
const char *const OutputWizard::kCaptions[3] = {
    "DVD Output Wizard - Inputting options", "DVD Output Wizard - Outputting options", "DVD Output Wizard"};

const NamedPadColour kPadColours[16] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

namespace {

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 1023 characters is cut off by vsnprintf; the buffer is copied into the
// returned string.
std::string format(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

using wizard_numbers::int_part;

// Each fill routine's muxers and encoders, built once.
struct KindLists {
    // Set only after a build finishes; only wizard_forget_profile_lists clears it again.
    bool built = false;
    std::vector<const AVOutputFormat *> muxers;
    std::vector<const AVCodec *> video, audio;
};

// Indexes both g_lists and the choices table, and KindCount sizes both, so the two tables must
// follow this order.
enum Kind { KindAudio, KindAvi, KindMpeg1, KindMpeg2, KindCount };
KindLists g_lists[KindCount];

// Muxer names in the order they are offered, wanted codec ids, and target names. When
// targets_enabled is false, the target list stays visible but disabled.
struct KindChoices {
    std::vector<const char *> muxers;
    std::vector<int> video, audio;
    std::vector<const char *> targets;
    bool targets_enabled;
};

const KindChoices &choices(Kind kind)
{
    static const KindChoices table[KindCount] = {
        {{"mp4", "mp3", "mp2", "ac3", "ogg", "rm", "asf"},
         {},
         {AV_CODEC_ID_AAC, AV_CODEC_ID_AC3, AV_CODEC_ID_MP3, AV_CODEC_ID_MP2, AV_CODEC_ID_VORBIS},
         {},
         false},
        {{"avi", "asf"}, {}, {}, {}, false},
        {{"mpeg", "vcd"},
         {AV_CODEC_ID_MPEG1VIDEO},
         {AV_CODEC_ID_MP2},
         {"pal-vcd", "ntsc-vcd", "film-vcd"},
         true},
        {{"vob", "svcd", "dvd"},
         {AV_CODEC_ID_MPEG2VIDEO},
         {AV_CODEC_ID_MP2, AV_CODEC_ID_AC3},
         {"pal-svcd", "ntsc-svcd", "film-svcd", "pal-dvd", "ntsc-dvd", "film-dvd"},
         true},
    };
    return table[kind];
}

// The muxers follow the order of the choices, not registration order. A name with no registered
// muxer is skipped. AVI takes its encoders from the RIFF tables; every other kind takes them from
// its fixed ids, and ids with no encoder are dropped.
void build_lists(Kind kind)
{
    KindLists &l = g_lists[kind];
    if (l.built)
        return;
    CodecRegistry &reg = wizard_registry();
    const KindChoices &s = choices(kind);
    const std::vector<const AVOutputFormat *> all = reg.muxers();
    for (const char *name : s.muxers)
        for (const AVOutputFormat *f : all)
            if (f->name && std::strcmp(f->name, name) == 0) {
                l.muxers.push_back(f);
                break;
            }
    if (kind == KindAvi) {
        for (int id : reg.riff_video_ids())
            if (const AVCodec *c = reg.find_encoder(id)) {
                // Compares encoder pointers, so an encoder reached through several RIFF entries is
                // listed once, at its first entry.
                bool listed = false;
                for (const AVCodec *e : l.video)
                    listed = listed || e == c;
                if (!listed)
                    l.video.push_back(c);
            }
        for (int id : reg.riff_audio_ids())
            if (const AVCodec *c = reg.find_encoder(id))
                l.audio.push_back(c);
    } else {
        for (int id : s.video)
            if (const AVCodec *c = reg.find_encoder(id))
                l.video.push_back(c);
        for (int id : s.audio)
            if (const AVCodec *c = reg.find_encoder(id))
                l.audio.push_back(c);
    }
    l.built = true;
}

WizardItem muxer_item(const AVOutputFormat *f)
{
    // A null long name still leaves the separator, as in "mp4 - ".
    return {format("%s - %s", f->name, f->long_name ? f->long_name : ""), f};
}

// The rate is kept as a fraction, e.g. 30000/1001, which the label shows as "29.97 - NTSC".
WizardItem rate_item(const char *text, int num, int den) { return {text, nullptr, num, den}; }

void fill_common(WizardView &v, bool mpeg1)
{
    // Fills the lists that are the same for every profile kind. MPEG-1 drops the 448 kbit/s audio
    // rate.
    v.set_items(wc::BitrateComboBox, {{"1150"}, {"2040"}, {"6000"}});
    v.set_items(wc::FrameRateComboBox,
                {rate_item("25 - PAL", 25, 1),
                 rate_item(format("%.2f - NTSC", 30000.0 / 1001).c_str(), 30000, 1001),
                 rate_item(format("%.2f - FILM", 24000.0 / 1001).c_str(), 24000, 1001)});
    static const char *const sizes[][2] = {
        {"352x288 - VCD compliant PAL", "352x288"},
        {"352x240 - VCD compliant NTSC", "352x240"},
        {"480x576 - SVCD compliant PAL", "480x576"},
        {"480x480 - SVCD compliant NTSC", "480x480"},
        {"720x576 - DVD compliant PAL", "720x576"},
        {"720x480 - DVD compliant NTSC", "720x480"},
        {"768x576 - square pixel PAL", "spal"},
        {"640x480 - square pixel NTSC", "sntsc"},
        {"352x240 - FILM", "film"},
        {"352x240 - NTSC FILM", "ntsc-film"},
        {"128x96 - sqcif", "sqcif"},
        {"176x144 - qcif", "qcif"},
        {"352x288 - cif", "cif"},
        {"704x576 - 4cif", "4cif"},
    };
    std::vector<WizardItem> size_items;
    for (const auto &s : sizes)
        size_items.push_back({s[0], nullptr, 0, 1, s[1]});
    v.set_items(wc::FrameSizeComboBox, size_items);
    std::vector<WizardItem> rates;
    for (const char *r :
         {"32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320", "448"})
        if (!(mpeg1 && std::strcmp(r, "448") == 0))
            rates.push_back({r});
    v.set_items(wc::AudioBitrateComboBox, rates);
    v.set_items(wc::SampleRateComboBox, {{"22500"}, {"32000"}, {"44100"}, {"48000"}, {"96000"}});
    v.set_items(wc::ChannelComboBox,
                {{"1 (Mono)", nullptr, 1}, {"2 (Stereo)", nullptr, 2}, {"5.1 (5.1)", nullptr, 6}});
    v.set_items(wc::PFComboBox, {{"yuv420p", nullptr, 0}, {"yuvj420p", nullptr, 15}});
    const std::vector<std::string> &methods = wizard_control_def(wc::MEComboBox)->items;
    // The motion estimation items are the control definition's own item texts, copied unchanged.
    v.set_items(wc::MEComboBox, std::vector<WizardItem>(methods.begin(), methods.end()));
}

// A null wizard does nothing. The cached lists are built before any control is filled.
void fill_profile(Kind kind, OutputWizard *wizard)
{
    if (!wizard)
        return;
    WizardView &v = wizard->view();
    build_lists(kind);
    const KindLists &l = g_lists[kind];
    const KindChoices &s = choices(kind);

    std::vector<WizardItem> muxers;
    for (const AVOutputFormat *f : l.muxers)
        muxers.push_back(muxer_item(f));
    v.set_items(wc::VideoFormatComboBox, muxers);

    std::vector<WizardItem> targets;
    for (const char *t : s.targets)
        targets.push_back({t});
    v.set_items(wc::TargetComboBox, targets);
    // The target list stays visible but cannot be changed for kinds without targets.
    if (!s.targets_enabled) {
        v.set_visible(wc::TargetComboBox, true);
        v.set_enabled(wc::TargetComboBox, false);
    }
    if (kind == KindAudio) {
        v.set_checked(wc::DVCheckBox, true);
        v.set_enabled(wc::DVCheckBox, false);
        // Runs the checkbox's own handler, as a click would, so the controls that depend on it
        // follow the forced state.
        wizard->control_event(wc::DVCheckBox);
    }
    std::vector<WizardItem> video, audio;
    for (const AVCodec *c : l.video)
        video.push_back({c->name, c, c->id});
    for (const AVCodec *c : l.audio)
        audio.push_back({c->name, c, c->id});
    v.set_items(wc::VideoCodecComboBox, video);
    fill_common(v, kind == KindMpeg1);
    v.set_items(wc::AudioComboBox, audio);
    fill_common(v, kind == KindMpeg1);
}

}  // namespace

// Each routine ignores the row; only its kind decides the lists.
void FillAudioProfileControls(const OutputProfile *, OutputWizard *wizard)
{
    fill_profile(KindAudio, wizard);
}
void FillAviProfileControls(const OutputProfile *, OutputWizard *wizard) { fill_profile(KindAvi, wizard); }
void FillMpeg1ProfileControls(const OutputProfile *, OutputWizard *wizard)
{
    fill_profile(KindMpeg1, wizard);
}
void FillMpeg2ProfileControls(const OutputProfile *, OutputWizard *wizard)
{
    fill_profile(KindMpeg2, wizard);
}

WizardFillRoutine wizard_fill_routine(const OutputProfile *row)
{
    // The lists follow what the profile's preset makes: its container and codecs.
    static const std::pair<ProfilePreset, WizardFillRoutine> routines[] = {
        {convopt_preset_avi, FillAviProfileControls},    {convopt_preset_mpeg1, FillMpeg1ProfileControls},
        {convopt_preset_vcd, FillMpeg1ProfileControls},  {convopt_preset_mpeg2, FillMpeg2ProfileControls},
        {convopt_preset_svcd, FillMpeg2ProfileControls}, {convopt_preset_mp3, FillAudioProfileControls},
    };
    // The first entry with a matching preset is used, so VCD shares the MPEG-1 lists and SVCD the
    // MPEG-2 lists. A null row or an unlisted preset gives null.
    for (const auto &[preset, routine] : routines)
        if (row && row->setDefaults == preset)
            return routine;
    return nullptr;
}

void wizard_forget_profile_lists()
{
    // Resets all four kinds, including their built flags.
    for (KindLists &l : g_lists)
        l = KindLists{};
}

OutputWizard::OutputWizard(_VOB_INFO *job, WindowHandle owner) : FJob(job), owner_(owner)
{
    // The working copy starts from defaults, and from the job's options when a job is given. The
    // job itself is changed only by FinishBtnClick.
    convopt_init(&FWorkingOptions);
    if (job)
        convopt_copy(&FWorkingOptions, &job->options);
    caption_ = kCaptions[0];
}

// Frees only the working copy; the job is not owned here.
OutputWizard::~OutputWizard() { convopt_free_members(&FWorkingOptions); }

// ---- Creation, pages and Finish ----

void OutputWizard::FormCreate()
{
    // FillFormatLists comes second, so the full sorted muxer list stands until a profile routine
    // replaces it.
    FillProfileList();
    FillFormatLists();
    view_.set_enabled(wc::BackBtn, false);
    page_ = kSourcePage;
    view_.set_visible(wc::AVIPanel, false);
    // The source page and the never-shown pages show the job's settings.
    for (const ControlDef &d : wizard_control_defs())
        if (d.atFinish && d.bind.load)
            d.bind.load(*this, d);
    OptionPageControlChange();

    // GetEditedOptions is null until here, so any profile change raised by the steps above is
    // ignored.
    FEditedOptions = &FWorkingOptions;
    LoadOptionControls(&FWorkingOptions);
    tab_ = 0;
}

void OutputWizard::FillTrackLists(int title_index)
{
    // The subtitle list always starts with "None" (value 0), and subpictures take values 1 and up.
    // For a title out of range, only "None" remains.
    view_.clear_items(wc::TrackComboBox);
    view_.set_items(wc::SubTitleComboBox, {{"None", nullptr, 0}});
    const TitleTable &tt = FJob->titleTable;
    if (title_index < 0 || title_index >= tt.count)
        return;
    const DvdTitle &t = tt.titles[title_index];
    std::vector<WizardItem> tracks;
    // At most 32 entries per list; a null label shows as empty text.
    for (int i = 0; i < t.audio_count && i < 32; ++i)
        tracks.push_back({t.audio_labels[i] ? t.audio_labels[i] : "", nullptr, i});
    view_.set_items(wc::TrackComboBox, tracks);
    // Selection is by index. Item k of each list has value k, e.g. subtitle 2 selects the second
    // subpicture.
    view_.select(wc::TrackComboBox, FJob->sourceSettings.audio_track);
    for (int i = 0; i < t.subpic_count && i < 32; ++i)
        view_.add_item(wc::SubTitleComboBox, {t.subpic_labels[i] ? t.subpic_labels[i] : "", nullptr, i + 1});
    view_.select(wc::SubTitleComboBox, FJob->sourceSettings.subtitle);
}

void OutputWizard::SegmentComboBoxChange()
{
    const int i = view_.index(wc::SegmentComboBox);
    // An index of -1 (nothing selected) or an index past the title table leaves the lists as they
    // are.
    if (i >= 0 && i < FJob->titleTable.count)
        FillTrackLists(i);
}

void OutputWizard::NextBtnClick()
{
    // Only the source page goes forward; there is a single option page.
    if (page_ > 0)
        return;
    page_ = kOptionPage;
    view_.set_enabled(wc::NextBtn, false);
    view_.set_enabled(wc::BackBtn, true);
    OptionPageControlChange();
}

void OutputWizard::BackBtnClick()
{
    if (page_ == 0)
        return;
    page_ = kSourcePage;
    view_.set_enabled(wc::BackBtn, false);
    view_.set_enabled(wc::NextBtn, true);
    OptionPageControlChange();
}

void OutputWizard::OptionPageControlChange()
{
    // A page outside 0 to 2 keeps the current caption.
    if (page_ >= 0 && page_ <= 2)
        caption_ = kCaptions[page_];
}

std::string OutputWizard::FormShow(const std::string &start_control)
{
    int tab = -1;
    // The frame size and frame rate lists are on tab 1, and the sample rate on tab 2. Any other
    // control opens nothing and returns "".
    if (start_control == wc::FrameSizeComboBox || start_control == wc::FrameRateComboBox)
        tab = 1;
    else if (start_control == wc::SampleRateComboBox)
        tab = 2;
    if (tab < 0)
        return "";
    page_ = kOptionPage;
    tab_ = tab;
    OptionPageControlChange();
    view_.set_enabled(wc::NextBtn, false);
    view_.set_enabled(wc::BackBtn, true);
    return start_control;
}

bool OutputWizard::FinishBtnClick()
{
    const ConvertOptions *rec = GetEditedOptions();
    // With no edited record, the name check is skipped.
    if (rec && rec->outputFileName.empty()) {
        host_message_box(owner_, "The output filename is empty. Please input the output filename!", "ERROR",
                         MB_OK);
        // A control on a hidden page cannot take the focus: show the name's tab first.
        page_ = kOptionPage;
        tab_ = 0;
        OptionPageControlChange();
        view_.set_enabled(wc::NextBtn, false);
        view_.set_enabled(wc::BackBtn, true);
        focusRequest_ = wc::OutputVideoFileEdit;
        return false;
    }

    // The title is read before the commits, so job_follow_title can compare it with the title the
    // commits chose.
    const int oldTitle = FJob->sourceSettings.title_index;
    for (const ControlDef &d : wizard_control_defs())
        if (d.atFinish && d.bind.commit)
            d.bind.commit(*this, d);
    job_follow_title(FJob, oldTitle);
    OutputSettings &os = FJob->outputSettings;
    // Finish always resets the AVI codec name to "None" and zeroes its codec info.
    std::snprintf(os.aviCodecName, sizeof os.aviCodecName, "%s", "None");
    os.aviCodecInfo[0] = 0;
    os.aviCodecInfo[1] = 0;
    // Only output types 0 (VCD) and 1 (SVCD) take a preset; other types keep their preset values.
    if (os.outputType == 0 || os.outputType == 1) {
        const OutputTypePreset &preset = os.outputType == 0 ? kVcdTypePreset : kSvcdTypePreset;
        os.typePresetWord = preset.word;
        os.typePresetReal = preset.real;
    }

    // The job's old members are freed before the deep copy replaces them.
    convopt_free_members(&FJob->options);
    convopt_copy(&FJob->options, &FWorkingOptions);
    // The job's video size follows the copied options, not the width and height spin edits.
    os.videoWidth = FJob->options.frameWidth;
    os.videoHeight = FJob->options.frameHeight;
    return true;
}

// VCD sets 352x288 at 1150, SVCD sets 480x576 at 2376, and both use an .mpg name. AVI sets 352x288
// with an .avi name. With no box checked, nothing changes.
void OutputWizard::VCDRadioBoxClick()
{
    const std::string name = view_.text(wc::OutputFileEdit);
    const std::string &folder = convopt_default_output_folder();
    if (view_.checked(wc::VCDRadioBox) || view_.checked(wc::SVCDRadioBox)) {
        const bool vcd = view_.checked(wc::VCDRadioBox);
        view_.set_visible(wc::AVIPanel, false);
        view_.set_visible(wc::MPEGPanel, true);
        view_.set_value(wc::VBRSpinEdit, vcd ? 1150 : 2376);
        view_.select(wc::ABRComboBox, 10);
        view_.set_value(wc::VideoWidthSpinEdit, vcd ? 352 : 480);
        view_.set_value(wc::VideoHeightSpinEdit, vcd ? 288 : 576);
        view_.set_text(wc::OutputFileEdit, default_output_name(name, ".mpg", folder));
    } else if (view_.checked(wc::AVIRadioBox)) {
        view_.set_visible(wc::MPEGPanel, false);
        view_.set_visible(wc::AVIPanel, true);
        view_.set_value(wc::VideoWidthSpinEdit, 352);
        view_.set_value(wc::VideoHeightSpinEdit, 288);
        view_.set_text(wc::OutputFileEdit, default_output_name(name, ".avi", folder));
    }
}

void OutputWizard::RestoreBtnClick()
{
    // Puts back the defaults of the checked output type, then the first ratio.
    VCDRadioBoxClick();
    view_.select(wc::RatioComboBox, 0);
}

void OutputWizard::AVIAudioComboBoxChange()
{
    const int i = view_.index(wc::AVIAudioComboBox);
    // Indexes 0 and 1 have no settings button; 2 and 3 name theirs. Any other index leaves the
    // button unchanged.
    if (i == 0 || i == 1) {
        view_.set_enabled(wc::AVIAudioBtn, false);
        view_.at(wc::AVIAudioBtn).text = "Audio";
    } else if (i == 2) {
        view_.set_enabled(wc::AVIAudioBtn, true);
        view_.at(wc::AVIAudioBtn).text = "Audio Lame";
    } else if (i == 3) {
        view_.set_enabled(wc::AVIAudioBtn, true);
        view_.at(wc::AVIAudioBtn).text = "Audio ACM";
    }
}

void OutputWizard::Check2ndCheckBoxClick()
{
    view_.set_enabled(wc::AVI2ndBtn, view_.checked(wc::Check2ndCheckBox));
}

void OutputWizard::VolumeComboBoxChange()
{
    // Only the sixth entry (index 5) enables the size spin edit.
    view_.set_enabled(wc::VolumeSizeSpinEdit, view_.index(wc::VolumeComboBox) == 5);
}

// ---- Lists, loading and the profile change ----

void OutputWizard::FillProfileList()
{
    std::vector<WizardItem> rows;
    // The profile table ends at the first row with a null display name. Each item keeps its row
    // pointer as its object.
    for (const OutputProfile *row = output_profiles; row->displayName; ++row)
        rows.push_back({format("%s (*.%s)", row->displayName, row->extension), row});
    view_.set_items(wc::OutputProfileComboBox, rows);
    // Raises no profile change: no record is handed out yet.
    if (!rows.empty())
        view_.select(wc::OutputProfileComboBox, 0);
}

void OutputWizard::FillFormatLists()
{
    std::vector<const AVOutputFormat *> all = wizard_registry().muxers();
    std::vector<WizardItem> items;
    std::string last = "000";
    // Repeats a selection sort by name: each pass takes the smallest name above the last one. For
    // example, mp4, avi, mp3 come out as avi, mp3, mp4. Equal names appear once, and names that
    // sort at or before "000" are left out.
    for (;;) {
        const AVOutputFormat *next = nullptr;
        for (const AVOutputFormat *f : all) {
            if (!f->name || std::strcmp(f->name, last.c_str()) <= 0)
                continue;
            if (!next || std::strcmp(f->name, next->name) < 0)
                next = f;
        }
        if (!next)
            break;
        items.push_back(muxer_item(next));
        last = next->name;
    }
    view_.set_items(wc::VideoFormatComboBox, items);
    std::vector<WizardItem> targets;
    for (const char *t : {"pal-vcd", "ntsc-vcd", "film-vcd", "pal-svcd", "ntsc-svcd", "film-svcd", "pal-dvd",
                          "ntsc-dvd", "film-dvd", "pal-dv", "ntsc-dv", "film-dv"})
        targets.push_back({t});
    view_.set_items(wc::TargetComboBox, targets);
    // The codec lists stay empty until a profile's fill routine fills them.
    view_.clear_items(wc::VideoCodecComboBox);
    view_.clear_items(wc::AudioComboBox);
}

void OutputWizard::ShowProfileControls(const OutputProfile *row)
{
    // Re-enables what a previous routine may have disabled, since the routines only ever disable
    // these controls. A row with no routine leaves them enabled.
    view_.set_visible(wc::TargetComboBox, true);
    view_.set_enabled(wc::TargetComboBox, true);
    view_.set_enabled(wc::DVCheckBox, true);
    if (const WizardFillRoutine fill = wizard_fill_routine(row))
        fill(row, this);
}

const OutputProfile *OutputWizard::GetSelectedProfile() const
{
    const WizardItem *item = view_.selected(wc::OutputProfileComboBox);
    if (item && item->object)
        return static_cast<const OutputProfile *>(item->object);
    // With nothing selected, or an item without a row, the first profile is used.
    return &output_profiles[0];
}

void OutputWizard::OutputProfileComboBoxChange()
{
    const OutputProfile *row = GetSelectedProfile();
    // Returns during loading and before FormCreate ends, when no record is being edited.
    if (!GetEditedOptions())
        return;
    ShowProfileControls(row);
    // The name before the profile is applied is kept, so keep_profile_name_free can tell whether
    // the profile replaced it.
    const std::string before = FWorkingOptions.outputFileName;
    output_profile_apply(row, &FWorkingOptions);
    keep_profile_name_free(
        &FWorkingOptions, before,
        nameFreer_ ? nameFreer_ : [](const std::string &n) { return free_output_name(n, {}); });
    LoadOptionControls(&FWorkingOptions);
}

void OutputWizard::LoadOptionControls(const ConvertOptions *r)
{
    if (!r)
        return;
    // Clearing the edited record makes handlers fired by the loads write nothing. loading_ hands
    // the record to the load actions through loading(). Only controls that are not atFinish are
    // loaded here.
    FEditedOptions = nullptr;
    loading_ = r;
    for (const ControlDef &d : wizard_control_defs())
        if (!d.atFinish && d.bind.load)
            d.bind.load(*this, d);
    loading_ = nullptr;
    FEditedOptions = &FWorkingOptions;
}
