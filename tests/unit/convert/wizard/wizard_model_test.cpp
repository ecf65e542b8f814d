// The wizard without its window: building writes nothing, the profile change is the profile's
// preset over the working copy, Finish writes the job and Cancel does not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "convert/wizard/wizard.h"
#include "support/fake_host.h"
#include "support/fixtures.h"
#include "support/options_compare.h"
#include "support/wizard_jobs.h"

namespace {

const std::vector<std::string> kNone;

TEST(WizardModel, BuildingWritesNothingForEveryPreset)
{
    for (const auto &[profile, target] : every_preset()) {
        SCOPED_TRACE(std::string(profile) + " " + (target ? target : ""));
        JobPtr job = preset_job(profile, target);
        ConvertOptions before;
        convopt_copy(&before, &job->options);
        OutputWizard w(job.get());
        w.FormCreate();
        EXPECT_EQ(option_differences(w.working(), before), kNone);
        EXPECT_EQ(option_differences(job->options, before), kNone);
        EXPECT_EQ(w.GetEditedOptions(), &w.working());
        convopt_free_members(&before);
    }
}

// Every row of the control table: its load shows a record's value and its commit writes that value
// back, so that loading another record and committing every option row makes the working copy that
// record (the profile and target lists apply a preset instead and are left out); and the rows the
// job keeps write back at Finish what they showed.
TEST(WizardModel, EveryControlRowRoundTripsItsField)
{
    for (const auto &[profile, target] : every_preset()) {
        SCOPED_TRACE(std::string(profile) + " " + (target ? target : ""));
        JobPtr job = preset_job(profile, target);
        OutputWizard w(job.get());
        w.FormCreate();
        const SourceSettings source = job->sourceSettings;
        const OutputSettings output = job->outputSettings;

        ConvertOptions other;
        convopt_copy(&other, &w.working());
        other.title = "a title", other.author = "", other.comment = "a comment", other.copyright = "(c)";
        other.sizeLimitKb = 700, other.videoBitrate = 3000000, other.rcMinRate = 1000000;
        other.rcMaxRate = 4000000, other.videoBitrateTolerance = 9000, other.rcBufferSize = 224 * 1024;
        other.gopSize = 12, other.bFrames = 2, other.qmax = 20, other.qmin = 3, other.maxQdiff = 4;
        other.qblur = 0.25f, other.qsquish = 2, other.audioBitrate = 192000, other.audioSampleRate = 48000;
        other.audioChannels = 6, other.volume = 300, other.pixelFormat = 15, other.intraOnly = 1;
        other.padLeft = 8, other.cropBottom = 16, other.padColor = 0x0000FF, other.meRange = 16;
        other.intraQuantBias = 96, other.intraMatrixText = "8,16", other.rcOverrideText = "0,10,2";
        other.lmax = 118 * 20, other.mbLmin = 118 * 2, other.videoQscale = 4.5f, other.meMethod = 6;
        other.audioQscale = 3, other.genPts = 1, other.pass = 2;
        convopt_set_named_option(&other, "aiv", "");
        convopt_set_named_option(&other, "cmp", "2");

        w.LoadOptionControls(&other);
        int rows = 0;
        for (const ControlDef &d : wizard_control_defs()) {
            ASSERT_TRUE(w.view().has(d.name)) << d.name;
            const std::string name = d.name;
            if (d.atFinish || !d.bind.commit || name == "OutputProfileComboBox" || name == "TargetComboBox")
                continue;
            ASSERT_TRUE(d.bind.load || d.kind == ControlKind::Button) << d.name;
            d.bind.commit(w, d);
            ++rows;
        }
        EXPECT_GT(rows, 100);
        // A checked option box writes its option again, at the end of the list: the order may change.
        for (ConvertOptions *o : {&w.working(), &other})
            std::sort(
                o->codecOptions.begin(), o->codecOptions.end(),
                [](const _OPT_BLOCK &a, const _OPT_BLOCK &b) { return std::strcmp(a.name, b.name) < 0; });
        EXPECT_EQ(option_differences(w.working(), other), kNone);
        convopt_free_members(&other);

        for (const ControlDef &d : wizard_control_defs())
            if (d.atFinish && d.bind.commit)
                d.bind.commit(w, d);
        EXPECT_EQ(std::memcmp(&job->sourceSettings, &source, sizeof source), 0);
        EXPECT_EQ(std::memcmp(&job->outputSettings, &output, sizeof output), 0);
    }
}

TEST(WizardModel, ProfileChangeIsThePresetOverTheWorkingCopy)
{
    JobPtr job = preset_job("AVI - Audio-Video Interleaved", nullptr);
    OutputWizard w(job.get());
    w.FormCreate();
    w.working().title = "typed before";
    ConvertOptions expected;
    convopt_copy(&expected, &w.working());
    const OutputProfile *mpeg2 = output_profile_find("MPEG-2 Video Format");
    output_profile_apply(mpeg2, &expected);

    WizardView &v = w.view();
    const std::vector<WizardItem> &rows = v.at("OutputProfileComboBox").items;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].object == mpeg2)
            v.select("OutputProfileComboBox", static_cast<int>(i));
    w.control_event("OutputProfileComboBox");
    EXPECT_EQ(option_differences(w.working(), expected), kNone);
    EXPECT_EQ(*w.working().title, "typed before");
    EXPECT_EQ(v.shown_text("VideoFormatComboBox").rfind("vob - ", 0), 0u);
    EXPECT_EQ(v.index("TargetComboBox"), -1);  // 25/1 over "vob": no target
    convopt_free_members(&expected);
}

// The profile list renames the output by extension. A name of the program's making never lands on
// a file on disk (nor on what the window's freer says is taken), whether the extension changed or
// not; a name typed into the output edit stays as typed while a change leaves it as it was.
TEST(WizardModel, ProfileChangeKeepsTheProgramsNameOffFilesOnDisk)
{
    testfx::TempDir tmp;
    for (const char *f : {"VTS_01_0.avi", "mine.avi", "mine.vob"})
        std::ofstream(tmp / f) << "an earlier film";
    JobPtr job = preset_job("MPEG-1 Video Format", nullptr);
    job->options.outputFileName = tmp / "VTS_01_0.mpg";
    OutputWizard w(job.get());
    w.FormCreate();
    WizardView &v = w.view();
    const auto pick = [&](const char *profile) {
        const std::vector<WizardItem> &rows = v.at("OutputProfileComboBox").items;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].object == output_profile_find(profile))
                v.select("OutputProfileComboBox", static_cast<int>(i));
        w.control_event("OutputProfileComboBox");
        return w.working().outputFileName;
    };
    EXPECT_EQ(pick("AVI - Audio-Video Interleaved"), tmp / "VTS_01_0-2.avi");
    EXPECT_EQ(v.text("OutputVideoFileEdit"), tmp / "VTS_01_0-2.avi");
    // Another job of the list writes VTS_01_0-2.vob: the window says so through its freer.
    w.set_name_freer([&](const std::string &n) {
        return n == tmp / "VTS_01_0-2.vob" ? tmp / "VTS_01_0-3.vob" : free_output_name(n, {});
    });
    EXPECT_EQ(pick("MPEG-2 Video Format"), tmp / "VTS_01_0-3.vob");
    EXPECT_FALSE(w.working().outputNameChosen);

    v.set_text("OutputVideoFileEdit", tmp / "mine.avi");
    w.control_event("OutputVideoFileEdit");
    EXPECT_TRUE(w.working().outputNameChosen);
    EXPECT_EQ(pick("DivX Movie"), tmp / "mine.avi");
    EXPECT_TRUE(w.working().outputNameChosen);
    EXPECT_EQ(pick("MPEG-2 Video Format"), tmp / "mine-2.vob");
    EXPECT_FALSE(w.working().outputNameChosen);
    // Nothing reaches the job before Finish.
    EXPECT_EQ(job->options.outputFileName, tmp / "VTS_01_0.mpg");
    for (const char *f : {"VTS_01_0.avi", "mine.avi", "mine.vob"})
        EXPECT_EQ(testfx::read_text(tmp / f), "an earlier film") << f;
}

TEST(WizardModel, RecordWithheldWhileLoading)
{
    JobPtr job = make_job();
    OutputWizard w(job.get());
    EXPECT_EQ(w.GetEditedOptions(), nullptr);  // until FormCreate loads the controls
    w.FormCreate();
    ConvertOptions other;
    convopt_init(&other);
    other.videoBitrate = 3000000;
    w.LoadOptionControls(&other);
    EXPECT_EQ(w.GetEditedOptions(), &w.working());
    EXPECT_EQ(w.view().text("BitrateComboBox"), "3000");
    convopt_free_members(&other);
}

TEST(WizardModel, FinishWithoutANameShowsOneBoxAndWritesNothing)
{
    FakeHost host;
    ScopedHost installed(host);
    JobPtr job = preset_job("VideoCD Format", nullptr);
    const SourceSettings source = job->sourceSettings;
    ConvertOptions before;
    convopt_copy(&before, &job->options);
    int owner = 0;
    OutputWizard w(job.get(), reinterpret_cast<WindowHandle>(&owner));
    w.FormCreate();
    w.working().outputFileName.clear();
    EXPECT_FALSE(w.FinishBtnClick());
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].owner, reinterpret_cast<WindowHandle>(&owner));
    EXPECT_EQ(host.boxes()[0].text, "The output filename is empty. Please input the output filename!");
    EXPECT_EQ(host.boxes()[0].caption, "ERROR");
    EXPECT_EQ(host.boxes()[0].type, MB_OK);
    EXPECT_EQ(w.take_focus_request(), "OutputVideoFileEdit");
    EXPECT_EQ(w.page(), 1);
    EXPECT_EQ(w.tab(), 0);
    EXPECT_EQ(std::memcmp(&job->sourceSettings, &source, sizeof source), 0);
    EXPECT_EQ(option_differences(job->options, before), kNone);
    convopt_free_members(&before);
}

}  // namespace
