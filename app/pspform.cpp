/*
 * Builds the PSP transfer dialog by hand at fixed geometry. It fills the computer list from the
 * chosen folder and the PSP list from the video folders of the selected removable volume, and runs
 * copies and deletes through the toolkit-free PSP functions. Each list item stores its path,
 * length and picture under custom roles, which VideoItemDelegate paints. Copies run synchronously
 * inside runCopyCommand, which sets copying_, disables the controls and pumps events from the
 * progress hooks so Cancel still answers. While copying_ is set, the other handlers return early
 * and volume changes wait until the copy ends.
 */
#include "app/pspform.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyledItemDelegate>
#include <QThread>
#include <QToolButton>

#include "app/psp_thumbnail.h"
#include "app/qt_host.h"
#include "convert/job.h"
#include "convert/psp/psp_files.h"
#include "convert/psp/psp_transfer.h"
#include "convert/psp/psp_video.h"
#include "common/host.h"

namespace {

// Pictures are 64 x 36; the 40-pixel row leaves 2 pixels above and below a picture drawn at top +
// 2.
constexpr int PictureWidth = 64;
constexpr int PictureHeight = 36;
constexpr int ItemHeight = 40;
// reportProgress maps done/total onto 0..GaugeSteps; for example, 3 MiB of 8 MiB gives 3 * 10000 /
// 8 = 3750.
constexpr int GaugeSteps = 10000;

// Each video as the PSP lists it: its picture, its file name and its length.
class VideoItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the row by hand: the highlight or base background, the picture at 2,2, then the
    // elided name on the first line and the length text 20 pixels lower, both starting at x 70,
    // just right of the 64-pixel picture.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // save and restore keep the pen change from reaching the view's other painting.
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        painter->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        const QRect r = option.rect;
        const QImage picture = index.data(PspPictureRole).value<QImage>();
        painter->drawImage(QPoint(r.left() + 2, r.top() + 2), picture);
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        // The text column starts at 70 and leaves 2 pixels on the right; it is clamped at zero so
        // that a narrow row never gives elidedText a negative width.
        const int textWidth = std::max(0, r.width() - 72);
        const int lineHeight = option.fontMetrics.height();
        const QString name =
            option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
        painter->drawText(QRect(r.left() + 70, r.top() + 2, textWidth, lineHeight),
                          Qt::AlignLeft | Qt::AlignTop, name);
        const QString length = psp_length_text(index.data(PspLengthRole).toInt());
        painter->drawText(QRect(r.left() + 70, r.top() + 22, textWidth, lineHeight),
                          Qt::AlignLeft | Qt::AlignTop, length);
        painter->restore();
    }

    // Every row is ItemHeight tall, which matches the uniform item sizes set on the list.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), ItemHeight);
    }
};

// Extended selection lets one copy or delete take several videos; uniform item sizes let the view
// skip measuring each row.
QListWidget *makeVideoList(QWidget *parent, const char *name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setItemDelegate(new VideoItemDelegate(list));
    list->setUniformItemSizes(true);
    return list;
}

// Auto-default is off, so pressing Enter in the dialog does not press whichever button last had
// focus.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QToolButton *makeToolButton(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolTip(hint);
    return b;
}

}  // namespace

QString psp_length_text(int seconds)
{
    return QStringLiteral("Length: ") + QString::fromStdString(job_duration_text(seconds));
}

TPSPVideoForm::TPSPVideoForm(QWidget *owner, const QString &folder) : QDialog(owner), defaultFolder(folder)
{
    setObjectName(QStringLiteral("PSPVideoForm"));
    setWindowTitle(QStringLiteral("PSP Video Transfer"));
    setModal(true);
    // All the children below are placed at fixed coordinates inside this fixed 576 x 456 area.
    setFixedSize(576, 456);

    OutputDirectoryEdit = new QLineEdit(this);
    OutputDirectoryEdit->setObjectName(QStringLiteral("OutputDirectoryEdit"));
    OutputDirectoryEdit->setReadOnly(true);
    OutputDirectoryEdit->setGeometry(8, 16, 226, 20);
    OutputDirectoryBrowseBtn =
        makeToolButton(this, "OutputDirectoryBrowseBtn", QStringLiteral("..."), QStringLiteral("Browse"));
    OutputDirectoryBrowseBtn->setGeometry(236, 16, 28, 20);

    PSPVideoListBox = makeVideoList(this, "PSPVideoListBox");
    PSPVideoListBox->setGeometry(8, 44, 256, 300);
    OnPSPListBox = makeVideoList(this, "OnPSPListBox");
    OnPSPListBox->setGeometry(312, 44, 256, 300);

    CopyToBtn = makeToolButton(this, "CopyToBtn", QStringLiteral("->"), QStringLiteral("Copy to PSP"));
    CopyToBtn->setGeometry(272, 150, 32, 28);
    CopyFromBtn = makeToolButton(this, "CopyFromBtn", QStringLiteral("<-"), QStringLiteral("Copy From PSP"));
    CopyFromBtn->setGeometry(272, 190, 32, 28);

    PSPVideoRefreshBtn = makeButton(this, "PSPVideoRefreshBtn", QStringLiteral("Refresh"));
    PSPVideoRefreshBtn->setGeometry(8, 352, 84, 26);
    bsSkinButton3 = makeButton(this, "bsSkinButton3", QStringLiteral("Delete"));
    bsSkinButton3->setGeometry(100, 352, 84, 26);
    OnPSPRefreshBtn = makeButton(this, "OnPSPRefreshBtn", QStringLiteral("Refresh"));
    OnPSPRefreshBtn->setGeometry(312, 352, 84, 26);
    bsSkinButton5 = makeButton(this, "bsSkinButton5", QStringLiteral("Delete"));
    bsSkinButton5->setGeometry(404, 352, 84, 26);

    TextStatusStdLabel = new QLabel(this);
    TextStatusStdLabel->setObjectName(QStringLiteral("TextStatusStdLabel"));
    TextStatusStdLabel->setGeometry(8, 390, 296, 20);
    CopyGauge = new QProgressBar(this);
    CopyGauge->setObjectName(QStringLiteral("CopyGauge"));
    CopyGauge->setGeometry(312, 390, 160, 20);
    CopyGauge->setRange(0, GaugeSteps);
    CopyGauge->setTextVisible(false);
    CancelBtn = makeButton(this, "CancelBtn", QStringLiteral("Cancel"));
    CancelBtn->setGeometry(484, 387, 84, 26);
    // The progress label, gauge and Cancel share the row of the thumbnail check box and start
    // hidden; showProgress swaps them in for the check box.
    TextStatusStdLabel->hide();
    CopyGauge->hide();
    CancelBtn->hide();

    GenThumCheckBox = new QCheckBox(this);
    GenThumCheckBox->setObjectName(QStringLiteral("GenThumCheckBox"));
    GenThumCheckBox->setChecked(true);

    bsSkinButton1 = makeButton(this, "bsSkinButton1", QStringLiteral("Close"));
    bsSkinButton1->setGeometry(484, 422, 84, 26);

    connect(OutputDirectoryBrowseBtn, &QToolButton::clicked, this, &TPSPVideoForm::browseFolder);
    connect(OutputDirectoryEdit, &QLineEdit::textChanged, this, &TPSPVideoForm::OutputDirectoryEditChange);
    connect(CopyToBtn, &QToolButton::clicked, this, &TPSPVideoForm::CopyToBtnClick);
    connect(CopyFromBtn, &QToolButton::clicked, this, &TPSPVideoForm::CopyFromBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TPSPVideoForm::CancelBtnClick);
    connect(PSPVideoRefreshBtn, &QPushButton::clicked, this, &TPSPVideoForm::PSPVideoRefreshBtnClick);
    connect(OnPSPRefreshBtn, &QPushButton::clicked, this, &TPSPVideoForm::OnPSPRefreshBtnClick);
    connect(bsSkinButton3, &QPushButton::clicked, this, &TPSPVideoForm::bsSkinButton3Click);
    connect(bsSkinButton5, &QPushButton::clicked, this, &TPSPVideoForm::bsSkinButton5Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TPSPVideoForm::closeClicked);

    // Runs last because it needs every widget above: it adds the drive combo, starts watching for
    // volume changes and fills both lists.
    FormCreate();
}

// The provider's callback is cleared first because it captures this; the mount table descriptor is
// closed here, since the notifier only watches it.
TPSPVideoForm::~TPSPVideoForm()
{
    volume_provider().set_change_callback(nullptr);
    if (mountinfoFd_ >= 0)
        ::close(mountinfoFd_);
}

void TPSPVideoForm::FormCreate()
{
    PSPDriveComboBox = new QComboBox(this);
    PSPDriveComboBox->setObjectName(QStringLiteral("PSPDriveComboBox"));
    PSPDriveComboBox->setGeometry(312, 16, 198, 20);
    // activated fires only on a user's choice, not on setCurrentIndex, so the selection made in
    // code below needs the explicit refresh at the end.
    connect(PSPDriveComboBox, &QComboBox::activated, this, &TPSPVideoForm::PSPDriveComboBoxChange);
    GenThumCheckBox->setText(QStringLiteral("Automatically generate thumbnail of PSP video on PSP Player."));
    // 320 wide as laid out, wider when the font needs it so the caption is never cut.
    GenThumCheckBox->setGeometry(18, 392, std::max(320, GenThumCheckBox->sizeHint().width()),
                                 GenThumCheckBox->sizeHint().height());

    // The kernel marks /proc/self/mountinfo with a priority event whenever the mount table
    // changes: the closest thing to the device-change message.
    mountinfoFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // Without the file, only the volume provider's callback reports changes.
    if (mountinfoFd_ >= 0) {
        mountWatcher_ = new QSocketNotifier(mountinfoFd_, QSocketNotifier::Exception, this);
        connect(mountWatcher_, &QSocketNotifier::activated, this, &TPSPVideoForm::VolumesChanged);
    }
    // A call from another thread is queued onto the dialog's thread, so widgets are touched only
    // there.
    volume_provider().set_change_callback([this] {
        if (QThread::currentThread() == thread())
            VolumesChanged();
        else
            QMetaObject::invokeMethod(this, &TPSPVideoForm::VolumesChanged, Qt::QueuedConnection);
    });
    // VolumesChanged does nothing until this is set.
    created = true;

    fillDriveCombo();
    // FindPSPDrive gives -1 when no PSP is mounted; that leaves the combo with no selection, so
    // selectedVolume returns empty and the PSP list stays empty.
    PSPDriveComboBox->setCurrentIndex(FindPSPDrive());

    {
        // The folder edit's textChanged would start a rescan, and the scan just below already does
        // one, so the signal is blocked here.
        const QSignalBlocker quiet(OutputDirectoryEdit);
        OutputDirectoryEdit->setText(defaultFolder);
    }
    rescanComputerList();
    RefreshPSPList(selectedVolume());
}

// ---- Volumes and lists ----

void TPSPVideoForm::fillDriveCombo()
{
    // volumes_ and the combo entries share indices, which selectedVolume relies on.
    volumes_ = volume_provider().removable_volumes();
    PSPDriveComboBox->clear();
    for (const RemovableVolume &v : volumes_)
        PSPDriveComboBox->addItem(QString::fromStdString(v.mount_point));
}

int TPSPVideoForm::FindPSPDrive() const { return find_psp_volume(volumes_); }

QString TPSPVideoForm::selectedVolume() const
{
    // Checked against both ends because the combo may be empty or have no selection (-1).
    const int i = PSPDriveComboBox ? PSPDriveComboBox->currentIndex() : -1;
    if (i < 0 || i >= static_cast<int>(volumes_.size()))
        return {};
    return QString::fromStdString(volumes_[static_cast<size_t>(i)].mount_point);
}

void TPSPVideoForm::ScanVideoFolder(const QString &folder, QListWidget *list, std::vector<int> &lengths)
{
    if (folder.isEmpty())
        return;
    for (const std::string &path : psp_find_videos(folder.toStdString())) {
        int length = 0;
        QImage picture = psp_picture_image(psp_grab_first_frame(PictureWidth, PictureHeight, path, &length));
        const QImage thumbnail = psp_load_thumbnail(path, PictureWidth, PictureHeight);
        if (!thumbnail.isNull())
            picture = thumbnail;
        if (picture.isNull()) {
            picture = QImage(PictureWidth, PictureHeight, QImage::Format_RGB32);
            picture.fill(Qt::black);
            length = 0;
        }
        auto *item = new QListWidgetItem(QString::fromStdString(psp_file_name(path)), list);
        item->setData(PspPathRole, QString::fromStdString(path));
        item->setData(PspLengthRole, length);
        item->setData(PspPictureRole, picture);
        item->setSizeHint(QSize(list->viewport()->width(), ItemHeight));
        lengths.push_back(length);
    }
}

void TPSPVideoForm::rescanComputerList()
{
    PSPVideoListBox->clear();
    pcLengths_.clear();
    ScanVideoFolder(OutputDirectoryEdit->text(), PSPVideoListBox, pcLengths_);
}

// The list is cleared even when no volume is selected, so a PSP that has gone leaves it empty;
// each of the volume's video folders is appended in turn.
void TPSPVideoForm::RefreshPSPList(const QString &mountPoint)
{
    OnPSPListBox->clear();
    pspLengths_.clear();
    if (mountPoint.isEmpty())
        return;
    for (const std::string &folder : psp_video_folders(mountPoint.toStdString()))
        ScanVideoFolder(QString::fromStdString(folder), OnPSPListBox, pspLengths_);
}

QString TPSPVideoForm::NextPSPFileName(const QString &folder) const
{
    return QString::fromStdString(psp_next_file_name(folder.toStdString()));
}

void TPSPVideoForm::VolumesChanged()
{
    if (!created)
        return;
    if (copying_) {
        volumesChangedWhileCopying_ = true;  // the lists are refreshed when the copy ends
        return;
    }
    fillDriveCombo();
    PSPDriveComboBox->setCurrentIndex(FindPSPDrive());
    // The computer list is rescanned as well, since its folder may lie on the volume that came or
    // went.
    rescanComputerList();
    RefreshPSPList(selectedVolume());
}

void TPSPVideoForm::PSPVideoRefreshBtnClick()
{
    if (!copying_)
        rescanComputerList();
}

void TPSPVideoForm::OutputDirectoryEditChange()
{
    if (!copying_)
        rescanComputerList();
}

void TPSPVideoForm::OnPSPRefreshBtnClick()
{
    if (!copying_)
        RefreshPSPList(selectedVolume());
}

void TPSPVideoForm::PSPDriveComboBoxChange()
{
    if (!copying_)
        RefreshPSPList(selectedVolume());
}

void TPSPVideoForm::browseFolder()
{
    if (copying_)
        return;
    const QString current = OutputDirectoryEdit->text();
    // chooser_ replaces the system dialog when set; setting the edit's text fires
    // OutputDirectoryEditChange, which rescans. An empty result keeps the current folder.
    const QString chosen =
        chooser_ ? chooser_(this, current) : QFileDialog::getExistingDirectory(this, QString(), current);
    if (!chosen.isEmpty())
        OutputDirectoryEdit->setText(chosen);
}

// ---- Copies ----

std::vector<std::string> TPSPVideoForm::selectedPaths(QListWidget *list) const
{
    std::vector<std::string> paths;
    // Walks the rows in order, so the paths follow the list's order rather than the order they
    // were clicked.
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->isSelected())
            paths.push_back(list->item(row)->data(PspPathRole).toString().toStdString());
    return paths;
}

void TPSPVideoForm::setControlsForCopy(bool copying)
{
    // Cancel is left out so that it can still be clicked during the copy; the check box is hidden
    // while progress shows.
    for (QWidget *w : std::initializer_list<QWidget *>{OutputDirectoryBrowseBtn, PSPDriveComboBox, CopyToBtn,
                                                       CopyFromBtn, PSPVideoRefreshBtn, OnPSPRefreshBtn,
                                                       bsSkinButton3, bsSkinButton5, bsSkinButton1})
        w->setEnabled(!copying);
}

// Called by the copy as each file starts. The first call swaps the check box for the label, gauge
// and Cancel, and progressShown_ tells runCopyCommand to swap them back. The name is elided in the
// middle to fit, and processEvents lets the new text paint before the copy goes on.
void TPSPVideoForm::showProgress(const std::string &name)
{
    if (!progressShown_) {
        progressShown_ = true;
        GenThumCheckBox->hide();
        TextStatusStdLabel->show();
        CopyGauge->show();
        CancelBtn->show();
    }
    CopyGauge->setValue(0);
    const QString text = QStringLiteral("Copy ") + QString::fromStdString(name);
    TextStatusStdLabel->setText(
        TextStatusStdLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, TextStatusStdLabel->width()));
    QCoreApplication::processEvents();
}

bool TPSPVideoForm::reportProgress(quint64 done, quint64 total)
{
    // A total of 0 shows the gauge full.
    CopyGauge->setValue(total ? static_cast<int>(done * GaugeSteps / total) : GaugeSteps);
    if (observer_)
        observer_(done, total);
    // Pumping events here is what lets a Cancel click reach CancelBtnClick during the copy; the
    // result, false once Cancel was clicked, goes back through the progress hook.
    QCoreApplication::processEvents();
    return !cancelFlag;
}

// The body runs synchronously on the GUI thread. The early return keeps an event pumped during a
// copy from starting a second one.
void TPSPVideoForm::runCopyCommand(const std::function<void()> &body)
{
    if (copying_)
        return;
    copying_ = true;
    cancelFlag = false;
    progressShown_ = false;
    setControlsForCopy(true);
    body();
    if (progressShown_) {
        TextStatusStdLabel->hide();
        CopyGauge->hide();
        CancelBtn->hide();
        GenThumCheckBox->show();
    }
    setControlsForCopy(false);
    copying_ = false;
    // Volume changes that came during the copy are applied only now. Both lists are then rescanned
    // whatever the outcome, so they show the files as they now are.
    if (volumesChangedWhileCopying_) {
        volumesChangedWhileCopying_ = false;
        fillDriveCombo();
        PSPDriveComboBox->setCurrentIndex(FindPSPDrive());
    }
    rescanComputerList();
    RefreshPSPList(selectedVolume());
}

// The volume, the selection and the check box are read before runCopyCommand disables the
// controls; the body captures them by reference and runs before this method returns.
void TPSPVideoForm::CopyToBtnClick()
{
    if (copying_)
        return;
    const std::string volume = selectedVolume().toStdString();
    const std::vector<std::string> videos = selectedPaths(PSPVideoListBox);
    const bool makeThumbnails = GenThumCheckBox->isChecked();
    bool folderReady = true;
    runCopyCommand([&] {
        PspCopyHooks hooks;
        hooks.chunk = chunk_;
        hooks.starting = [this](const std::string &name) { showProgress(name); };
        hooks.progress = [this](uint64_t done, uint64_t total) { return reportProgress(done, total); };
        // With the box unticked, make_thumbnail stays empty.
        if (makeThumbnails)
            hooks.make_thumbnail = [](const std::string &video, const std::string &thumbnail) {
                return psp_write_thumbnail(video, thumbnail, PspThumbnailWidth, PspThumbnailHeight, nullptr);
            };
        folderReady = psp_copy_to_psp(volume, videos, hooks, nullptr);
        // The error box is shown inside the copy, while the controls are still disabled.
        if (!folderReady)
            host_message_box(window_handle(this), "Can't move file to PSP!", "ERROR", MB_OK);
    });
}

void TPSPVideoForm::CopyFromBtnClick()
{
    if (copying_)
        return;
    const std::string folder = OutputDirectoryEdit->text().toStdString();
    const std::vector<std::string> videos = selectedPaths(OnPSPListBox);
    runCopyCommand([&] {
        PspCopyHooks hooks;
        hooks.chunk = chunk_;
        hooks.starting = [this](const std::string &name) { showProgress(name); };
        hooks.progress = [this](uint64_t done, uint64_t total) { return reportProgress(done, total); };
        psp_copy_from_psp(folder, videos, hooks);
    });
}

// Only sets the flag; the next reportProgress call returns false.
void TPSPVideoForm::CancelBtnClick() { cancelFlag = true; }

// ---- Delete and close ----

void TPSPVideoForm::deleteSelected(QListWidget *list)
{
    if (copying_)
        return;
    const std::vector<std::string> paths = selectedPaths(list);
    if (paths.empty())
        return;
    if (host_message_box(window_handle(this), "Do you realy want to delete video file?", "Query",
                         MB_OKCANCEL) != IDOK)
        return;
    for (const std::string &path : paths)
        psp_delete_file(path);  // its ".thm" stays
    rescanComputerList();
    RefreshPSPList(selectedVolume());
}

void TPSPVideoForm::bsSkinButton3Click() { deleteSelected(PSPVideoListBox); }

void TPSPVideoForm::bsSkinButton5Click() { deleteSelected(OnPSPListBox); }

void TPSPVideoForm::closeClicked()
{
    // The copy pumps events from inside this dialog's handler: closing now would pull the dialog
    // out from under it.
    if (!copying_)
        done(1);
}

// A window close during a copy is ignored for the same reason as in closeClicked.
void TPSPVideoForm::closeEvent(QCloseEvent *event)
{
    if (copying_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// Escape ends a dialog through reject, so it is also ignored while a copy runs.
void TPSPVideoForm::reject()
{
    if (!copying_)
        QDialog::reject();
}
