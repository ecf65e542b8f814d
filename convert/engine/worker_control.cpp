#include "convert/engine/worker_control.h"

#include <utility>

#include "dvdsource/session_control.h"

namespace {

// The control of the latest run: the box hook's target; set when a worker starts.
std::atomic<WorkerControl *> current_control{nullptr};

}  // namespace

void ReplyGate::reply(int answer)
{
    std::lock_guard<std::mutex> guard(lock_);
    replied_ = true;
    answer_ = answer;
    wake_.notify_all();
}

void ReplyGate::cancel()
{
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    wake_.notify_all();
}

bool ReplyGate::cancelled() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return cancelled_;
}

void WorkerReporter::send(WorkerMessage *message)
{
    worker_reply_event.post_and_wait([&] { post(message); });
}

void WorkerReporter::run_state(RunState state, const char *caption)
{
    WorkerMessage m;
    m.id = UM_RUN_STATE;
    m.wParam = static_cast<int>(state);
    m.text = caption;
    send(&m);
}

void WorkerReporter::progress_range(int total)
{
    WorkerMessage m;
    m.id = UM_PROGRESS_RANGE;
    m.lParam = total;
    send(&m);
}

void WorkerReporter::progress(int frames, int position)
{
    WorkerMessage m;
    m.id = UM_PROGRESS;
    m.wParam = frames;
    m.lParam = position;
    send(&m);
}

void WorkerReporter::show_frame(const PreviewPlanes *planes, int width, int height, const char *text)
{
    WorkerMessage m;
    m.id = UM_SHOW_FRAME;
    m.planes = planes;
    m.planeWidth = width;
    m.planeHeight = height;
    m.text = text;
    send(&m);
}

void WorkerReporter::source_loaded(int loaded)
{
    WorkerMessage m;
    m.id = UM_SOURCE_LOADED;
    m.wParam = loaded;
    send(&m);
}

int WorkerReporter::message_box(const char *text, const char *caption, unsigned type)
{
    WorkerMessage m;
    m.id = UM_MESSAGE_BOX;
    m.text = text;
    m.caption = caption;
    m.type = type;
    const unsigned buttons = type & 0xF;
    // What a box answers when nobody can: OK, Cancel or No.
    int answer = buttons == MB_YESNO ? IDNO : buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
    worker_reply_event.post_and_wait([&] { post(&m); }, &answer);
    return answer;
}

int conv_worker_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type)
{
    // On the GUI thread the dispatcher would only call this hook again: show it there directly.
    WorkerControl *control = current_control.load();
    if (control && control->reporter && !host_on_gui_thread())
        return control->reporter->message_box(text, caption, type);
    return host_message_box(owner, text, caption, type);
}

WorkerControl::~WorkerControl() { CancelAndJoin(); }

void WorkerControl::RequestStop()
{
    // The stop before the session's abort: a run that sees its reading aborted must also see that
    // it was stopped, not take the abort for the end of the title. A worker that has ended reads
    // no more: the abort would only be left behind for the window's own reading.
    stopRequested = true;
    if (running)
        dvdinput_abort_flag = 1;
}

void WorkerControl::RequestAbandon()
{
    // Before the stop: the run that sees the stop must already see that its output is dropped.
    abandonRequested = true;
    RequestStop();
}

ConvertClickResult WorkerControl::ConvertBtnClick(_Array<_CLIP_INFO> *clips, WindowHandle owner,
                                                  std::function<void()> run)
{
    // Running first: the worker drops the loaded flag at the end of the source, and a Stop pressed
    // then must still stop.
    if (running) {
        RequestStop();
        return CONVERT_STOPPED;
    }
    if (!sourceLoaded)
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

void WorkerControl::Start(std::function<void()> run)
{
    // Marked running and cleared before the thread exists, so that a Stop pressed from now on is
    // neither taken for a start nor wiped out by the worker.
    running = true;
    dvdinput_abort_flag = 0;
    stopRequested = false;
    abandonRequested = false;
    // Before the worker exists: from here on the session is the worker's until the run has ended.
    previewAllowed = false;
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
    if (running)
        RequestStop();
    if (reporter)
        reporter->cancel();
    Join();
}

int WorkerControl::MessageBox(const char *text, unsigned type, const char *caption)
{
    if (!reporter)
        return host_message_box(nullptr, text, caption, type);
    return reporter->message_box(text, caption, type);
}

void WorkerControl::SetSourceLoaded(int loaded)
{
    if (sourceLoaded.exchange(loaded != 0) != (loaded != 0) && reporter)
        reporter->source_loaded(loaded);
}

void WorkerControl::RunThread(const std::function<void()> &run)
{
    message_box_hook = &conv_worker_message_box;
    current_control = this;
    previewAllowed = false;
    if (reporter)
        reporter->run_state(RunState::Running, "&Stop");
    run();
    previewAllowed = true;
    // The hook goes before the last report: once it is answered a new run may set its own.
    MessageBoxHook mine = &conv_worker_message_box;
    message_box_hook.compare_exchange_strong(mine, nullptr);
    running = false;
    if (reporter)
        reporter->run_state(RunState::Finished, "Convert");
}
