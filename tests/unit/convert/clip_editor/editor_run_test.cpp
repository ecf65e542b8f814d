// The clip editor's model with a real run on the generated NTSC title, its reports answered on a
// thread of their own as the window answers them: what the window does between the reports (its
// repaints) while a run of sound alone drives the session, and what the convert button does while
// the window shows a run, up to the moment its worker ends. The ThreadSanitizer tree runs these.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/clip_editor_model.h"
#include "convert/clips.h"
#include "convert/engine.h"
#include "convert/jobmaker.h"
#include "convert/profiles.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/session.h"
#include "dvdsource/stream/dvdinput.h"
#include "support/fake_host.h"
#include "support/fixtures.h"
#include "support/recording_reporter.h"

namespace fs = std::filesystem;
using namespace testfx;

namespace {

constexpr int kAreaW = 421, kAreaH = 390;

class EditorModelRun : public ::testing::Test
{
protected:
    FakeHost host;
    std::unique_ptr<ScopedHost> installed;
    _VOB_INFO *job = nullptr;
    fs::path dir;

    void SetUp() override
    {
        installed = std::make_unique<ScopedHost>(host);
        const std::string ifo = fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO");
        REQUIRE_FIXTURE(ifo);
        dir = fs::path(testing::TempDir()) / ("editor-run-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        OutputSettings out;
        output_settings_defaults(&out);
        SourceSettings src;
        source_settings_defaults(&src);
        const MadeJob made = job_make(ifo, SourceKind::Ifo, &src, out, nullptr);
        ASSERT_EQ(made.status, MakeJobStatus::Made);
        job = made.job;
    }
    void TearDown() override
    {
        if (job)
            job_release(job);
        dvdsrc_close();
        title_table_reset();
        installed.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The job converts with `profile` into the test's folder.
    void use_profile(const char *profile, const char *file)
    {
        const OutputProfile *row = output_profile_find(profile);
        ASSERT_NE(row, nullptr);
        output_profile_apply(row, &job->options);
        job->options.outputFileName = (dir / file).string();
    }
};

// The open step as the window runs it.
bool open(ClipEditorModel &m)
{
    m.beginOpen(kAreaW, kAreaH);
    if (!m.buildTitleTable())
        return false;
    const SessionOpen opened = m.openSession();
    if (!opened.partsFound)
        return false;
    m.setSourceLoaded(opened.loaded);
    m.startAtTitleStart();
    m.buildClips();
    m.applyFallbackDuration();
    return m.sourceLoaded();
}

// What the window reads of the model when it paints: the preview (through the session while it
// may), the title's shape and the clips' ranges on the panel above the slider.
int repaint(ClipEditorModel &m)
{
    const PreviewResult shown = m.peekPreview();
    const ClipEditorModel::Aspect aspect = m.displayAspect();
    const std::vector<ClipSpan> spans = clip_range_spans(m.clips, m.sourceSettings.duration, 400);
    return static_cast<int>(shown) + aspect.width + static_cast<int>(spans.size());
}

// The window's handlers of the run's start and end, on the reporter's thread: the model hears of
// them as it does from the window. `also` acts on a report first (a press of the button).
void answer_as_the_window(RecordingReporter &reporter, ClipEditorModel &m,
                          std::function<void(const RecordingReporter::Record &)> also = {})
{
    reporter.on_report = [&m, also](const RecordingReporter::Record &r) {
        if (also)
            also(r);
        if (r.id == UM_RUN_STATE && r.wParam == static_cast<int>(RunState::Running))
            m.runStarted(r.text.c_str());
        if (r.id == UM_PROGRESS)
            m.runProgress(r.wParam);
        if (r.id == UM_RUN_STATE && r.wParam == static_cast<int>(RunState::Complete))
            m.runCompleted();
        if (r.id == UM_RUN_STATE && r.wParam == static_cast<int>(RunState::Finished))
            m.runEnded(r.text.c_str(), r.hasResult ? &r.result : nullptr, false, false);
        return true;
    };
}

}  // namespace

// A run of sound alone (the MP3 profile) while the window repaints as often as it can: the repaint
// reads nothing the run writes (the run keeps its stream mode to itself, and the preview stays off
// the session until the run has let go of it), the MP3 lasts the title, and afterwards the preview
// shows pictures again, after a run stopped half-way as after one that read to the end.
TEST_F(EditorModelRun, RepaintsDuringASoundOnlyRunReadNothingItWrites)
{
    use_profile("MP3 - MPEG Layer-3 Audio", "sound.mp3");
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped at picture 60" : "to the end");
        fs::remove(job->options.outputFileName);
        ClipEditorModel m(job);
        ASSERT_TRUE(open(m));
        ASSERT_EQ(m.peekPreview(), PreviewResult::Made);
        RecordingReporter reporter;
        m.engine().control().SetReporter(&reporter);
        answer_as_the_window(reporter, m, [&](const RecordingReporter::Record &r) {
            if (stop && r.id == UM_PROGRESS && r.wParam == 60) {
                EXPECT_EQ(m.convertPressed(nullptr), CONVERT_STOPPED);
            }
        });
        ASSERT_EQ(m.convertPressed(nullptr), CONVERT_STARTED);
        int whileRunning = 0;
        while (m.engine().control().running()) {
            repaint(m);
            ++whileRunning;
        }
        // Joined, the worker has had the answer to its last report: the window has handled it.
        m.engine().Join();
        repaint(m);
        EXPECT_GT(whileRunning, 0);
        EXPECT_EQ(job->options.errorCode, 0);
        EXPECT_EQ(reporter.of(UM_RUN_STATE).size(), 3u);
        // The opener's setting was never the run's to write.
        EXPECT_EQ(dvdsrc_stream_mode(), STREAM_VIDEO_AUDIO);

        const std::vector<RecordingReporter::Record> progress = reporter.of(UM_PROGRESS);
        ASSERT_FALSE(progress.empty());
        const double seconds = std::atof(run_command("ffprobe -v error -show_entries format=duration -of "
                                                     "csv=p=0 " +
                                                     shell_quote(job->options.outputFileName))
                                             .out.c_str());
        if (stop) {
            EXPECT_EQ(progress.back().wParam, 60);
            EXPECT_NEAR(seconds, 60 / (30000.0 / 1001), 0.1);
        } else {
            EXPECT_NEAR(seconds, m.sourceSettings.duration, 0.1);
        }

        // Pictures again for the preview: from where the stop left the session, after a seek; the
        // title opened again after a run that closed it at its end.
        if (!m.sourceLoaded()) {
            const SessionOpen reopened = m.reopenSession();
            ASSERT_TRUE(reopened.partsFound);
            m.setSourceLoaded(reopened.loaded);
            m.startAtTitleStart();
        }
        ASSERT_TRUE(m.sourceLoaded());
        ASSERT_TRUE(m.SeekToTime(2.0));
        EXPECT_EQ(m.peekPreview(), PreviewResult::Made);
        EXPECT_TRUE(host.boxes().empty());
        m.engine().control().SetReporter(nullptr);
        dvdsrc_close();
        title_table_reset();
    }
}

// The convert button while the window shows a run: a press is a stop, within a picture; a press
// that lands as the worker ends (its last report not yet handled) is a stop all the same, which
// starts no second run over the job and leaves the session's abort flag down for the window.
TEST_F(EditorModelRun, APressWhileTheRunIsShownStopsAndNeverStartsAnother)
{
    use_profile("AVI - Audio-Video Interleaved", "out.avi");
    struct Case {
        const char *name;
        int pressAtProgress;  // 0: at the run's last report, once its worker has ended
    };
    const Case cases[] = {{"during picture 12", 12}, {"as the worker ends", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipEditorModel m(job);
        ASSERT_TRUE(open(m));
        RecordingReporter reporter;
        m.engine().control().SetReporter(&reporter);
        std::atomic<int> pressed{-1};
        std::atomic<bool> workerEndedAtPress{false};
        answer_as_the_window(reporter, m, [&](const RecordingReporter::Record &r) {
            const bool last = r.id == UM_RUN_STATE && r.wParam == static_cast<int>(RunState::Finished);
            if ((c.pressAtProgress && r.id == UM_PROGRESS && r.wParam == c.pressAtProgress) ||
                (!c.pressAtProgress && last)) {
                workerEndedAtPress = !m.engine().control().running();
                pressed = m.convertPressed(nullptr);
            }
        });
        ASSERT_EQ(m.convertPressed(nullptr), CONVERT_STARTED);
        m.engine().Join();
        EXPECT_FALSE(m.runShown());

        EXPECT_EQ(pressed, CONVERT_STOPPED);
        EXPECT_EQ(workerEndedAtPress, c.pressAtProgress == 0);
        EXPECT_TRUE(m.engine().control().stopRequested());
        EXPECT_FALSE(m.engine().control().running());
        EXPECT_EQ(dvdinput_abort_flag.load(), 0);
        // One run: its start, its output complete, its end; its pictures up to the press.
        const std::vector<RecordingReporter::Record> states = reporter.of(UM_RUN_STATE);
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[0].wParam, static_cast<int>(RunState::Running));
        EXPECT_EQ(states[2].wParam, static_cast<int>(RunState::Finished));
        // A run that went to its end sets the bar to the frames it gave once more when the title's
        // cells count a frame beyond its last picture (as dvdauthor's do): never more than that.
        const std::vector<RecordingReporter::Record> range = reporter.of(UM_PROGRESS_RANGE);
        ASSERT_EQ(range.size(), c.pressAtProgress ? 1u : 2u);
        ASSERT_GT(range[0].lParam, 250);
        EXPECT_LE(range[0].lParam - range.back().lParam, 1);
        // One report a frame, and the bar's last place again with its new range.
        EXPECT_EQ(reporter.of(UM_PROGRESS).size(),
                  c.pressAtProgress ? static_cast<size_t>(c.pressAtProgress)
                                    : static_cast<size_t>(range.back().lParam) + range.size() - 1);
        EXPECT_EQ(job->options.errorCode, 0);
        EXPECT_TRUE(host.boxes().empty());
        m.engine().control().SetReporter(nullptr);
        dvdsrc_close();
        title_table_reset();
    }
}
