#pragma once
// The main window: the job list, its tool bar and menus, the profile combo and the status bar.
// Jobs are added from files, drops and the mounted discs (convert/jobmaker.h); the list commands'
// logic on the job records lives in convert/joblist.h. Dialogs and the other windows come from the
// window factory (app/window_factory.h), boxes go through the host services.
//
// Object names of the controls are those the tests look for: VobListView, OutputProfileComboBox,
// TotalStatusPanel, MainGauge, CapacityText, the buttons bsSkinButton1, bsSkinButton2, DeleteBtn,
// PropertyBtn, ClipBtn, ConvertWizBtn; menus File1, Option1, Tools1, Help1, VobPopupMenu and the
// submenus ProfileMenu, AudioMenu, SubtitleMenu (Option menu) and ProfilePopupMenu, AudioPopupMenu,
// SubtitlePopupMenu (list popup). Menu items are named after their handler without "Click"
// (Open1, OutputFileMenuItem ...); an item of the list popup that shares its handler with one of
// the Option menu has "Popup" added (OutputFileMenuItemPopup); the popup's "Add File ...",
// "Clip && Convert Video ..." and "Convert All Checked Video Item" are AddFile1, ClipMenuItem and
// ConvertWizMenuItem.

#include <QByteArray>
#include <QMainWindow>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/langtree.h"
#include "convert/job.h"
#include "convert/joblist.h"
#include "convert/jobmaker.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QUrl;

// The job list: draws a picture of its own while it has no rows.
class VobListWidget : public QTreeWidget
{
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    // The picture and where it goes in a viewport of the given size.
    static const QPixmap &empty_picture();
    static QPoint empty_picture_position(const QSize &viewport);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

class TQuonVideoLogForm;

class TVortaDVDMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TVortaDVDMainForm(QWidget *parent = nullptr);
    ~TVortaDVDMainForm() override;

    // Where start-up reads the language text (default: the built-in ":/langfile.txt"); nothing
    // means there is none. Tests replace it before making a window; an empty function restores it.
    using LanguageSource = std::function<std::optional<QByteArray>()>;
    static void set_language_source(LanguageSource source);
    // The user's movies folder, where output goes by default (QStandardPaths::MoviesLocation).
    using MoviesFolderSource = std::function<QString()>;
    static void set_movies_folder_source(MoviesFolderSource source);

    // The job a row carries (null for none).
    static _VOB_INFO *JobOf(const QTreeWidgetItem *row);
    // The selected rows in list order; the first is the current row.
    std::vector<QTreeWidgetItem *> CollectSelectedItems() const;
    // True while a source is being added (its scan and probe let events through).
    bool IsAdding() const { return adding_ > 0; }
    const std::string &DefaultOutputFolder() const { return outputFolder_; }

    // Adds a source as Open and a drop do: progress on the gauge, the wizard, the new row selected.
    // Returns the new row, or null when no job was made.
    QTreeWidgetItem *OpenSource(const QString &path);

    void RefreshItemRow(QTreeWidgetItem *row);
    void LoadOutputFolder();
    void SaveOutputFolder(const QString &folder);
    void LoadSkin();
    void SaveSkinName(const QString &name);
    // The codec log window, null until "View Codec Logs ..." first opens it; the window clears
    // the field when it goes.
    TQuonVideoLogForm *&LogWindowField() { return logWindow_; }

public slots:
    void Open1Click();
    void OpenDVDRoot1Click();
    void Exit1Click();
    void VobPopupMenuPopup();
    void Option1Click();
    void VobListViewSelectItem();
    void DeleteMenuItemClick();
    void OutputFileMenuItemClick();
    void PropertiesMenuItemClick();
    void Setoutputframesize1Click();
    void Setoutputframerate1Click();
    void Setoutputaudisosmaplesrate1Click();
    void OutputProfileComboBoxChange(int index);
    void Gotooutputfolder1Click();
    void ClipBtnClick();
    void ConvertWizBtnClick();
    void ViewCodecLogs1Click();
    void PSPVideoTransfer1Click();
    void Help2Click();
    void Support1Click();
    void Home1Click();
    void About1Click();
    void Skin1Click();
    void Choosedefaultoutputdirectory1Click();
    void ProfileMenuClick(QAction *item);
    void AudioMenuClick(QAction *item);
    void SubtitleMenuClick(QAction *item);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildControls();
    void BuildMenus();
    void BuildProfileMenus();
    void BuildStreamMenus();
    void FormCreate();
    void FormDestroy();
    void MenuStateUpdate();
    QTreeWidgetItem *AddJobRow(const std::string &path, SourceKind kind);
    const OutputProfile *ComboProfile() const;
    void SelectOnly(QTreeWidgetItem *row);
    // A default output name that no other row and no file on disk has (`own`: the row it is for).
    std::string FreeDefaultName(const std::string &name, const QTreeWidgetItem *own) const;
    // After the wizard, or the options of another job taken: a name the program changed from
    // `before` is made free again of the other rows and the files on disk; the user's stays.
    void KeepDefaultNameFree(QTreeWidgetItem *row, const std::string &before);
    void ShowPathTooLong(const std::string &path);
    // Opens a folder, file or link with the desktop's programs; a box names it when that fails.
    void OpenThroughShell(const QUrl &url);
    void RunValueWizard(WizardValue value);
    // Counts nested adds; a close asked for meanwhile waits for the last one's end.
    void BeginAdd();
    void EndAdd();

    VobListWidget *VobListView = nullptr;
    QComboBox *OutputProfileComboBox = nullptr;
    QLabel *TotalStatusPanel = nullptr;
    QProgressBar *MainGauge = nullptr;
    QLabel *CapacityText = nullptr;
    QToolButton *DeleteBtn = nullptr;
    QToolButton *PropertyBtn = nullptr;
    QMenu *VobPopupMenu = nullptr;
    QMenu *ProfileMenus[2] = {};
    QMenu *AudioMenus[2] = {};
    QMenu *SubtitleMenus[2] = {};
    QActionGroup *ProfileGroups[2] = {};
    std::vector<QAction *> popupGroup_, optionGroup_, streamsGroup_;

    SourceSettings sourceTemplate_{};
    OutputSettings outputTemplate_{};
    std::string outputFolder_;
    TQuonVideoLogForm *logWindow_ = nullptr;
    VortaMultiLanguage languageTree_;
    int adding_ = 0;
    int editorsOpen_ = 0;  // clip editors running on this window's jobs
    bool closePending_ = false;
    bool destroyed_ = false;
    int comboIndex_ = 0;
};

// The one instance, reached by the services that need the main window's state.
extern TVortaDVDMainForm *VortaDVDMainForm;
