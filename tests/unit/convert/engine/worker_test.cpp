// The worker's protocol: the order of its reports in lock-step, the convert button's decision,
// Stop, boxes through the reporter or straight to the host, cancelling and destroying a running
// worker. A CTest time-out stands for a deadlock.

#include <atomic>
#include <chrono>
#include <thread>

#include "dvdsource/stream/dvdinput.h"
#include "engine_rig.h"
#include "support/options_compare.h"

using namespace engine_test;

namespace {

// Every report was posted only after the one before it had its reply.
void expect_lock_step(const RecordingReporter &r)
{
    for (const RecordingReporter::Record &rec : r.records())
        EXPECT_EQ(rec.repliedAt + 1, rec.sequence) << "report " << rec.sequence << " id " << rec.id;
}

// Without a clip nothing is converted: a failure, with its box and without "Convert complete".
TEST(EngineWorker, RunWithoutClipsReportsInLockStep)
{
    Rig r;
    ASSERT_EQ(r.loaded, 1);
    r.run();
    const std::vector<int> want = {UM_RUN_STATE, UM_PROGRESS_RANGE, UM_MESSAGE_BOX, UM_RUN_STATE};
    ASSERT_EQ(r.reporter.ids(), want);
    const auto recs = r.reporter.records();
    EXPECT_EQ(recs[0].wParam, 2);
    EXPECT_EQ(recs[0].text, "&Stop");
    EXPECT_EQ(recs[1].lParam, 0);
    EXPECT_EQ(recs[2].caption, "ERROR");
    EXPECT_EQ(recs[2].kind, BoxKind::Failure);
    EXPECT_EQ(recs[3].wParam, 0);
    EXPECT_EQ(recs[3].text, "Convert");
    expect_lock_step(r.reporter);
    EXPECT_EQ(r.result().errorCode, CONVERR_NOTHING_CONVERTED);
    EXPECT_FALSE(file_exists(r.out()));
    EXPECT_FALSE(r.engine.control().running());
    EXPECT_TRUE(r.engine.control().windowOwnsSession());
}

TEST(EngineWorker, ConvertDecisionTable)
{
    // Not loaded: nothing.
    {
        Rig r;
        r.default_clips();
        r.engine.control().MarkSourceLoaded(false);
        EXPECT_EQ(r.engine.ConvertBtnClick(r.inputs), CONVERT_IGNORED);
        EXPECT_TRUE(r.reporter.records().empty());
        EXPECT_TRUE(r.fake.boxes().empty());
    }
    // Nothing checked, Cancel: asked, nothing starts.
    {
        Rig r;
        r.default_clips();
        r.clips[0].checked = 0;
        r.fake.answer({IDCANCEL});
        EXPECT_EQ(r.engine.ConvertBtnClick(r.inputs), CONVERT_IGNORED);
        ASSERT_EQ(r.fake.boxes().size(), 1u);
        EXPECT_EQ(r.fake.boxes()[0].text, "No clip is selected,do you want to convert all?");
        EXPECT_EQ(r.fake.boxes()[0].caption, "QUERY");
        EXPECT_EQ(r.fake.boxes()[0].type & 0xF, unsigned(MB_OKCANCEL));
        EXPECT_EQ(r.clips[0].checked, 0);
        EXPECT_FALSE(r.engine.control().running());
    }
    // Nothing checked, OK: clip 0 checked and the run starts.
    {
        Rig r;
        r.default_clips();
        r.clips[0].checked = 0;
        r.fake.answer({IDOK});
        std::atomic<int> progress{0};
        r.reporter.on_report = [&](const RecordingReporter::Record &rec) {
            if (rec.id == UM_PROGRESS && ++progress == 3)
                r.engine.ConvertBtnClick(r.inputs);  // the Stop press, from the answering thread
            return true;
        };
        EXPECT_EQ(r.engine.ConvertBtnClick(r.inputs), CONVERT_STARTED);
        EXPECT_EQ(r.clips[0].checked, 1);
        r.engine.Join();
        EXPECT_EQ(r.reporter.of(UM_PROGRESS).size(), 3u);
        EXPECT_EQ(r.reporter.of(UM_RUN_STATE).size(), 3u);
    }
    // Running, after the loaded flag dropped: still Stop, at once.
    {
        Rig r;
        r.default_clips();
        r.reporter.on_report = [&](const RecordingReporter::Record &rec) {
            if (rec.id == UM_PROGRESS_RANGE) {
                r.engine.control().MarkSourceLoaded(false);
                EXPECT_EQ(r.engine.ConvertBtnClick(r.inputs), CONVERT_STOPPED);
                EXPECT_TRUE(r.engine.control().stopRequested());
                EXPECT_EQ(dvdinput_abort_flag.load(), 1);
            }
            return true;
        };
        r.engine.ConvertBtnClick(r.inputs);
        r.engine.Join();
        EXPECT_EQ(r.reporter.of(UM_PROGRESS).size(), 1u);   // stop is looked at after each frame
        ASSERT_EQ(r.reporter.of(UM_RUN_STATE).size(), 3u);  // the stop still completes the file
    }
}

TEST(EngineWorker, StopRightAfterTheStopReplyStaysSet)
{
    Rig r;
    r.engine.run = [](ConversionEngine &e) {
        // The run sees the Stop pressed while "&Stop" was being handled.
        EXPECT_TRUE(e.control().stopRequested());
        return RunResult{};
    };
    r.reporter.on_report = [&](const RecordingReporter::Record &rec) {
        if (rec.id == UM_RUN_STATE && rec.wParam == 2)
            r.engine.RequestStop();
        return true;
    };
    r.run();
    EXPECT_TRUE(r.engine.control().stopRequested());
}

// The run reads the job's options and gives back only its result: neither a run that fails in its
// set-up nor one that converts with options the run applies (a pad colour, a matrix, a codec option
// its encoder lacks) changes the record. The last report carries the code, the detail and whether
// the run showed a box about its failure.
TEST(EngineWorker, TheJobsOptionsAreOnlyRead)
{
    Rig r;
    r.add_clip(0, 1);
    ConvertOptions &o = r.job->options;
    o.padColor = 0xFFFFFF;
    std::string matrix = "8";
    for (int i = 1; i < 64; ++i)
        matrix += ",16";
    o.intraMatrixText = matrix;
    convopt_set_named_option(&o, "er", "1");
    const std::string out = o.outputFileName;
    o.outputFileName = (r.dir / "missing" / "out.vob").string();
    const ConvertOptions failing = o;
    r.run();
    EXPECT_EQ(option_differences(o, failing), std::vector<std::string>{});
    EXPECT_EQ(r.result().errorCode, CONVERR_OPEN_OUTPUT);
    EXPECT_FALSE(r.result().errorDetail.empty());
    EXPECT_TRUE(r.result().failureBoxShown);

    o.outputFileName = out;
    const ConvertOptions converting = o;
    r.run();
    EXPECT_EQ(option_differences(o, converting), std::vector<std::string>{});
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_EQ(r.result().errorDetail, "");
    EXPECT_FALSE(r.result().failureBoxShown);
    EXPECT_TRUE(file_exists(out));
    // What the run applied stayed in its own copy.
    EXPECT_EQ(r.engine.conversion().options().padY, conv_pad_colour(o.padColor).y);
    EXPECT_NE(o.padY, conv_pad_colour(o.padColor).y);
    EXPECT_TRUE(r.engine.conversion().options().intraMatrix.has_value());
}

TEST(EngineWorker, StartAfterAFailedRunRuns)
{
    Rig r;
    r.add_clip(0, 1);
    r.job->options.outputFileName.clear();
    r.run();
    EXPECT_EQ(r.result().errorCode, 1);
    r.job->options.outputFileName = (r.dir / "again.vob").string();
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_EQ(r.reporter.of(UM_RUN_STATE).size(), 5u);
    EXPECT_TRUE(file_exists(r.out()));
}

TEST(EngineWorker, BoxesOfAScriptedRunGoThroughTheReporter)
{
    Rig r;
    std::atomic<MessageBoxHook> during{nullptr};
    std::vector<int> answers;
    r.engine.run = [&](ConversionEngine &) {
        during = message_box_hook.load();
        answers.push_back(ui_dispatch_message_box(nullptr, "Question?", "Q", MB_YESNO));
        answers.push_back(ui_dispatch_message_box(nullptr, "Again?", "Q", MB_YESNO));
        return RunResult{};
    };
    int on_gui = 0;
    r.reporter.on_report = [&](const RecordingReporter::Record &rec) {
        if (rec.id == UM_MESSAGE_BOX && rec.text == "Question?")
            on_gui = ui_dispatch_message_box(nullptr, "From the GUI", "G", MB_OK);  // reaches the host
        return true;
    };
    r.fake.answer({IDYES, IDOK, IDNO});
    r.run();
    EXPECT_EQ(during.load(), &conv_worker_message_box);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], IDYES);
    EXPECT_EQ(answers[1], IDNO);
    EXPECT_EQ(on_gui, IDOK);
    const auto boxes = r.fake.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto &b : boxes)
        EXPECT_EQ(b.thread, r.reporter.thread_id()) << b.text;
    EXPECT_EQ(boxes[1].text, "From the GUI");
    EXPECT_EQ(r.reporter.of(UM_MESSAGE_BOX).size(), 2u);
    EXPECT_EQ(message_box_hook.load(), nullptr);
}

TEST(EngineWorker, HookIsClearedBeforeTheFinalReport)
{
    Rig r;
    MessageBoxHook at_final = &conv_worker_message_box;
    r.reporter.on_report = [&](const RecordingReporter::Record &rec) {
        if (rec.id == UM_RUN_STATE && rec.wParam == 0) {
            at_final = message_box_hook.load();
            EXPECT_FALSE(r.engine.control().running());
        }
        return true;
    };
    r.run();
    EXPECT_EQ(at_final, nullptr);
}

TEST(EngineWorker, CancelWhileWaitingInAReportWritesTheTrailer)
{
    Rig r;
    r.default_clips();
    int seen = 0;
    r.reporter.on_report = [&](const RecordingReporter::Record &rec) {
        return !(rec.id == UM_PROGRESS && ++seen == 5);
    };
    r.engine.StartWorker(r.inputs);
    ASSERT_TRUE(r.reporter.wait_held());
    r.engine.control().CancelAndJoin();
    EXPECT_FALSE(r.engine.control().running());
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_GT(fs::file_size(r.out()), 0u);
    const std::string probe =
        testfx::run_command(
            "ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of "
            "csv=p=0 '" +
            r.out() + "'")
            .out;
    EXPECT_EQ(std::atoi(probe.c_str()), 5) << probe;
}

TEST(EngineWorker, CancelWhileABoxWaitsAnswersOkOrNo)
{
    Rig r;
    std::vector<int> answers;
    r.engine.run = [&](ConversionEngine &) {
        answers.push_back(ui_dispatch_message_box(nullptr, "Q1", "Q", MB_YESNO));
        answers.push_back(ui_dispatch_message_box(nullptr, "E1", "ERROR", MB_OK));
        return RunResult{};
    };
    r.reporter.on_report = [](const RecordingReporter::Record &rec) { return rec.id != UM_MESSAGE_BOX; };
    r.engine.StartWorker(r.inputs);
    ASSERT_TRUE(r.reporter.wait_held());
    r.engine.control().CancelAndJoin();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], IDNO);
    EXPECT_EQ(answers[1], IDOK);
}

TEST(EngineWorker, DestroyingARunningWorkerReturns)
{
    FakeHost fake;
    ScopedHost host(fake);
    RecordingReporter reporter;
    reporter.on_report = [](const RecordingReporter::Record &) { return false; };
    std::atomic<bool> stopped{false};
    {
        ConversionEngine engine;
        engine.control().SetReporter(&reporter);
        engine.run = [&](ConversionEngine &e) {
            while (!e.control().stopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = true;
            return RunResult{};
        };
        engine.StartWorker(ConversionInputs{});
        ASSERT_TRUE(reporter.wait_held());
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
