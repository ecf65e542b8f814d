#pragma once
// A conversion run, on the worker: the checked clips merged, the output set up from the job's
// options, the clip loop (seeking, decoding, the volume, the preview and progress reports, each
// picture prepared and handed to the video side, the sound to the audio side), the encoder chain
// started and stopped, the trailer and the output committed, and what the user is told at the end.
// It takes its inputs in one record, reads the job's options without changing them (it works on a
// copy of its own), reaches the window through the worker's control and ends with a result.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/array.h"
#include "common/clip.h"
#include "convert/clips.h"
#include "convert/convopt.h"
#include "convert/engine/encoder_chain.h"
#include "convert/engine/loss_notice.h"
#include "convert/engine/output_file.h"
#include "convert/engine/output_stream.h"
#include "convert/engine/picture_prep.h"
#include "convert/engine/thread_budget.h"
#include "convert/engine/worker_control.h"
#include "convert/preview_scale.h"
#include "convert/run_result.h"
#include "dvdsource/title_table.h"
#include "dvdsource/settings.h"

class FrameSource;
class OutputSetup;
struct AVFrame;
struct AVFormatContext;

// The run's time split, for the benchmark: the busy seconds of each stage. The worker's are the
// session's calls (decode) and the picture operations with the volume (prepare); the encoders'
// include the resampling of the sound; mux is the container writes.
struct ConversionTimings {
    double decode = 0, prepare = 0, videoEncode = 0, audioEncode = 0, mux = 0;
};

// What a run reads, handed over in one record when it starts (not owned): the job's options, the
// source settings the session was opened with, the title with its cells, the clip list, and the
// preview's size and interval (a preview every that many pictures; 0, none). The options are read
// once, when the run applies them; the clip list is read when the clips are merged.
struct ConversionInputs {
    const ConvertOptions *options = nullptr;
    SourceSettings *source = nullptr;
    const DvdTitle *title = nullptr;
    _Array<_CLIP_INFO> *clips = nullptr;
    int previewWidth = 0, previewHeight = 0;
    int previewInterval = 25;
};

// What tests and tools may put in place of the run's own: the frame source (null: the decoding
// session), the preview scaler, a tap that sees every picture as it is handed to the video encoder,
// and the one-thread run (every stage on the worker, one after another: the reference whose file
// the staged run must give byte for byte). The run reads them as it goes.
struct ConversionSeams {
    FrameSource *frameSource = nullptr;
    void (*scaler)(const PreviewPlanes &, const DecodedFrame &, const PreviewGeometry &) = ScalePreviewPlanes;
    std::function<void(const AVFrame *)> videoTap;
    bool serial = false;
};

class ConversionRun
{
public:
    ConversionRun(WorkerControl &control, const ConversionSeams &seams) : control_(control), seams_(seams) {}
    ConversionRun(const ConversionRun &) = delete;
    ConversionRun &operator=(const ConversionRun &) = delete;

    // The inputs the steps below read, until the next (not while a worker runs).
    void TakeInputs(const ConversionInputs &inputs) { inputs_ = inputs; }
    const ConversionInputs &inputs() const { return inputs_; }
    // The whole run over the inputs taken, its end reported; what it ended with.
    RunResult Run();

    // The steps of the set-up and tear-down, callable one by one. Applying the options takes the
    // run's own copy of them, which the later steps use.
    void ApplyConvertOptions();
    void OpenConvertOutput();
    // Stream preparation through the header; false when the run must end (a box shown where due).
    bool PrepareStreams();
    void RunCleanup();

    // The run's copy of the job's options as applied, with the result code of its set-up.
    const ConvertOptions &options() const { return options_; }
    // How the last run ended.
    const RunResult &result() const { return result_; }

    const std::vector<OutputStreamState> &streams() const { return streams_; }
    AVFormatContext *container() const { return container_.get(); }
    const ConversionTimings &timings() const { return timings_; }

private:
    FrameSource &src();
    // A box about the run's failure: the end of the run shows no second one.
    void FailureBox(const char *text);
    OutputSetup Setup();
    bool PrepareVideoStream(OutputStreamState &s);
    void CloseConvertOutputs();
    // The output was written into a temporary file beside it, renamed over the output's name once
    // the run has written its trailer; a failed run removes it.
    void CommitOutput();
    // After the tear-down: the failure's box when none was shown yet, or what the run lost; the
    // result settled.
    void ReportRunEnd();
    // The result from the run's result code and its counts, without a box.
    void SettleResult();
    RunLosses Losses();

    // The steps of a run, in the order it takes them.
    void MergeClips();
    void PreparePreview();
    void ReportProgressRange();
    void ConvertClips();
    bool ConvertClip(const _CLIP_INFO &clip);
    void FillClipWithSilence(int clip_index, int clip_frames, int clip_start_frames, int64_t clip_samples);
    void SeekClip(const _CLIP_INFO &clip);
    // What times are measured against: the title's cells and length, and whether it is loaded.
    ClipTimeline timeline() const;
    const int16_t *ApplyVolume(const int16_t *pcm, int count);
    void ShowPreview(const DecodedFrame &pic, int width, int height, int clip_index);
    void ReportProgress(int clip_index, int clip_start_frames);
    bool StopStages(bool drain);
    void WriteTrailer();

    // The worker's side of encoding.
    // With the preparation stage, `pic` then points into the copy handed over.
    bool EncodeVideoFrame(DecodedFrame &pic, int width, int height);
    // Where a prepared picture leaves the worker for the video side.
    bool HandPictureToVideo(EncodeRequest &&picture);
    bool EncodeAudioSamples(const int16_t *samples, int sample_frames);
    // A result of the encoder chain: true for 0, the failure's box for an AVERROR, false once aborted.
    bool Delivered(int result);
    bool WriteFailed(int err);

    WorkerControl &control_;
    const ConversionSeams &seams_;
    ConversionInputs inputs_;
    // The job's options as this run applies them (pad colour, matrices, codec options), and the
    // result code and detail of its set-up; the job's own record is not written.
    ConvertOptions options_;
    RunResult result_;

    std::vector<OutputStreamState> streams_;
    std::vector<_CLIP_INFO> merged_;
    ConversionTimings timings_;
    std::vector<uint8_t> previewBuffer_;
    PreviewPlanes previewPlanes_;
    PreviewGeometry previewGeometry_;
    int previewGeometryFor_[3] = {-1, -1, -1};
    size_t previewPlaneSize_ = 0;
    // The threads the run's parts are handed: decided once for the machine.
    const ThreadBudget budget_ = machine_thread_budget();
    PicturePreparer picturePrep_{budget_.rescalerBands};  // the video stream's
    EncoderChain chain_{budget_.encoder};
    std::vector<int16_t> scaledPcm_;
    int runFlag_ = 0;
    bool failed_ = false;
    int64_t clock_ = 0;
    int currentPosition_ = 0;
    int chromaFormat_ = 1;
    int preparedWidth_ = 0, preparedHeight_ = 0;  // the source size the streams were prepared for
    // The output being written: the file with the statistics files, and the container over it.
    OutputFile outputFile_;
    ContainerPtr container_;
    int64_t skippedAtStart_ = 0, pictureGapsAtStart_ = 0;
    int rateIndex_ = 2, totalFrames_ = 0, titleFrames_ = 0, framesDone_ = 0;
    double titleEnd_ = 0;  // the title's end in seconds, where clips are bounded
    // For the loss notice: the source's sound counts when the run began, the frames the clips ask
    // for within the title, and the silence the run put after a source that ended early.
    int64_t soundAtStart_ = 0;
    double gapAtStart_ = 0;
    int askedFrames_ = 0;
    double fillSeconds_ = 0;
    bool writesSound_ = false, soundOnly_ = false;  // the output has sound; sound and no pictures
    bool soughtAClip_ = false;                      // a clip's start could be sought
    int lastPosition_ = 0;                          // the slider position last reported
};
