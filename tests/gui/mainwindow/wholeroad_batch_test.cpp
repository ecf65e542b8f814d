// The whole road for a batch: "Convert all checked" from the main window runs the real clip editor
// for each checked job in turn, says once what became of them, names the failures and the damage,
// and a Stop in the first editor ends the batch.

#include "wholeroad_fixture.h"

namespace guitest {
namespace {

class WholeRoadBatch : public WholeRoad
{
protected:
    // The NTSC and PAL jobs, each with its own file in the default folder.
    void add_both()
    {
        ntsc = add_title("ntsc");
        // Both discs call their title set VTS_01: the user names the second file in the wizard.
        windows.wizard = [this](_VOB_INFO *job, const QString &) {
            job->options.outputFileName = movies + "/pal.avi";
            return true;
        };
        pal = add_title("pal", "pal.avi");
        ASSERT_NE(ntsc, nullptr);
        ASSERT_NE(pal, nullptr);
    }
    _VOB_INFO *ntsc = nullptr, *pal = nullptr;
};

TEST_F(WholeRoadBatch, ConvertAllCheckedConvertsBothAndSaysSoOnce)
{
    add_both();
    int seenOpen = 0;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (e && e->openStepDone() && seenOpen < editors)
            seenOpen = editors;  // nothing to press: a batch editor converts and closes by itself
    });
    find<QToolButton>("ConvertWizBtn")->click();

    EXPECT_EQ(editors, 2);
    EXPECT_EQ(seenOpen, 2);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Converting Done!");
    EXPECT_EQ(services.boxes[0].caption, "Information");
    EXPECT_EQ(ntsc->options.errorCode, 0);
    EXPECT_EQ(pal->options.errorCode, 0);
    expect_finished_avi(ntsc->options.outputFileName, 9.5, 10.5);
    expect_finished_avi(pal->options.outputFileName, 5.5, 6.5, kPalAvi);
}

// A job whose output folder cannot be written fails; the batch goes on with the next job and ends
// with one box that names the failed job and why, in place of "Converting Done!".
TEST_F(WholeRoadBatch, AFailedJobIsNamedInTheBoxTheBatchEndsWith)
{
    ReadOnlyFolder readOnly(tmp / "readonly");
    ASSERT_TRUE(readOnly.mounted()) << readOnly.why();
    ntsc = add_title("ntsc");
    ASSERT_NE(ntsc, nullptr);
    const std::string failing = tmp / "readonly/VTS_01_0.avi";
    ntsc->options.outputFileName = failing;
    pal = add_title("pal");  // the default name is free again
    ASSERT_NE(pal, nullptr);
    EditorDriver driver([](TVortaVAD2IRIForm *) {});  // fails the test should an editor stay open
    find<QToolButton>("ConvertWizBtn")->click();

    EXPECT_EQ(editors, 2);
    EXPECT_NE(ntsc->options.errorCode, 0);
    EXPECT_EQ(pal->options.errorCode, 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "ERROR");
    const std::string &t = services.boxes[0].text;
    EXPECT_EQ(t.find("1 of 2 checked jobs were not converted:\n\nJob 1: VTS_01_0.IFO (" + fx("ntsc") + ")\n"),
              0u)
        << t;
    EXPECT_NE(t.find(failing), std::string::npos) << t;
    EXPECT_NE(t.find("Read-only file system"), std::string::npos) << t;
    EXPECT_EQ(t.find("Job 2"), std::string::npos) << t;
    EXPECT_FALSE(testfx::is_file(failing));
    expect_finished_avi(pal->options.outputFileName, 5.5, 6.5, kPalAvi);
}

// A disc with a sector that cannot be read, first in a batch: its damage notice waits for nobody.
// Both jobs convert without a box between them, and the box the batch ends with lists the damage
// under the job it came from.
TEST_F(WholeRoadBatch, ADamageNoticeGoesIntoTheSummaryBox)
{
    const fs::path disc = fs::path(tmp.path()) / "damaged" / "VIDEO_TS";
    fs::create_directories(disc.parent_path());
    fs::copy(fs::path(fx("ntsc/VIDEO_TS")), disc);
    std::vector<uint8_t> vob = testfx::read_file((disc / "VTS_01_1.VOB").string());
    ASSERT_GT(vob.size(), 2048u * 100);
    const size_t middle = vob.size() / 2048 / 2 * 2048;
    std::fill(vob.begin() + middle, vob.begin() + middle + 2048, 0);
    testfx::write_file((disc / "VTS_01_1.VOB").string(), vob);

    QTreeWidgetItem *damagedRow = add((disc / "VTS_01_0.IFO").string());
    ASSERT_NE(damagedRow, nullptr);
    _VOB_INFO *damaged = TVortaDVDMainForm::JobOf(damagedRow);
    pal = add_title("pal", "VTS_01_0-2.avi");
    ASSERT_NE(pal, nullptr);
    int boxesWhileRunning = 0;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (e)
            boxesWhileRunning = static_cast<int>(services.boxes.size());
    });
    find<QToolButton>("ConvertWizBtn")->click();

    EXPECT_EQ(editors, 2);
    EXPECT_EQ(boxesWhileRunning, 0);
    EXPECT_EQ(damaged->options.errorCode, 0);
    EXPECT_EQ(pal->options.errorCode, 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    const std::string &t = services.boxes[0].text;
    EXPECT_EQ(services.boxes[0].caption, "Information");
    EXPECT_EQ(t.find("Converting Done!\n"), 0u) << t;
    const size_t job = t.find("\nJob 1: VTS_01_0.IFO\nThe source is damaged");
    ASSERT_NE(job, std::string::npos) << t;
    EXPECT_NE(t.find("The source is damaged: 1 sector could not be read and was skipped", job),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("Job 2"), std::string::npos) << t;
    expect_finished_avi(damaged->options.outputFileName, 9.5, 10.5);
    expect_finished_avi(pal->options.outputFileName, 5.5, 6.5, kPalAvi);
}

TEST_F(WholeRoadBatch, StopInTheFirstEditorEndsTheBatch)
{
    add_both();
    bool stopped = false, closed = false;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || closed)
            return;
        if (!stopped && e->running() && e->MainGauge->value() > 25) {
            stopped = true;
            e->ConvertBtn->click();
            return;
        }
        // A stopped batch editor stays open for the user, who then closes it once Save takes clicks.
        if (stopped && run_has_ended(e) && e->SaveClipsBtn->isEnabled()) {
            closed = true;
            e->SaveClipsBtn->click();
        }
    });
    action("ConvertWizMenuItem")->trigger();

    EXPECT_TRUE(stopped);
    EXPECT_TRUE(closed);
    EXPECT_EQ(editors, 1);
    // The box names the job stopped and the one not converted.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "Information");
    EXPECT_EQ(services.boxes[0].text,
              "Converting was stopped.\n\nJob 1: VTS_01_0.IFO (" + fx("ntsc") +
                  ")\nStopped: its output holds what was converted up to the stop.\n\n1 "
                  "of 2 checked jobs were not converted:\n\nJob 2: VTS_01_0.IFO (" +
                  fx("pal") + ")\nNot started: the batch was stopped before it.\n");
    expect_finished_avi(ntsc->options.outputFileName, 0.5, 9.5);
    EXPECT_FALSE(testfx::is_file(pal->options.outputFileName));
}

}  // namespace
}  // namespace guitest
