#pragma once
// The conversion engine of one clip editor: the worker's control (its thread and lock-step reports,
// convert/engine/worker_control.h) with the run it starts, which takes its inputs in one record; the
// set-up of the output (container, streams, encoders, header) from a job's ConvertOptions, the
// run over the checked clips, and the clean-up. Toolkit-free: the window that owns it supplies a
// WorkerReporter and answers the reports.
//
// A run is a pipeline: the worker decodes, prepares the pictures and the sound and reports; the
// video encoder, the audio encoder and the muxer each run on a thread of their own, fed through
// small queues, and the file comes out byte for byte as the one-thread run writes it. Video encoders
// that can cut a picture into slices encode them on a fixed number of threads in both runs. An
// output without pictures has the session read the sound alone.
//
// Seams for tests and tools: the run itself, the frame source, the preview scaler, a tap that
// sees every picture as it is handed to the video encoder, and the one-thread run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/array.h"
#include "common/clip.h"
#include "convert/convopt.h"
#include "convert/engine/output_file.h"
#include "convert/engine/picture_prep.h"
#include "convert/engine/worker_control.h"
#include "convert/picture_ops.h"
#include "convert/preview_scale.h"
#include "convert/worker_reporter.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/settings.h"

class FrameSource;
class OutputSetup;
class PrepStage;
struct EncodePipeline;
struct EncodeRequest;
struct AVPacket;
struct PacketFree;
// The packets of one encoder request (see encode_pipeline.h).
using PacketList = std::vector<std::unique_ptr<AVPacket, PacketFree>>;
struct AVCodecContext;
struct AVCodec;
struct AVStream;
struct AVFrame;
struct SwsContext;
struct SwrContext;
struct AVAudioFifo;
struct AVFormatContext;

// One stream of the output being written.
struct OutputStreamState {
    int fileIndex = 0;
    int streamIndex = 0;
    AVStream *stream = nullptr;
    AVCodecContext *ctx = nullptr;
    const AVCodec *codec = nullptr;       // may be null until the encoder lookup refuses it
    AVDictionary *openOptions = nullptr;  // private and named options handed to the encoder's open
    bool isVideo = false;
    int encodingNeeded = 0;
    int frameCount = 0;
    int64_t syncCounter = 0;
    double quality = 0;  // fixed quantiser as lambda, 0 when the rate control decides
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
    FILE *statsFile = nullptr;
};

// The run's time split, for the benchmark: the busy seconds of each stage. The worker's are the
// session's calls (decode) and the picture operations with the volume (prepare); the encoders'
// include the resampling of the sound; mux is the container writes.
struct ConversionTimings {
    double decode = 0, prepare = 0, videoEncode = 0, audioEncode = 0, mux = 0;
};

// What a run reads, handed over in one record when it starts (not owned): the job's options, the
// source settings the session was opened with, the title with its cells, the clip list, and the
// preview's size and interval (a preview every that many pictures; 0, none).
struct ConversionInputs {
    ConvertOptions *options = nullptr;
    SourceSettings *source = nullptr;
    const DvdTitle *title = nullptr;
    _Array<_CLIP_INFO> *clips = nullptr;
    int previewWidth = 0, previewHeight = 0;
    int previewInterval = 25;
};

class ConversionEngine
{
    // First: the flags below refer to it. The destructor joins its worker before any member goes.
    WorkerControl control_;
    ConversionInputs inputs_;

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

    // Seams.
    std::function<void(ConversionEngine &)> run;  // RunConversion unless replaced
    // The worker's control, and its reporter and flags as the window and the run use them.
    WorkerControl &control() { return control_; }
    WorkerReporter *&reporter = control_.reporter;
    FrameSource *frameSource = nullptr;  // null: the decoding session
    void (*scaler)(const PreviewPlanes &, const DecodedFrame &, const PreviewGeometry &) = ScalePreviewPlanes;
    std::function<void(const AVFrame *)> videoTap;
    // Every stage on the worker thread, one after another: the reference whose file the staged run
    // (encoders and muxer on threads of their own) must give byte for byte.
    bool serial = false;

    // Shared with the window (the control's flags).
    std::atomic<bool> &stopRequested = control_.stopRequested;
    // Set with the stop by RequestAbandon: the run's output is dropped rather than finished.
    std::atomic<bool> &abandonRequested = control_.abandonRequested;
    std::atomic<bool> &sourceLoaded = control_.sourceLoaded;
    std::atomic<bool> &running = control_.running;
    std::atomic<bool> &previewAllowed = control_.previewAllowed;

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

    const std::vector<OutputStreamState> &streams() const { return streams_; }
    // The container being written; null outside a run's set-up to its clean-up.
    AVFormatContext *container() const { return container_.get(); }
    const ConversionTimings &timings() const { return timings_; }
    const std::vector<_CLIP_INFO> &mergedClips() const { return merged_; }
    // The two-pass statistics file of a stream: beside the output, named after it.
    static std::string StatsFileName(const std::string &output, int stream_index);

private:
    // The worker's side of a run: the seam's run or RunConversion, then the codec log restored.
    void RunOnWorker();

    FrameSource &src();
    // The output's set-up over this run's file, its boxes shown through the reporter.
    OutputSetup Setup(ConvertOptions *o);
    bool PrepareVideoStream(ConvertOptions *o, OutputStreamState &s);
    // The output was written into a temporary file beside it, renamed over the output's name once
    // the run has written its trailer; a failed run removes it.
    void CommitOutput(ConvertOptions *o);
    // After the tear-down: the failure's box when none was shown yet, or what the run lost.
    void ReportRunEnd(ConvertOptions *o);
    // The text telling what a finished run lost (sectors skipped, seconds missing, a sound track
    // not found); empty for a whole result.
    std::string LossNotice();
    // The steps of a run, in the order it takes them.
    void MergeClips();
    void PreparePreview();
    void ReportProgressRange();
    void StartStages(EncodePipeline &stages, PrepStage &preparation);
    void ConvertClips();
    bool ConvertClip(const _CLIP_INFO &clip);
    void FillClipWithSilence(int clip_index, int clip_frames, int clip_start_frames, int64_t clip_samples);
    void SeekClip(const _CLIP_INFO &clip);
    const int16_t *ApplyVolume(const int16_t *pcm, int count);
    void ShowPreview(const DecodedFrame &pic, int width, int height, int clip_index);
    void ReportProgress(int clip_index, int clip_start_frames);
    bool StopStages(ConvertOptions *o, bool drain);
    void WriteTrailer(ConvertOptions *o);

    // The worker's side of encoding: the picture operations, then the encoders called directly
    // (one-thread run) or handed a numbered request.
    OutputStreamState *VideoStream();
    bool SubmitPicture(ConvertOptions *o, OutputStreamState &s, uint8_t *const planes[4],
                       const int linesizes[4], int repeats);
    bool Submit(bool to_video, EncodeRequest &&request);
    // With the preparation stage, `pic` points into the copy handed over afterwards.
    bool EncodeVideoFrame(ConvertOptions *o, DecodedFrame &pic, int width, int height);
    bool EncodeAudioSamples(ConvertOptions *o, const int16_t *samples, int sample_frames);
    bool ResetSound();
    bool FlushEncoders(ConvertOptions *o);
    bool SendFrame(ConvertOptions *o, OutputStreamState &s, const AVFrame *frame);
    bool WriteFailed(ConvertOptions *o, int err);

    // The encoders' side, on the worker or on a stage: 0 or an AVERROR. Packets are written at once
    // when `into` is null, else collected for the muxer.
    int EncodeFrame(OutputStreamState &s, const AVFrame *frame, PacketList *into);
    int EncodeSound(OutputStreamState &s, int64_t clock, const int16_t *samples, int sample_frames,
                    PacketList *into);
    int PutAudioFrame(OutputStreamState &s, int samples, bool last, PacketList *into);
    void VideoStage(OutputStreamState &s);
    void AudioStage();
    void MuxStage();

    std::vector<OutputStreamState> streams_;
    std::vector<_CLIP_INFO> merged_;
    ConversionTimings timings_;
    std::vector<uint8_t> previewBuffer_;
    PreviewPlanes previewPlanes_;
    PreviewGeometry previewGeometry_;
    int previewGeometryFor_[3] = {-1, -1, -1};
    PicturePreparer picturePrep_;  // the video stream's
    std::vector<int16_t> audioInput_, scaledPcm_;
    std::vector<uint8_t> audioOut_;
    AVFrame *audioFrame_ = nullptr;
    int runFlag_ = 0;
    bool failed_ = false;
    int64_t clock_ = 0;
    int audioStartPending_ = 1;
    int currentPosition_ = 0;
    int chromaFormat_ = 1;
    int preparedWidth_ = 0, preparedHeight_ = 0;  // the source size the streams were prepared for
    // The output being written: the file with the statistics files, and the container over it.
    OutputFile outputFile_;
    ContainerPtr container_;
    bool errorBoxShown_ = false;
    int64_t skippedAtStart_ = 0;
    int rateIndex_ = 2, totalFrames_ = 0, titleFrames_ = 0, framesDone_ = 0;
    // For the loss notice: the source's sound counts when the run began, the frames the clips ask
    // for within the title, and the silence the run put after a source that ended early.
    int64_t soundAtStart_ = 0;
    double gapAtStart_ = 0;
    int askedFrames_ = 0;
    double fillSeconds_ = 0;
    bool writesSound_ = false, soundOnly_ = false;  // the output has sound; sound and no pictures
    int lastPosition_ = 0;                          // the slider position last reported
    size_t previewPlaneSize_ = 0;
    EncodePipeline *pipeline_ = nullptr;  // the staged run's queues; null in the one-thread run
    PrepStage *prepStage_ = nullptr;      // the staged run's, where preparing is more than a copy

    // The run's inputs (inputs_) by the names the run's steps read them.
    ConvertOptions *&options = inputs_.options;
    SourceSettings *&source = inputs_.source;
    const DvdTitle *&title = inputs_.title;
    _Array<_CLIP_INFO> *&clips = inputs_.clips;
    int &previewWidth = inputs_.previewWidth, &previewHeight = inputs_.previewHeight;
    int &previewInterval = inputs_.previewInterval;
};
