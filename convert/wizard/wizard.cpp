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

#include "convert/wizard/numbers.h"
#include "convert/wizard/registry.h"
#include "dvdsource/host.h"

const char *const OutputWizard::kCaptions[3] = {
    "DVD Output Wizard - Inputting options", "DVD Output Wizard - Outputting options", "DVD Output Wizard"};
const char *const OutputWizard::kTabs[7] = {"GenerialTabSheet",     "VideoTabSheet",  "AudioTabSheet",
                                            "AdvanceVideoTabSheet", "Codec1TabSheet", "Codec2TabSheet",
                                            "Codec3TabSheet"};

const NamedPadColour kPadColours[16] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

namespace {

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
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
    bool built = false;
    std::vector<const AVOutputFormat *> muxers;
    std::vector<const AVCodec *> video, audio;
};

enum Kind { KindAudio, KindAvi, KindMpeg1, KindMpeg2, KindCount };
KindLists g_lists[KindCount];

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
    return {format("%s - %s", f->name, f->long_name ? f->long_name : ""), f};
}

WizardItem rate_item(const char *text, int num, int den) { return {text, nullptr, num, den}; }

void fill_common(WizardView &v, bool mpeg1)
{
    v.set_items("BitrateComboBox", {{"1150"}, {"2040"}, {"6000"}});
    v.set_items("FrameRateComboBox", {rate_item("25 - PAL", 25, 1),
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
    v.set_items("FrameSizeComboBox", size_items);
    std::vector<WizardItem> rates;
    for (const char *r :
         {"32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320", "448"})
        if (!(mpeg1 && std::strcmp(r, "448") == 0))
            rates.push_back({r});
    v.set_items("AudioBitrateComboBox", rates);
    v.set_items("SampleRateComboBox", {{"22500"}, {"32000"}, {"44100"}, {"48000"}, {"96000"}});
    v.set_items("ChannelComboBox",
                {{"1 (Mono)", nullptr, 1}, {"2 (Stereo)", nullptr, 2}, {"5.1 (5.1)", nullptr, 6}});
    v.set_items("PFComboBox", {{"yuv420p", nullptr, 0}, {"yuvj420p", nullptr, 15}});
    v.set_items("MEComboBox", {{"zero"}, {"full"}, {"log"}, {"phods"}, {"epzs"}, {"x1"}});
}

void fill_profile(Kind kind, void *wizard_ptr)
{
    if (!wizard_ptr)
        return;
    auto *wizard = static_cast<OutputWizard *>(wizard_ptr);
    WizardView &v = wizard->view();
    build_lists(kind);
    const KindLists &l = g_lists[kind];
    const KindChoices &s = choices(kind);

    std::vector<WizardItem> muxers;
    for (const AVOutputFormat *f : l.muxers)
        muxers.push_back(muxer_item(f));
    v.set_items("VideoFormatComboBox", muxers);

    std::vector<WizardItem> targets;
    for (const char *t : s.targets)
        targets.push_back({t});
    v.set_items("TargetComboBox", targets);
    if (!s.targets_enabled) {
        v.set_visible("TargetComboBox", true);
        v.set_enabled("TargetComboBox", false);
    }
    if (kind == KindAudio) {
        v.set_checked("DVCheckBox", true);
        v.set_enabled("DVCheckBox", false);
        wizard->control_event("DVCheckBox");
    }
    std::vector<WizardItem> video, audio;
    for (const AVCodec *c : l.video)
        video.push_back({c->name, c, c->id});
    for (const AVCodec *c : l.audio)
        audio.push_back({c->name, c, c->id});
    v.set_items("VideoCodecComboBox", video);
    fill_common(v, kind == KindMpeg1);
    v.set_items("AudioComboBox", audio);
    fill_common(v, kind == KindMpeg1);
}

std::string time_text(int64_t timestamp)
{
    if (timestamp == 0)
        return "00:00:00";
    const time_t t = static_cast<time_t>(timestamp);
    struct tm tm {
    };
    if (!localtime_r(&t, &tm))
        return "00:00:00";
    return format("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

struct ValuedOption {
    const char *prefix;
    const char *name;
    bool real;
};
const std::vector<ValuedOption> &valued_options()
{
    static const std::vector<ValuedOption> options = {
        {"CMP", "cmp", false},
        {"SUBCMP", "subcmp", false},
        {"MBCMP", "mbcmp", false},
        {"ILDCTCMP", "ildctcmp", false},
        {"NSSEW", "nssew", false},
        {"PRECMP", "precmp", false},
        {"LUMIMask", "lumi_mask", true},
        {"TCPLXMask", "tcplx_mask", true},
        {"SCPLXMask", "scplx_mask", true},
        {"PMask", "p_mask", true},
        {"DarkMask", "dark_mask", true},
        {"ErrorRate", "error_rate", false},
        {"QNS", "qns", false},
        {"ErrorResilience", "er", false},
        {"ErrorConcealment", "ec", false},
        {"DCTALGO", "dct", false},
        {"IDCTALGO", "idct", false},
    };
    return options;
}

}  // namespace

void FillAudioProfileControls(const OutputProfile *, void *wizard) { fill_profile(KindAudio, wizard); }
void FillAviProfileControls(const OutputProfile *, void *wizard) { fill_profile(KindAvi, wizard); }
void FillMpeg1ProfileControls(const OutputProfile *, void *wizard) { fill_profile(KindMpeg1, wizard); }
void FillMpeg2ProfileControls(const OutputProfile *, void *wizard) { fill_profile(KindMpeg2, wizard); }

// Puts the routines into the profile rows' fillControls slots (done by every OutputWizard).
static void wizard_install_fill_routines()
{
    for (OutputProfile *row = output_profiles; row->displayName; ++row) {
        if (row->setDefaults == convopt_preset_avi)
            row->fillControls = FillAviProfileControls;
        else if (row->setDefaults == convopt_preset_mpeg1 || row->setDefaults == convopt_preset_vcd)
            row->fillControls = FillMpeg1ProfileControls;
        else if (row->setDefaults == convopt_preset_mpeg2 || row->setDefaults == convopt_preset_svcd)
            row->fillControls = FillMpeg2ProfileControls;
        else if (row->setDefaults == convopt_preset_mp3)
            row->fillControls = FillAudioProfileControls;
    }
}

void wizard_forget_profile_lists()
{
    for (KindLists &l : g_lists)
        l = KindLists{};
}

OutputWizard::OutputWizard(_VOB_INFO *job, void *owner) : FJob(job), owner_(owner)
{
    wizard_install_fill_routines();
    convopt_init(&FWorkingOptions);
    if (job)
        convopt_copy(&FWorkingOptions, &job->options);
    caption_ = kCaptions[0];
    install_handlers();
}

OutputWizard::~OutputWizard() { convopt_free_members(&FWorkingOptions); }

// ---- Creation, pages and Finish ----

void OutputWizard::FormCreate()
{
    FillProfileList();
    FillFormatLists();
    view_.set_enabled("BackBtn", false);
    page_ = kSourcePage;

    SourceSettings &ss = FJob->sourceSettings;
    const TitleTable &tt = FJob->titleTable;
    std::vector<WizardItem> titles;
    for (int i = 0; i < tt.count; ++i)
        titles.push_back({tt.titles[i].label ? tt.titles[i].label : "", nullptr, i});
    view_.set_items("SegmentComboBox", titles);
    if (ss.title_index < 0 || ss.title_index >= tt.count)
        ss.title_index = 0;

    FillTrackLists(ss.title_index);
    view_.select("SegmentComboBox", ss.title_index);
    SegmentComboBoxChange();
    view_.select("AngleComboBox", ss.angle);

    view_.set_checked("Detect23fpsCheckBox", ss.pulldown_detect != 0);
    view_.set_checked("Force23fpsCheckBox", ss.pulldown_start != 0);
    static const char *const radios[4] = {"NoneRadioBox", "OddRadioBox", "EvenRadioBox",
                                          "InterpolateRadioBox"};
    for (int i = 0; i < 4; ++i)
        view_.set_checked(radios[i], ss.field_mode == i);
    view_.set_value("VolumeSpinEdit2", ss.audio_gain);
    view_.select("FrameRateComboBox1", ss.target_rate_index);
    view_.set_checked("DolbyCheckBox", ss.surround_downmix != 0);
    view_.set_checked("AVSYNCHCheckBox", ss.av_sync != 0);

    view_.set_visible("AVIPanel", false);

    const OutputSettings &os = FJob->outputSettings;
    static const char *const types[3] = {"VCDRadioBox", "SVCDRadioBox", "AVIRadioBox"};
    for (int i = 0; i < 3; ++i)
        view_.set_checked(types[i], os.outputType == i);
    VCDRadioBoxClick();
    VCDRadioBoxClick();

    view_.set_value("VBRSpinEdit", os.videoKbps);
    view_.select("ABRComboBox", os.audioKbpsChoice - 1);
    view_.set_value("VideoWidthSpinEdit", os.videoWidth);
    view_.set_value("VideoHeightSpinEdit", os.videoHeight);
    view_.select("QualityComboBox", os.quality);
    view_.select("RatioComboBox", os.aspectMode);
    view_.clear_items("AVIComboBox");
    view_.set_checked("VideoCheckBox", os.videoEnabled != 0);
    view_.set_checked("Check2ndCheckBox", os.secondPass != 0);
    Check2ndCheckBoxClick();
    view_.select("AVIAudioComboBox", os.aviAudioChoice);
    AVIAudioComboBoxChange();
    view_.set_text("OutputFileEdit",
                   std::string(os.outputName, strnlen(os.outputName, sizeof os.outputName)));
    view_.select("VolumeComboBox", os.splitMode);
    view_.set_enabled("VolumeSizeSpinEdit", false);
    view_.set_value("VolumeSizeSpinEdit", os.splitSizeMb);

    OptionPageControlChange();
    VolumeComboBoxChange();

    FEditedOptions = &FWorkingOptions;
    LoadOptionControls(&FWorkingOptions);
    tab_ = 0;
}

void OutputWizard::FillTrackLists(int title_index)
{
    view_.clear_items("TrackComboBox");
    view_.set_items("SubTitleComboBox", {{"None", nullptr, 0}});
    const TitleTable &tt = FJob->titleTable;
    if (title_index < 0 || title_index >= tt.count)
        return;
    const DvdTitle &t = tt.titles[title_index];
    std::vector<WizardItem> tracks;
    for (int i = 0; i < t.audio_count && i < 32; ++i)
        tracks.push_back({t.audio_labels[i] ? t.audio_labels[i] : "", nullptr, i});
    view_.set_items("TrackComboBox", tracks);
    view_.select("TrackComboBox", FJob->sourceSettings.audio_track);
    for (int i = 0; i < t.subpic_count && i < 32; ++i)
        view_.add_item("SubTitleComboBox", {t.subpic_labels[i] ? t.subpic_labels[i] : "", nullptr, i + 1});
    view_.select("SubTitleComboBox", FJob->sourceSettings.subtitle);
}

void OutputWizard::SegmentComboBoxChange()
{
    const int i = view_.index("SegmentComboBox");
    if (i >= 0 && i < FJob->titleTable.count)
        FillTrackLists(i);
}

void OutputWizard::NextBtnClick()
{
    if (page_ > 0)
        return;
    page_ = kOptionPage;
    view_.set_enabled("NextBtn", false);
    view_.set_enabled("BackBtn", true);
    OptionPageControlChange();
}

void OutputWizard::BackBtnClick()
{
    if (page_ == 0)
        return;
    page_ = kSourcePage;
    view_.set_enabled("BackBtn", false);
    view_.set_enabled("NextBtn", true);
    OptionPageControlChange();
}

void OutputWizard::OptionPageControlChange()
{
    if (page_ >= 0 && page_ <= 2)
        caption_ = kCaptions[page_];
}

std::string OutputWizard::FormShow(const std::string &start_control)
{
    int tab = -1;
    if (start_control == "FrameSizeComboBox" || start_control == "FrameRateComboBox")
        tab = 1;
    else if (start_control == "SampleRateComboBox")
        tab = 2;
    if (tab < 0)
        return "";
    page_ = kOptionPage;
    tab_ = tab;
    OptionPageControlChange();
    view_.set_enabled("NextBtn", false);
    view_.set_enabled("BackBtn", true);
    return start_control;
}

bool OutputWizard::FinishBtnClick()
{
    const ConvertOptions *rec = GetEditedOptions();
    if (rec && rec->outputFileName.empty()) {
        host_message_box(owner_, "The output filename is empty. Please input the output filename!", "ERROR",
                         MB_OK);
        // A control on a hidden page cannot take the focus: show the name's tab first.
        page_ = kOptionPage;
        tab_ = 0;
        OptionPageControlChange();
        view_.set_enabled("NextBtn", false);
        view_.set_enabled("BackBtn", true);
        focusRequest_ = "OutputVideoFileEdit";
        return false;
    }

    SourceSettings &ss = FJob->sourceSettings;
    auto take = [this](const char *list, int32_t &field) {
        const int i = view_.index(list);
        if (i >= 0)
            field = i;
    };
    take("SegmentComboBox", ss.title_index);
    take("AngleComboBox", ss.angle);
    take("FrameRateComboBox1", ss.target_rate_index);
    take("TrackComboBox", ss.audio_track);
    ss.pulldown_detect = view_.checked("Detect23fpsCheckBox");
    ss.pulldown_start = view_.checked("Force23fpsCheckBox");
    ss.surround_downmix = view_.checked("DolbyCheckBox");
    ss.audio_gain = view_.value("VolumeSpinEdit2");
    ss.av_sync = view_.checked("AVSYNCHCheckBox");
    if (view_.checked("NoneRadioBox"))
        ss.field_mode = 0;
    else if (view_.checked("OddRadioBox"))
        ss.field_mode = 1;
    else if (view_.checked("EvenRadioBox"))
        ss.field_mode = 2;
    else if (view_.checked("InterpolateRadioBox"))
        ss.field_mode = 3;
    take("SubTitleComboBox", ss.subtitle);

    OutputSettings &os = FJob->outputSettings;
    if (view_.checked("VCDRadioBox"))
        os.outputType = 0;
    else if (view_.checked("SVCDRadioBox"))
        os.outputType = 1;
    else if (view_.checked("AVIRadioBox"))
        os.outputType = 2;
    os.videoKbps = int_part(view_.value("VBRSpinEdit"));
    if (view_.index("ABRComboBox") >= 0)
        os.audioKbpsChoice = view_.index("ABRComboBox") + 1;
    take("QualityComboBox", os.quality);
    os.videoWidth = int_part(view_.value("VideoWidthSpinEdit"));
    os.videoHeight = int_part(view_.value("VideoHeightSpinEdit"));
    take("RatioComboBox", os.aspectMode);
    std::snprintf(os.outputName, sizeof os.outputName, "%s", view_.text("OutputFileEdit").c_str());
    std::snprintf(os.aviCodecName, sizeof os.aviCodecName, "%s", "None");
    os.aviCodecInfo[0] = 0;
    os.aviCodecInfo[1] = 0;
    os.aviAudioChoice = view_.index("AVIAudioComboBox");
    os.videoEnabled = view_.checked("VideoCheckBox");
    if (os.aviAudioChoice == 0 && os.videoEnabled == 0)
        os.videoEnabled = 1;
    os.secondPass = view_.checked("Check2ndCheckBox");
    take("VolumeComboBox", os.splitMode);
    os.splitSizeMb = int_part(view_.value("VolumeSizeSpinEdit"));
    if (os.outputType == 0) {
        os.legacy3 = 20;
        os.legacy4 = 1.4;
    } else if (os.outputType == 1) {
        os.legacy3 = 112;
        os.legacy4 = 5.6;
    }

    convopt_free_members(&FJob->options);
    convopt_copy(&FJob->options, &FWorkingOptions);
    os.videoWidth = FJob->options.frameWidth;
    os.videoHeight = FJob->options.frameHeight;
    return true;
}

void OutputWizard::VCDRadioBoxClick()
{
    const std::string name = view_.text("OutputFileEdit");
    const std::string &folder = convopt_default_output_folder();
    if (view_.checked("VCDRadioBox") || view_.checked("SVCDRadioBox")) {
        const bool vcd = view_.checked("VCDRadioBox");
        view_.set_visible("AVIPanel", false);
        view_.set_visible("MPEGPanel", true);
        view_.set_value("VBRSpinEdit", vcd ? 1150 : 2376);
        view_.select("ABRComboBox", 10);
        view_.set_value("VideoWidthSpinEdit", vcd ? 352 : 480);
        view_.set_value("VideoHeightSpinEdit", vcd ? 288 : 576);
        view_.set_text("OutputFileEdit", default_output_name(name, ".mpg", folder));
    } else if (view_.checked("AVIRadioBox")) {
        view_.set_visible("MPEGPanel", false);
        view_.set_visible("AVIPanel", true);
        view_.set_value("VideoWidthSpinEdit", 352);
        view_.set_value("VideoHeightSpinEdit", 288);
        view_.set_text("OutputFileEdit", default_output_name(name, ".avi", folder));
    }
}

void OutputWizard::RestoreBtnClick()
{
    VCDRadioBoxClick();
    view_.select("RatioComboBox", 0);
}

void OutputWizard::AVIAudioComboBoxChange()
{
    const int i = view_.index("AVIAudioComboBox");
    if (i == 0 || i == 1) {
        view_.set_enabled("AVIAudioBtn", false);
        view_.at("AVIAudioBtn").text = "Audio";
    } else if (i == 2) {
        view_.set_enabled("AVIAudioBtn", true);
        view_.at("AVIAudioBtn").text = "Audio Lame";
    } else if (i == 3) {
        view_.set_enabled("AVIAudioBtn", true);
        view_.at("AVIAudioBtn").text = "Audio ACM";
    }
}

void OutputWizard::Check2ndCheckBoxClick()
{
    view_.set_enabled("AVI2ndBtn", view_.checked("Check2ndCheckBox"));
}

void OutputWizard::VolumeComboBoxChange()
{
    view_.set_enabled("VolumeSizeSpinEdit", view_.index("VolumeComboBox") == 5);
}

// ---- Lists, loading and the profile change ----

void OutputWizard::FillProfileList()
{
    std::vector<WizardItem> rows;
    for (const OutputProfile *row = output_profiles; row->displayName; ++row)
        rows.push_back({format("%s (*.%s)", row->displayName, row->extension), row});
    view_.set_items("OutputProfileComboBox", rows);
    // Raises no profile change: no record is handed out yet.
    if (!rows.empty())
        view_.select("OutputProfileComboBox", 0);
}

void OutputWizard::FillFormatLists()
{
    std::vector<const AVOutputFormat *> all = wizard_registry().muxers();
    std::vector<WizardItem> items;
    std::string last = "000";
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
    view_.set_items("VideoFormatComboBox", items);
    std::vector<WizardItem> targets;
    for (const char *t : {"pal-vcd", "ntsc-vcd", "film-vcd", "pal-svcd", "ntsc-svcd", "film-svcd", "pal-dvd",
                          "ntsc-dvd", "film-dvd", "pal-dv", "ntsc-dv", "film-dv"})
        targets.push_back({t});
    view_.set_items("TargetComboBox", targets);
    view_.clear_items("VideoCodecComboBox");
    view_.clear_items("AudioComboBox");
}

void OutputWizard::ShowProfileControls(const OutputProfile *row)
{
    view_.set_visible("TargetComboBox", true);
    view_.set_enabled("TargetComboBox", true);
    view_.set_enabled("DVCheckBox", true);
    if (row && row->fillControls)
        row->fillControls(row, this);
}

const OutputProfile *OutputWizard::GetSelectedProfile() const
{
    const WizardItem *item = view_.selected("OutputProfileComboBox");
    if (item && item->object)
        return static_cast<const OutputProfile *>(item->object);
    return &output_profiles[0];
}

void OutputWizard::OutputProfileComboBoxChange()
{
    const OutputProfile *row = GetSelectedProfile();
    if (!GetEditedOptions())
        return;
    ShowProfileControls(row);
    output_profile_apply(row, &FWorkingOptions);
    LoadOptionControls(&FWorkingOptions);
}

void OutputWizard::select_encoder(const std::string &list, int codec_id, const std::string &encoder_name)
{
    view_.select(list, -1);
    if (codec_id == 0)
        return;
    const std::vector<WizardItem> &items = view_.at(list).items;
    // The encoder that will run is the one the record names; several share a codec id.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].object && items[i].text == encoder_name) {
            view_.select(list, static_cast<int>(i));
            return;
        }
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].object && static_cast<const AVCodec *>(items[i].object)->id == codec_id) {
            view_.select(list, static_cast<int>(i));
            return;
        }
}

void OutputWizard::LoadOptionControls(const ConvertOptions *r)
{
    if (!r)
        return;
    FEditedOptions = nullptr;
    WizardView &v = view_;

    v.select("OutputProfileComboBox", -1);
    const std::vector<WizardItem> &profiles = v.at("OutputProfileComboBox").items;
    for (size_t i = 0; i < profiles.size(); ++i) {
        auto *row = static_cast<const OutputProfile *>(profiles[i].object);
        if (row && row->displayName && r->profileName == row->displayName) {
            v.select("OutputProfileComboBox", static_cast<int>(i));
            ShowProfileControls(row);
            break;
        }
    }
    v.set_text("OutputVideoFileEdit", r->outputFileName);

    v.select("VideoFormatComboBox", -1);
    if (r->outputFormat) {
        const std::vector<WizardItem> &muxers = v.at("VideoFormatComboBox").items;
        for (size_t i = 0; i < muxers.size(); ++i)
            if (muxers[i].object == r->outputFormat) {
                v.select("VideoFormatComboBox", static_cast<int>(i));
                break;
            }
    }

    v.select("TargetComboBox", -1);
    std::string target;
    if (r->outputFormat && r->outputFormat->name && r->frameRateBase != 0) {
        const std::string mux = r->outputFormat->name;
        if (mux == "vcd" || mux == "svcd" || mux == "dvd") {
            const int64_t code = int64_t(r->frameRateNum) * 1000 / r->frameRateBase;
            const char *prefix = code == 25000   ? "pal-"
                                 : code == 29970 ? "ntsc-"
                                 : code == 23976 ? "film-"
                                                 : nullptr;
            if (prefix)
                target = prefix + mux;
        }
    }
    if (!target.empty()) {
        const std::vector<WizardItem> &targets = v.at("TargetComboBox").items;
        for (size_t i = 0; i < targets.size(); ++i)
            if (targets[i].text == target) {
                v.select("TargetComboBox", static_cast<int>(i));
                break;
            }
    }

    auto pair = [&](const char *box, const char *edit, bool on, double value) {
        v.set_checked(box, on);
        v.set_value(edit, value);
        pair_enable(box);
    };

    // Generial
    pair("FSCheckBox", "FSSpinEdit", r->sizeLimitKb != 0, r->sizeLimitKb);
    v.set_text("TimeStampTimeEdit", time_text(r->timestamp));
    mark_loaded("TimeStampTimeEdit");
    v.set_text("CopyrightEdit", r->copyright.value_or(""));
    v.set_text("TitileEdit", r->title.value_or(""));
    v.set_text("AuthorEdit", r->author.value_or(""));
    v.set_text("CommentEdit", r->comment.value_or(""));

    // Video
    select_encoder("VideoCodecComboBox", r->videoCodecId, r->videoCodecName);
    v.set_checked("DVCheckBox", r->videoDisabled != 0);
    v.select("BitrateComboBox", -1);
    v.set_text("BitrateComboBox", format("%d", r->videoBitrate / 1000));
    pair("MBCheckBox", "MBSpinEdit", r->rcMinRate != 0, r->rcMinRate / 1000);
    pair("MaxbrCheckBox", "MaxbrSpinEdit", r->rcMaxRate != 0, r->rcMaxRate / 1000);
    pair("ToleranceCheckBox", "ToleranceSpinEdit", r->videoBitrateTolerance != 0,
         r->videoBitrateTolerance / 1000);
    {
        v.select("FrameRateComboBox", -1);
        const double rate = r->frameRateBase ? double(r->frameRateNum) / r->frameRateBase : 0;
        const std::vector<WizardItem> &rates = v.at("FrameRateComboBox").items;
        int found = -1;
        for (size_t i = 0; i < rates.size() && found < 0; ++i)
            if (rates[i].den && double(rates[i].num) / double(rates[i].den) == rate)
                found = static_cast<int>(i);
        if (found >= 0)
            v.select("FrameRateComboBox", found);
        else
            v.set_text("FrameRateComboBox", format("%.2f", rate));
    }
    {
        v.select("FrameSizeComboBox", -1);
        const std::vector<WizardItem> &sizes = v.at("FrameSizeComboBox").items;
        int found = -1;
        for (size_t i = 0; i < sizes.size() && found < 0; ++i) {
            int w = 0, h = 0;
            if (av_parse_video_size(&w, &h, sizes[i].key.c_str()) >= 0 && w == r->frameWidth &&
                h == r->frameHeight)
                found = static_cast<int>(i);
        }
        if (found >= 0)
            v.select("FrameSizeComboBox", found);
        else
            v.set_text("FrameSizeComboBox", format("%dx%d", r->frameWidth, r->frameHeight));
    }
    v.set_checked("SQCheckBox", r->sameQuality != 0);
    v.set_text("PadEdit", format("%d;%d;%d;%d", r->padLeft, r->padTop, r->padRight, r->padBottom));
    {
        std::vector<WizardItem> colours;
        int found = -1;
        for (const NamedPadColour &c : kPadColours) {
            if (c.colour == r->padColor)
                found = static_cast<int>(colours.size());
            colours.push_back({c.name, nullptr, c.colour});
        }
        if (found < 0) {
            // A colour the list does not name stays as an extra item, so it is kept.
            found = static_cast<int>(colours.size());
            colours.push_back({format("Custom #%02X%02X%02X", r->padColor & 0xFF, (r->padColor >> 8) & 0xFF,
                                      (r->padColor >> 16) & 0xFF),
                               nullptr, r->padColor});
        }
        v.set_items("PadColorComboBox", colours);
        v.select("PadColorComboBox", found);
    }
    v.set_text("CropEdit", format("%d;%d;%d;%d", r->cropLeft, r->cropTop, r->cropRight, r->cropBottom));
    pair("BufSizeCheckBox", "BufSizeSpinEdit", r->rcBufferSize != 0, r->rcBufferSize / 1024);
    v.set_checked("AspectCheckBox", r->aspectRatio != 0);
    v.set_text("AspectEdit", format("%.2f", r->aspectRatio));
    mark_loaded("AspectEdit");
    loadedAspect_ = r->aspectRatio;
    pair_enable("AspectCheckBox");
    v.set_value("PassSpinEdit", r->pass);

    // Audio
    select_encoder("AudioComboBox", r->audioCodecId, r->audioCodecName);
    v.set_checked("DACheckBox", r->audioDisabled != 0);
    v.select("AudioBitrateComboBox", -1);
    v.set_text("AudioBitrateComboBox", format("%d", r->audioBitrate / 1000));
    pair("QualityCheckBox", "QualitySpinEdit", r->audioQscale != -99999.0f,
         r->audioQscale != -99999.0f ? r->audioQscale : 0);
    v.select("SampleRateComboBox", -1);
    v.set_text("SampleRateComboBox", format("%d", r->audioSampleRate));
    {
        v.select("ChannelComboBox", -1);
        const std::vector<WizardItem> &ch = v.at("ChannelComboBox").items;
        for (size_t i = 0; i < ch.size(); ++i)
            if (ch[i].num == r->audioChannels) {
                v.select("ChannelComboBox", static_cast<int>(i));
                break;
            }
    }
    v.set_value("VolumeSpinEdit", r->volume);

    // Advance Video
    {
        v.set_checked("PFCheckBox", r->pixelFormat != -1);
        v.select("PFComboBox", -1);
        const std::vector<WizardItem> &pf = v.at("PFComboBox").items;
        for (size_t i = 0; i < pf.size(); ++i)
            if (pf[i].num == r->pixelFormat) {
                v.select("PFComboBox", static_cast<int>(i));
                break;
            }
        pair_enable("PFCheckBox");
    }
    v.set_checked("IntraFrameCheckBox", r->intraOnly != 0);
    pair("GOPCheckBox", "GOPSpinEdit", r->gopSize != 0, r->gopSize);
    pair("SquishCheckBox", "SquishSpinEdit", r->qsquish != 0, r->qsquish);
    v.set_value("MaxScaleSpinEdit", r->qmax);
    v.set_value("MinScaleSpinEdit", r->qmin);
    v.set_value("ScaleSpinEdit", r->videoQscale);
    v.set_value("MaxDiffSpinEdit", r->maxQdiff);
    v.set_value("BlurSpinEdit", r->qblur);
    v.set_value("CompressionSpinEdit", r->qcompress);
    v.set_value("MaxLFSpinEdit", r->lmax / 118);
    v.set_value("MinLFSpinEdit", r->lmin / 118);
    v.set_value("MaxMQSSpinEdit", r->mbLmax / 118);
    v.set_value("MinMQSSpinEdit", r->mbLmin / 118);

    // Codec 1
    v.set_value("ComplexitySpinEdit", r->rcInitialComplexity);
    v.set_value("BQFactorSpinEdit", r->bQuantFactor);
    v.set_value("IQFactorSpinEdit", r->iQuantFactor);
    v.set_value("BQOffsetSpinEdit", r->bQuantOffset);
    v.set_value("IQOffsetSpinEdit", r->iQuantOffset);
    pair("IBiasCheckBox", "IBiasSpinEdit", r->intraQuantBias != 999999,
         r->intraQuantBias != 999999 ? r->intraQuantBias : 0);
    pair("PBiasCheckBox", "PBiasSpinEdit", r->interQuantBias != 999999,
         r->interQuantBias != 999999 ? r->interQuantBias : 0);
    v.set_text("RCEQEdit", r->rcEquation.value_or(""));
    v.set_checked("RCOverrideCheckBox", r->rcOverrideText.has_value());
    if (r->rcOverrideText)
        v.set_text("RCOverrideEdit", *r->rcOverrideText);
    pair_enable("RCOverrideCheckBox");
    v.select("MEComboBox", r->meMethod - 1);
    pair("METhresholdCheckBox", "METhresholdSpinEdit", r->meThreshold != 0, r->meThreshold);
    pair("MBThresholdCheckBox", "MBThresholdSpinEdit", r->mbThreshold != 0, r->mbThreshold);
    pair("BFramesCheckBox", "BFramesSpinEdit", r->bFrames != 0, r->bFrames);
    pair("PreMECheckBox", "PreMESpinEdit", r->preMe != 0, r->preMe);
    v.set_checked("DeinterlaceCheckBox", r->deinterlace != 0);
    v.set_checked("CalcPSNRCheckBox", r->psnr != 0);
    v.set_checked("IntrMaxtrixCheckBox", r->intraMatrixText.has_value());
    v.set_text("IntrMaxtrixEdit", r->intraMatrixText.value_or(""));
    pair_enable("IntrMaxtrixCheckBox");
    v.set_checked("InterMatrixCheckBox", r->interMatrixText.has_value());
    v.set_text("InterMatrixEdit", r->interMatrixText.value_or(""));
    pair_enable("InterMatrixCheckBox");
    pair("SCThresholdCheckBox", "SCThresholdSpinEdit", r->scThreshold != 0, r->scThreshold);
    pair("MERangeCheckBox", "MERangeSpinEdit", r->meRange != 0, r->meRange);

    // Codec 2
    v.set_value("DCSpinEdit", r->dcPrecision);
    v.set_value("MEPCSpinEdit", r->mePenaltyCompensation);
    pair("SkipThresholdCheckBox", "SkipThresholdSpinEdit", r->frameSkipThreshold != 0, r->frameSkipThreshold);
    pair("SkipFactorCheckBox", "SkipFactorSpinEdit", r->frameSkipFactor != 0, r->frameSkipFactor);
    pair("SkipExpCheckBox", "SkipExpSpinEdit", r->frameSkipExp != 0, r->frameSkipExp);
    v.set_checked("GPTSCheckBox", r->genPts != 0);
    for (const auto &[box, name] : wizard_flag_boxes())
        if (std::strcmp(name, "vlc") != 0 && std::strcmp(name, "ac") != 0)
            v.set_checked(box, convopt_has_named_option(r, name) != 0);

    // Codec 3
    for (const ValuedOption &o : valued_options()) {
        char value[64] = "";
        const bool on = convopt_get_named_option(r, o.name, value, sizeof value) != 0;
        const double n = !on      ? 0
                         : o.real ? std::strtod(value, nullptr)
                                  : double(std::strtol(value, nullptr, 10));
        // Unlike the other tabs the value would otherwise stay disabled under a checked box.
        pair((std::string(o.prefix) + "CheckBox").c_str(), (std::string(o.prefix) + "SpinEdit").c_str(), on,
             n);
    }
    v.set_checked("VLCCheckBox", convopt_has_named_option(r, "vlc") != 0);
    v.set_checked("ACCheckBox", convopt_has_named_option(r, "ac") != 0);

    FEditedOptions = &FWorkingOptions;
}
