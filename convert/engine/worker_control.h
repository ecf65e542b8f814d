#pragma once
// The conversion worker's control: its thread, the flags the window and the worker share (stop,
// running, source loaded, preview allowed), and the lock-step protocol of a run: its state reports
// before and after the run, the boxes the worker shows through the window, and the convert
// button's decision. It knows nothing of what a run does: the engine hands it the run to start.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "common/array.h"
#include "common/clip.h"
#include "common/host.h"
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
    WorkerReporter *reporter = nullptr;

    // Shared with the window.
    std::atomic<bool> stopRequested{false};
    // Set with the stop by RequestAbandon: the run's output is dropped rather than finished.
    std::atomic<bool> abandonRequested{false};
    std::atomic<bool> sourceLoaded{false};
    std::atomic<bool> running{false};
    std::atomic<bool> previewAllowed{true};

    // The convert button: a running worker is stopped at once; without a source nothing happens;
    // with no clip of `clips` checked the user is asked whether to convert all (Cancel ends here,
    // OK checks clip 0); then `run` starts on the worker.
    ConvertClickResult ConvertBtnClick(_Array<_CLIP_INFO> *clips, WindowHandle owner,
                                       std::function<void()> run);
    // Starts `run` on the worker thread, between the reports of the run's start and end.
    void Start(std::function<void()> run);
    // Sets the stop request (and the session's abort flag); returns at once.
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

    // Worker side: a box shown through the reporter (or the host without one); its answer.
    int MessageBox(const char *text, unsigned type, const char *caption);
    // Worker side: the source-loaded flag, reported when it changes.
    void SetSourceLoaded(int loaded);

private:
    // The worker thread's body around the run.
    void RunThread(const std::function<void()> &run);

    std::thread thread_;
};

// The hook message boxes take while a worker runs: off the GUI thread they go through the worker's
// reporter, on it straight to the host.
int conv_worker_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type);
