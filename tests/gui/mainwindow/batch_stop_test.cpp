// Stop in a batch, as a user presses it on a busy machine: during the first job's pictures, again
// and again while the window seems slow, and just as the worker ends. The real clip editors and
// engine convert the generated titles from the main window, offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/clipeditor.h"
#include "convert/engine.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/session.h"
#include "window_fixture.h"

namespace guitest {
namespace {

// The main window with the NTSC and the PAL title as checked jobs, each writing its own file in the
// default folder, converted by the program's own clip editors.
class BatchStop : public MainWindow
{
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        REQUIRE_FIXTURE(fx("ntsc/VIDEO_TS/VTS_01_0.IFO"));
        REQUIRE_FIXTURE(fx("pal/VIDEO_TS/VTS_01_0.IFO"));
        // The discs are mounted read-only: outputs go to the default output folder.
        drives.mounts = {{fx("ntsc"), "/dev/sr0", "udf"}, {fx("pal"), "/dev/sr1", "udf"}};
        windows.wizard = [](_VOB_INFO *, const QString &) { return true; };
        windows.clip_editor = [this](int batch, _VOB_INFO *j) {
            ++editors;
            return real.run_clip_editor(form.get(), batch, j);
        };
        open();
        ntsc = TVortaDVDMainForm::JobOf(add(fx("ntsc/VIDEO_TS/VTS_01_0.IFO")));
        // Both discs call their title set VTS_01: the user names the second file in the wizard.
        windows.wizard = [this](_VOB_INFO *job, const QString &) {
            job->options.outputFileName = movies + "/pal.avi";
            return true;
        };
        pal = TVortaDVDMainForm::JobOf(add(fx("pal/VIDEO_TS/VTS_01_0.IFO")));
        ASSERT_NE(ntsc, nullptr);
        ASSERT_NE(pal, nullptr);
    }
    void TearDown() override
    {
        MainWindow::TearDown();
        dvdsrc_close();
        title_table_reset();
    }

    WindowFactory real;  // the program's own windows
    int editors = 0;
    _VOB_INFO *ntsc = nullptr, *pal = nullptr;
};

// Calls `step` every few milliseconds with the editor the main window waits in (null while none is
// open); an editor still open after two minutes fails the test and is closed.
class EditorSteps
{
public:
    explicit EditorSteps(std::function<void(TVortaVAD2IRIForm *)> step) : step_(std::move(step))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *e = qobject_cast<TVortaVAD2IRIForm *>(QApplication::activeModalWidget());
            if (e != shown_) {
                shown_ = e;
                ticks_ = 0;
            }
            if (e && ++ticks_ > 120000 / 5) {
                ADD_FAILURE() << "the editor stayed open: caption \"" << e->ConvertBtn->text().toStdString()
                              << "\", running " << e->running() << ", worker "
                              << e->engine().control().running();
                e->done(QDialog::Rejected);
                return;
            }
            step_(e);
        });
        timer_.start(5);
    }

private:
    std::function<void(TVortaVAD2IRIForm *)> step_;
    QTimer timer_;
    TVortaVAD2IRIForm *shown_ = nullptr;
    int ticks_ = 0;
};

bool run_has_ended(TVortaVAD2IRIForm *e)
{
    return !e->running() && !e->engine().control().running() &&
           e->ConvertBtn->text() == QStringLiteral("Convert");
}

// The box a batch stopped in its first job ends with: the job stopped, then the job not converted.
void expect_stopped_in_the_first_job(const std::vector<Box> &boxes, const std::string &pal)
{
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Information");
    EXPECT_EQ(boxes[0].text,
              "Converting was stopped.\n\nJob 1: VTS_01_0.IFO (" + testfx::fixture_path("ntsc") +
                  ")\nStopped: its output holds what was converted up to the stop.\n\n1 of 2 "
                  "checked jobs were not converted:\n\nJob 2: VTS_01_0.IFO (" +
                  testfx::fixture_path("pal") + ")\nNot started: the batch was stopped before it.\n");
    EXPECT_FALSE(testfx::is_file(pal));
}

// Threads that keep every processor busy while they live, so that the window's thread and the
// worker are interrupted at any point of their exchange.
class BusyThreads
{
public:
    BusyThreads()
    {
        const unsigned n = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!done_.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyThreads()
    {
        done_ = true;
        for (std::thread &t : threads_)
            t.join();
    }

private:
    std::atomic<bool> done_{false};
    std::vector<std::thread> threads_;
};

// Presses Stop in the editor that is about to handle a report of its worker once that worker has
// ended: the press a user makes just as the run ends, before the window has heard of its end.
class PressAsTheWorkerEnds : public QObject
{
public:
    explicit PressAsTheWorkerEnds(std::function<bool()> armed) : armed_(std::move(armed))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    int presses = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *e = qobject_cast<TVortaVAD2IRIForm *>(watched);
        if (e && event->type() == QEvent::MetaCall && e->running() && !e->engine().control().running() &&
            armed_()) {
            ++presses;
            e->ConvertBtn->click();
        }
        return false;
    }

private:
    std::function<bool()> armed_;
};

// Stop pressed during the first job of a batch, fifty times on a loaded machine. From the chosen
// picture on, Stop is pressed at every step for as long as the window shows the run, as a user
// presses a button that seems slow to answer, and once more as the worker ends, before the window
// has handled its end. Every time the run ends within a picture of the first press, the batch ends
// with that editor, and its box names the job that was not converted.
TEST_F(BatchStop, StopInTheFirstJobEndsTheBatchEveryTimeUnderLoad)
{
    BusyThreads load;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::remove(ntsc->options.outputFileName.c_str());
        services.boxes.clear();
        editors = 0;
        const int pressFrom = 1 + round % 5;
        int presses = 0, firstPressAt = -1, endedAt = -1;
        bool closed = false;
        PressAsTheWorkerEnds late([&] { return presses > 0 && !closed; });
        EditorSteps steps([&](TVortaVAD2IRIForm *e) {
            if (!e || closed)
                return;
            if (e->running() && e->MainGauge->value() >= pressFrom) {
                if (!presses++)
                    firstPressAt = e->MainGauge->value();
                e->ConvertBtn->click();
                return;
            }
            if (presses && run_has_ended(e) && e->SaveClipsBtn->isEnabled()) {
                endedAt = e->MainGauge->value();
                closed = true;
                e->SaveClipsBtn->click();
            }
        });
        action("ConvertWizMenuItem")->trigger();

        ASSERT_TRUE(closed) << "presses " << presses;
        EXPECT_GE(late.presses, 1);
        EXPECT_EQ(editors, 1);
        EXPECT_LE(endedAt, firstPressAt + 1) << "presses " << presses;
        expect_stopped_in_the_first_job(services.boxes, pal->options.outputFileName);
        ASSERT_TRUE(testfx::is_file(ntsc->options.outputFileName));
        if (HasFailure())
            break;
    }
}

}  // namespace
}  // namespace guitest
