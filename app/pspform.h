#pragma once
// The PSP video transfer tool: MP4 videos of a computer folder on the left, those on a PSP plugged
// in as a USB mass-storage device on the right, copies either way with progress and cancel,
// thumbnails the PSP shows, and deletes on either side. The work itself is toolkit-free
// (convert/psp/); this window shows it.

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/volumes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QToolButton;

// What each list item carries besides its file name.
enum PspItemRole { PspPathRole = Qt::UserRole, PspLengthRole, PspPictureRole };

// "Length: hh:mm:ss" as each list item shows it ("Length: N/A" for 0).
QString psp_length_text(int seconds);

class TPSPVideoForm : public QDialog
{
    Q_OBJECT
public:
    // `folder` is the computer side's folder.
    TPSPVideoForm(QWidget *owner, const QString &folder);
    ~TPSPVideoForm() override;

    // ---- Seams for tests ----
    // Asks for a folder (the default is the system's folder dialog); empty means none was chosen.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &current)>;
    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
    // Bytes per copy step (1 MiB by default).
    void setCopyChunkSize(size_t bytes) { chunk_ = bytes; }
    // Called at every copy progress report, after the gauge is set.
    void setProgressObserver(std::function<void(quint64 done, quint64 total)> observer)
    {
        observer_ = std::move(observer);
    }
    bool copying() const { return copying_; }
    // Length in seconds of each item of the computer list / the PSP list.
    const std::vector<int> &pcLengths() const { return pcLengths_; }
    const std::vector<int> &pspLengths() const { return pspLengths_; }
    // The mount point of the selected volume; empty when none is selected.
    QString selectedVolume() const;

    // Index of the first PSP among the volumes, or -1.
    int FindPSPDrive() const;
    // Appends the folder's videos to the list, with their pictures and lengths.
    void ScanVideoFolder(const QString &folder, QListWidget *list, std::vector<int> &lengths);
    // Refills the PSP list from both video folders of the volume.
    void RefreshPSPList(const QString &mountPoint);
    QString NextPSPFileName(const QString &folder) const;

public slots:
    void CopyToBtnClick();
    void CopyFromBtnClick();
    void CancelBtnClick();
    void PSPVideoRefreshBtnClick();
    void OnPSPRefreshBtnClick();
    void PSPDriveComboBoxChange();
    void OutputDirectoryEditChange();
    void bsSkinButton3Click();  // Delete on the computer side
    void bsSkinButton5Click();  // Delete on the PSP side
    // Volumes came or went: list them again, select the PSP, refresh both lists.
    void VolumesChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void FormCreate();
    void browseFolder();
    void closeClicked();
    void fillDriveCombo();
    void rescanComputerList();
    void deleteSelected(QListWidget *list);
    // Runs a copy command with the progress controls; the body does the copying.
    void runCopyCommand(const std::function<void()> &body);
    void setControlsForCopy(bool copying);
    void showProgress(const std::string &name);
    bool reportProgress(quint64 done, quint64 total);
    std::vector<std::string> selectedPaths(QListWidget *list) const;

    QLineEdit *OutputDirectoryEdit = nullptr;
    QToolButton *OutputDirectoryBrowseBtn = nullptr;
    QListWidget *PSPVideoListBox = nullptr;
    QListWidget *OnPSPListBox = nullptr;
    QComboBox *PSPDriveComboBox = nullptr;
    QToolButton *CopyToBtn = nullptr;
    QToolButton *CopyFromBtn = nullptr;
    QPushButton *PSPVideoRefreshBtn = nullptr;
    QPushButton *OnPSPRefreshBtn = nullptr;
    QPushButton *bsSkinButton3 = nullptr;
    QPushButton *bsSkinButton5 = nullptr;
    QLabel *TextStatusStdLabel = nullptr;
    QProgressBar *CopyGauge = nullptr;
    QPushButton *CancelBtn = nullptr;
    QCheckBox *GenThumCheckBox = nullptr;
    QPushButton *bsSkinButton1 = nullptr;

    QString defaultFolder;
    bool cancelFlag = false;
    std::vector<int> pcLengths_;
    std::vector<int> pspLengths_;
    bool created = false;

    std::vector<RemovableVolume> volumes_;
    bool copying_ = false;
    bool progressShown_ = false;
    bool volumesChangedWhileCopying_ = false;
    size_t chunk_ = 1 << 20;
    FolderChooser chooser_;
    std::function<void(quint64, quint64)> observer_;
    int mountinfoFd_ = -1;
    QSocketNotifier *mountWatcher_ = nullptr;
};
