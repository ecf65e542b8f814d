// The clip editor while it converts, on scripted runs: the editor's side of the worker's protocol,
// and quitting or exiting the application during a run.

#include "clipeditor_fixture.h"

using namespace clipeditor_test;

// ---- Converting: the editor's side of the worker's protocol, on scripted runs ----

namespace {

// Polls every millisecond until the GUI thread sets the flag, so a scripted run on the worker
// thread can be held at a chosen point. There is no timeout: if a test never sets the flag, the
// worker and the test hang.
void wait_until(const std::atomic<bool> &flag)
{
    while (!flag)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Uniform preview planes of the editor's preview size.
struct ScriptPlanes {
    // Backing storage for the three planes. The pointers in planes refer to these vectors, so a
    // copy of this struct would still point at the original's buffers.
    std::vector<uint8_t> y, u, v;
    PreviewPlanes planes;
    // The size comes from the editor's output settings, so the preview matches what the editor
    // expects to draw.
    int w, h;
    explicit ScriptPlanes(const TVortaVAD2IRIForm &e)
        : w(e.model().outputSettings.videoWidth), h(e.model().outputSettings.videoHeight)
    {
        // The chroma planes are half the size in each direction, with odd sizes rounded down. For
        // example, a 720 by 480 output gives 360 by 240 chroma planes. All samples are uniform, so
        // any pixel of the preview has the same colour.
        y.assign(size_t(w) * h, 180);
        u.assign(size_t(w / 2) * (h / 2), 90);
        v.assign(size_t(w / 2) * (h / 2), 160);
        planes = {y.data(), u.data(), v.data()};
    }
};

// Controls that must be disabled while a run is in progress and enabled again after it ends. After
// a run, the test skips the check for DelClipBtn.
const char *const kEditingControls[] = {"PrevBtn",       "NextBtn",      "JumpToBtn",  "CreateClipBtn",
                                        "DelClipBtn",    "SaveClipsBtn", "TrackBar1",  "JumpToTimeEdit",
                                        "StartTimeEdit", "EndTimeEdit",  "ClipListBox"};

}  // namespace

TEST_F(ClipEditor, ScriptedRunReportsInLockStep)
{
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    QPushButton *convert = find<QPushButton>("ConvertBtn");
    QProgressBar *gauge = find<QProgressBar>("MainGauge");
    EXPECT_EQ(convert->text(), QStringLiteral("Convert !"));
    const QString jump_before = jump_text();
    ScriptPlanes preview(e);
    std::atomic<bool> proceed{false};
    // The run lambda executes on the worker thread. It sets a range of 3, shows one preview with a
    // caption, and reports frame 1 at position 100. It then blocks until proceed is set, so the
    // test can inspect the editor while the run is in progress.
    e.engine().run = [&](ConversionEngine &engine) {
        engine.control().reporter()->progress_range(3);
        engine.control().reporter()->show_frame(&preview.planes, preview.w, preview.h,
                                                "Converting frame 0 / 3");
        engine.control().reporter()->progress(1, 100);
        wait_until(proceed);
        engine.control().reporter()->progress(2, 200);
        engine.control().reporter()->progress(3, 300);
        engine.control().reporter()->run_state(RunState::Complete, nullptr);
        return RunResult{};
    };
    convert->click();
    // A gauge value of 1 shows that the first progress report has reached the GUI thread. Only
    // after that is the mid-run state meaningful.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gauge->value() == 1; }, 10000));
    EXPECT_EQ(convert->text(), QStringLiteral("&Stop"));
    EXPECT_TRUE(convert->isEnabled());
    for (const char *name : kEditingControls)
        EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(find<QLabel>("CapacityText")->text(), QStringLiteral("Converting frame 0 / 3"));
    // Neither Escape nor close() may hide the editor during a run.
    QTest::keyClick(&e, Qt::Key_Escape);
    EXPECT_TRUE(e.isVisible());
    e.close();
    EXPECT_TRUE(e.isVisible());
    // A repaint draws the run's last preview, not the session's picture.
    const QImage shown = e.previewImage();
    ASSERT_EQ(shown.size(), QSize(preview.w, preview.h));
    const QImage grab = find<QWidget>("VideoShow")->grab().toImage();
    // The centre pixel of the grabbed widget must equal the centre of the run's preview image.
    // This shows that a repaint uses the last reported frame.
    EXPECT_EQ(grab.pixel(grab.width() / 2, grab.height() / 2), shown.pixel(preview.w / 2, preview.h / 2));
    EXPECT_EQ(e.previewImage(), shown);

    // Releases the worker so it can report frames 2 and 3 and the Complete state.
    proceed = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return convert->text() == QStringLiteral("Convert"); }, 10000));
    EXPECT_EQ(find<QLabel>("CapacityText")->text(), QStringLiteral("Convert complete"));
    EXPECT_EQ(gauge->minimum(), 0);
    EXPECT_EQ(gauge->maximum(), 3);
    EXPECT_EQ(gauge->value(), 3);
    // The slider follows the second argument of the last progress call, which is 300.
    EXPECT_EQ(find<QSlider>("TrackBar1")->value(), 300);
    EXPECT_EQ(jump_text(), jump_before);  // the run's position moved the slider without a seek
    for (const char *name : kEditingControls) {
        if (std::string(name) != "DelClipBtn") {
            EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
        }
    }
    EXPECT_TRUE(e.isVisible());
    // A run that completes opens no message box.
    EXPECT_TRUE(host.boxes().empty());
}

// How a run ends, as the editor shows it: a failed run never reads "Convert complete" and gives
// one box saying why (the run's own when it showed one); a batch editor shows none (the batch lists
// its failures at its end) and closes.
TEST_F(ClipEditor, AFailedRunShowsWhyInOneBox)
{
    // Each case gives the run's behaviour, the batch flag, whether exactly one box is expected,
    // and whether the run counts as failed. In batch mode no box is expected, whatever the run
    // does.
    enum Run { Fails, FailsWithItsBox, CompletesButFails, CompletesWithNothing, Completes };
    const struct {
        Run run;
        int batch;
        bool box, failed;
    } cases[] = {
        {Fails, 0, true, true},
        {FailsWithItsBox, 0, true, true},
        {CompletesButFails, 0, true, true},
        {CompletesWithNothing, 0, true, true},
        {Completes, 0, false, false},
        {Fails, 1, false, true},
        {FailsWithItsBox, 1, false, true},
        {CompletesWithNothing, 1, false, true},
        {Completes, 1, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "run " << c.run << " batch " << c.batch);
        // Clears the boxes left by the previous case, so the box count below belongs to this case
        // only.
        host.clear();
        _VOB_INFO *j = job(ntsc_ifo());
        // The output path lies in a folder that does not exist, and the expected failure text is
        // derived from these options.
        j->options.outputFileName = "/nowhere/VTS_01_0.avi";
        // Built directly rather than with open(), because a batch editor starts converting by
        // itself once it is shown.
        editor = std::make_unique<TVortaVAD2IRIForm>(nullptr, c.batch, j);
        TVortaVAD2IRIForm &e = *editor;
        e.engine().run = [&](ConversionEngine &engine) {
            RunResult result;
            if (c.run == FailsWithItsBox)
                engine.control().MessageBox("The disk is full.", MB_OK, "ERROR", BoxKind::Failure);
            if (c.run == Fails || c.run == FailsWithItsBox || c.run == CompletesButFails)
                result.errorCode = c.run == Fails ? CONVERR_OPEN_OUTPUT : CONVERR_WRITE;
            if (c.run == CompletesButFails || c.run == Completes)
                engine.control().reporter()->progress(1, 0);
            if (c.run == CompletesButFails || c.run == CompletesWithNothing || c.run == Completes)
                engine.control().reporter()->run_state(RunState::Complete, nullptr);
            return result;
        };
        e.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.openStepDone(); }, 20000));
        if (!c.batch)
            find<QPushButton>("ConvertBtn")->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return find<QPushButton>("ConvertBtn")->text() == QStringLiteral("Convert"); }, 10000));
        QApplication::processEvents();

        // The expected reason is empty for a success. CompletesWithNothing gets a fixed text
        // naming the output file. Every other failure uses conversion_failure_text on the job's
        // options.
        const std::string why = !c.failed ? std::string()
                                : c.run == CompletesWithNothing
                                    ? "Nothing was converted to \"/nowhere/VTS_01_0.avi\"."
                                    : conversion_failure_text(j->options);
        ASSERT_EQ(why.empty(), !c.failed);
        EXPECT_EQ(e.runFailure(), why);
        EXPECT_EQ(find<QLabel>("CapacityText")->text().toStdString(), c.failed ? why : "Convert complete");
        const std::vector<FakeHost::Box> boxes = host.boxes();
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].caption, "ERROR");
            // When the run showed its own box, that box is the only one, and its text is the run's
            // text, not the derived reason.
            EXPECT_EQ(boxes[0].text, c.run == FailsWithItsBox ? "The disk is full." : why);
            EXPECT_EQ(boxes[0].owner, window_handle((&e)));
        }
        EXPECT_EQ(e.isVisible(), !c.batch);  // a batch editor goes on by closing
        editor.reset();
    }
}

TEST_F(ClipEditor, NothingCheckedAsksToConvertAll)
{
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    std::atomic<int> runs{0};
    e.engine().run = [&](ConversionEngine &) {
        ++runs;
        return RunResult{};
    };
    set_check(0, false);
    // Answers are consumed in order: Cancel for the first Convert click, OK for the second.
    host.answer({IDCANCEL, IDOK});
    find<QPushButton>("ConvertBtn")->click();
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "No clip is selected,do you want to convert all?");
    EXPECT_EQ(host.boxes()[0].caption, "QUERY");
    EXPECT_EQ(host.boxes()[0].type & 0xF, unsigned(MB_OKCANCEL));
    EXPECT_EQ(host.boxes()[0].owner, window_handle((&e)));
    QApplication::processEvents();
    EXPECT_EQ(runs, 0);
    // After Cancel, no run starts and the unchecked clip stays unchecked.
    EXPECT_EQ(e.model().clips[0].checked, 0);

    find<QPushButton>("ConvertBtn")->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return runs == 1 && !e.running() && !e.engine().control().running(); }, 10000));
    // After OK, the clips are checked in the model and in the list, and then exactly one run
    // happens.
    EXPECT_EQ(e.model().clips[0].checked, 1);
    EXPECT_EQ(find<QListWidget>("ClipListBox")->item(0)->checkState(), Qt::Checked);
}

TEST_F(ClipEditor, StopDuringAFrameEndsTheRunAndKeepsTheEditor)
{
    for (int batch : {0, 1}) {
        SCOPED_TRACE(batch);
        std::atomic<bool> in_frame{false}, pressed{false};
        std::atomic<int> frames{0};
        editor = std::make_unique<TVortaVAD2IRIForm>(nullptr, batch, job(ntsc_ifo()));
        editor->engine().run = [&](ConversionEngine &engine) {
            engine.control().reporter()->progress_range(1000);
            for (int i = 0; i < 1000; ++i) {
                // On the second frame (index 1), the worker signals in_frame and blocks until
                // pressed is set. This makes the Stop click arrive while a frame is in progress.
                if (i == 1) {
                    in_frame = true;
                    wait_until(pressed);
                }
                ++frames;
                engine.control().reporter()->progress(i + 1, i / 2);
                if (engine.control().stopRequested())
                    break;
            }
            engine.control().reporter()->run_state(RunState::Complete, nullptr);
            return RunResult{};
        };
        editor->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->openStepDone(); }, 20000));
        if (!batch)
            find<QPushButton>("ConvertBtn")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(in_frame); }, 10000));
        QTest::qWait(1);
        const auto t0 = std::chrono::steady_clock::now();
        // The click must return within two seconds even though the worker is blocked. Stop
        // therefore only sets the request and does not join the worker.
        find<QPushButton>("ConvertBtn")->click();  // "&Stop"; returns without waiting for the run
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_TRUE(editor->stopRequested());
        pressed = true;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return find<QPushButton>("ConvertBtn")->text() == "Convert"; }, 10000));
        // Frames 0 and 1 are counted. The stop request is checked after frame 1's progress report,
        // so the loop breaks with frames equal to 2.
        EXPECT_EQ(frames, 2);  // the stop is seen after the frame it came in
        EXPECT_EQ(find<QLabel>("CapacityText")->text(), QStringLiteral("Convert complete"));
        QApplication::processEvents();
        EXPECT_TRUE(editor->isVisible());
        editor.reset();
    }
}

TEST_F(ClipEditor, BoxesOfTheRunAreShownByTheEditorOnTheGuiThread)
{
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    std::atomic<int> answer{0};
    std::atomic<bool> after_error{false};
    e.engine().run = [&](ConversionEngine &engine) {
        // Both calls run on the worker thread. The test expects them to appear as boxes shown on
        // the GUI thread and owned by the editor. The host answers the first with IDNO.
        answer = ui_message_box(nullptr, "Go on?", "Query", MB_YESNO);
        ui_show_error_once("A read error");
        after_error = true;
        engine.control().reporter()->progress(1, 0);
        engine.control().reporter()->run_state(RunState::Complete, nullptr);
        return RunResult{};
    };
    host.answer({IDNO});
    find<QPushButton>("ConvertBtn")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e.engine().control().running() && !e.running(); }, 10000));
    EXPECT_EQ(answer, IDNO);
    EXPECT_TRUE(after_error);
    const std::vector<FakeHost::Box> boxes = host.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Go on?");
    EXPECT_EQ(boxes[1].text, "A read error");
    EXPECT_EQ(boxes[1].caption, "Quondrel Error");
    for (const FakeHost::Box &b : boxes) {
        EXPECT_EQ(b.thread, std::this_thread::get_id());
        EXPECT_EQ(b.owner, window_handle((&e)));
    }
    // The hook used for the run's boxes must be cleared once the run has ended.
    EXPECT_EQ(message_box_hook.load(), nullptr);
}

TEST_F(ClipEditor, BatchEditorConvertsByItselfAndCloses)
{
    std::atomic<int> runs{0};
    editor = std::make_unique<TVortaVAD2IRIForm>(nullptr, 1, job(ntsc_ifo()));
    editor->engine().run = [&](ConversionEngine &engine) {
        ++runs;
        engine.control().reporter()->progress_range(1);
        engine.control().reporter()->progress(1, 500);
        engine.control().reporter()->run_state(RunState::Complete, nullptr);
        return RunResult{};
    };
    editor->show();
    // A batch editor converts when shown and hides itself when done. The wait therefore covers
    // both the run and the close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isVisible(); }, 20000));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_FALSE(editor->stopRequested());
    EXPECT_EQ(find<QPushButton>("ConvertBtn")->text(), QStringLiteral("Convert"));
    editor.reset();  // joins the worker
}

TEST_F(ClipEditor, FiftyConvertAndStopPresses)
{
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    std::atomic<int> started{0}, finished{0};
    e.engine().run = [&](ConversionEngine &engine) {
        ++started;
        engine.control().reporter()->progress_range(100000);
        // Checking stopRequested on every iteration lets each Stop click end the run quickly.
        for (int i = 0; i < 100000 && !engine.control().stopRequested(); ++i)
            engine.control().reporter()->progress(i, 0);
        engine.control().reporter()->run_state(RunState::Complete, nullptr);
        ++finished;
        return RunResult{};
    };
    // Each pair of clicks is meant to start a run and then stop it. Not every pair has to start
    // one, hence the lower bound of 1 on started. Equal start and finish counts show that every
    // run that began also ended.
    for (int i = 0; i < 50; ++i) {
        e.ConvertBtnClick();
        QApplication::processEvents();
        e.ConvertBtnClick();
        QApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e.engine().control().running() && !e.running(); }, 20000));
    EXPECT_EQ(started, finished);
    EXPECT_GE(started, 1);
    EXPECT_EQ(find<QPushButton>("ConvertBtn")->text(), QStringLiteral("Convert"));
}

// ---- Quitting and exiting the application during a run ----

namespace {

// Clicks Convert in an editor without the batch flag once its open step has ended.
void convert_when_open(QTimer &poll, TVortaVAD2IRIForm &e)
{
    // Polls every 5 ms until the open step is done, then clicks Convert once. The lambda captures
    // poll and e by reference, so both must outlive the event loop.
    QObject::connect(&poll, &QTimer::timeout, [&poll, &e] {
        if (e.openStepDone()) {
            poll.stop();
            e.ConvertBtn->click();
        }
    });
    poll.start(5);
}

}  // namespace

TEST_F(ClipEditor, QuitDuringAFrameStopsTheRunThenTheEditorClosesAndQuits)
{
    for (int batch : {0, 1}) {
        SCOPED_TRACE(batch);
        QWidget owner;  // the main window: the editor is not the last window
        owner.show();
        std::atomic<int> frames{0};
        editor = std::make_unique<TVortaVAD2IRIForm>(&owner, batch, job(ntsc_ifo()));
        TVortaVAD2IRIForm &e = *editor;
        e.engine().run = [&](ConversionEngine &engine) {
            return run_that_ends_the_loop_in_frame_2(
                engine, [] { QCoreApplication::quit(); }, frames);
        };
        QTimer poll;
        if (!batch)
            convert_when_open(poll, e);
        bool joined_at_close = false, shown_at_close = true;
        QString caption_at_close;
        const int rc = run_application_loop([&] {
            e.exec();
            // WorkerToJoin being false right after exec returns shows that the worker was joined
            // before the editor closed.
            joined_at_close = !e.engine().control().WorkerToJoin();
            shown_at_close = e.isVisible();
            caption_at_close = e.ConvertBtn->text();
        });
        EXPECT_EQ(rc, 0);
        // The quit happens during frame 2, and the run's stop check follows the next frame, which
        // gives 3 frames in all.
        EXPECT_EQ(frames, 3);  // the stop is seen after the frame the quit came in
        EXPECT_EQ(caption_at_close, QStringLiteral("Convert"));
        EXPECT_EQ(find<QLabel>("CapacityText")->text(), QStringLiteral("Convert complete"));
        EXPECT_TRUE(joined_at_close);
        EXPECT_FALSE(shown_at_close);
        EXPECT_EQ(e.result(), QDialog::Accepted);
        EXPECT_TRUE(e.stopRequested());   // a batch ends with this editor
        // The quit closes the owner window too, not just the editor.
        EXPECT_FALSE(owner.isVisible());  // the quit went on to the other windows
        EXPECT_TRUE(host.boxes().empty());
        editor.reset();
    }
}

// A termination signal is the program's quit: the run in progress ends as Stop ends it (a whole,
// shorter file and no temporary file beside it), the editor closes, and the quit goes on to the
// other windows. Without the handlers the signal would end this test's process.
TEST_F(ClipEditor, TerminationSignalDuringARunStopsItThenTheEditorClosesAndQuits)
{
    // Installs handlers that turn SIGTERM into the application's quit. Without them, the raise
    // below would end the test process.
    quit_on_termination_signals();
    TempDir folder;
    QWidget owner;
    owner.show();
    _VOB_INFO *j = job(ntsc_ifo());
    j->options.outputFileName = folder / "signalled.avi";
    editor = std::make_unique<TVortaVAD2IRIForm>(&owner, 0, j);
    TVortaVAD2IRIForm &e = *editor;
    std::atomic<int> tapped{0};
    // The tap runs for each decoded picture. On the tenth it raises SIGTERM and then blocks that
    // picture until the resulting stop request arrives. This keeps the run from reaching the end
    // of the title before the quit is handled.
    e.engine().seams.videoTap = [&](const AVFrame *) {
        if (++tapped != 10)
            return;
        raise(SIGTERM);
        // The signal becomes the quit once the event loop has read it: this picture waits for the
        // stop it leads to, so that the run is stopped well before the title's end.
        while (!e.engine().control().stopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    QTimer poll;
    convert_when_open(poll, e);
    const int rc = run_application_loop([&] { e.exec(); });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(e.stopRequested());
    EXPECT_EQ(find<QLabel>("CapacityText")->text(), QStringLiteral("Convert complete"));
    EXPECT_FALSE(e.isVisible());
    EXPECT_FALSE(owner.isVisible());
    EXPECT_TRUE(host.boxes().empty());
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    // Only the finished file may remain in the folder; no temporary file may be left beside it.
    EXPECT_EQ(names, std::vector<std::string>{"signalled.avi"});
    // Counts the video frames actually written, using ffprobe, which must be on the PATH.
    const std::string counted = run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 " +
                                            shell_quote(folder / "signalled.avi"))
                                    .out;
    // The pictures up to the stop, and those already in the encoder's queue: far from the title's
    // few hundred.
    EXPECT_GE(std::atoi(counted.c_str()), 10) << counted;
    // At least the ten pictures up to the signal, and fewer than 50. The upper bound leaves room
    // for pictures already queued in the encoder.
    EXPECT_LT(std::atoi(counted.c_str()), 50) << counted;
    editor.reset();
}

TEST_F(ClipEditor, ExitDuringAFrameTakesTheEditorAndJoinsTheWorker)
{
    for (int batch : {0, 1}) {
        SCOPED_TRACE(batch);
        QWidget owner;
        owner.show();
        std::atomic<int> frames{0};
        std::atomic<bool> run_ended{false};
        QTimer poll;
        // The watch receives every editor that the window factory creates, so the run can be
        // scripted before that editor starts. The count of 1 below checks that only one was made.
        EditorWatch watch([&](TVortaVAD2IRIForm &e, int) {
            e.engine().run = [&](ConversionEngine &engine) {
                run_that_ends_the_loop_in_frame_2(
                    engine, [] { QCoreApplication::exit(0); }, frames);
                // A worker left running after its editor has gone would be caught here.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                run_ended = true;
                return RunResult{};
            };
            if (!batch)
                convert_when_open(poll, e);
        });
        bool stopped = false, ended_when_returned = false;
        const int rc = run_application_loop([&] {
            stopped = window_factory().run_clip_editor(&owner, batch, job(ntsc_ifo())).stopped;
            ended_when_returned = run_ended;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(watch.count(), 1);
        EXPECT_EQ(frames, 3);
        EXPECT_TRUE(ended_when_returned);
        // Exit reports the editor as stopped, so a batch does not move on to the next job.
        EXPECT_TRUE(stopped);  // a batch does not go on to the next job
        EXPECT_TRUE(host.boxes().empty());
    }
}

TEST_F(ClipEditor, QuitWhileTheSourceOpensClosesOnceOpenWithoutARun)
{
    // A batch editor on a VOB file: the file scan pumps events while it counts the pictures.
    _VOB_INFO *j = job(fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"), true);
    ASSERT_NE(j, nullptr);
    QWidget owner;
    owner.show();
    std::atomic<int> runs{0};
    editor = std::make_unique<TVortaVAD2IRIForm>(&owner, 1, j);
    TVortaVAD2IRIForm &e = *editor;
    e.engine().run = [&](ConversionEngine &) {
        ++runs;
        return RunResult{};
    };
    bool opening_at_quit = false;
    host.clear();
    // PumpingHost moves during_pump out before calling it, so this quit fires on the first pump
    // only. That pump comes while the VOB scan is still counting pictures.
    host.during_pump = [&] {
        opening_at_quit = e.opening();
        QCoreApplication::quit();
    };
    const int rc = run_application_loop([&] { e.exec(); });
    EXPECT_EQ(rc, 0);
    // The quit arrived while the source was opening. The open step still finished, and no run
    // started afterwards.
    EXPECT_TRUE(opening_at_quit);
    EXPECT_TRUE(e.openStepDone());
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(e.isVisible());
    EXPECT_TRUE(e.stopRequested());  // a batch ends with this editor
    EXPECT_FALSE(owner.isVisible());
    editor.reset();
}
