#pragma once
// The conversion worker's control: its thread, the state the window and the worker share (stop,
// running, source loaded, who drives the decoding session), each changed only through the named
// operations below, and the lock-step protocol of a run: its state reports before and after the
// run (the last carrying the run's result), the boxes the worker shows through the window, and the
// convert button's decision. It knows nothing of what a run does: the engine hands it the run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "common/array.h"
#include "common/clip.h"
#include "common/host.h"
#include "convert/run_result.h"
#include "convert/worker_reporter.h"

// What the convert button does when pressed (the window shows the question through the host).
enum ConvertClickResult : int { CONVERT_IGNORED = 0, CONVERT_STOPPED, CONVERT_STARTED };

class WorkerControl
{
public:
    WorkerControl() = default;
    // A running worker is cancelled, stopped and joined.
    ~WorkerControl();
    WorkerControl(const WorkerControl &) = delete;
    WorkerControl &operator=(const WorkerControl &) = delete;

    // Where the reports go; null: boxes straight to the host, nothing else reported. Set while no
    // worker runs.
    void SetReporter(WorkerReporter *reporter) { reporter_ = reporter; }
    WorkerReporter *reporter() const { return reporter_; }

    // The user (or the program's quit) asked the run to stop; cleared when a worker starts.
    bool stopRequested() const { return stopRequested_; }
    // Set with the stop by RequestAbandon: the run's output is dropped rather than finished.
    bool abandonRequested() const { return abandonRequested_; }
    // The decoding session is open and delivering.
    bool sourceLoaded() const { return sourceLoaded_; }
    // A worker has been started and has not yet sent its last report.
    bool running() const { return running_; }

    // Who drives the decoding session: the window (its preview and seeks) or the run. One owner
    // at a time: Start hands it to the run before the worker exists, and the worker hands it back
    // once the run is done with it, before its last report.
    enum class SessionOwner : int { Window, Run };
    SessionOwner sessionOwner() const { return sessionOwner_; }
    bool windowOwnsSession() const { return sessionOwner_ == SessionOwner::Window; }

    // The convert button: a running worker is stopped at once; without a source nothing happens;
    // with no clip of `clips` checked the user is asked whether to convert all (Cancel ends here,
    // OK checks clip 0); then `run` starts on the worker.
    ConvertClickResult ConvertBtnClick(_Array<_CLIP_INFO> *clips, WindowHandle owner,
                                       std::function<RunResult()> run);
    // Starts `run` on the worker thread, between the reports of the run's start and end; the end's
    // report carries what `run` returned.
    void Start(std::function<RunResult()> run);
    // Sets the stop request (and, while a worker runs, the session's abort flag); returns at once.
    void RequestStop();
    // Stops the run as RequestStop does, and marks its output as dropped. Any thread may call it,
    // but not a signal handler.
    void RequestAbandon();
    // The GUI side can no longer answer: reports return at once, stop is set, the worker joined.
    void CancelAndJoin();
    // Waits for the worker, if any.
    void Join();
    // A worker thread has been started and not yet joined (GUI thread only).
    bool WorkerToJoin() const { return thread_.joinable(); }

    // Window side, while it owns the session: the loaded flag after its own open; true when it
    // changed. Nothing is reported: the window knows.
    bool MarkSourceLoaded(bool loaded);

    // Worker side: a box shown through the reporter (or the host without one); its answer.
    int MessageBox(const char *text, unsigned type, const char *caption, BoxKind kind = BoxKind::Other);
    // Worker side: the source-loaded flag after a seek or decode, reported when it changes.
    void SetSourceLoaded(int loaded);

private:
    // The worker thread's body around the run.
    void RunThread(const std::function<RunResult()> &run);

    WorkerReporter *reporter_ = nullptr;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> abandonRequested_{false};
    std::atomic<bool> sourceLoaded_{false};
    std::atomic<bool> running_{false};
    std::atomic<SessionOwner> sessionOwner_{SessionOwner::Window};
    std::thread thread_;
};

// The hook message boxes take while a worker runs: off the GUI thread they go through the worker's
// reporter, on it straight to the host.
int conv_worker_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type);
