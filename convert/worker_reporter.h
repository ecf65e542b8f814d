#pragma once
// How the conversion worker reports to the window that started it: in lock-step. Each report is
// posted to the GUI side and the worker waits until the GUI side has handled it and replied; only
// then may the GUI side's handler have read what the report points at. The message numbers are
// those the window's handler dispatches on.

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct PreviewPlanes;
struct RunResult;

enum WorkerMessageId : int {
    UM_OPEN_SOURCE = 0x500,     // the window to itself: open the source and build the clips
    UM_SHOW_FRAME = 0x510,      // planes, planeWidth/planeHeight, text ("Converting frame %d / %d")
    UM_PROGRESS = 0x511,        // wParam frames converted, lParam slider position 0..500
    UM_PROGRESS_RANGE = 0x512,  // lParam total frames of the run
    UM_RUN_STATE = 0x513,  // wParam a RunState (2 running, 1 complete, 0 finished); text the button caption
    UM_SOURCE_LOADED = 0x514,  // wParam the source-loaded flag after a seek or decode changed it
    UM_MESSAGE_BOX = 0x515,    // text, caption, type; the handler stores the box's answer
};

// Where a run stands, as UM_RUN_STATE reports it (its wParam carries the number).
enum class RunState : int { Finished = 0, Complete = 1, Running = 2 };

// What a UM_MESSAGE_BOX box is to the run: a box of the run's failure, its notice of what the output
// lost, or any other (the decoding session's errors and questions).
enum class BoxKind : int { Other = 0, Failure, Notice };

struct WorkerMessage {
    int id = 0;
    int wParam = 0;
    int lParam = 0;
    const char *text = nullptr;
    const char *caption = nullptr;
    unsigned type = 0;
    BoxKind kind = BoxKind::Other;
    const PreviewPlanes *planes = nullptr;
    int planeWidth = 0, planeHeight = 0;
    // UM_RUN_STATE Finished: how the run ended (null for a run that was replaced by a test's).
    const RunResult *result = nullptr;
};

// The reply event: a report waits on it until the GUI side replies or cancels.
class ReplyGate
{
public:
    // Worker side: arms the gate, runs `post` (which hands the message over and may itself run
    // the handler), waits for the reply and stores its answer. False, at once, once the gate is
    // cancelled.
    template <typename Post>
    bool post_and_wait(Post &&post, int *answer = nullptr)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (cancelled_)
                return false;
            replied_ = false;
        }
        post();
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [this] { return replied_ || cancelled_; });
        if (replied_ && answer)
            *answer = answer_;
        return replied_;
    }
    void reply(int answer);
    void cancel();
    bool cancelled() const;

private:
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool replied_ = false;
    bool cancelled_ = false;
    int answer_ = 0;
};

// One call per worker message. The GUI side derives from it: `post` hands the message to the GUI
// thread and returns (or handles it there at once, as a blocking queued call does); the handler
// reads the message and calls reply() as its last step, with the box's answer (IDOK, IDYES ...)
// for UM_MESSAGE_BOX. The worker owns the message and what it points at: the GUI side reads them
// only until it replies.
//
// A GUI side that can no longer answer (its window is going away) calls cancel(): the report being
// waited on and every later one return at once, a box with OK (Cancel for OK/Cancel) and a
// question with No. After cancel() the GUI side must not touch a message it has not handled yet.
class WorkerReporter
{
public:
    virtual ~WorkerReporter() = default;

    // Finished carries the run's result.
    void run_state(RunState state, const char *caption, const RunResult *result = nullptr);
    void progress_range(int total);
    void progress(int frames, int position);
    void show_frame(const PreviewPlanes *planes, int width, int height, const char *text);
    void source_loaded(int loaded);
    int message_box(const char *text, const char *caption, unsigned type, BoxKind kind = BoxKind::Other);

    void reply(int answer = 0) { worker_reply_event.reply(answer); }
    void cancel() { worker_reply_event.cancel(); }
    bool cancelled() const { return worker_reply_event.cancelled(); }

protected:
    virtual void post(WorkerMessage *message) = 0;

private:
    void send(WorkerMessage *message);
    ReplyGate worker_reply_event;
};
