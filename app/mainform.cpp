/*
 * Builds and runs the main window: a tool bar with a profile combo box, the job list and a status
 * bar, plus a menu bar and a popup menu that carry the same job items. Each list row holds its job
 * under JobRole, and the first selected row stands for the selection; selection changes and menu
 * openings go through MenuStateUpdate, which enables the job actions, refills the stream menus for
 * a single row and checks the job's profile in both profile menus. While an add is under way
 * (adding_, counted by BeginAdd and EndAdd), drops and most commands are refused and a close waits
 * until the add ends. FormCreate installs the language tree, the codec-log capture, the skin, the
 * output folder and the profile lists; FormDestroy, which runs at most once, releases each row's
 * job.
 */
#include "app/mainform.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

extern "C" {
#include <libavutil/log.h>
}

#include "app/codeclogform.h"
#include "app/qt_host.h"
#include "app/mainform_rows.h"
#include "app/program_look.h"
#include "app/progress_scope.h"
#include "app/settings_store.h"
#include "app/shell.h"
#include "app/skins.h"
#include "app/window_factory.h"
#include "common/lang.h"
#include "convert/codec_log.h"
#include "dvdsource/host.h"

// Points at the live main window; the constructor sets it, and the destructor clears it only while
// it still points at that window.
TVortaDVDMainForm *VortaDVDMainForm = nullptr;

namespace {

// Client size in pixels, which FormCreate uses both to size the window and to centre it on the
// screen.
constexpr int ClientWidth = 596;
constexpr int ClientHeight = 448;
using mainform_detail::JobRole;

const char *const SupportLink = "mailto:support@quondrel.example.org?subject=Quondrel%20support";
const char *const HomeLink = "https://quondrel.example.org/";

// A function-local static, so a source set through set_language_source before the window is built
// is the one FormCreate asks; an empty source tests false and FormCreate reads builtin_language()
// instead.
TVortaDVDMainForm::LanguageSource &language_source()
{
    static TVortaDVDMainForm::LanguageSource source;
    return source;
}

// Same scheme for the output folder: an empty source makes LoadOutputFolder use the platform's
// Movies location.
TVortaDVDMainForm::MoviesFolderSource &movies_source()
{
    static TVortaDVDMainForm::MoviesFolderSource source;
    return source;
}

// nullopt when the resource cannot be opened; FormCreate then loads nothing and shows no box, but
// still installs the empty tree.
std::optional<QByteArray> builtin_language()
{
    QFile f(QStringLiteral(":/langfile.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Caption used by both the combo box and the profile menus, e.g. a row with display name MP4 and
// extension mp4 reads "MP4 (*.mp4)".
QString profile_text(const OutputProfile &row)
{
    return QString::asprintf("%s (*.%s)", row.displayName, row.extension);
}

// A skin's style sheet draws a combo box's text further in than the width the box asks for allows,
// cutting the end of its longest item: the box asks for a wide letter more, again whenever the
// skin or the font changes.
class LongestItemWhole : public QObject
{
public:
    // Parented to the combo box, so it is deleted with it; it fits once at construction for the
    // skin already in place.
    explicit LongestItemWhole(QComboBox *combo) : QObject(combo), combo_(combo)
    {
        combo->installEventFilter(this);
        fit();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            fit();
        // The event is never consumed here, so the combo box still handles the style or font
        // change itself.
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        combo_->setMinimumWidth(0);
        // The widest letter's advance is added to the hint, e.g. a 180-pixel hint with a 12-pixel
        // 'W' gives a minimum width of 192.
        combo_->setMinimumWidth(combo_->sizeHint().width() +
                                combo_->fontMetrics().horizontalAdvance(QLatin1Char('W')));
    }
    QComboBox *combo_;
};

}  // namespace

// ---- the job list ----

const QPixmap &VobListWidget::empty_picture()
{
    // Drawn once on first use and kept for the program's life: a disc with its centre hole and the
    // open hint under it, on a transparent 220x140 pixmap.
    static const QPixmap picture = [] {
        QPixmap p(220, 140);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0x8a, 0x94, 0xa6), 3));
        g.setBrush(QColor(0xd8, 0xdd, 0xe6));
        g.drawEllipse(QPoint(110, 56), 50, 50);
        g.setBrush(QColor(0xf4, 0xf6, 0xf9));
        g.drawEllipse(QPoint(110, 56), 14, 14);
        g.setPen(QColor(0x5a, 0x65, 0x78));
        g.drawText(QRect(0, 112, 220, 26), Qt::AlignCenter, QStringLiteral("Open DVD Video Files ..."));
        return p;
    }();
    return picture;
}

QPoint VobListWidget::empty_picture_position(const QSize &viewport)
{
    const QSize pic = empty_picture().size();
    // Centred, then moved 10 pixels down; e.g. a 440x300 viewport puts the 220x140 picture at
    // (110, 90).
    return QPoint((viewport.width() - pic.width()) / 2, (viewport.height() - pic.height()) / 2 + 10);
}

void VobListWidget::paintEvent(QPaintEvent *event)
{
    // With rows present the tree paints as usual; only an empty list paints the picture, straight
    // onto the viewport.
    if (topLevelItemCount() > 0) {
        QTreeWidget::paintEvent(event);
        return;
    }
    QPainter p(viewport());
    p.drawPixmap(empty_picture_position(viewport()->size()), empty_picture());
}

void VobListWidget::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    // The picture's position depends on the viewport size, so an empty list repaints the whole
    // viewport on each resize, or parts of the old picture would stay behind.
    if (topLevelItemCount() == 0)
        viewport()->update();
}

// ---- the window ----

void TVortaDVDMainForm::set_language_source(LanguageSource source) { language_source() = std::move(source); }
void TVortaDVDMainForm::set_movies_folder_source(MoviesFolderSource source)
{
    movies_source() = std::move(source);
}

TVortaDVDMainForm::TVortaDVDMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("VortaDVDMainForm"));
    // Published before anything else is built, so code reached from FormCreate can already find
    // the window through the global.
    VortaDVDMainForm = this;
    // Controls, then menus, then FormCreate: FormCreate fills the combo box and the profile menus,
    // and MenuStateUpdate enables the action groups, so both must exist first.
    BuildControls();
    BuildMenus();
    FormCreate();
}

TVortaDVDMainForm::~TVortaDVDMainForm()
{
    // FormDestroy may already have run from closeEvent; its destroyed_ flag makes this call do
    // nothing then. The language tree is uninstalled because it belongs to this window.
    FormDestroy();
    lang_install(nullptr);
    if (VortaDVDMainForm == this)
        VortaDVDMainForm = nullptr;
}

void TVortaDVDMainForm::BuildControls()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);

    auto *bar = new QHBoxLayout;
    // Tool buttons show a picture; their hints say what they do.
    auto button = [&](const char *name, QStyle::StandardPixmap icon, const char *hint,
                      void (TVortaDVDMainForm::*handler)()) {
        // Each button's tool tip and status tip carry the same hint; the status tip reaches the
        // left status panel through event().
        auto *b = new QToolButton(central);
        b->setObjectName(QString::fromUtf8(name));
        // Tinted to read on the skin's buttons, light on dark ones.
        set_skin_glyph(b, icon, 24);
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        const QString h = QString::fromUtf8(hint);
        b->setToolTip(h);
        b->setStatusTip(h);
        connect(b, &QToolButton::clicked, this, handler);
        bar->addWidget(b);
        return b;
    };
    button("bsSkinButton1", QStyle::SP_DialogOpenButton, "Open DVD Video Files ...",
           &TVortaDVDMainForm::Open1Click);
    button("bsSkinButton2", QStyle::SP_DriveDVDIcon, "Open DVD Disc ...",
           &TVortaDVDMainForm::OpenDVDRoot1Click);
    // Only Delete and Properties are kept, because VobListViewSelectItem enables them while rows
    // are selected and disables them otherwise.
    DeleteBtn = button("DeleteBtn", QStyle::SP_TrashIcon, "Delete selected item",
                       &TVortaDVDMainForm::DeleteMenuItemClick);
    PropertyBtn = button("PropertyBtn", QStyle::SP_FileDialogDetailedView, "Properties",
                         &TVortaDVDMainForm::PropertiesMenuItemClick);
    button("ClipBtn", QStyle::SP_MediaPlay, "Clip & Convert", &TVortaDVDMainForm::ClipBtnClick);
    button("ConvertWizBtn", QStyle::SP_MediaSeekForward, "Convert All Checked  DVD Video",
           &TVortaDVDMainForm::ConvertWizBtnClick);
    DeleteBtn->setEnabled(false);
    PropertyBtn->setEnabled(false);
    bar->addStretch(1);
    auto *label = new QLabel(QStringLiteral("Output Profiles:"), central);
    label->setObjectName(QStringLiteral("OutputProfileLabel"));
    bar->addWidget(label);
    OutputProfileComboBox = new QComboBox(central);
    OutputProfileComboBox->setObjectName(QStringLiteral("OutputProfileComboBox"));
    OutputProfileComboBox->setMaxVisibleItems(16);
    // AdjustToContents makes the box as wide as its longest profile caption; LongestItemWhole adds
    // its margin on top.
    OutputProfileComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addWidget(OutputProfileComboBox);
    layout->addLayout(bar);

    VobListView = new VobListWidget(central);
    VobListView->setObjectName(QStringLiteral("VobListView"));
    VobListView->setColumnCount(4);
    VobListView->setHeaderLabels({QStringLiteral("DVD File name"), QStringLiteral("Target"),
                                  QStringLiteral("Duration"), QStringLiteral("Destination File name")});
    const int widths[4] = {150, 110, 100, 150};
    for (int c = 0; c < 4; ++c)
        VobListView->setColumnWidth(c, widths[c]);
    VobListView->setRootIsDecorated(false);
    // Extended selection lets a profile change apply to several rows at once, while the stream
    // menus are only built for one.
    VobListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VobListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    VobListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Custom policy hands right-clicks to the lambda below, which maps the viewport position to
    // screen coordinates for the popup.
    VobListView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(VobListView, 1);
    setCentralWidget(central);

    TotalStatusPanel = new QLabel(this);
    TotalStatusPanel->setObjectName(QStringLiteral("TotalStatusPanel"));
    MainGauge = new QProgressBar(this);
    MainGauge->setObjectName(QStringLiteral("MainGauge"));
    MainGauge->setRange(0, 100);
    MainGauge->setValue(0);
    MainGauge->setTextVisible(false);
    MainGauge->setMaximumWidth(160);
    CapacityText = new QLabel(this);
    CapacityText->setObjectName(QStringLiteral("CapacityText"));
    CapacityText->setMinimumWidth(120);
    // The hint panel stretches on the left; the gauge and the capacity text stay on the right.
    statusBar()->addWidget(TotalStatusPanel, 1);
    statusBar()->addPermanentWidget(MainGauge);
    statusBar()->addPermanentWidget(CapacityText);
    statusBar()->setSizeGripEnabled(false);

    connect(VobListView, &QTreeWidget::itemSelectionChanged, this, &TVortaDVDMainForm::VobListViewSelectItem);
    connect(OutputProfileComboBox, &QComboBox::currentIndexChanged, this,
            &TVortaDVDMainForm::OutputProfileComboBoxChange);
    connect(VobListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { VobPopupMenu->popup(VobListView->viewport()->mapToGlobal(pos)); });
    // Drops are accepted by the window as a whole; dragEnterEvent and dropEvent decide what is
    // taken.
    setAcceptDrops(true);
}

void TVortaDVDMainForm::BuildMenus()
{
    // handler is deduced, so the same helper connects any of this class's parameterless slots to
    // triggered.
    auto item = [this](QMenu *menu, const char *name, const char *caption, auto handler) {
        QAction *a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromUtf8(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    auto submenu = [](QMenu *menu, const char *name, const char *caption) {
        QMenu *m = menu->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromUtf8(name));
        return m;
    };

    // The job items both menus carry, in the same order; the popup's names end in "Popup".
    auto jobItems = [&](QMenu *menu, int m, const char *suffix, std::vector<QAction *> &group) {
        const std::string s = suffix;
        auto named = [&](const char *base) { return std::string(base) + s; };
        group.push_back(item(menu, named("OutputFileMenuItem").c_str(), "Choose output filename",
                             &TVortaDVDMainForm::OutputFileMenuItemClick));
        ProfileMenus[m] = submenu(menu, m == 0 ? "ProfileMenu" : "ProfilePopupMenu", "Choose output profile");
        group.push_back(ProfileMenus[m]->menuAction());
        AudioMenus[m] = submenu(menu, m == 0 ? "AudioMenu" : "AudioPopupMenu", "Choose Audio Language");
        SubtitleMenus[m] = submenu(menu, m == 0 ? "SubtitleMenu" : "SubtitlePopupMenu", "Choose Subtitle");
        group.push_back(item(menu, named("Setoutputframesize1").c_str(), "Set output frame size ...",
                             &TVortaDVDMainForm::Setoutputframesize1Click));
        group.push_back(item(menu, named("Setoutputframerate1").c_str(), "Set output frame rate ...",
                             &TVortaDVDMainForm::Setoutputframerate1Click));
        group.push_back(item(menu, named("Setoutputaudisosmaplesrate1").c_str(),
                             "Set output audiso smaples rate ...",
                             &TVortaDVDMainForm::Setoutputaudisosmaplesrate1Click));
    };

    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    item(file, "Open1", "Open ...", &TVortaDVDMainForm::Open1Click);
    item(file, "OpenDVDRoot1", "Open DVD Root", &TVortaDVDMainForm::OpenDVDRoot1Click);
    item(file, "Exit1", "Exit", &TVortaDVDMainForm::Exit1Click);

    QMenu *option = menuBar()->addMenu(QStringLiteral("Option"));
    option->setObjectName(QStringLiteral("Option1"));
    // Opening the Option menu refreshes which job items are enabled for the current selection.
    connect(option, &QMenu::aboutToShow, this, &TVortaDVDMainForm::Option1Click);
    item(option, "Skin1", "Change Skin ...", &TVortaDVDMainForm::Skin1Click);
    option->addSeparator();
    jobItems(option, 0, "", optionGroup_);
    option->addSeparator();
    optionGroup_.push_back(
        item(option, "PropertiesMenuItem", "Properties", &TVortaDVDMainForm::PropertiesMenuItemClick));
    // Not in optionGroup_, so choosing the default folder stays possible with nothing selected.
    item(option, "Choosedefaultoutputdirectory1", "Choose default output directory ...",
         &TVortaDVDMainForm::Choosedefaultoutputdirectory1Click);

    QMenu *tools = menuBar()->addMenu(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    item(tools, "ViewCodecLogs1", "View Codec Logs ...", &TVortaDVDMainForm::ViewCodecLogs1Click);
    tools->addSeparator();
    item(tools, "PSPVideoTransfer1", "PSP Video Transfer", &TVortaDVDMainForm::PSPVideoTransfer1Click);

    QMenu *help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help1"));
    item(help, "Help2", "Help", &TVortaDVDMainForm::Help2Click);
    help->addSeparator();
    item(help, "Support1", "Support", &TVortaDVDMainForm::Support1Click);
    item(help, "Home1", "Home", &TVortaDVDMainForm::Home1Click);
    help->addSeparator();
    item(help, "About1", "About", &TVortaDVDMainForm::About1Click);

    VobPopupMenu = new QMenu(this);
    VobPopupMenu->setObjectName(QStringLiteral("VobPopupMenu"));
    // The popup refreshes its items the same way when it opens.
    connect(VobPopupMenu, &QMenu::aboutToShow, this, &TVortaDVDMainForm::VobPopupMenuPopup);
    QMenu *pop = VobPopupMenu;
    // Add File and the convert-all item stay out of popupGroup_, so they work on an empty list as
    // well.
    item(pop, "AddFile1", "Add File ...", &TVortaDVDMainForm::Open1Click);
    popupGroup_.push_back(
        item(pop, "DeleteMenuItem", "Delete selected item", &TVortaDVDMainForm::DeleteMenuItemClick));
    pop->addSeparator();
    popupGroup_.push_back(item(pop, "Gotooutputfolder1", "Go to output folder ...",
                               &TVortaDVDMainForm::Gotooutputfolder1Click));
    pop->addSeparator();
    jobItems(pop, 1, "Popup", popupGroup_);
    pop->addSeparator();
    popupGroup_.push_back(
        item(pop, "PropertiesMenuItemPopup", "Properties", &TVortaDVDMainForm::PropertiesMenuItemClick));
    pop->addSeparator();
    // The doubled ampersand shows as one literal ampersand instead of marking a shortcut.
    popupGroup_.push_back(
        item(pop, "ClipMenuItem", "Clip && Convert Video ...", &TVortaDVDMainForm::ClipBtnClick));
    item(pop, "ConvertWizMenuItem", "Convert All Checked Video Item", &TVortaDVDMainForm::ConvertWizBtnClick);

    // Each profile group is exclusive, so checking one profile unchecks the others; the triggered
    // signals are connected once on the menus themselves, so they outlast the later clear() and
    // rebuild of the menu contents.
    for (int i = 0; i < 2; ++i) {
        streamsGroup_.push_back(AudioMenus[i]->menuAction());
        streamsGroup_.push_back(SubtitleMenus[i]->menuAction());
        ProfileGroups[i] = new QActionGroup(this);
        ProfileGroups[i]->setExclusive(true);
        connect(ProfileMenus[i], &QMenu::triggered, this, &TVortaDVDMainForm::ProfileMenuClick);
        connect(AudioMenus[i], &QMenu::triggered, this, &TVortaDVDMainForm::AudioMenuClick);
        connect(SubtitleMenus[i], &QMenu::triggered, this, &TVortaDVDMainForm::SubtitleMenuClick);
    }
}

void TVortaDVDMainForm::FormCreate()
{
    // Language texts: a text that does not parse is reported once and leaves an empty tree, which is
    // installed all the same (every text then reads empty, as the user was told).
    const std::optional<QByteArray> language = language_source() ? language_source()() : builtin_language();
    // A text that fails to parse shows the box once; a source returning nullopt skips both the
    // loading and the box.
    if (language && !languageTree_.LoadText(language->constData(), static_cast<size_t>(language->size())))
        host_message_box(window_handle(this), "Failed to load language!", "ERROR", MB_OK);
    // Installed whether or not anything loaded, so every text lookup has a tree to read.
    lang_install(&languageTree_);

    // FFmpeg's lines of a run go to the codec-log list; after the run the library's own callback
    // is put back (the library cannot tell which one is installed).
    codec_log_set_capture(capture_codec_log);
    codec_log_set_saved(av_log_default_callback);

    setWindowTitle(QStringLiteral("Quondrel"));
    LoadSkin();
    LoadOutputFolder();
    BuildProfileMenus();
    mem_copy_install();
    source_settings_defaults(&sourceTemplate_);
    output_settings_defaults(&outputTemplate_);
    output_settings_codec_defaults(&outputTemplate_);

    {
        // Blocked so filling the box and selecting item 0 does not reach
        // OutputProfileComboBoxChange and apply a profile.
        const QSignalBlocker block(OutputProfileComboBox);
        OutputProfileComboBox->clear();
        // output_profiles ends with a row whose displayName is null; each item stores its table
        // index as data, which OutputProfileComboBoxChange reads back.
        for (int i = 0; output_profiles[i].displayName; ++i)
            OutputProfileComboBox->addItem(profile_text(output_profiles[i]), i);
        OutputProfileComboBox->setCurrentIndex(0);
    }
    new LongestItemWhole(OutputProfileComboBox);
    // The index shown now; OutputProfileComboBoxChange restores it when a change arrives during an
    // add.
    comboIndex_ = 0;
    MenuStateUpdate();

    // The client area (menu bar included) in the middle of the screen.
    resize(ClientWidth, ClientHeight);
    // Without a screen only the resize applies; otherwise the window is centred in the screen's
    // available area.
    if (QScreen *s = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(ClientWidth, ClientHeight),
                                        s->availableGeometry()));
}

void TVortaDVDMainForm::FormDestroy()
{
    // closeEvent and the destructor can both call this; the second call finds the flag set and
    // returns.
    if (destroyed_)
        return;
    destroyed_ = true;
    for (int i = 0; i < VobListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = VobListView->topLevelItem(i);
        _VOB_INFO *job = JobOf(row);
        // The row's JobRole data is emptied before its job is released, so the row no longer
        // carries a released job.
        row->setData(0, JobRole, QVariant());
        job_release(job);
    }
    // Blocked so that clearing the list does not fire itemSelectionChanged into MenuStateUpdate
    // while the jobs are gone.
    const QSignalBlocker block(VobListView);
    VobListView->clear();
    // Deleting a null pointer does nothing, so this holds when the log window was never opened.
    delete logWindow_;  // clears the field
}

bool TVortaDVDMainForm::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        // Hints go to the status panel on the left.
        TotalStatusPanel->setText(static_cast<QStatusTipEvent *>(e)->tip());
        // Returning true keeps QMainWindow from also showing the tip in the status bar's message
        // area.
        return true;
    }
    return QMainWindow::event(e);
}

void TVortaDVDMainForm::closeEvent(QCloseEvent *e)
{
    if (adding_ > 0) {
        // The add under way holds the DVD source and this window's list: close once it is done.
        closePending_ = true;
        // Ignoring keeps the window open; EndAdd queues the close again once the last add has
        // finished.
        e->ignore();
        return;
    }
    // A quit closes this window under a clip editor that still works on one of the jobs: the
    // list goes with the window, once the editor has returned.
    if (editorsOpen_ == 0)
        FormDestroy();
    e->accept();
}

void TVortaDVDMainForm::BeginAdd() { ++adding_; }

void TVortaDVDMainForm::EndAdd()
{
    // Only the outermost EndAdd of nested adds acts, e.g. counts 2, 1, 0; the close is queued so
    // it runs after the add's call stack has unwound.
    if (--adding_ == 0 && closePending_) {
        closePending_ = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TVortaDVDMainForm::dragEnterEvent(QDragEnterEvent *e)
{
    // Drags are refused while an add runs, and only drags carrying URLs are accepted.
    if (adding_ == 0 && e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TVortaDVDMainForm::dropEvent(QDropEvent *e)
{
    RETURN_WHILE_ADDING();
    const QList<QUrl> urls = e->mimeData()->urls();
    // Only the first URL is opened, and only when it names a local file; other drops are left
    // unaccepted.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    e->acceptProposedAction();
    OpenSource(urls.first().toLocalFile());
}

// Goes through close(), so closeEvent's checks for a running add and open editors still apply.
void TVortaDVDMainForm::Exit1Click() { close(); }

// ---- menus and selection ----

void TVortaDVDMainForm::BuildProfileMenus()
{
    // Both profile menus are rebuilt from the table; each action's data holds the profile's
    // display name, which ProfileMenuClick and MenuStateUpdate compare against.
    for (int m = 0; m < 2; ++m) {
        ProfileMenus[m]->clear();
        for (int i = 0; output_profiles[i].displayName; ++i) {
            QAction *a = ProfileMenus[m]->addAction(profile_text(output_profiles[i]));
            a->setCheckable(true);
            a->setChecked(false);
            const QString hint = QString::fromUtf8(output_profiles[i].displayName);
            a->setToolTip(hint);
            a->setStatusTip(hint);
            a->setData(hint);
            ProfileGroups[m]->addAction(a);
        }
    }
}

void TVortaDVDMainForm::BuildStreamMenus()
{
    // Both menu pairs are emptied first, so with no job on the first selected row they stay empty.
    for (int m = 0; m < 2; ++m) {
        AudioMenus[m]->clear();
        SubtitleMenus[m]->clear();
    }
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    const _VOB_INFO *job = rows.empty() ? nullptr : JobOf(rows[0]);
    if (!job)
        return;
    const StreamChoices c = job_stream_choices(*job);
    for (int m = 0; m < 2; ++m) {
        // checked is an index from job_stream_choices, e.g. checked 1 with three labels checks the
        // second item; each action's data carries its index for AudioMenuClick and
        // SubtitleMenuClick.
        auto fill = [](QMenu *menu, const std::vector<std::string> &labels, int checked) {
            auto *group = new QActionGroup(menu);
            for (size_t i = 0; i < labels.size(); ++i) {
                const QString text = QString::fromStdString(labels[i]);
                QAction *a = menu->addAction(text);
                a->setCheckable(true);
                a->setChecked(static_cast<int>(i) == checked);
                a->setToolTip(text);
                a->setStatusTip(text);
                a->setData(static_cast<int>(i));
                group->addAction(a);
            }
        };
        fill(AudioMenus[m], c.audio, c.audio_checked);
        fill(SubtitleMenus[m], c.subtitles, c.subtitle_checked);
    }
}

void TVortaDVDMainForm::MenuStateUpdate()
{
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    _VOB_INFO *job = rows.empty() ? nullptr : JobOf(rows[0]);
    auto enable = [](const std::vector<QAction *> &group, bool on) {
        for (QAction *a : group)
            a->setEnabled(on);
    };
    // Without a job on the first selected row every job item, stream menus included, is disabled.
    if (!job) {
        enable(popupGroup_, false);
        enable(optionGroup_, false);
        enable(streamsGroup_, false);
        return;
    }
    enable(popupGroup_, true);
    // Stream menus are rebuilt and enabled for exactly one selected row; with several they are
    // disabled and keep their earlier contents.
    if (rows.size() == 1) {
        BuildStreamMenus();
        enable(streamsGroup_, true);
    } else {
        enable(streamsGroup_, false);
    }
    enable(optionGroup_, true);
    // Clamped before the profile name is read, so the menus show the job's corrected values.
    job_clamp_menu_values(job);
    const QString profile = QString::fromStdString(job->options.profileName);
    for (int m = 0; m < 2; ++m) {
        // Actions are walked in order; the first whose data matches the job's profile
        // case-insensitively is checked and the walk stops, and the exclusive group unchecks any
        // later one.
        for (QAction *a : ProfileMenus[m]->actions()) {
            if (a->data().toString().compare(profile, Qt::CaseInsensitive) == 0) {
                a->setChecked(true);
                break;
            }
            a->setChecked(false);
        }
    }
}

void TVortaDVDMainForm::VobPopupMenuPopup() { MenuStateUpdate(); }
void TVortaDVDMainForm::Option1Click() { MenuStateUpdate(); }

void TVortaDVDMainForm::VobListViewSelectItem()
{
    // Menus first, then the buttons, which follow whether anything is selected at all.
    MenuStateUpdate();
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    if (rows.empty()) {
        DeleteBtn->setEnabled(false);
        PropertyBtn->setEnabled(false);
        return;
    }
    if (const _VOB_INFO *job = JobOf(rows[0])) {
        if (const OutputProfile *row = output_profile_find(job->options.profileName.c_str())) {
            // Showing the job's profile must not apply it to the selection.
            const QSignalBlocker block(OutputProfileComboBox);
            // row - output_profiles is the table index, which equals the combo item index because
            // FormCreate added the items in table order.
            OutputProfileComboBox->setCurrentIndex(static_cast<int>(row - output_profiles));
            comboIndex_ = OutputProfileComboBox->currentIndex();
        }
    }
    DeleteBtn->setEnabled(true);
    PropertyBtn->setEnabled(true);
}

void TVortaDVDMainForm::ProfileMenuClick(QAction *item)
{
    RETURN_WHILE_ADDING();
    // The action's data is the profile's display name; a name missing from the table changes
    // nothing.
    const OutputProfile *row = output_profile_find(item->data().toString().toUtf8().constData());
    if (!row)
        return;
    for (QTreeWidgetItem *r : CollectSelectedItems())
        if (_VOB_INFO *job = JobOf(r)) {
            // Every selected row with a job gets the profile; the namer passes the row being
            // changed to FreeDefaultName, and the row is redrawn afterwards.
            job_apply_profile(job, row, [this, r](const std::string &n) { return FreeDefaultName(n, r); });
            RefreshItemRow(r);
        }
}

void TVortaDVDMainForm::OutputProfileComboBoxChange(int index)
{
    if (adding_ > 0) {
        // During an add the change is undone, e.g. picking item 3 with comboIndex_ 0 puts the box
        // back on 0; blocking keeps this from re-entering here.
        const QSignalBlocker block(OutputProfileComboBox);
        OutputProfileComboBox->setCurrentIndex(comboIndex_);
        return;
    }
    comboIndex_ = index;
    const QVariant v = OutputProfileComboBox->itemData(index);
    // An index of -1 or data outside the table is ignored, although comboIndex_ has already taken
    // the new index.
    if (index < 0 || !v.isValid() || v.toInt() < 0 || v.toInt() >= kOutputProfileCount)
        return;
    const OutputProfile *row = &output_profiles[v.toInt()];
    for (QTreeWidgetItem *r : CollectSelectedItems())
        if (_VOB_INFO *job = JobOf(r)) {
            job_apply_profile(job, row, [this, r](const std::string &n) { return FreeDefaultName(n, r); });
            RefreshItemRow(r);
        }
}

void TVortaDVDMainForm::AudioMenuClick(QAction *item)
{
    RETURN_WHILE_ADDING();
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    // Only the first selected row's job gets the choice, matching the single-row rule of
    // BuildStreamMenus.
    if (_VOB_INFO *job = rows.empty() ? nullptr : JobOf(rows[0]))
        job_choose_audio(job, item->data().toInt());
}

void TVortaDVDMainForm::SubtitleMenuClick(QAction *item)
{
    RETURN_WHILE_ADDING();
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    if (_VOB_INFO *job = rows.empty() ? nullptr : JobOf(rows[0]))
        job_choose_subtitle(job, item->data().toInt());
}

// ---- tools, help and settings ----

void TVortaDVDMainForm::ViewCodecLogs1Click() { window_factory().show_codec_log(this, logWindow_); }

void TVortaDVDMainForm::PSPVideoTransfer1Click()
{
    RETURN_WHILE_ADDING();
    window_factory().run_psp_tool(this, outputFolder_);
}

void TVortaDVDMainForm::About1Click()
{
    RETURN_WHILE_ADDING();
    window_factory().run_about_box(this);
}

void TVortaDVDMainForm::Skin1Click()
{
    RETURN_WHILE_ADDING();
    window_factory().run_skin_chooser(this);
}

void TVortaDVDMainForm::Help2Click()
{
    // The help page is looked for beside the executable; with no known directory nothing opens.
    const QString dir = QCoreApplication::applicationDirPath();
    if (!dir.isEmpty())
        OpenThroughShell(QUrl::fromLocalFile(dir + QStringLiteral("/quonbook.html")));
}

void TVortaDVDMainForm::Support1Click() { OpenThroughShell(QUrl(QString::fromUtf8(SupportLink))); }
void TVortaDVDMainForm::Home1Click() { OpenThroughShell(QUrl(QString::fromUtf8(HomeLink))); }

void TVortaDVDMainForm::OpenThroughShell(const QUrl &url) { open_through_shell(this, url); }

void TVortaDVDMainForm::LoadOutputFolder()
{
    // The source or the platform's Movies folder is created when missing and dropped when it
    // cannot be made or is not a directory; a stored outputing_path then replaces it as it stands,
    // unchecked.
    QString folder = movies_source() ? movies_source()()
                                     : QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!folder.isEmpty()) {
        const QFileInfo info(folder);
        if (!info.exists()) {
            if (!QDir().mkpath(folder))
                folder.clear();
        } else if (!info.isDir()) {
            folder.clear();
        }
    }
    if (const std::optional<QString> stored = SettingsStore().read(QStringLiteral("outputing_path")))
        folder = *stored;
    outputFolder_ = folder.toStdString();
    // The folder also becomes the default destination of the conversion options.
    convopt_set_default_output_folder(outputFolder_);
}

void TVortaDVDMainForm::SaveOutputFolder(const QString &folder)
{
    // Same key that LoadOutputFolder reads back on the next start.
    SettingsStore().write(QStringLiteral("outputing_path"), folder);
}

void TVortaDVDMainForm::LoadSkin()
{
    // The global qualification reaches the skins.h function, which the member of the same name
    // would otherwise hide.
    SettingsStore store;
    ::LoadSkin(store);
}

void TVortaDVDMainForm::SaveSkinName(const QString &name)
{
    SettingsStore store;
    ::SaveSkinName(store, name);
}

void TVortaDVDMainForm::Choosedefaultoutputdirectory1Click()
{
    RETURN_WHILE_ADDING();
    const QString folder = window_factory().folder_name(this, QStringLiteral("Select folder"),
                                                        QString::fromStdString(outputFolder_));
    // An empty name, as from a cancelled dialog, leaves the folder and the setting as they were.
    if (folder.isEmpty())
        return;
    outputFolder_ = folder.toStdString();
    convopt_set_default_output_folder(outputFolder_);
    // Saved only after it is applied, so the running program and the stored setting agree.
    SaveOutputFolder(folder);
}
