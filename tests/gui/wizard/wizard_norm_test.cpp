// The wizard on a new job of a disc title of each norm: its two frame-rate lists agree, and every
// profile picked in its list shows and keeps that norm's picture.

#include <QPushButton>

#include "convert/jobmaker.h"
#include "dvdsource/session.h"
#include "support/fixtures.h"
#include "wizard_gui.h"

namespace {

// A job made as the main window makes one, with its first profile (AVI).
JobPtr new_job(const std::string &disc)
{
    SourceSettings src;
    source_settings_defaults(&src);
    OutputSettings out;
    output_settings_defaults(&out);
    output_settings_codec_defaults(&out);
    const std::string ifo = testfx::fixture_path(disc + "/VIDEO_TS/VTS_01_0.IFO");
    return JobPtr(job_make(ifo, source_kind(ifo), &src, out, nullptr).job);
}

QString current_text(TVortaISOOutputOptionForm &form, const char *name)
{
    return find<QComboBox>(form, name)->currentText();
}

TEST(WizardNorm, BothRateListsAndEveryProfileKeepTheTitlesNorm)
{
    gui_app();
    FakeHost host;
    ScopedHost installed{host};
    host_set_gui_thread();
    const struct {
        const char *disc, *sourceRate, *rate, *size, *svcdSize, *svcdTarget;
        int height, rateNum, rateIndex;
    } norms[] = {
        {"ntsc", "29.97 (NTSC)", "29.97 - NTSC", "720x480 - DVD compliant NTSC",
         "480x480 - SVCD compliant NTSC", "ntsc-svcd", 480, 30000, 3},
        {"pal", "25.0  (PAL)", "25 - PAL", "720x576 - DVD compliant PAL", "480x576 - SVCD compliant PAL",
         "pal-svcd", 576, 25, 2},
    };
    for (const auto &n : norms) {
        SCOPED_TRACE(n.disc);
        REQUIRE_FIXTURE(testfx::fixture_path(std::string(n.disc) + "/VIDEO_TS/VTS_01_0.IFO"));
        JobPtr job = new_job(n.disc);
        ASSERT_NE(job, nullptr);
        TVortaISOOutputOptionForm form(nullptr, job.get());
        // The first page's rate (the session's) and the Video tab's (the encoder's) are one rate.
        EXPECT_EQ(current_text(form, "FrameRateComboBox1"), QString::fromUtf8(n.sourceRate));
        EXPECT_EQ(current_text(form, "FrameRateComboBox"), QString::fromUtf8(n.rate));
        EXPECT_EQ(current_text(form, "FrameSizeComboBox"), QString::fromUtf8(n.size));

        auto *profiles = find<QComboBox>(form, "OutputProfileComboBox");
        choose(profiles, item_index(profiles, QStringLiteral("Super VideoCD Format (*.vob)")));
        EXPECT_EQ(current_text(form, "FrameSizeComboBox"), QString::fromUtf8(n.svcdSize));
        EXPECT_EQ(current_text(form, "FrameRateComboBox"), QString::fromUtf8(n.rate));
        EXPECT_EQ(current_text(form, "TargetComboBox"), QString::fromUtf8(n.svcdTarget));
        // Back to AVI: the AVI's picture of the norm, not the Super Video CD's left behind.
        choose(profiles, item_index(profiles, QStringLiteral("AVI - Audio-Video Interleaved (*.avi)")));
        EXPECT_EQ(current_text(form, "FrameSizeComboBox"), QString::fromUtf8(n.size));
        EXPECT_EQ(current_text(form, "FrameRateComboBox"), QString::fromUtf8(n.rate));
        EXPECT_EQ(current_text(form, "FrameRateComboBox1"), QString::fromUtf8(n.sourceRate));

        find<QPushButton>(form, "FinishBtn")->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        const ConvertOptions &o = job->options;
        EXPECT_EQ(o.profileName, "AVI - Audio-Video Interleaved");
        EXPECT_EQ(o.frameWidth, 720);
        EXPECT_EQ(o.frameHeight, n.height);
        EXPECT_EQ(o.frameRateNum, n.rateNum);
        EXPECT_EQ(job->sourceSettings.target_rate_index, n.rateIndex);
    }
    EXPECT_TRUE(host.boxes().empty());
    dvdsrc_close();
    title_table_reset();
}

}  // namespace
