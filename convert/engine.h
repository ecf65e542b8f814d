#pragma once
// The conversion engine of one clip editor (or of convert_title): the worker's control (its thread,
// its shared state and lock-step reports, convert/engine/worker_control.h) and the run it starts
// (convert/engine/run.h), which takes its inputs in one record, reads the job's options without
// changing them and ends with a result that its last report carries. Toolkit-free: the window that
// owns it supplies a WorkerReporter and answers the reports.
//
// A run is a pipeline of parts, each owning its state (convert/engine/): the worker decodes,
// prepares the pictures and the sound and reports; the video encoder, the audio encoder and the
// muxer are stages of their own, each on a thread of its own fed through small queues, and the file
// comes out byte for byte as the one-thread run, which calls the same stages inline, writes it.
// Video encoders that can cut a picture into slices encode them on a fixed number of threads in
// both runs. An output without pictures has the session read the sound alone.
//
// Seams for tests and tools (`seams`, a ConversionSeams): the frame source, the preview scaler, a
// tap that sees every picture as it is handed to the video encoder, and the one-thread run; and
// `run`, the run itself.

#include <functional>
#include <string>
#include <vector>

#include "common/clip.h"
#include "convert/convopt.h"
#include "convert/engine/run.h"
#include "convert/engine/worker_control.h"
#include "convert/worker_reporter.h"

class ConversionEngine
{
public:
    // What tests and tools put in place of the run's own parts; read by the run as it goes.
    ConversionSeams seams;
    // The run itself (the conversion over the inputs unless replaced); what it returns is the
    // result the last report carries.
    std::function<RunResult(ConversionEngine &)> run;

private:
    // The run reaches the window through the control. The destructor joins the worker before any
    // member goes.
    WorkerControl control_;
    ConversionRun conversion_{control_, seams};

public:
    ConversionEngine();
    // A running worker is cancelled, stopped and joined.
    ~ConversionEngine();
    ConversionEngine(const ConversionEngine &) = delete;
    ConversionEngine &operator=(const ConversionEngine &) = delete;

    // The worker's control: the shared state (stop, running, source loaded, the session's owner)
    // behind its operations, and the reporter.
    WorkerControl &control() { return control_; }
    const WorkerControl &control() const { return control_; }
    // The run: its inputs, its parts as the last run left them, its timings and result.
    const ConversionRun &conversion() const { return conversion_; }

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
    // Waits for the worker, if any.
    void Join() { control_.Join(); }

    // The conversion over the inputs taken: what `run` does unless replaced.
    RunResult RunConversion();

private:
    // The worker's side of a run: the seam's run or RunConversion, then the codec log restored.
    RunResult RunOnWorker();
};
