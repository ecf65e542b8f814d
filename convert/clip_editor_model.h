#pragma once
// What the clip editor edits, without a window: the job's settings as the editor works with them,
// the decoding session it opens on the job's title (a scanned VOB file or an IFO's title), the
// position it reads at, the preview planes of the current picture, the clip list and the conversion
// engine that runs over the checked clips, and what the controls show while a run goes on. The
// window builds the controls and reads this model through its interface; boxes go through the host
// services with the window as their owner.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/array.h"
#include "common/clip.h"
#include "common/host.h"
#include "convert/clips.h"
#include "convert/job.h"
#include "convert/joblist.h"
#include "convert/preview_scale.h"
#include "convert/run_result.h"
#include "convert/worker_reporter.h"
#include "dvdsource/settings.h"
#include "dvdsource/title_open.h"

class ConversionEngine;
struct ConversionInputs;
enum ConvertClickResult : int;

// What a look at the session's current picture gave.
enum class PreviewResult {
    Kept,      // nothing to show (no source, audio only, a run drives the session, nothing queued)
    ZeroSize,  // the preview has no area (said by a box once per opening)
    Made,      // previewPlane/previewGeometry hold the current picture
};

// One opened session's outcome: whether a VOB part was found, and whether the session opened.
struct SessionOpen {
    bool partsFound = false;
    bool loaded = false;
};

class ClipEditorModel
{
public:
    // Works on copies of the job's settings; the job (not owned) gets the clips back in keepClips.
    explicit ClipEditorModel(_VOB_INFO *job);
    // A worker still running is cancelled, stopped and joined first.
    ~ClipEditorModel();
    ClipEditorModel(const ClipEditorModel &) = delete;
    ClipEditorModel &operator=(const ClipEditorModel &) = delete;

    SourceSettings sourceSettings{};
    OutputSettings outputSettings{};
    _Array<_CLIP_INFO> clips{16};
    int currentPosition = 0;  // title-relative sector of the reading position

    ConversionEngine &engine() { return *engine_; }
    const ConversionEngine &engine() const { return *engine_; }
    bool sourceLoaded() const;
    // Sets the loaded flag after the window's own open (the window owns the session then); true
    // when it changed.
    bool setSourceLoaded(bool loaded);
    // Boxes the model raises (the preview size, clip commands) belong to this owner.
    void setBoxOwner(WindowHandle owner) { boxOwner_ = owner; }
    int showBox(const char *text, const char *caption, unsigned type);

    // The open, in the window's order: the preview size, close a session left open, build the title
    // table, open the session on the title, then the clip list and the length.
    // The preview size from the preview area's (rounded down to multiples of 16); the box about a
    // zero size may show again, once.
    void beginOpen(int areaWidth, int areaHeight);
    void closeSession();
    // A VOB-file job scans its file; an IFO job reads the IFO. False: no title table (the reader
    // has said why).
    bool buildTitleTable();
    // Opens the session on the job's title (its VOB file, or the IFO's parts). Without a part the
    // source stays closed; otherwise the loaded flag is the caller's to set from `loaded`.
    SessionOpen openSession();
    // After a session opened: reading starts at the title's start.
    void startAtTitleStart();
    // The job's saved clips, or the default list of the title.
    void buildClips();
    // A loaded title whose cells carry no playback time still gets 6 s to move through, in the
    // settings and in the title table the run reads.
    void applyFallbackDuration();
    // Opens the title again after a run that read to its end (the session closes there): the same
    // parts and length, at its start. What openSession gave; nothing when a run goes on.
    SessionOpen reopenSession();
    bool clipsBuilt() const { return clipsBuilt_; }

    // What times are measured against: the open title's cells and the duration.
    ClipTimeline timeline() const;
    // The chosen title's display shape, as its title set's video attributes give it: 16:9 or 4:3.
    struct Aspect {
        int width, height;
    };
    Aspect displayAspect() const;
    // The sector at `seconds` (-1 for none); a found one becomes the current position.
    int TimeToPosition(double seconds);
    // Moves the session to `seconds`; false when the time maps to no sector.
    bool SeekToTime(double seconds);

    // The session's current picture scaled to the preview size, while the window owns the session.
    PreviewResult peekPreview();
    const std::vector<uint8_t> &previewPlane(int i) const { return previewPlanes_[i]; }
    const PreviewGeometry &previewGeometry() const { return previewGeometry_; }

    // The clip commands. Each refusal shows its box and changes nothing.
    bool createClip(uint32_t startSecond, uint32_t endSecond);
    bool deleteClip(int index);
    bool anyChecked() const;
    void MergeCheckedClips(_Array<_CLIP_INFO> *merged) const;
    // The job keeps the editor's clips (when this editor made a list).
    void keepClips();

    // What a run reads, for the engine to take when it starts.
    ConversionInputs runInputs();
    // The convert button. While the window shows a run (from its start report until its end has
    // been handled) a press stops it, also when its worker has just ended, and never starts
    // another: a Stop pressed as the run ends is the user's stop all the same. Otherwise the
    // engine decides (a run is started over the checked clips, asking first when none is).
    ConvertClickResult convertPressed(WindowHandle owner);
    // A run's start report has been handled and its end report not yet.
    bool runShown() const { return runShown_; }
    // The controls: the editing ones while a source is loaded and no run is shown; the convert
    // button also while a run is shown (it stops it), with the caption of the run's last state report.
    bool editingAllowed() const;
    bool convertEnabled() const;
    const std::string &convertCaption() const { return convertCaption_; }
    // A run's reports: its start (with the button's caption), the pictures it has converted, its
    // output completed.
    void runStarted(const char *caption);
    void runProgress(int frames);
    void runCompleted();
    // A run has ended (its last report, with the button's caption and the run's result): the worker
    // no longer drives the session, the job keeps the result's code and detail, and why it failed
    // is settled. True when the editor shows that in a box of its own: one box per failed run,
    // none when the run has shown its own, none while quitting, and none in a batch that goes on
    // (it lists its failures once at its end).
    bool runEnded(const char *caption, const RunResult *result, bool batchMode, bool quitPending);
    // Why the last run did not convert the job (empty when it finished the output); that nothing
    // was converted when no run has ended.
    std::string runFailure() const;
    void showRunFailureBox();
    // A box the worker asks for, answered. Its failure box is noted; a batch that goes on answers
    // it without showing it, and collects its notices (batchNotices) rather than wait for their OK.
    int answerRunBox(const char *text, const char *caption, unsigned type, BoxKind kind, bool batchMode);
    const std::vector<std::string> &batchNotices() const { return batchNotices_; }
    // Cancels, stops and joins a worker before the editor's state goes.
    void endEngine();

private:
    _VOB_INFO *job_;
    bool clipsBuilt_ = false;
    bool zeroSizeShown_ = false;
    bool runShown_ = false;
    std::string convertCaption_ = "Convert !";
    EditorRun run_;           // what the current or last run has reported
    std::string runFailure_;  // why the last run failed, empty when it did not
    std::vector<std::string> batchNotices_;
    WindowHandle boxOwner_ = nullptr;
    TitleParts parts_;
    PreviewGeometry previewGeometry_;
    std::vector<uint8_t> previewPlanes_[3];
    // Last: the engine points into the settings and the clips above.
    std::unique_ptr<ConversionEngine> engine_;
};

// Planes of `width` x `height` as top-down RGB32 rows with an opaque fourth byte (the form an image
// of the toolkit takes). False when the converter refuses them.
bool preview_planes_to_rgb32(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int height,
                             int chroma, std::vector<uint8_t> *rgb);
