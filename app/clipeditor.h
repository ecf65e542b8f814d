#pragma once
// The clip editor: one job's title in a player window. The user moves through it with the slider,
// the time field, Prev and Next, sees the picture, and cuts it into clips that the job keeps.
// What it edits (the settings, the session on the title, the position, the preview planes, the
// clips, the conversion engine, what the controls show while a run goes on) lives in ClipEditorModel
// (convert/clip_editor_model.h); this class builds the controls and reads the model through its
// interface.

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "common/array.h"
#include "common/clip.h"
#include "app/qt_worker_reporter.h"
#include "convert/clip_editor_model.h"
#include "convert/clips.h"
#include "convert/job.h"
#include "convert/preview_scale.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimeEdit;
class TVortaVAD2IRIForm;
class ConversionEngine;

// The preview area: the last preview image at its own shape, centred, black around it and without
// a source.
class ClipPreviewView : public QWidget
{
public:
    explicit ClipPreviewView(TVortaVAD2IRIForm *editor);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TVortaVAD2IRIForm *editor_;
};

// The panel above the slider that shows the checked clips' ranges.
class ClipRangePanel : public QWidget
{
public:
    explicit ClipRangePanel(TVortaVAD2IRIForm *editor);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TVortaVAD2IRIForm *editor_;
};

class TVortaVAD2IRIForm : public QDialog
{
    Q_OBJECT
public:
    // Modal over `owner`; `batch` 1 when the convert-all command opened it. The job is not owned.
    TVortaVAD2IRIForm(QWidget *owner, int batch, _VOB_INFO *job);
    ~TVortaVAD2IRIForm() override;

private:
    // The reporter outlives the engine, whose destructor cancels it and joins the worker.
    QtWorkerReporter reporter_{this, [this](const WorkerMessage &m) { WndProc(m); }};
    ClipEditorModel model_;

public:
    // What the editor edits: the job's settings as it works with them, the clips, the position.
    ClipEditorModel &model() { return model_; }
    const ClipEditorModel &model() const { return model_; }

    bool sourceLoaded() const;
    // A run's start has been shown and its end not yet.
    bool running() const { return model_.runShown(); }
    bool opening() const { return opening_; }
    // The open step has run (whether or not a source opened).
    bool openStepDone() const { return openDone_; }
    // Set when the user stopped a conversion (the batch ends there).
    bool stopRequested() const;
    // The application asked to quit while this editor ran or opened (it closes once it can).
    bool quitting() const { return quitSeen_; }
    // Why the last run did not convert the job (empty when it finished the output); that nothing
    // was converted when no run has ended.
    std::string runFailure() const;
    // The conversion engine this editor owns (made and destroyed with it).
    ConversionEngine &engine() { return model_.engine(); }
    // The last preview as drawn, and the planes it was made from (preview size, rows packed).
    const QImage &previewImage() const { return previewImage_; }
    const std::vector<uint8_t> &previewPlane(int i) const { return model_.previewPlane(i); }
    const PreviewGeometry &previewGeometry() const { return model_.previewGeometry(); }
    // What times are measured against: the open title's cells and the duration.
    ClipTimeline timeline() const;

    // The open step: runs once, queued when the dialog is first shown.
    void OpenSourceAndBuildClips();
    // Opens the session on the job's title (its VOB file or the IFO's parts) and shows its start.
    void OpenSourceParts();
    // Opens the title again after a run that read to its end (the session closes there).
    void ReopenSource();
    void SetSourceLoaded(int flag);
    int TimeToPosition(double seconds);
    void SeekToTime(double seconds);
    void ShowCurrentFrame();
    void FillClipList();
    void ShowClipStatus();
    void MergeCheckedClips(_Array<_CLIP_INFO> *merged);

    // Control handlers (also what the tests drive).
    void TrackBar1Change();
    void JumpToBtnClick();
    void PrevBtnClick();
    void NextBtnClick();
    void CreateClipBtnClick();
    void DelClipBtnClick();
    void ClipListBoxClickCheck();
    void ClipListBoxSelectionChanged();
    void ClipListBoxDblClick();
    void SaveClipsBtnClick();
    void ConvertBtnClick();
    // The worker's reports, on the GUI thread; each handler answers the reply gate as its last step.
    void WndProc(const WorkerMessage &message);
    void MainHideCheckBoxClick();

    // Drawing entries of the two painted areas.
    void VideoShowPaint(QPainter &painter, const QRect &area);
    void GaugePaintBoxPaint(QPainter &painter, const QRect &area);

    // Closing is refused while the source is being opened (the open pumps events) or a run goes on.
    bool FormCloseQuery() const;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void renderCurrentFrame();
    void showPlanes(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int height, int chroma);
    void showSessionOpen(const SessionOpen &opened);
    void updateEditingControls();
    void jumpTo(double seconds);
    int jumpTimeSeconds() const;
    void setJumpTime(double seconds);
    void FormDestroy();
    QWidget *mainWindow() const;
    void quitWhenStopped();

    int batchMode_;
    bool opening_ = false;
    bool openQueued_ = false;
    bool openDone_ = false;
    bool trackBarBusy_ = false;  // a slider change from code, or one being handled
    bool fillingList_ = false;   // check marks set from code are not user clicks
    bool quitPending_ = false;   // the application asked to quit while this editor could not close
    bool quitSeen_ = false;      // ... and stays set once it has closed for it
    QImage previewImage_;

public:
    // The controls, by their names.
    ClipPreviewView *VideoShow = nullptr;
    QWidget *ControlPanel = nullptr;
    ClipRangePanel *gaugePanel = nullptr;
    QSlider *TrackBar1 = nullptr;
    QPushButton *PrevBtn = nullptr;
    QPushButton *NextBtn = nullptr;
    QPushButton *ConvertBtn = nullptr;
    QPushButton *JumpToBtn = nullptr;
    QTimeEdit *JumpToTimeEdit = nullptr;
    QLabel *TotalTimeLabel = nullptr;
    QLabel *fcLabel2 = nullptr;
    QTimeEdit *StartTimeEdit = nullptr;
    QLabel *fcLabel1 = nullptr;
    QTimeEdit *EndTimeEdit = nullptr;
    QPushButton *CreateClipBtn = nullptr;
    QPushButton *DelClipBtn = nullptr;
    QPushButton *SaveClipsBtn = nullptr;
    QCheckBox *MainHideCheckBox = nullptr;
    QLabel *TotalStatusPanel = nullptr;
    QProgressBar *MainGauge = nullptr;
    QLabel *CapacityText = nullptr;
    QGroupBox *ClipListGroup = nullptr;
    QListWidget *ClipListBox = nullptr;
};
