/*
 * A modal dialog plays one job's title and lets the user seek, view frames and cut the title into
 * clips; the state it edits and the conversion engine live in ClipEditorModel, and this class
 * turns control events into model calls and repaints. The first show queues the open step, which
 * builds the title table, opens the session, builds the clips and fills the list; in batch mode it
 * then starts a conversion. Worker reports reach WndProc on the GUI thread, are always answered
 * through reporter_.reply, and only then queue a close, a quit or a reopen. The flags
 * trackBarBusy_ and fillingList_ keep changes made from code from being handled as user actions.
 * Closing is refused while opening or converting.
 */
#include "app/clipeditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cstring>

#include "app/progress_scope.h"
#include "app/qt_host.h"
#include "convert/engine.h"
#include "common/host.h"

namespace {

// The client size is used both for setFixedSize and for centring the dialog on the screen.
constexpr int kClientWidth = 577;
constexpr int kClientHeight = 542;
// The checked ranges on the clip-range panel.
const QColor kRangeColour(128, 128, 255);

QPushButton *button(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Enter belongs to the time field; no button takes it as the dialog's default.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QTimeEdit *time_edit(QWidget *parent, const char *name)
{
    auto *e = new QTimeEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    e->setTime(QTime(0, 0, 0));
    return e;
}

QLabel *label(QWidget *parent, const char *name, const char *text)
{
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Converts a time field to whole seconds, for example 01:02:03 gives 3723; with the HH:mm:ss
// format the result stays between 0 and 86399.
int seconds_of(const QTimeEdit *edit)
{
    const QTime t = edit->time();
    return t.hour() * 3600 + t.minute() * 60 + t.second();
}

}  // namespace

ClipPreviewView::ClipPreviewView(TVortaVAD2IRIForm *editor) : QWidget(editor), editor_(editor)
{
    // VideoShowPaint fills the whole area black before anything else, so Qt does not need to clear
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClipPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Painting is handed to the editor, which owns the preview image and the model.
    editor_->VideoShowPaint(painter, rect());
}

ClipRangePanel::ClipRangePanel(TVortaVAD2IRIForm *editor) : QWidget(editor), editor_(editor) {}

void ClipRangePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    editor_->GaugePaintBoxPaint(painter, rect());
}

// The window flags leave only a title bar, with no close or system buttons, so closing goes
// through Esc, the buttons or a quit.
TVortaVAD2IRIForm::TVortaVAD2IRIForm(QWidget *owner, int batch, _VOB_INFO *job)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), model_(job),
      batchMode_(batch)
{
    setObjectName(QStringLiteral("VortaVAD2IRIForm"));
    setModal(true);
    setWindowTitle(QStringLiteral("Quondrel"));
    buildControls();
    // The fixed size is set after buildControls so that the layout is installed first; the dialog
    // is then centred on the owner's screen, or on the primary screen when there is no owner.
    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));

    model_.setBoxOwner(window_handle(this));
    // The engine's reports go to reporter_, which calls WndProc on this thread.
    model_.engine().control().SetReporter(&reporter_);
    // The controls stay disabled until the open step has built the clips.
    ControlPanel->setEnabled(false);
    updateEditingControls();
    // Quitting asks every window to close; this editor sees the request first (see eventFilter).
    QCoreApplication::instance()->installEventFilter(this);
}

// The order matters: endEngine stops and joins any worker before FormDestroy hands the clips back
// and shows the main window.
TVortaVAD2IRIForm::~TVortaVAD2IRIForm()
{
    // A worker still running is cancelled, stopped and joined before the editor's state goes.
    model_.endEngine();
    FormDestroy();
}

bool TVortaVAD2IRIForm::sourceLoaded() const { return model_.sourceLoaded(); }
bool TVortaVAD2IRIForm::stopRequested() const { return model_.engine().control().stopRequested(); }

void TVortaVAD2IRIForm::buildControls()
{
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    auto *upper = new QHBoxLayout;
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(2);
    VideoShow = new ClipPreviewView(this);
    VideoShow->setObjectName(QStringLiteral("VideoShow"));
    VideoShow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    upper->addWidget(VideoShow, 1);
    ClipListGroup = new QGroupBox(QStringLiteral("Clip List"), this);
    ClipListGroup->setObjectName(QStringLiteral("ClipListGroup"));
    ClipListGroup->setFixedWidth(150);
    auto *groupLayout = new QVBoxLayout(ClipListGroup);
    groupLayout->setContentsMargins(2, 2, 2, 2);
    ClipListBox = new QListWidget(ClipListGroup);
    ClipListBox->setObjectName(QStringLiteral("ClipListBox"));
    ClipListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    groupLayout->addWidget(ClipListBox);
    upper->addWidget(ClipListGroup);
    top->addLayout(upper, 1);

    ControlPanel = new QWidget(this);
    ControlPanel->setObjectName(QStringLiteral("ControlPanel"));
    auto *panel = new QVBoxLayout(ControlPanel);
    panel->setContentsMargins(4, 2, 4, 2);
    panel->setSpacing(2);

    gaugePanel = new ClipRangePanel(this);
    gaugePanel->setObjectName(QStringLiteral("GaugePanel"));
    gaugePanel->setFixedHeight(12);
    panel->addWidget(gaugePanel);
    // Slider positions run from 0 to kSliderMax; slider_to_time and time_to_slider map them to and
    // from the source's duration.
    TrackBar1 = new QSlider(Qt::Horizontal, ControlPanel);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, kSliderMax);
    panel->addWidget(TrackBar1);

    auto *row1 = new QHBoxLayout;
    PrevBtn = button(ControlPanel, "PrevBtn", "Prev");
    NextBtn = button(ControlPanel, "NextBtn", "Next");
    JumpToTimeEdit = time_edit(ControlPanel, "JumpToTimeEdit");
    TotalTimeLabel = label(ControlPanel, "TotalTimeLabel", "/ 00:00:00");
    JumpToBtn = button(ControlPanel, "JumpToBtn", "Jump to");
    ConvertBtn = button(ControlPanel, "ConvertBtn", "Convert !");
    for (QWidget *w : {static_cast<QWidget *>(PrevBtn), static_cast<QWidget *>(NextBtn),
                       static_cast<QWidget *>(JumpToTimeEdit), static_cast<QWidget *>(TotalTimeLabel),
                       static_cast<QWidget *>(JumpToBtn)})
        row1->addWidget(w);
    row1->addStretch(1);
    row1->addWidget(ConvertBtn);
    panel->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    fcLabel2 = label(ControlPanel, "fcLabel2", "From");
    StartTimeEdit = time_edit(ControlPanel, "StartTimeEdit");
    fcLabel1 = label(ControlPanel, "fcLabel1", "to");
    EndTimeEdit = time_edit(ControlPanel, "EndTimeEdit");
    CreateClipBtn = button(ControlPanel, "CreateClipBtn", "Create new clip");
    DelClipBtn = button(ControlPanel, "DelClipBtn", "Delete clip ");
    for (QWidget *w : {static_cast<QWidget *>(fcLabel2), static_cast<QWidget *>(StartTimeEdit),
                       static_cast<QWidget *>(fcLabel1), static_cast<QWidget *>(EndTimeEdit),
                       static_cast<QWidget *>(CreateClipBtn), static_cast<QWidget *>(DelClipBtn)})
        row2->addWidget(w);
    row2->addStretch(1);
    panel->addLayout(row2);

    auto *row3 = new QHBoxLayout;
    SaveClipsBtn = button(ControlPanel, "SaveClipsBtn", "Save Clips && Convert Later");
    MainHideCheckBox = new QCheckBox(QStringLiteral("Hide Main Window"), ControlPanel);
    MainHideCheckBox->setObjectName(QStringLiteral("MainHideCheckBox"));
    row3->addWidget(SaveClipsBtn);
    row3->addWidget(MainHideCheckBox);
    row3->addStretch(1);
    panel->addLayout(row3);

    auto *status = new QHBoxLayout;
    TotalStatusPanel = label(ControlPanel, "TotalStatusPanel", "");
    TotalStatusPanel->setFrameShape(QFrame::Panel);
    TotalStatusPanel->setFrameShadow(QFrame::Sunken);
    MainGauge = new QProgressBar(ControlPanel);
    MainGauge->setObjectName(QStringLiteral("MainGauge"));
    MainGauge->setRange(0, 100);
    MainGauge->setValue(0);
    MainGauge->setTextVisible(false);
    CapacityText = label(ControlPanel, "CapacityText", "");
    CapacityText->setFrameShape(QFrame::Panel);
    CapacityText->setFrameShadow(QFrame::Sunken);
    status->addWidget(TotalStatusPanel, 2);
    status->addWidget(MainGauge, 2);
    status->addWidget(CapacityText, 2);
    panel->addLayout(status);
    top->addWidget(ControlPanel);

    // valueChanged also fires when code moves the slider, which is why TrackBar1Change checks
    // trackBarBusy_.
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(PrevBtn, &QPushButton::clicked, this, [this] { PrevBtnClick(); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { NextBtnClick(); });
    connect(JumpToBtn, &QPushButton::clicked, this, [this] { JumpToBtnClick(); });
    connect(CreateClipBtn, &QPushButton::clicked, this, [this] { CreateClipBtnClick(); });
    connect(DelClipBtn, &QPushButton::clicked, this, [this] { DelClipBtnClick(); });
    connect(SaveClipsBtn, &QPushButton::clicked, this, [this] { SaveClipsBtnClick(); });
    connect(ConvertBtn, &QPushButton::clicked, this, [this] { ConvertBtnClick(); });
    connect(MainHideCheckBox, &QCheckBox::clicked, this, [this] { MainHideCheckBoxClick(); });
    // itemChanged also fires while FillClipList sets check marks, so the handlers check
    // fillingList_.
    connect(ClipListBox, &QListWidget::itemChanged, this, [this] { ClipListBoxClickCheck(); });
    connect(ClipListBox, &QListWidget::itemSelectionChanged, this, [this] { ClipListBoxSelectionChanged(); });
    connect(ClipListBox, &QListWidget::itemDoubleClicked, this, [this] { ClipListBoxDblClick(); });
    // The filter turns Return or Enter in the jump field into a Jump to click.
    JumpToTimeEdit->installEventFilter(this);
}

ClipTimeline TVortaVAD2IRIForm::timeline() const { return model_.timeline(); }

void TVortaVAD2IRIForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The open step is queued only once; a later hide and show does not reopen the source.
    if (openQueued_)
        return;
    openQueued_ = true;
    // After the first show the layout has sized VideoShow, which fixes the preview size.
    QMetaObject::invokeMethod(
        this, [this] { OpenSourceAndBuildClips(); }, Qt::QueuedConnection);
}

void TVortaVAD2IRIForm::OpenSourceAndBuildClips()
{
    // With opening_ set, FormCloseQuery refuses to close, because the open pumps events.
    opening_ = true;
    // A source that failed before is named again when the editor opens it.
    ui_forget_error_once();
    // The preview is sized to VideoShow's current size.
    model_.beginOpen(VideoShow->width(), VideoShow->height());
    // An earlier session that is still loaded is closed before the title table is rebuilt.
    if (sourceLoaded()) {
        model_.closeSession();
        SetSourceLoaded(0);
    }
    // The scan's progress shows on this window's gauge and status panel while it opens.
    ProgressScope progress(MainGauge, CapacityText);
    if (!model_.buildTitleTable()) {
        // Without a title table the editor stays empty; the reader has said why.
        opening_ = false;
        openDone_ = true;
        return;
    }
    OpenSourceParts();

    // Resetting the slider under trackBarBusy_ keeps TrackBar1Change from seeking.
    trackBarBusy_ = true;
    TrackBar1->setRange(0, kSliderMax);
    TrackBar1->setValue(0);
    trackBarBusy_ = false;

    model_.buildClips();
    FillClipList();
    ControlPanel->setEnabled(true);

    // The fallback duration is applied before the total time label is written, so the label shows
    // the length in use. The duration is cut to whole seconds for the label.
    model_.applyFallbackDuration();
    TotalTimeLabel->setText(QStringLiteral("/ ") + QString::fromStdString(format_hms(static_cast<uint32_t>(
                                                       model_.sourceSettings.duration))));
    gaugePanel->update();
    opening_ = false;
    openDone_ = true;
    // A quit that came during the open is carried out now, queued. Otherwise a batch editor starts
    // converting at once.
    if (quitPending_)
        QMetaObject::invokeMethod(
            this, [this] { quitWhenStopped(); }, Qt::QueuedConnection);
    else if (batchMode_)
        ConvertBtnClick();
}

void TVortaVAD2IRIForm::OpenSourceParts()
{
    // The wait cursor covers the blocking open of the session.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    showSessionOpen(model_.openSession());
    QApplication::restoreOverrideCursor();
}

void TVortaVAD2IRIForm::showSessionOpen(const SessionOpen &opened)
{
    // No VOB part: the box is shown; the source stays closed.
    if (!opened.partsFound)
        return;
    // Only when parts were found is the loaded state set, the position moved to the title's start
    // and the frame shown.
    SetSourceLoaded(opened.loaded);
    model_.startAtTitleStart();
    ShowCurrentFrame();
}

void TVortaVAD2IRIForm::SetSourceLoaded(int flag)
{
    // When the model returns false, the controls and the range panel are left as they are.
    if (!model_.setSourceLoaded(flag != 0))
        return;
    updateEditingControls();
    if (flag && !running())
        gaugePanel->update();
}

void TVortaVAD2IRIForm::updateEditingControls()
{
    const bool editing = model_.editingAllowed();
    for (QWidget *w : {static_cast<QWidget *>(PrevBtn), static_cast<QWidget *>(NextBtn),
                       static_cast<QWidget *>(JumpToBtn), static_cast<QWidget *>(CreateClipBtn),
                       static_cast<QWidget *>(JumpToTimeEdit), static_cast<QWidget *>(TrackBar1),
                       static_cast<QWidget *>(StartTimeEdit), static_cast<QWidget *>(EndTimeEdit),
                       static_cast<QWidget *>(ClipListBox), static_cast<QWidget *>(SaveClipsBtn)})
        w->setEnabled(editing);
    // Convert's state and caption come from the model, so the model can change the button during a
    // run. Delete also needs a selected row.
    ConvertBtn->setEnabled(model_.convertEnabled());
    ConvertBtn->setText(QString::fromUtf8(model_.convertCaption().c_str()));
    DelClipBtn->setEnabled(editing && !ClipListBox->selectedItems().isEmpty());
}

int TVortaVAD2IRIForm::TimeToPosition(double seconds) { return model_.TimeToPosition(seconds); }

void TVortaVAD2IRIForm::SeekToTime(double seconds)
{
    // The frame is drawn only when the model reports that the seek worked and the source is still
    // loaded.
    if (model_.SeekToTime(seconds) && sourceLoaded())
        ShowCurrentFrame();
}

void TVortaVAD2IRIForm::ShowCurrentFrame()
{
    renderCurrentFrame();
    VideoShow->update();
}

void TVortaVAD2IRIForm::renderCurrentFrame()
{
    // If no preview was made, previewImage_ keeps the last picture.
    if (model_.peekPreview() != PreviewResult::Made)
        return;
    showPlanes(previewPlane(0).data(), previewPlane(1).data(), previewPlane(2).data(),
               model_.outputSettings.videoWidth, model_.outputSettings.videoHeight,
               model_.sourceSettings.chroma_format);
}

void TVortaVAD2IRIForm::showPlanes(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width,
                                   int height, int chroma)
{
    std::vector<uint8_t> rgb;
    // If conversion fails, previewImage_ is left unchanged. Otherwise rgb holds packed rows of
    // width*4 bytes, for example 2880 bytes per row at a width of 720.
    if (!preview_planes_to_rgb32(y, u, v, width, height, chroma, &rgb))
        return;
    QImage image(width, height, QImage::Format_RGB32);
    // The rows are copied one by one because QImage scanlines may be padded beyond width*4 bytes.
    for (int r = 0; r < height; ++r)
        std::memcpy(image.scanLine(r), rgb.data() + size_t(r) * size_t(width) * 4, size_t(width) * 4);
    previewImage_ = image;
}

void TVortaVAD2IRIForm::VideoShowPaint(QPainter &painter, const QRect &area)
{
    painter.fillRect(area, Qt::black);
    // Without a source the area stays black.
    if (!sourceLoaded())
        return;
    renderCurrentFrame();
    if (previewImage_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The picture at its own shape in whatever shape the panel has, bars around it.
    const ClipEditorModel::Aspect aspect = model_.displayAspect();
    // preview_placement gives the target rectangle inside the panel and the source rectangle
    // inside the image, with the display aspect taken into account.
    const PreviewPlacement p =
        preview_placement(previewGeometry().luma, area.width(), area.height(), aspect.width, aspect.height);
    // A zero or negative width means there is nothing to draw.
    if (p.target.width <= 0 || p.source.width <= 0)
        return;
    painter.drawImage(QRect(area.x() + p.target.x, area.y() + p.target.y, p.target.width, p.target.height),
                      previewImage_, QRect(p.source.x, p.source.y, p.source.width, p.source.height));
}

void TVortaVAD2IRIForm::GaugePaintBoxPaint(QPainter &painter, const QRect &area)
{
    if (!sourceLoaded())
        return;
    // Each span is in pixels across the panel. At the fixed height of 12 the bar covers y from 2
    // to 10, which is 9 rows, and empty spans are skipped.
    for (const ClipSpan &s : clip_range_spans(model_.clips, model_.sourceSettings.duration, area.width()))
        if (s.x1 > s.x0)
            painter.fillRect(QRect(s.x0, 2, s.x1 - s.x0, area.height() - 3), kRangeColour);
}

void TVortaVAD2IRIForm::TrackBar1Change()
{
    // Slider moves are ignored during a run, since WndProc moves the slider to show the run's
    // position.
    if (trackBarBusy_ || !sourceLoaded() || running())
        return;
    trackBarBusy_ = true;
    // A seek pumps events, so the slider may move again meanwhile: follow it until it rests.
    int handled;
    // For example, if the user drags to 500 and the seek's event pumping lets the slider reach
    // 520, the loop seeks again to 520 and stops once the value it handled is still current.
    do {
        handled = TrackBar1->value();
        const double t = slider_to_time(handled, model_.sourceSettings.duration);
        SeekToTime(t);
        // Once the source is lost, the jump field is reset to zero.
        setJumpTime(sourceLoaded() ? t : 0.0);
    } while (sourceLoaded() && !running() && TrackBar1->value() != handled);
    trackBarBusy_ = false;
}

int TVortaVAD2IRIForm::jumpTimeSeconds() const { return seconds_of(JumpToTimeEdit); }

void TVortaVAD2IRIForm::setJumpTime(double seconds)
{
    // Fractions are dropped and the value is clamped to 0..86399, the largest time a QTime holds,
    // so -3 gives 0, 12.7 gives 12 and 90000 gives 86399.
    const int s = seconds > 0 ? static_cast<int>(seconds) : 0;
    JumpToTimeEdit->setTime(QTime(0, 0).addSecs(s < 86399 ? s : 86399));
}

void TVortaVAD2IRIForm::jumpTo(double seconds)
{
    // Times past the duration are ignored.
    if (seconds > model_.sourceSettings.duration)
        return;
    trackBarBusy_ = true;
    // The slider is set under trackBarBusy_ so that it does not trigger a second seek.
    TrackBar1->setValue(time_to_slider(seconds, model_.sourceSettings.duration));
    trackBarBusy_ = false;
    SeekToTime(seconds);
}

void TVortaVAD2IRIForm::JumpToBtnClick() { jumpTo(jumpTimeSeconds()); }

// Steps one whole second back from the value in the field; for example 00:01:00 goes to 59
// seconds, and at 0 nothing happens.
void TVortaVAD2IRIForm::PrevBtnClick()
{
    const int t = jumpTimeSeconds();
    if (!sourceLoaded() || t <= 0)
        return;
    setJumpTime(t - 1);
    jumpTo(t - 1);
}

void TVortaVAD2IRIForm::NextBtnClick()
{
    const int t = jumpTimeSeconds();
    // Stepping forward stops at the duration.
    if (!sourceLoaded() || t >= model_.sourceSettings.duration)
        return;
    setJumpTime(t + 1);
    jumpTo(t + 1);
}

void TVortaVAD2IRIForm::CreateClipBtnClick()
{
    if (!sourceLoaded())
        return;
    // The list is refilled only if the model accepts the range.
    if (model_.createClip(seconds_of(StartTimeEdit), seconds_of(EndTimeEdit)))
        FillClipList();
}

void TVortaVAD2IRIForm::DelClipBtnClick()
{
    const QList<QListWidgetItem *> selected = ClipListBox->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = ClipListBox->row(selected.first());
    // Only the removed row leaves the list; the others keep their check marks and items.
    if (!model_.deleteClip(row))
        return;
    // fillingList_ keeps the selection change caused by takeItem from reaching the selection
    // handler.
    fillingList_ = true;
    delete ClipListBox->takeItem(row);
    fillingList_ = false;
    gaugePanel->update();
    updateEditingControls();
    ShowClipStatus();
}

void TVortaVAD2IRIForm::FillClipList()
{
    fillingList_ = true;
    ClipListBox->clear();
    // The list is rebuilt from model_.clips, one checkable row for each clip, in the same order as
    // the model, so a row number is a clip index.
    for (int32_t i = 0; i < model_.clips.count; ++i) {
        auto *item = new QListWidgetItem(QString::fromUtf8(model_.clips[i].label), ClipListBox);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(model_.clips[i].checked ? Qt::Checked : Qt::Unchecked);
    }
    fillingList_ = false;
    updateEditingControls();
    ShowClipStatus();
}

void TVortaVAD2IRIForm::ClipListBoxClickCheck()
{
    if (fillingList_)
        return;
    // Every check mark is copied back to the model; the loop stops at the shorter of the list and
    // the clip array.
    for (int i = 0; i < ClipListBox->count() && i < model_.clips.count; ++i)
        model_.clips[i].checked = ClipListBox->item(i)->checkState() == Qt::Checked ? 1 : 0;
    gaugePanel->update();
}

void TVortaVAD2IRIForm::ClipListBoxSelectionChanged()
{
    if (fillingList_)
        return;
    updateEditingControls();
    ShowClipStatus();
}

// The jump field gets the clip's whole start second, while the seek goes to the exact time of the
// clip's first picture.
void TVortaVAD2IRIForm::ClipListBoxDblClick()
{
    const QList<QListWidgetItem *> selected = ClipListBox->selectedItems();
    if (!sourceLoaded() || selected.isEmpty())
        return;
    const int row = ClipListBox->row(selected.first());
    if (row < 0 || row >= model_.clips.count)
        return;
    // A chapter starts with its cell's first picture, which need not lie on a whole second.
    setJumpTime(model_.clips[row].startSecond);
    jumpTo(clip_start_time(model_.clips[row]));
}

void TVortaVAD2IRIForm::ShowClipStatus()
{
    const QList<QListWidgetItem *> selected = ClipListBox->selectedItems();
    const int row = selected.isEmpty() ? -1 : ClipListBox->row(selected.first());
    // With no valid selection, the status panel is cleared.
    if (row < 0 || row >= model_.clips.count) {
        TotalStatusPanel->setText(QString());
        return;
    }
    TotalStatusPanel->setText(QString::fromStdString(clip_status_text(model_.clips[row])));
}

void TVortaVAD2IRIForm::MergeCheckedClips(_Array<_CLIP_INFO> *merged)
{
    ::MergeCheckedClips(model_.clips, merged, timeline());
}

void TVortaVAD2IRIForm::SaveClipsBtnClick()
{
    // The editor closes as accepted only when FormCloseQuery allows it.
    if (FormCloseQuery())
        accept();
}

QWidget *TVortaVAD2IRIForm::mainWindow() const
{
    // The owner the editor was opened on (the main window); none, nothing to hide.
    QWidget *owner = parentWidget();
    return owner ? owner->window() : nullptr;
}

void TVortaVAD2IRIForm::MainHideCheckBoxClick()
{
    QWidget *main = mainWindow();
    if (!main)
        return;
    // When the main window is shown again, the editor is raised and activated so that it stays in
    // front.
    if (MainHideCheckBox->isChecked()) {
        main->hide();
    } else {
        main->show();
        raise();
        activateWindow();
    }
}

std::string TVortaVAD2IRIForm::runFailure() const { return model_.runFailure(); }

bool TVortaVAD2IRIForm::FormCloseQuery() const
{
    // Closing needs the open step to be finished, no run shown, and the engine control itself not
    // running.
    return !opening_ && !running() && !model_.engine().control().running();
}

void TVortaVAD2IRIForm::reject()
{
    // Esc closes as "Save Clips && Convert Later" does: the job keeps the clips.
    if (FormCloseQuery())
        QDialog::accept();
}

void TVortaVAD2IRIForm::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool TVortaVAD2IRIForm::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the application's Quit before any window does, and holds it back only while
    // closing would be refused.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !FormCloseQuery()) {
        // The quit would close the windows, which this one refuses while it opens or converts, and
        // the quit would be lost. Stop the worker instead; once it has ended, quit again from here.
        quitPending_ = quitSeen_ = true;
        // While still opening the stop is only noted: a batch ends with this editor.
        model_.engine().RequestStop();
        event->ignore();
        return true;
    }
    if (watched == JumpToTimeEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            JumpToBtnClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TVortaVAD2IRIForm::FormDestroy()
{
    // The clips go back to the job, and the main window is shown again in case the check box hid
    // it.
    model_.keepClips();
    if (QWidget *main = mainWindow())
        main->show();
    // The decoding session stays open: the next opener closes it.
}

void TVortaVAD2IRIForm::ConvertBtnClick()
{
    // A run stopped for a quit must not be followed by a new one.
    if (quitPending_)
        return;  // no new run: the editor closes as soon as the one it stopped has ended
    // anyChecked is read before convertPressed, because that call may check all clips for the run,
    // and the list is then refilled to show them.
    const bool anyChecked = model_.anyChecked();
    const ConvertClickResult result = model_.convertPressed(window_handle(this));
    if (result == CONVERT_STARTED && !anyChecked)
        FillClipList();  // "Convert All" was checked for the run
}

void TVortaVAD2IRIForm::WndProc(const WorkerMessage &m)
{
    // Follow-up actions are recorded in flags and done only after the reply, so the worker gets
    // its answer first.
    int answer = 0;
    bool closeAfter = false, quitAfter = false, reopenAfter = false, showFailure = false;
    switch (m.id) {
    case UM_SHOW_FRAME:
        if (m.planes && m.planeWidth > 0 && m.planeHeight > 0)
            showPlanes(m.planes->y, m.planes->u, m.planes->v, m.planeWidth, m.planeHeight,
                       model_.sourceSettings.chroma_format);
        VideoShow->update();
        CapacityText->setText(QString::fromUtf8(m.text ? m.text : ""));
        break;
    case UM_PROGRESS:
        // wParam is the gauge value and lParam the slider position.
        model_.runProgress(m.wParam);
        MainGauge->setValue(m.wParam);
        trackBarBusy_ = true;  // the run's position moves the slider without a seek
        TrackBar1->setValue(m.lParam);
        trackBarBusy_ = false;
        break;
    case UM_PROGRESS_RANGE:
        MainGauge->setRange(0, m.lParam);
        MainGauge->setValue(0);
        MainGauge->setFormat(QStringLiteral("%p%"));
        MainGauge->setTextVisible(true);
        break;
    case UM_RUN_STATE:
        if (static_cast<RunState>(m.wParam) == RunState::Running) {
            model_.runStarted(m.text);
            updateEditingControls();
            CapacityText->setToolTip(QString());
        } else if (static_cast<RunState>(m.wParam) == RunState::Complete) {
            model_.runCompleted();
            CapacityText->setText(QStringLiteral("Convert complete"));
        } else if (static_cast<RunState>(m.wParam) == RunState::Finished) {
            // The worker no longer drives the session: the preview may read it again.
            showFailure = model_.runEnded(m.text, m.result, batchMode_ != 0, quitPending_);
            updateEditingControls();
            if (!model_.runFailure().empty()) {
                CapacityText->setText(QString::fromStdString(model_.runFailure()));
                CapacityText->setToolTip(CapacityText->text());
                // A run that failed before it knew its length left the gauge busy: put it at rest.
                MainGauge->setRange(0, 100);
                MainGauge->setValue(0);
                MainGauge->setTextVisible(false);
            }
            // A batch editor closes after a run unless the user stopped it, and reopens the source
            // only when it neither closes nor quits.
            closeAfter = batchMode_ && !model_.engine().control().stopRequested();
            quitAfter = quitPending_;
            // A run that read to the title's end has closed the session with it.
            reopenAfter = !closeAfter && !quitAfter && !sourceLoaded() && model_.clipsBuilt();
        }
        break;
    case UM_SOURCE_LOADED:
        updateEditingControls();
        if (sourceLoaded() && !running())
            gaugePanel->update();
        break;
    case UM_MESSAGE_BOX:
        answer = model_.answerRunBox(m.text, m.caption, m.type, m.kind, batchMode_ != 0);
        break;
    default:
        break;
    }
    // Every report gets a reply; it is 0 unless a message box gave an answer.
    reporter_.reply(answer);
    if (showFailure)
        model_.showRunFailureBox();
    // A batch editor closes once the worker has its answer (it then ends by itself).
    if (closeAfter && FormCloseQuery())
        accept();
    // The worker may still be returning from this report: it is joined outside the handler.
    if (quitAfter)
        QMetaObject::invokeMethod(
            this, [this] { quitWhenStopped(); }, Qt::QueuedConnection);
    // Once the worker has let go of the session (after this answer), not inside the report.
    if (reopenAfter)
        QMetaObject::invokeMethod(
            this, [this] { ReopenSource(); }, Qt::QueuedConnection);
}

void TVortaVAD2IRIForm::quitWhenStopped()
{
    // The last report is answered, so the worker ends without waiting for this thread.
    model_.engine().Join();
    // Joining waits for the worker to end; then the editor closes and the quit is asked for again.
    // quitSeen_ stays set, so quitting() still reports it.
    quitPending_ = false;
    accept();
    QCoreApplication::quit();
}

void TVortaVAD2IRIForm::ReopenSource()
{
    // Nothing is reopened while a run goes on or once a source is loaded again.
    if (running() || model_.engine().control().running() || sourceLoaded())
        return;
    // The title as the open step left it: the same parts, streams and length, at its start, so
    // that the pictures and Convert work again without closing the editor.
    opening_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    showSessionOpen(model_.reopenSession());
    QApplication::restoreOverrideCursor();
    // The slider and the jump field go back to the title's start to match the reopened position.
    trackBarBusy_ = true;
    TrackBar1->setValue(0);
    trackBarBusy_ = false;
    setJumpTime(0);
    opening_ = false;
}
