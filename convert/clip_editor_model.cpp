#include "convert/clip_editor_model.h"

#include <cstdio>
#include <cstring>

#include "common/lang.h"
#include "convert/engine.h"
#include "convert/jobmaker.h"
#include "dvdsource/title_table.h"
#include "dvdsource/filescan.h"
#include "dvdsource/frameconv.h"
#include "dvdsource/framequeue.h"
#include "dvdsource/session_control.h"
#include "common/host.h"
#include "dvdsource/session.h"

namespace {

// The length a title gets when its cells carry no playback time.
constexpr double kFallbackDuration = 6.0;
// The caption of the boxes that tell why a run failed.
const char *const kFailureCaption = "ERROR";

}  // namespace

ClipEditorModel::ClipEditorModel(_VOB_INFO *job) : job_(job), engine_(std::make_unique<ConversionEngine>())
{
    // Copies of the job's settings; the part list is this editor's own, made when it opens.
    sourceSettings = job_->sourceSettings;
    sourceSettings.part_count = 0;
    for (char *&p : sourceSettings.part_paths)
        p = nullptr;
    outputSettings = job_->outputSettings;
}

ClipEditorModel::~ClipEditorModel() { endEngine(); }

void ClipEditorModel::endEngine() { engine_.reset(); }

bool ClipEditorModel::sourceLoaded() const { return engine_->control().sourceLoaded(); }

bool ClipEditorModel::setSourceLoaded(bool loaded) { return engine_->control().MarkSourceLoaded(loaded); }

int ClipEditorModel::showBox(const char *text, const char *caption, unsigned type)
{
    return host_message_box(boxOwner_, text, caption, type);
}

void ClipEditorModel::beginOpen(int areaWidth, int areaHeight)
{
    zeroSizeShown_ = false;
    outputSettings.videoWidth = areaWidth / 16 * 16;
    outputSettings.videoHeight = areaHeight / 16 * 16;
}

void ClipEditorModel::closeSession() { dvdsrc_close(); }

bool ClipEditorModel::buildTitleTable()
{
    const char *path = job_->sourcePath;
    if (job_->isVobFile) {
        if (dvdsrc_scan_files(1, &path, sourceSettings.raw_drive, sourceSettings.read_mode,
                              sourceSettings.pulldown_detect, sourceSettings.pulldown_start) != 1)
            return false;
        // The scanned file is the part list; there is no IFO.
        sourceSettings.source_path[0] = '\0';
        return true;
    }
    // A job record read back may hold a longer path than the settings record keeps: a cut path
    // would open another file, or none, without a word.
    const std::string whole(path, strnlen(path, sizeof job_->sourcePath));
    if (whole.size() >= sizeof sourceSettings.source_path) {
        showBox(path_too_long_text(whole).c_str(), "ERROR", MB_OK | MB_ICONERROR);
        return false;
    }
    std::memcpy(sourceSettings.source_path, whole.c_str(), whole.size() + 1);
    return ifo_open_titles(sourceSettings.source_path) != nullptr;
}

SessionOpen ClipEditorModel::openSession()
{
    parts_.paths.clear();
    if (job_->isVobFile)
        parts_.paths.emplace_back(job_->sourcePath);
    const TitleTable *table = title_table_get();
    const int loaded = job_->isVobFile ? dvdsrc_open_title_files(table, &sourceSettings, &parts_)
                                       : dvdsrc_open_title_parts(table, &sourceSettings, &parts_);
    // No VOB part: the reader has shown its box and the source stays closed.
    if (sourceSettings.part_count == 0)
        return {};
    return {true, loaded != 0};
}

void ClipEditorModel::startAtTitleStart() { currentPosition = sourceSettings.current_sector; }

void ClipEditorModel::buildClips()
{
    clips_for_editor(*job_, timeline(), &clips);
    clipsBuilt_ = true;
}

void ClipEditorModel::applyFallbackDuration()
{
    if (!sourceLoaded() || sourceSettings.duration != 0.0)
        return;
    sourceSettings.duration = kFallbackDuration;
    // The run reads the title's length from the table.
    const TitleTable *table = title_table_get();
    if (table && sourceSettings.title_index >= 0 && sourceSettings.title_index < table->count)
        table->titles[sourceSettings.title_index].duration = kFallbackDuration;
}

SessionOpen ClipEditorModel::reopenSession()
{
    if (engine_->control().running() || !engine_->control().windowOwnsSession() || sourceLoaded())
        return {};
    // The open gives the cells' length again; the title keeps the one the first open settled on.
    const double duration = sourceSettings.duration;
    const SessionOpen opened = openSession();
    sourceSettings.duration = duration;
    return opened;
}

ClipTimeline ClipEditorModel::timeline() const
{
    const TitleTable *table = title_table_get();
    const DvdTitle *title = nullptr;
    if (table && sourceSettings.title_index >= 0 && sourceSettings.title_index < table->count)
        title = &table->titles[sourceSettings.title_index];
    return {title, sourceSettings.duration, sourceLoaded()};
}

ClipEditorModel::Aspect ClipEditorModel::displayAspect() const
{
    const DvdTitle *title = timeline().title;
    // A source whose shape is not known is shown as the 4:3 of most discs.
    if (!title || title->display_aspect_x <= 0 || title->display_aspect_y <= 0)
        return Aspect{4, 3};
    return Aspect{title->display_aspect_x, title->display_aspect_y};
}

int ClipEditorModel::TimeToPosition(double seconds)
{
    const int32_t position = ::TimeToPosition(timeline(), seconds);
    if (position != -1)
        currentPosition = position;
    return position;
}

bool ClipEditorModel::SeekToTime(double seconds)
{
    const int32_t position = ::TimeToPosition(timeline(), seconds);
    if (position == -1)
        return false;
    currentPosition = position;
    sourceSettings.current_sector = position;
    // Decoding starts at or before the time, and the pictures before it are passed over, so that
    // the preview shows the picture of that time. A failed seek leaves the last picture; the reader
    // has reported it.
    const int32_t landed = clip_seek_at_or_before(
        timeline(), seconds, position, [](int32_t p) { return dvdsrc_seek(p) != 0; },
        [] { return dvdsrc_start_time(); });
    if (landed < 0)
        return true;
    currentPosition = landed;
    sourceSettings.current_sector = landed;
    dvdsrc_advance_to_time(seconds);
    return true;
}

PreviewResult ClipEditorModel::peekPreview()
{
    // Not the window's session (a run drives it: nothing of the session is read then), decoding
    // sound alone, or nothing queued: the last picture stays.
    if (!sourceLoaded() || !engine_->control().windowOwnsSession() ||
        dvdsrc_queue_config().stream_mode == STREAM_AUDIO_ONLY)
        return PreviewResult::Kept;
    DecodedFrame frame;
    int w = 0, h = 0;
    if (!dvdsrc_peek_frame(&frame, &w, &h))
        return PreviewResult::Kept;
    const int pw = outputSettings.videoWidth, ph = outputSettings.videoHeight;
    if (pw <= 0 || ph <= 0) {
        // Every box repaints the editor: shown at every paint it would never go away.
        if (!zeroSizeShown_) {
            zeroSizeShown_ = true;
            showBox(lang_message(17), ui_error_caption(), MB_OK);
        }
        return PreviewResult::ZeroSize;
    }
    const int chroma = sourceSettings.chroma_format;
    previewGeometry_ = ComputePreviewGeometry(sourceSettings.width, sourceSettings.height, chroma, pw, ph);
    const size_t lumaSize = size_t(previewGeometry_.luma.dst_cols) * size_t(previewGeometry_.luma.dst_rows);
    const size_t chromaSize =
        size_t(previewGeometry_.chroma.dst_cols) * size_t(previewGeometry_.chroma.dst_rows);
    previewPlanes_[0].assign(lumaSize, 0);
    previewPlanes_[1].assign(chromaSize, 0);
    previewPlanes_[2].assign(chromaSize, 0);
    const PreviewPlanes planes{previewPlanes_[0].data(), previewPlanes_[1].data(), previewPlanes_[2].data()};
    ScalePreviewPlanes(planes, frame, previewGeometry_);
    return PreviewResult::Made;
}

bool ClipEditorModel::createClip(uint32_t startSecond, uint32_t endSecond)
{
    if (!sourceLoaded())
        return false;
    _CLIP_INFO clip{};
    if (const char *error = clip_create(timeline(), startSecond, endSecond, &clip)) {
        showBox(error, "ERROR", MB_OK);
        return false;
    }
    clips.Add(clip);
    return true;
}

bool ClipEditorModel::deleteClip(int index)
{
    if (index < 0 || index >= clips.count)
        return false;
    if (index == 0) {
        showBox("Can't delete 'convert all' item!", "ERROR", MB_OK);
        return false;
    }
    clips.RemoveAt(index);
    return true;
}

bool ClipEditorModel::anyChecked() const
{
    for (int32_t i = 0; i < clips.count; ++i)
        if (clips[i].checked)
            return true;
    return false;
}

void ClipEditorModel::MergeCheckedClips(_Array<_CLIP_INFO> *merged) const
{
    ::MergeCheckedClips(clips, merged, timeline());
}

void ClipEditorModel::keepClips() { clips_keep_in_job(job_, clips, clipsBuilt_); }

ConversionInputs ClipEditorModel::runInputs()
{
    ConversionInputs in;
    in.options = &job_->options;
    in.source = &sourceSettings;
    in.title = timeline().title;
    in.clips = &clips;
    in.previewWidth = outputSettings.videoWidth;
    in.previewHeight = outputSettings.videoHeight;
    in.previewInterval = outputSettings.previewInterval;
    return in;
}

ConvertClickResult ClipEditorModel::convertPressed(WindowHandle owner)
{
    if (runShown_) {
        engine_->RequestStop();
        return CONVERT_STOPPED;
    }
    return engine_->ConvertBtnClick(runInputs(), owner);
}

bool ClipEditorModel::editingAllowed() const { return sourceLoaded() && !runShown_; }

bool ClipEditorModel::convertEnabled() const { return editingAllowed() || runShown_; }

void ClipEditorModel::runStarted(const char *caption)
{
    run_ = EditorRun{};
    runShown_ = true;
    convertCaption_ = caption ? caption : "";
}

void ClipEditorModel::runProgress(int frames) { run_.frames = frames; }

void ClipEditorModel::runCompleted() { run_.completed = true; }

bool ClipEditorModel::runEnded(const char *caption, const RunResult *result, bool batchMode, bool quitPending)
{
    runShown_ = false;
    convertCaption_ = caption ? caption : "";
    // The worker has let go of the session: a stop pressed as it ended must not cut the window's
    // own reading short.
    dvdinput_abort_flag = 0;
    run_.ended = true;
    run_.stopped = engine_->control().stopRequested();
    if (result) {
        run_.result = *result;
        // The job keeps its last run's result, as the batch and the main window read it.
        job_->options.errorCode = result->errorCode;
        job_->options.errorDetail = result->errorDetail;
    }
    runFailure_ = editor_run_failure(job_->options.outputFileName, run_);
    return !runFailure_.empty() && !run_.result.failureBoxShown && run_.errorBox.empty() && !quitPending &&
           (!batchMode || engine_->control().stopRequested());
}

std::string ClipEditorModel::runFailure() const
{
    return run_.ended ? runFailure_ : editor_run_failure(job_->options.outputFileName, EditorRun{});
}

void ClipEditorModel::showRunFailureBox()
{
    showBox(runFailure_.c_str(), kFailureCaption, MB_OK | MB_ICONERROR);
}

int ClipEditorModel::answerRunBox(const char *text, const char *caption, unsigned type, BoxKind kind,
                                  bool batchMode)
{
    const bool failureBox = kind == BoxKind::Failure;
    if (failureBox)
        run_.errorBox = text ? text : "";
    if (failureBox && batchMode && !engine_->control().stopRequested())
        return IDOK;
    // An unattended batch must not wait for an OK: the notice goes into the box it ends with.
    if (batchMode && !engine_->control().stopRequested() && batch_collects_box(kind, type)) {
        batchNotices_.emplace_back(text ? text : "");
        return IDOK;
    }
    return showBox(text, caption, type);
}

bool preview_planes_to_rgb32(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int height,
                             int chroma, std::vector<uint8_t> *rgb)
{
    uint8_t *block = nullptr;
    DecodedFrame planes{const_cast<uint8_t *>(y), const_cast<uint8_t *>(u), const_cast<uint8_t *>(v), 0, 0.0};
    if (!frame_to_rgb32_preview(planes, &block, width, height, chroma))
        return false;
    // The converter's rows run bottom-up with a zero fourth byte.
    const size_t row = size_t(width) * 4;
    rgb->resize(row * size_t(height));
    for (int r = 0; r < height; ++r) {
        uint8_t *dst = rgb->data() + size_t(r) * row;
        std::memcpy(dst, block + size_t(height - 1 - r) * row, row);
        for (int x = 0; x < width; ++x)
            dst[4 * x + 3] = 0xFF;
    }
    preview_block_free(block);
    return true;
}
