// Loading a record into the option tabs, and changing the output profile.

#include <QCheckBox>
#include <QPushButton>
#include <ctime>

#include "wizard_gui.h"

namespace {

// Returns the control's visible text whatever its kind: a combo box's current text, a spin box's
// text as formatted with its prefix and suffix, or a line edit's text; any other kind of widget,
// or a name `control` does not resolve (qobject_cast of null is null), gives an empty string.
QString shown(const TVortaISOOutputOptionForm &form, const char *name)
{
    QWidget *w = form.control(name);
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
        return s->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    return QString();
}

// Assumes the named control is a combo box; an index of -1 is how the tests see "nothing
// selected".
int current(const TVortaISOOutputOptionForm &form, const char *name)
{
    return static_cast<QComboBox *>(form.control(name))->currentIndex();
}

// One load case: a preset profile, an edit applied to the record after the preset, and the texts
// the named controls are expected to show once the form is built on that record.
struct LoadCase {
    const char *what;
    const char *profile;
    void (*edit)(ConvertOptions &);
    // An empty expected text means the combo box should have no selection (index -1), not an empty
    // string.
    std::vector<std::pair<const char *, const char *>> shows;  // control, text ("" = no selection)
};

std::vector<LoadCase> load_cases()
{
    return {
        {"svcd at NTSC",
         "Super VideoCD Format",
         [](ConvertOptions &) {},
         {{"TargetComboBox", "ntsc-svcd"}, {"FrameRateComboBox", "29.97 - NTSC"}}},
        {"svcd at PAL",
         "Super VideoCD Format",
         [](ConvertOptions &o) { convopt_set_frame_rate(&o, "25"); },
         {{"TargetComboBox", "pal-svcd"}, {"FrameRateComboBox", "25 - PAL"}}},
        {"svcd at 24",
         "Super VideoCD Format",
         [](ConvertOptions &o) { convopt_set_frame_rate(&o, "24"); },
         {{"TargetComboBox", ""}, {"FrameRateComboBox", "24.00"}}},
        {"4cif",
         "AVI - Audio-Video Interleaved",
         [](ConvertOptions &o) { convopt_set_frame_size(&o, "704x576"); },
         {{"FrameSizeComboBox", "704x576 - 4cif"}}},
        {"640x360",
         "AVI - Audio-Video Interleaved",
         [](ConvertOptions &o) { convopt_set_frame_size(&o, "640x360"); },
         {{"FrameSizeComboBox", "640x360"}}},
        {"quantiser and lambda",
         "MPEG-1 Video Format",
         [](ConvertOptions &o) { o.qmax = 31, o.lmax = 3658; },
         {{"MaxScaleSpinEdit", "31"}, {"MaxLFSpinEdit", "31"}}},
        {"off values",
         "MPEG-1 Video Format",
         [](ConvertOptions &o) { o.audioQscale = -99999.0f, o.intraQuantBias = 999999; },
         {{"QualitySpinEdit", "0"}, {"IBiasSpinEdit", "0"}}},
        {"past the stock ranges",
         "MPEG-2 Video Format",
         [](ConvertOptions &o) {
             // The expected texts are the rates over 1000 (2516000 shows 2516, 9000000 shows 9000,
             // 4000000 shows 4000) and the buffer size over 1024 (1835008 shows 1792); volume 256
             // shows as it is.
             o.rcMaxRate = 2516000, o.rcBufferSize = 1835008, o.rcMinRate = 9000000,
             o.videoBitrateTolerance = 4000000, o.volume = 256;
         },
         {{"MaxbrSpinEdit", "2516"},
          {"BufSizeSpinEdit", "1792"},
          {"MBSpinEdit", "9000"},
          {"ToleranceSpinEdit", "4000"},
          {"VolumeSpinEdit", "256"}}},
        {"pass and rate control",
         "MPEG-2 Video Format",
         [](ConvertOptions &o) { o.pass = 0, o.videoQscale = 0; },
         {{"PassSpinEdit", "1"}, {"ScaleSpinEdit", "off"}}},
        {"factors keep their decimals",
         "MPEG-2 Video Format",
         [](ConvertOptions &) {},
         {{"BQFactorSpinEdit", "1.25"}, {"IQFactorSpinEdit", "-0.8"}, {"BlurSpinEdit", "0.5"}}},
        {"encoder by name",
         "MP3 - MPEG Layer-3 Audio",
         [](ConvertOptions &o) { convopt_set_audio_codec(&o, "libvorbis"); },
         {{"AudioComboBox", "libvorbis"}, {"VideoCodecComboBox", ""}}},
        {"pad colour listed",
         "MPEG-2 Video Format",
         [](ConvertOptions &o) { o.padColor = 0x0000FF; },
         {{"PadColorComboBox", "Red"}}},
        {"pad colour kept",
         "MPEG-2 Video Format",
         [](ConvertOptions &o) { o.padColor = 0x563412; },
         {{"PadColorComboBox", "Custom #123456"}}},
        {"bands",
         "MPEG-2 Video Format",
         [](ConvertOptions &o) { o.padLeft = 8, o.padRight = 8, o.cropTop = 16; },
         {{"PadEdit", "8;0;8;0"}, {"CropEdit", "0;16;0;0"}}},
    };
}

// Each case starts from a fresh preset job, so no case's edit leaks into the next; the form is
// built after the edit, and the test reads the controls straight after construction.
TEST(WizardLoad, EdgeCasesOfTheRecord)
{
    gui_app();
    for (const LoadCase &c : load_cases()) {
        // Labels any failure inside this iteration with the case name, since all cases share one
        // test body.
        SCOPED_TRACE(c.what);
        JobPtr job = preset_job(c.profile);
        c.edit(job->options);
        TVortaISOOutputOptionForm form(nullptr, job.get());
        for (const auto &[control, text] : c.shows) {
            // A non-empty text is compared as shown text; an empty one is checked as a current
            // index of -1, whether the combo box is editable or not.
            if (text[0])
                EXPECT_EQ(shown(form, control), QString::fromUtf8(text)) << control;
            else if (qobject_cast<QComboBox *>(form.control(control))->isEditable())
                EXPECT_EQ(current(form, control), -1) << control;
            else
                EXPECT_EQ(current(form, control), -1) << control;
        }
    }
}

// Out-of-range audioQscale and intraQuantBias must leave their boxes unchecked and the quality
// spin disabled, while an in-range interQuantBias of 4 checks its box and shows "4". A named
// option counts as on when present, even with an empty value as qpel has, and gmc, never set,
// stays off.
TEST(WizardLoad, CheckBoxesFollowTheirValues)
{
    gui_app();
    JobPtr job = preset_job("MPEG-1 Video Format");
    job->options.audioQscale = -99999.0f;
    job->options.intraQuantBias = 999999;
    job->options.interQuantBias = 4;
    convopt_set_named_option(&job->options, "lumi_mask", "0.250000");
    convopt_set_named_option(&job->options, "qpel", "");
    TVortaISOOutputOptionForm form(nullptr, job.get());
    auto box = [&](const char *name) { return static_cast<QCheckBox *>(form.control(name)); };
    EXPECT_FALSE(box("QualityCheckBox")->isChecked());
    EXPECT_FALSE(form.control("QualitySpinEdit")->isEnabled());
    EXPECT_FALSE(box("IBiasCheckBox")->isChecked());
    EXPECT_TRUE(box("PBiasCheckBox")->isChecked());
    EXPECT_TRUE(form.control("PBiasSpinEdit")->isEnabled());
    EXPECT_EQ(shown(form, "PBiasSpinEdit"), "4");
    EXPECT_TRUE(box("LUMIMaskCheckBox")->isChecked());
    EXPECT_EQ(static_cast<QDoubleSpinBox *>(form.control("LUMIMaskSpinEdit"))->value(), 0.25);
    EXPECT_TRUE(box("QPELCheckBox")->isChecked());
    EXPECT_FALSE(box("GMCCheckBox")->isChecked());
}

// The timestamp is built with mktime in local time, so the edit must show the same hour, minute
// and second whatever the machine's time zone.
TEST(WizardLoad, TimestampShowsItsLocalTimeOfDay)
{
    gui_app();
    JobPtr job = preset_job("MPEG-2 Video Format");
    struct tm tm {
    };
    // tm_mon counts from 0 and tm_year from 1900, as struct tm requires.
    tm.tm_year = 2020 - 1900, tm.tm_mon = 5, tm.tm_mday = 1, tm.tm_hour = 12, tm.tm_min = 34, tm.tm_sec = 56;
    // -1 lets mktime decide whether daylight saving applies, so the stored time keeps 12:34:56 as
    // its local time of day.
    tm.tm_isdst = -1;
    job->options.timestamp = mktime(&tm);
    TVortaISOOutputOptionForm form(nullptr, job.get());
    EXPECT_EQ(shown(form, "TimeStampTimeEdit"), "12:34:56");
}

// Loading a second record only fills the controls from it (3000000 shows as "3000");
// GetEditedOptions must still point at the wizard's working copy, so later edits go there and not
// into `other`.
TEST(WizardLoad, AnotherRecordLoadsButTheWorkingCopyIsEdited)
{
    gui_app();
    JobPtr job = preset_job("MPEG-2 Video Format");
    TVortaISOOutputOptionForm form(nullptr, job.get());
    ConvertOptions other;
    convopt_init(&other);
    other.videoBitrate = 3000000;
    form.LoadOptionControls(&other);
    EXPECT_EQ(shown(form, "BitrateComboBox"), "3000");
    EXPECT_EQ(form.GetEditedOptions(), &form.wizard().working());
    // `other` was set up by convopt_init and is released here, after the form has finished reading
    // it.
    convopt_free_members(&other);
}

// A job with no profile and no container must leave the profile list unselected, offer the full
// format list (174 entries) and the full target list (12) with nothing chosen, and leave both
// codec lists empty.
TEST(WizardLoad, ARecordWithoutAProfileShowsTheFullLists)
{
    gui_app();
    JobPtr job = make_job();  // as job_create leaves it: no profile, no container
    TVortaISOOutputOptionForm form(nullptr, job.get());
    EXPECT_EQ(current(form, "OutputProfileComboBox"), -1);
    auto *formats = static_cast<QComboBox *>(form.control("VideoFormatComboBox"));
    EXPECT_EQ(formats->count(), 174);
    EXPECT_EQ(formats->currentIndex(), -1);
    EXPECT_EQ(static_cast<QComboBox *>(form.control("TargetComboBox"))->count(), 12);
    EXPECT_EQ(current(form, "TargetComboBox"), -1);
    EXPECT_EQ(static_cast<QComboBox *>(form.control("VideoCodecComboBox"))->count(), 0);
    EXPECT_EQ(static_cast<QComboBox *>(form.control("AudioComboBox"))->count(), 0);
}

// Chooses a profile in the list as a user does.
void choose_profile(TVortaISOOutputOptionForm &form, const char *name)
{
    // Items read as a name followed by " (" and the extension, so matching the name plus " ("
    // keeps a name from matching a longer one that begins with it. No match chooses nothing.
    auto *list = static_cast<QComboBox *>(form.control("OutputProfileComboBox"));
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(QString::fromUtf8(name) + QStringLiteral(" (")))
            choose(list, i);
}

// Choosing a profile in the list must give exactly what applying that preset to a copy of the
// record before the change gives, including the typed title and the named option set beforehand;
// the title must survive in both the record and its edit.
TEST(WizardProfileChange, AviToMpeg2IsThePresetOverTheRecordBefore)
{
    gui_app();
    JobPtr job = preset_job("AVI - Audio-Video Interleaved");
    TVortaISOOutputOptionForm form(nullptr, job.get());
    show_active(form);
    find<QPushButton>(form, "NextBtn")->click();
    type_and_leave(form.control("TitileEdit"), "Typed before");
    // Changed directly on the working copy, so the expected copy taken next already holds it.
    convopt_set_named_option(&form.wizard().working(), "cmp", "2");
    ConvertOptions expected;
    convopt_init(&expected);
    convopt_copy(&expected, &form.wizard().working());
    output_profile_apply(output_profile_find("MPEG-2 Video Format"), &expected);
    choose_profile(form, "MPEG-2 Video Format");
    EXPECT_EQ(option_differences(form.wizard().working(), expected), kNoDifference);
    EXPECT_EQ(form.wizard().working().muxPacketSize, expected.muxPacketSize);
    EXPECT_EQ(*form.wizard().working().title, "Typed before");
    EXPECT_EQ(shown(form, "TitileEdit"), "Typed before");
    EXPECT_EQ(current(form, "TargetComboBox"), -1);
    EXPECT_TRUE(shown(form, "VideoFormatComboBox").startsWith("vob - "));
    EXPECT_EQ(shown(form, "VideoCodecComboBox"), "mpeg2video");
    convopt_free_members(&expected);
}

// An audio-only profile forces "disable video" on and locks it, empties the codec list and
// switches the output extension; choosing AVI again must undo each of these and keep the record's
// output file name equal to the edit's text.
TEST(WizardProfileChange, Mp3DisablesVideoAndAviBringsItBack)
{
    gui_app();
    JobPtr job = preset_job("AVI - Audio-Video Interleaved");
    TVortaISOOutputOptionForm form(nullptr, job.get());
    show_active(form);
    auto *dv = static_cast<QCheckBox *>(form.control("DVCheckBox"));
    choose_profile(form, "MP3 - MPEG Layer-3 Audio");
    EXPECT_TRUE(dv->isChecked());
    EXPECT_FALSE(dv->isEnabled());
    EXPECT_EQ(form.wizard().working().videoDisabled, 1);
    EXPECT_EQ(static_cast<QComboBox *>(form.control("VideoCodecComboBox"))->count(), 0);
    EXPECT_TRUE(shown(form, "OutputVideoFileEdit").endsWith(".mp3"));

    choose_profile(form, "AVI - Audio-Video Interleaved");
    EXPECT_FALSE(dv->isChecked());
    EXPECT_TRUE(dv->isEnabled());
    EXPECT_EQ(form.wizard().working().videoDisabled, 0);
    EXPECT_EQ(items(static_cast<QComboBox *>(form.control("VideoFormatComboBox"))).size(), 2);
    EXPECT_TRUE(shown(form, "VideoFormatComboBox").startsWith("avi - "));
    EXPECT_GT(static_cast<QComboBox *>(form.control("VideoCodecComboBox"))->count(), 20);
    EXPECT_TRUE(shown(form, "OutputVideoFileEdit").endsWith(".avi"));
    EXPECT_EQ(form.wizard().working().outputFileName, shown(form, "OutputVideoFileEdit").toStdString());
}

// The Super VideoCD preset must select and enable its NTSC target and its SVCD frame size, yet
// leave scan offset unchecked.
TEST(WizardProfileChange, SuperVideoCdSelectsItsTarget)
{
    gui_app();
    JobPtr job = preset_job("MPEG-2 Video Format");
    TVortaISOOutputOptionForm form(nullptr, job.get());
    show_active(form);
    choose_profile(form, "Super VideoCD Format");
    EXPECT_EQ(shown(form, "TargetComboBox"), "ntsc-svcd");
    EXPECT_TRUE(form.control("TargetComboBox")->isEnabled());
    // The profile puts scan_offset among the codec defaults, not among the named pairs.
    EXPECT_FALSE(static_cast<QCheckBox *>(form.control("ScanOffsetCheckBox"))->isChecked());
    EXPECT_EQ(shown(form, "FrameSizeComboBox"), "480x480 - SVCD compliant NTSC");
}

}  // namespace
