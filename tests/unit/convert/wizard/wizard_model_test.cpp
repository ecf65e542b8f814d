// The wizard without its window: building writes nothing, the profile change is the profile's
// preset over the working copy, Finish writes the job and Cancel does not.

#include <gtest/gtest.h>

#include "convert/wizard/wizard.h"
#include "support/fake_host.h"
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
    OutputWizard w(job.get(), &owner);
    w.FormCreate();
    w.working().outputFileName.clear();
    EXPECT_FALSE(w.FinishBtnClick());
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].owner, &owner);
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
