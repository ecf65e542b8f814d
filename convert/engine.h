#pragma once
// The conversion engine of one clip editor: the worker's control (its thread and lock-step reports,
// convert/engine/worker_control.h) and the run it starts (convert/engine/run.h), which takes its
// inputs in one record. The engine keeps the control, the seams and the inputs it took, and the
// calls the window, the tests and convert_title make, which it hands to the run. Toolkit-free: the
// window that owns it supplies a WorkerReporter and answers the reports.
//
// A run is a pipeline of parts, each owning its state (convert/engine/): the worker decodes,
// prepares the pictures and the sound and reports; the video encoder, the audio encoder and the
// muxer are stages of their own, each on a thread of its own fed through small queues, and the file
// comes out byte for byte as the one-thread run, which calls the same stages inline, writes it.
// Video encoders that can cut a picture into slices encode them on a fixed number of threads in
// both runs. An output without pictures has the session read the sound alone.
//
// Seams for tests and tools (ConversionSeams): the run itself, the frame source, the preview
// scaler, a tap that sees every picture as it is handed to the video encoder, and the one-thread run.

#include <functional>
#include <string>
#include <vector>

#include "common/clip.h"
#include "convert/convopt.h"
#include "convert/engine/run.h"
#include "convert/engine/worker_control.h"
#include "convert/worker_reporter.h"

class ConversionEngine : public ConversionSeams
{
    // First: the run reaches the window through it. The destructor joins its worker before any
    // member goes.
    WorkerControl control_;
    ConversionInputs inputs_;
    ConversionRun run_{control_, *this};

public:
    ConversionEngine();
    // A running worker is cancelled, stopped and joined.
    ~ConversionEngine();
    ConversionEngine(const ConversionEngine &) = delete;
    ConversionEngine &operator=(const ConversionEngine &) = delete;

    // Takes the run's inputs: StartWorker and ConvertBtnClick do, and so does a caller that drives
    // the run's parts one by one or checks an output name before a start. Not while a worker runs.
    void TakeInputs(const ConversionInputs &inputs);
    const ConversionInputs &inputs() const { return inputs_; }

    // Seams: the run itself (RunConversion unless replaced), and those of ConversionSeams.
    std::function<void(ConversionEngine &)> run;
    // The worker's control: its flags (stop, running, source loaded, preview allowed) and the
    // reporter, shared with the window.
    WorkerControl &control() { return control_; }
    const WorkerControl &control() const { return control_; }

    // The convert button (see WorkerControl::ConvertBtnClick) over the clips of `inputs`, which
    // the run takes when it starts; a press that stops a run leaves its inputs as they are.
    ConvertClickResult ConvertBtnClick(const ConversionInputs &inputs, WindowHandle owner = nullptr);
    // Takes the inputs and starts the worker on the run.
    void StartWorker(const ConversionInputs &inputs);
    // Sets the stop request (and the session's abort flag); returns at once.
    void RequestStop() { control_.RequestStop(); }
    // Stops the run as RequestStop does, but its output is not put in place: the temporary files
    // are removed, a file of the output's name stays as it was, and no end of run is reported
    // (an interrupted command-line run). Any thread may call it, but not a signal handler.
    void RequestAbandon() { control_.RequestAbandon(); }
    // The GUI side can no longer answer: reports return at once, stop is set, the worker joined.
    void CancelAndJoin() { control_.CancelAndJoin(); }
    // Waits for the worker, if any.
    void Join() { control_.Join(); }
    // A worker thread has been started and not yet joined (GUI thread only).
    bool WorkerToJoin() const { return control_.WorkerToJoin(); }

    // Worker side: a box shown through the reporter; its answer.
    int PostMessageBox(const char *text, unsigned type, const char *caption);
    void SetSourceLoaded(int loaded) { control_.SetSourceLoaded(loaded); }

    // The run (steps of the clip loop) and its parts, callable one by one in tests.
    void RunConversion();
    void ApplyConvertOptions(ConvertOptions *o);
    void OpenConvertOutput(ConvertOptions *o);
    // Stream preparation through the header; false when the run must end (a box shown where due).
    bool PrepareStreams(ConvertOptions *o);
    void RunCleanup(ConvertOptions *o);
    void CloseConvertOutputs(ConvertOptions *o);
    // Whether the run may write its output `name`: false, with the reason in o->errorDetail, for
    // anything but a regular file and for a name that shadows the source (below).
    bool OutputAllowed(ConvertOptions *o, const std::string &name);
    // True, with the reason in o->errorDetail, when writing `name` would change a file of the
    // source's folders, or make a file there that the disc's case-blind lookups would read as one
    // of its own (vts_01_1.vob beside VTS_01_1.VOB).
    bool ShadowsSource(ConvertOptions *o, const std::string &name);

    const std::vector<OutputStreamState> &streams() const { return run_.streams(); }
    // The container being written; null outside a run's set-up to its clean-up.
    AVFormatContext *container() const { return run_.container(); }
    const ConversionTimings &timings() const { return run_.timings(); }
    const std::vector<_CLIP_INFO> &mergedClips() const { return run_.mergedClips(); }
    // The two-pass statistics file of a stream: beside the output, named after it.
    static std::string StatsFileName(const std::string &output, int stream_index);

private:
    // The worker's side of a run: the seam's run or RunConversion, then the codec log restored.
    void RunOnWorker();
};
