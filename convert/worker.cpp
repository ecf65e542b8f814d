// The worker thread, its lock-step reports and the convert button's decision.

#include <cstring>

#include "convert/codec_log.h"
#include "convert/engine.h"
#include "convert/frame_source.h"
#include "dvdsource/stream/dvdinput.h"
#include "dvdsource/framequeue.h"
#include "dvdsource/host.h"
#include "dvdsource/session.h"

std::atomic<ConversionEngine *> conv_current_editor{nullptr};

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

void WorkerReporter::run_state(int state, const char *caption)
{
    WorkerMessage m;
    m.id = UM_RUN_STATE;
    m.wParam = state;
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

namespace {

class SessionSource final : public FrameSource
{
public:
    int seek(int64_t sector) override { return dvdsrc_seek(sector); }
    int next_frame(DecodedFrame *frame, int *width, int *height, const int16_t **samples, int *count) override
    {
        return dvdsrc_next_frame(frame, width, height, samples, count);
    }
    int frame_width() override { return dvdsrc_frame_width(); }
    int frame_height() override { return dvdsrc_frame_height(); }
    int chroma_format() override
    {
        const FrameQueueConfig &c = dvdsrc_queue_config();
        if (c.chroma_width == c.width && c.width > 0)
            return 3;
        if (c.chroma_height == c.height && c.height > 0)
            return 2;
        return 1;
    }
    int stream_mode() override { return dvdsrc_stream_mode(); }
    void set_stream_mode(int mode) override { dvdsrc_set_stream_mode(mode); }
    void set_bulk_read(int on) override { dvdinput_set_bulk_read(on); }
    int64_t skipped_sectors() override { return dvdsrc_skipped_sectors(); }
    int64_t sound_frames() override { return dvdsrc_sound_frames(); }
    double sound_gap_seconds() override { return dvdsrc_sound_gap_seconds(); }
};

}  // namespace

FrameSource &session_frame_source()
{
    static SessionSource source;
    return source;
}

int conv_worker_message_box(void *owner, const char *text, const char *caption, unsigned type)
{
    // On the GUI thread the dispatcher would only call this hook again: show it there directly.
    ConversionEngine *engine = conv_current_editor.load();
    if (engine && engine->reporter && !host_on_gui_thread())
        return engine->reporter->message_box(text, caption, type);
    return host_message_box(owner, text, caption, type);
}

ConversionEngine::~ConversionEngine() { CancelAndJoin(); }

void ConversionEngine::RequestStop()
{
    dvdinput_abort_flag = 1;
    stopRequested = true;
}

void ConversionEngine::RequestAbandon()
{
    // Before the stop: the run that sees the stop must already see that its output is dropped.
    abandonRequested = true;
    RequestStop();
}

ConvertClickResult ConversionEngine::ConvertBtnClick(void *owner)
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
    StartWorker();
    return CONVERT_STARTED;
}

void ConversionEngine::StartWorker()
{
    // Marked running and cleared before the thread exists, so that a Stop pressed from now on is
    // neither taken for a start nor wiped out by the worker.
    running = true;
    dvdinput_abort_flag = 0;
    stopRequested = false;
    abandonRequested = false;
    std::thread previous = std::move(workerThread_);
    // The previous worker may still wait for the reply to its last report, which this (GUI) thread
    // gives once this returns; the new worker waits for it instead of this thread.
    workerThread_ = std::thread([this, previous = std::move(previous)]() mutable {
        if (previous.joinable())
            previous.join();
        RunConversionThread();
    });
}

void ConversionEngine::Join()
{
    if (workerThread_.joinable() && workerThread_.get_id() != std::this_thread::get_id())
        workerThread_.join();
}

void ConversionEngine::CancelAndJoin()
{
    // Stop first, so that the report being waited on is the last frame's.
    if (running)
        RequestStop();
    if (reporter)
        reporter->cancel();
    Join();
}

int ConversionEngine::PostMessageBox(const char *text, unsigned type, const char *caption)
{
    // The run's failure has had its box: the end of the run shows no second one.
    errorBoxShown_ = errorBoxShown_ || (caption && std::strcmp(caption, "ERROR") == 0);
    if (!reporter)
        return host_message_box(nullptr, text, caption, type);
    return reporter->message_box(text, caption, type);
}

void ConversionEngine::SetSourceLoaded(int loaded)
{
    if (sourceLoaded.exchange(loaded != 0) != (loaded != 0) && reporter)
        reporter->source_loaded(loaded);
}

void ConversionEngine::RunConversionThread()
{
    message_box_hook = &conv_worker_message_box;
    conv_current_editor = this;
    previewAllowed = false;
    if (reporter)
        reporter->run_state(2, "&Stop");
    if (run)
        run(*this);
    else
        RunConversion();
    codec_log_restore_saved();
    previewAllowed = true;
    // The hook goes before the last report: once it is answered a new run may set its own.
    MessageBoxHook mine = &conv_worker_message_box;
    message_box_hook.compare_exchange_strong(mine, nullptr);
    running = false;
    if (reporter)
        reporter->run_state(0, "Convert");
}
