#pragma once
// Clip editors on scripted runs, for window tests.
//
// EditorWatch sees every clip editor as it is shown for the first time, before its open step
// (which the show queues), so that a test can give editors made by the windows themselves a
// scripted run:
//
//   EditorWatch watch([](TVortaVAD2IRIForm &e, int n) { e.engine().run = ...; });
//   ... the main window opens its editors ...
//   EXPECT_EQ(watch.count(), 2);
//
// run_application_loop and run_that_ends_the_loop_in_frame_2 test quitting during a run.

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "app/clipeditor.h"
#include "convert/engine.h"

class EditorWatch : public QObject
{
public:
    // `on_show` gets each editor with its number, counted from 1.
    explicit EditorWatch(std::function<void(TVortaVAD2IRIForm &, int)> on_show) : onShow_(std::move(on_show))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *editor = qobject_cast<TVortaVAD2IRIForm *>(watched);
        // Editors of one batch often take the same address: a mark on the object tells them apart.
        if (!editor || editor->property(kSeen).toBool())
            return false;
        editor->setProperty(kSeen, true);
        ++count_;
        if (onShow_)
            onShow_(*editor, count_);
        return false;
    }

private:
    static constexpr const char *kSeen = "quondrelTestSeen";
    std::function<void(TVortaVAD2IRIForm &, int)> onShow_;
    int count_ = 0;
};

// Runs the application's own loop with `start` called in it, as the program does. A loop nobody
// ends is ended with 99 after 30 s, so that a lost quit fails the test instead of hanging it.
inline int run_application_loop(const std::function<void()> &start)
{
    QTimer::singleShot(0, QCoreApplication::instance(), start);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(30000);
    return QApplication::exec();
}

// A run of five frames that, in frame 2, has `end_loop` called on the GUI thread (as a quit from
// elsewhere would come) and waits until it has returned; it stops at the stop request.
inline RunResult run_that_ends_the_loop_in_frame_2(ConversionEngine &engine,
                                                   const std::function<void()> &end_loop,
                                                   std::atomic<int> &frames)
{
    std::atomic<bool> called{false};
    engine.control().reporter()->progress_range(5);
    for (int i = 0; i < 5 && !engine.control().stopRequested(); ++i) {
        if (i == 2) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    end_loop();
                    called = true;
                },
                Qt::QueuedConnection);
            while (!called)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++frames;
        engine.control().reporter()->progress(i + 1, i * 100);  // answered by the editor, or by its going
    }
    engine.control().reporter()->run_state(RunState::Complete, nullptr);
    return RunResult{};
}
