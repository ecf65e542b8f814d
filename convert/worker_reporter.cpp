/*
 * Builds one WorkerMessage per report on the worker's stack and hands it to the GUI side through
 * the reply gate, which blocks the worker until the handler replies or the gate is cancelled.
 * Waiting inside the call is what keeps the message and everything it points at alive while the
 * handler reads them. message_box sets a fallback answer first, and that answer stands whenever no
 * reply arrives.
 */
#include "convert/worker_reporter.h"

#include "common/host.h"

void ReplyGate::reply(int answer)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Set under the lock so the waiter's predicate sees the flag and the answer together.
    replied_ = true;
    answer_ = answer;
    wake_.notify_all();
}

void ReplyGate::cancel()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Nothing shown ever clears this flag, so the report being waited on and every later one
    // return at once.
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
    // A cancelled report simply returns: post_and_wait's result is not needed here.
    worker_reply_event.post_and_wait([&] { post(message); });
}

void WorkerReporter::run_state(RunState state, const char *caption, const RunResult *result)
{
    WorkerMessage m;
    m.id = UM_RUN_STATE;
    m.wParam = static_cast<int>(state);
    m.text = caption;
    m.result = result;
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

int WorkerReporter::message_box(const char *text, const char *caption, unsigned type, BoxKind kind)
{
    WorkerMessage m;
    m.id = UM_MESSAGE_BOX;
    m.text = text;
    m.caption = caption;
    m.type = type;
    m.kind = kind;
    // The low four bits of the box type select its button set.
    const unsigned buttons = type & 0xF;
    // What a box answers when nobody can: OK, Cancel or No.
    int answer = buttons == MB_YESNO ? IDNO : buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
    // The answer is overwritten only by a real reply; on cancel it keeps the fallback above.
    worker_reply_event.post_and_wait([&] { post(&m); }, &answer);
    return answer;
}
