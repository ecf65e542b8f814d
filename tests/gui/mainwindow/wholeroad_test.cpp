// The whole road, offscreen: a disc title added as the main window adds it (the wizard answering
// OK on the AVI profile), the real clip editor converting it with the real engine into a temporary
// output folder, and FFmpeg's own tools reading back what was written.

#include "wholeroad_fixture.h"

namespace guitest {
namespace {

TEST_F(WholeRoad, ClipAndConvertTheNtscTitleThenConvertAgain)
{
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    const std::string out = j->options.outputFileName;
    RunSeen first, second;
    int presses = 0;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone())
            return;
        RunSeen &seen = presses == 1 ? first : second;
        // A run that read to the title's end opens the title again, and the buttons take clicks
        // once that is done.
        if (presses == 0 || (presses == 1 && first.ended)) {
            if (!e->ConvertBtn->isEnabled())
                return;
            if (presses == 1) {
                // The second run must write the file anew.
                std::remove(out.c_str());
            }
            ++presses;
            e->ConvertBtn->click();
            return;
        }
        if (seen.ended) {
            if (presses == 2 && e->SaveClipsBtn->isEnabled())
                e->SaveClipsBtn->click();
            return;
        }
        if (e->running() && seen.captionWhileRunning.isEmpty())
            seen.captionWhileRunning = e->ConvertBtn->text();
        if (!run_has_ended(e))
            return;
        record_end(e, seen);
        if (presses == 1) {
            // What the first run left, before the second one overwrites it.
            expect_finished_avi(out, 9.5, 10.5);
        }
    });
    find<QToolButton>("ClipBtn")->click();  // returns when the editor has closed

    EXPECT_EQ(editors, 1);
    for (RunSeen *seen : {&first, &second}) {
        SCOPED_TRACE(seen == &first ? "first run" : "second run");
        ASSERT_TRUE(seen->ended);
        EXPECT_EQ(seen->captionWhileRunning, QStringLiteral("&Stop"));
        EXPECT_EQ(seen->captionAfter, QStringLiteral("Convert"));
        EXPECT_EQ(seen->capacityAfter, QStringLiteral("Convert complete"));
        EXPECT_EQ(seen->gaugeMax, 300);  // 10 s at 29.97 pictures a second, the NTSC title's own rate
        EXPECT_EQ(seen->gaugeValue, seen->gaugeMax);
    }
    EXPECT_EQ(j->options.errorCode, 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
    expect_finished_avi(out, 9.5, 10.5);
}

TEST_F(WholeRoad, StopPressedPastFrameHundredLeavesAFinishedFile)
{
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    RunSeen seen;
    bool started = false, stopped = false;
    int stoppedAt = -1;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone())
            return;
        if (seen.ended) {
            if (e->SaveClipsBtn->isEnabled())
                e->SaveClipsBtn->click();
            return;
        }
        if (!started) {
            started = true;
            e->ConvertBtn->click();
            return;
        }
        if (!stopped && e->running() && e->MainGauge->value() > 100) {
            stopped = true;
            stoppedAt = e->MainGauge->value();
            seen.captionWhileRunning = e->ConvertBtn->text();
            e->ConvertBtn->click();
            return;
        }
        if (stopped && run_has_ended(e))
            record_end(e, seen);
    });
    find<QToolButton>("ClipBtn")->click();

    ASSERT_TRUE(seen.ended);
    EXPECT_GT(stoppedAt, 100);
    EXPECT_EQ(seen.captionWhileRunning, QStringLiteral("&Stop"));
    EXPECT_EQ(seen.captionAfter, QStringLiteral("Convert"));
    EXPECT_EQ(seen.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_LT(seen.gaugeValue, seen.gaugeMax);
    EXPECT_TRUE(services.boxes.empty());
    expect_finished_avi(j->options.outputFileName, 3.0, 8.0);
}

TEST_F(WholeRoad, ARunThatReadsToTheTitlesEndLeavesTheEditorReadyForAnother)
{
    // 30 pictures a second from the 6 s PAL title: the run asks for more pictures than the title
    // has, and the session ends with it.
    windows.wizard = [](_VOB_INFO *job, const QString &) {
        job->sourceSettings.target_rate_index = 4;
        convopt_set_frame_rate(&job->options, "30");
        return true;
    };
    _VOB_INFO *j = add_title("pal");
    ASSERT_NE(j, nullptr);
    const std::string out = j->options.outputFileName;
    RunSeen first, second;
    bool readyAgain = false, readyAfterSecond = false, finished = false;
    QElapsedTimer sinceEnd;
    int presses = 0;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone() || finished)
            return;
        if (presses == 0) {
            ++presses;
            e->ConvertBtn->click();
            return;
        }
        RunSeen &seen = presses == 1 ? first : second;
        if (!seen.ended) {
            if (run_has_ended(e)) {
                record_end(e, seen);
                sinceEnd.start();
            }
            return;
        }
        // After each run the editor must come back by itself: pictures, slider, Convert, Save.
        const bool ready = e->sourceLoaded() && e->ConvertBtn->isEnabled() && e->TrackBar1->isEnabled() &&
                           e->SaveClipsBtn->isEnabled();
        if (ready && presses == 1) {
            readyAgain = true;
            std::remove(out.c_str());
            ++presses;
            e->ConvertBtn->click();
        } else if (ready) {
            readyAfterSecond = finished = true;
            e->SaveClipsBtn->click();
        } else if (sinceEnd.elapsed() > 10000) {
            finished = true;
            e->reject();  // Esc: nothing else is left to press
        }
    });
    find<QToolButton>("ClipBtn")->click();

    ASSERT_TRUE(first.ended);
    EXPECT_EQ(first.capacityAfter, QStringLiteral("Convert complete"));
    // The title ran out before the count of 180 (a frame short: nothing worth a notice), and the
    // bar ends full all the same.
    EXPECT_LT(first.gaugeValue, 180);
    EXPECT_EQ(first.gaugeValue, first.gaugeMax);
    ASSERT_TRUE(readyAgain) << "the editor stays disabled after a run to the title's end";
    ASSERT_TRUE(second.ended);
    EXPECT_TRUE(readyAfterSecond);
    EXPECT_EQ(second.captionAfter, QStringLiteral("Convert"));
    EXPECT_EQ(second.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_EQ(second.gaugeValue, first.gaugeValue);
    EXPECT_EQ(j->options.errorCode, 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
    expect_finished_avi(out, 5.5, 6.5, {"576", "30/1"});
}

// Outputs that cannot be written, each with the reason the system gives: the run fails, the
// editor's status line says why instead of "Convert complete", one box captioned "ERROR" names the
// file and the reason, and no file is left.
TEST_F(WholeRoad, AnUnwritableOutputGivesTheEditorsBoxWithTheReason)
{
    ReadOnlyFolder readOnly(tmp / "readonly");
    ASSERT_TRUE(readOnly.mounted()) << readOnly.why();
    std::ofstream(tmp / "plainfile") << "not a folder";
    const struct {
        std::string output;
        const char *reason;
    } cases[] = {
        {tmp / "readonly/VTS_01_0.avi", "Read-only file system"},
        {tmp / "plainfile/VTS_01_0.avi", "Not a directory"},
        {tmp / "missing/VTS_01_0.avi", "No such file or directory"},
    };
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        services.boxes.clear();
        j->options.outputFileName = c.output;
        RunSeen seen;
        EditorDriver driver(convert_then_save(seen));
        find<QToolButton>("ClipBtn")->click();

        ASSERT_TRUE(seen.ended);
        EXPECT_EQ(seen.captionAfter, QStringLiteral("Convert"));
        EXPECT_NE(seen.capacityAfter, QStringLiteral("Convert complete"));
        EXPECT_TRUE(seen.capacityAfter.contains(QString::fromStdString(c.output)))
            << seen.capacityAfter.toStdString();
        EXPECT_NE(j->options.errorCode, 0);
        // The gauge is at rest again, not left busy.
        EXPECT_EQ(seen.gaugeMax, 100);
        EXPECT_EQ(seen.gaugeValue, 0);
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].caption, "ERROR");
        EXPECT_NE(services.boxes[0].text.find(c.output), std::string::npos) << services.boxes[0].text;
        EXPECT_NE(services.boxes[0].text.find(c.reason), std::string::npos) << services.boxes[0].text;
        EXPECT_FALSE(testfx::is_file(c.output));
    }
    EXPECT_EQ(editors, 3);
}

// Two discs whose title sets have one name, added with their default output names, write two
// files; a name typed to be the same file again stops the batch before it starts.
TEST_F(WholeRoad, TwoDiscsAddedWithDefaultNamesGetTwoNames)
{
    _VOB_INFO *ntsc = add_title("ntsc");
    _VOB_INFO *pal = add_title("pal", "VTS_01_0-2.avi");
    ASSERT_NE(ntsc, nullptr);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(text(0, 3), QStringLiteral("VTS_01_0.avi"));
    EXPECT_EQ(text(1, 3), QStringLiteral("VTS_01_0-2.avi"));

    select({1});
    windows.save_names = {QString::fromStdString(movies + "/sub/../VTS_01_0.avi")};
    action("OutputFileMenuItem")->trigger();
    ASSERT_EQ(pal->options.outputFileName, movies + "/sub/../VTS_01_0.avi");
    find<QToolButton>("ConvertWizBtn")->click();
    EXPECT_EQ(editors, 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "ERROR");
    const std::string &t = services.boxes[0].text;
    EXPECT_NE(t.find(movies + "/VTS_01_0.avi"), std::string::npos) << t;
    EXPECT_NE(t.find("Job 1: VTS_01_0.IFO (" + fx("ntsc") + ")"), std::string::npos) << t;
    EXPECT_NE(t.find("Job 2: VTS_01_0.IFO (" + fx("pal") + ")"), std::string::npos) << t;
}

// Each new job's session starts at its title's own rate (the NTSC titles at 29.97, the PAL one at
// 25), its output keeps the title's norm, and each output shows its title's display aspect: the
// 16:9 disc's as 16:9, the PAL title's as 4:3.
TEST_F(WholeRoad, NewJobsKeepTheirTitlesRateAndShape)
{
    REQUIRE_FIXTURE(fx("lpcm/VIDEO_TS/VTS_01_0.IFO"));
    drives.mounts.push_back({fx("lpcm"), "/dev/sr2", "udf"});
    _VOB_INFO *wide = add_title("lpcm");
    windows.wizard = [this](_VOB_INFO *job, const QString &) {
        job->options.outputFileName = movies + "/pal.avi";
        return true;
    };
    _VOB_INFO *pal = add_title("pal", "pal.avi");
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(wide->sourceSettings.target_rate_index, 3);
    EXPECT_EQ(pal->sourceSettings.target_rate_index, 2);
    EditorDriver driver([](TVortaVAD2IRIForm *) {});  // fails the test should an editor stay open
    find<QToolButton>("ConvertWizBtn")->click();

    EXPECT_EQ(editors, 2);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Converting Done!");
    expect_finished_avi(wide->options.outputFileName, 5.5, 6.5, kNtscAvi, "16:9");
    expect_finished_avi(pal->options.outputFileName, 5.5, 6.5, kPalAvi, "4:3");
}

// An earlier run's film on disk: a second disc opened later (the first one's row deleted) gets a
// default name of its own, and converting it leaves the first file as it was.
TEST_F(WholeRoad, ADefaultNameNeverReplacesAFileOnDisk)
{
    _VOB_INFO *first = add_title("ntsc");
    ASSERT_NE(first, nullptr);
    const std::string film = first->options.outputFileName;
    EditorDriver driver([](TVortaVAD2IRIForm *) {});
    find<QToolButton>("ConvertWizBtn")->click();
    ASSERT_EQ(first->options.errorCode, 0);
    const std::vector<uint8_t> before = testfx::read_file(film);
    ASSERT_GT(before.size(), 100000u);
    select({0});
    action("DeleteMenuItem")->trigger();
    ASSERT_EQ(list()->topLevelItemCount(), 0);

    _VOB_INFO *second = add_title("pal", "VTS_01_0-2.avi");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(text(0, 3), QStringLiteral("VTS_01_0-2.avi"));
    services.boxes.clear();
    find<QToolButton>("ConvertWizBtn")->click();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Converting Done!");
    expect_finished_avi(second->options.outputFileName, 5.5, 6.5, kPalAvi);
    const std::vector<uint8_t> after = testfx::read_file(film);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == before);
}

// Properties on a job whose editor has already listed title 1, choosing title 2 (4 s, chapters at 0
// and 2 s) in the wizard: the row shows the new length, the editor lists the new title's chapters,
// and a chapter of it converts to its clip's length (title 1 has no chapter there).
TEST_F(WholeRoad, AnotherTitleChosenInTheWizardIsWhatTheEditorOpens)
{
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(text(0, 2), QStringLiteral("00:00:10"));
    QStringList firstClips, secondClips;
    bool converted = false;
    RunSeen seen;
    auto clip_texts = [](TVortaVAD2IRIForm *e) {
        QStringList t;
        for (int i = 0; i < e->ClipListBox->count(); ++i)
            t << e->ClipListBox->item(i)->text();
        return t;
    };
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone())
            return;
        if (firstClips.isEmpty()) {
            // The first open keeps title 1's clips in the job.
            firstClips = clip_texts(e);
            e->SaveClipsBtn->click();
            return;
        }
        if (secondClips.isEmpty()) {
            secondClips = clip_texts(e);
            // The second chapter of the new title, alone.
            ASSERT_EQ(e->ClipListBox->count(), 3);
            e->ClipListBox->item(0)->setCheckState(Qt::Unchecked);
            e->ClipListBox->item(2)->setCheckState(Qt::Checked);
            e->ConvertBtn->click();
            converted = true;
            return;
        }
        // The chapter runs to the title's end: the editor opens the title again before it takes
        // the button.
        if (converted && !seen.ended && run_has_ended(e))
            record_end(e, seen);
        if (seen.ended && e->SaveClipsBtn->isEnabled())
            e->SaveClipsBtn->click();
    });
    find<QToolButton>("ClipBtn")->click();
    ASSERT_EQ(firstClips.size(), 5) << firstClips.join(", ").toStdString();
    ASSERT_NE(j->clips, nullptr);

    // The program's own wizard, title 2 chosen and Finish pressed.
    windows.wizard = [this](_VOB_INFO *job, const QString &) {
        TVortaISOOutputOptionForm wizard(form.get(), job);
        auto *segments = wizard.findChild<QComboBox *>(QStringLiteral("SegmentComboBox"));
        EXPECT_NE(segments, nullptr);
        if (!segments || segments->count() != 2)
            return false;
        segments->setCurrentIndex(1);
        emit segments->activated(1);
        wizard.findChild<QPushButton *>(QStringLiteral("FinishBtn"))->click();
        return wizard.result() == QDialog::Accepted;
    };
    select({0});
    action("PropertiesMenuItem")->trigger();
    EXPECT_EQ(j->sourceSettings.title_index, 1);
    EXPECT_EQ(text(0, 2), QStringLiteral("00:00:04"));
    EXPECT_EQ(j->clips, nullptr);

    find<QToolButton>("ClipBtn")->click();
    EXPECT_EQ(secondClips, (QStringList{"Convert All", "Chapter #0 ", "Chapter #1 "}));
    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_EQ(j->options.errorCode, 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
    // Chapter #1 of title 2 is its cell, the title's last 60 pictures from 2.002 s on: 2 s.
    expect_finished_avi(j->options.outputFileName, 1.9, 2.2);
}

// A run that fails once it has started (a clip past the title's end, as clips kept for another
// title were): the editor says why and its gauge is at rest again, not left busy.
TEST_F(WholeRoad, ARunThatFailsLeavesTheGaugeAtRest)
{
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    RunSeen seen;
    bool saved = false, pressed = false;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone())
            return;
        if (!saved) {
            saved = true;
            e->SaveClipsBtn->click();  // the job keeps title 1's clips
            return;
        }
        if (!pressed) {
            pressed = true;
            e->ClipListBox->item(0)->setCheckState(Qt::Unchecked);
            e->ClipListBox->item(4)->setCheckState(Qt::Checked);  // Chapter #3: 7 s on
            e->ConvertBtn->click();
            return;
        }
        if (!seen.ended && run_has_ended(e))
            record_end(e, seen);
        // Save is enabled again only once the editor has taken in the run's last report.
        if (seen.ended && e->SaveClipsBtn->isEnabled())
            e->SaveClipsBtn->click();
    });
    find<QToolButton>("ClipBtn")->click();
    ASSERT_TRUE(saved);
    // The 4 s title 2 behind the kept clips, as an older job record could hold it.
    j->sourceSettings.title_index = 1;
    find<QToolButton>("ClipBtn")->click();

    ASSERT_TRUE(seen.ended);
    EXPECT_NE(seen.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_NE(j->options.errorCode, 0);
    EXPECT_FALSE(services.boxes.empty());
    EXPECT_EQ(seen.gaugeMax, 100);
    EXPECT_EQ(seen.gaugeValue, 0);
}

// A VOB opened by itself lasts its pictures (the short disc's 65 pictures at 25 a second: 2.6 s,
// not its 2 whole seconds): its row and its editor show the length its title set's IFO job shows,
// and "Convert All" converts every picture the IFO job converts, with nothing to tell.
TEST_F(WholeRoad, AVobOpenedByItselfConvertsItsWholeLength)
{
    REQUIRE_FIXTURE(fx("short/VIDEO_TS/VTS_01_0.IFO"));
    drives.mounts.push_back({fx("short"), "/dev/sr2", "udf"});
    struct Seen {
        std::string source;
        double duration = 0;
        QString row, shown;  // the row's length, the editor's
        int pictures = 0;
        RunSeen run;
    } seen[2] = {{fx("short/VIDEO_TS/VTS_01_0.IFO")}, {fx("short/VIDEO_TS/VTS_01_1.VOB")}};
    for (Seen &s : seen) {
        SCOPED_TRACE(s.source);
        QTreeWidgetItem *r = add(s.source);
        ASSERT_NE(r, nullptr);
        _VOB_INFO *j = TVortaDVDMainForm::JobOf(r);
        s.duration = j->sourceSettings.duration;
        s.row = r->text(2);
        services.boxes.clear();
        EditorDriver driver([&s, save = convert_then_save(s.run)](TVortaVAD2IRIForm *e) mutable {
            if (e && e->openStepDone() && s.shown.isEmpty())
                s.shown = e->TotalTimeLabel->text();
            save(e);
        });
        find<QToolButton>("ClipBtn")->click();
        ASSERT_TRUE(s.run.ended);
        EXPECT_EQ(s.run.capacityAfter, QStringLiteral("Convert complete"));
        EXPECT_EQ(j->options.errorCode, 0);
        EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
        s.pictures = pictures_in(j->options.outputFileName);
    }
    EXPECT_DOUBLE_EQ(seen[1].duration, 65 / 25.0);
    EXPECT_EQ(seen[1].row, seen[0].row);
    EXPECT_EQ(seen[1].shown, seen[0].shown);
    EXPECT_EQ(seen[1].run.gaugeMax, seen[0].run.gaugeMax);
    EXPECT_EQ(seen[0].pictures, 65);
    EXPECT_EQ(seen[1].pictures, seen[0].pictures);
}

// The MP3 profile on the 10 s title: the sound lasts the title, the bar ends full and nothing is
// said of damage.
TEST_F(WholeRoad, SoundAloneLastsTheTitleAndEndsTheBarFull)
{
    windows.wizard = [this](_VOB_INFO *job, const QString &) {
        output_profile_apply(output_profile_find("MP3 - MPEG Layer-3 Audio"), &job->options);
        job->options.outputFileName = movies + "/title.mp3";
        return true;
    };
    QTreeWidgetItem *r = add(fx("ntsc/VIDEO_TS/VTS_01_0.IFO"));
    ASSERT_NE(r, nullptr);
    _VOB_INFO *j = TVortaDVDMainForm::JobOf(r);
    ASSERT_EQ(j->options.outputFileName, movies + "/title.mp3");
    RunSeen seen;
    EditorDriver driver(convert_then_save(seen));
    find<QToolButton>("ClipBtn")->click();

    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_GT(seen.gaugeMax, 0);
    EXPECT_EQ(seen.gaugeValue, seen.gaugeMax);
    EXPECT_EQ(j->options.errorCode, 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
    const Probe p = probe(j->options.outputFileName);
    ASSERT_EQ(p.streams, 1);
    EXPECT_EQ(p["audio.codec_name"], "mp3");
    // The sound FFmpeg decodes (the encoder's delay and padding left out, as the file's tag says):
    // the title's 300 pictures at 29.97, within one MP3 frame.
    const std::string pcm = j->options.outputFileName + ".pcm";
    ASSERT_EQ(testfx::run_command("ffmpeg -v error -nostdin -y -i " +
                                  testfx::shell_quote(j->options.outputFileName) +
                                  " -f s16le -ac 2 -ar 44100 " + testfx::shell_quote(pcm))
                  .status,
              0);
    EXPECT_NEAR(static_cast<double>(fs::file_size(pcm) / 4) / 44100.0, 300 * 1001 / 30000.0, 1152 / 44100.0)
        << p["format.duration"];
}

}  // namespace
}  // namespace guitest
