#include "convert/engine/worker_control.h"

#include <utility>

#include "dvdsource/session_control.h"

namespace {

// The control of the latest run: the box hook's target; set when a worker starts.
std::atomic<WorkerControl *> current_control{nullptr};

}  // namespace

int conv_worker_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type)
{
    // On the GUI thread the dispatcher would only call this hook again: show it there directly.
    WorkerControl *control = current_control.load();
    if (control && control->reporter() && !host_on_gui_thread())
        return control->reporter()->message_box(text, caption, type);
    return host_message_box(owner, text, caption, type);
}

WorkerControl::~WorkerControl() { CancelAndJoin(); }

void WorkerControl::RequestStop()
{
    // The stop before the session's abort: a run that sees its reading aborted must also see that
    // it was stopped, not take the abort for the end of the title. A worker that has ended reads
    // no more: the abort would only be left behind for the window's own reading.
    stopRequested_ = true;
    if (running_)
        dvdinput_abort_flag = 1;
}

void WorkerControl::RequestAbandon()
{
    // Before the stop: the run that sees the stop must already see that its output is dropped.
    abandonRequested_ = true;
    RequestStop();
}

ConvertClickResult WorkerControl::ConvertBtnClick(_Array<_CLIP_INFO> *clips, WindowHandle owner,
                                                  std::function<RunResult()> run)
{
    // Running first: the worker drops the loaded flag at the end of the source, and a Stop pressed
    // then must still stop.
    if (running_) {
        RequestStop();
        return CONVERT_STOPPED;
    }
    if (!sourceLoaded_)
        return CONVERT_IGNORED;
    bool any = false;
    for (int32_t i = 0; clips && i < clips->count; ++i)
        any = any || (*clips)[i].checked;
    if (!any) {
        if (ui_message_box(owner, "No clip is selected,do you want to convert all?", "QUERY", MB_OKCANCEL) !=
            IDOK)
            return CONVERT_IGNORED;
        if (clips && clips->count > 0)
            (*clips)[0].checked = 1;
    }
    Start(std::move(run));
    return CONVERT_STARTED;
}

void WorkerControl::Start(std::function<RunResult()> run)
{
    // Marked running and cleared before the thread exists, so that a Stop pressed from now on is
    // neither taken for a start nor wiped out by the worker.
    running_ = true;
    dvdinput_abort_flag = 0;
    stopRequested_ = false;
    abandonRequested_ = false;
    // Before the worker exists: from here on the session is the run's until the run has ended.
    sessionOwner_ = SessionOwner::Run;
    std::thread previous = std::move(thread_);
    // The previous worker may still wait for the reply to its last report, which this (GUI) thread
    // gives once this returns; the new worker waits for it instead of this thread.
    thread_ = std::thread([this, previous = std::move(previous), run = std::move(run)]() mutable {
        if (previous.joinable())
            previous.join();
        RunThread(run);
    });
}

void WorkerControl::Join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void WorkerControl::CancelAndJoin()
{
    // Stop first, so that the report being waited on is the last frame's.
    if (running_)
        RequestStop();
    if (reporter_)
        reporter_->cancel();
    Join();
}

int WorkerControl::MessageBox(const char *text, unsigned type, const char *caption, BoxKind kind)
{
    if (!reporter_)
        return host_message_box(nullptr, text, caption, type);
    return reporter_->message_box(text, caption, type, kind);
}

bool WorkerControl::MarkSourceLoaded(bool loaded) { return sourceLoaded_.exchange(loaded) != loaded; }

void WorkerControl::SetSourceLoaded(int loaded)
{
    if (sourceLoaded_.exchange(loaded != 0) != (loaded != 0) && reporter_)
        reporter_->source_loaded(loaded);
}

void WorkerControl::RunThread(const std::function<RunResult()> &run)
{
    message_box_hook = &conv_worker_message_box;
    current_control = this;
    if (reporter_)
        reporter_->run_state(RunState::Running, "&Stop");
    const RunResult result = run();
    // The run is done with the session: the window's preview and seeks may drive it again.
    sessionOwner_ = SessionOwner::Window;
    // The hook goes before the last report: once it is answered a new run may set its own.
    MessageBoxHook mine = &conv_worker_message_box;
    message_box_hook.compare_exchange_strong(mine, nullptr);
    running_ = false;
    if (reporter_)
        reporter_->run_state(RunState::Finished, "Convert", &result);
}
