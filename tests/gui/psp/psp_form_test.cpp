// The PSP video transfer dialog offscreen: a temporary folder stands for the memory stick, listed
// by a fake volume provider as a "SONY"/"PSP" volume; boxes are answered by FakeHost.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/pspform.h"
#include "app/window_factory.h"
#include "convert/psp/psp_files.h"
#include "support/fake_host.h"
#include "psp_support.h"

using namespace psptest;

namespace {

// The exact wording the delete buttons must put in their confirmation box. It is compared
// character for character with what FakeHost recorded, so it must match the dialog's text as it
// stands.
const char QueryText[] = "Do you realy want to delete video file?";

// Each test gets two fresh temporary folders: pc for the computer side and psp for the stick,
// which holds the MP_ROOT/100MNV01 video folder. It also gets a fake volume list and a FakeHost
// that records message boxes and answers them. Tests fill volumes.list before open_form, because
// the dialog asks the provider when it is built.
class PspForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The final 0 keeps a platform already set in the environment, so a run on a real display
        // still takes precedence over offscreen.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The QApplication is a process-wide static from psp_support.h, made on the first call and
        // kept, so every test in the binary shares one.
        application();
        // The upload folder exists before each test. The test about missing folders removes it
        // again on purpose.
        fs::create_directories(psp / "MP_ROOT/100MNV01");
        // TearDown uninstalls the provider, so the dialog code never reaches a FakeVolumes whose
        // fixture has been destroyed.
        volume_provider_install(&volumes);
    }
    void TearDown() override { volume_provider_install(nullptr); }

    // The dialog is built on the pc folder with no parent and shown. Pending events run once, so
    // work queued at show time, such as filling the lists, is done before the test looks.
    std::unique_ptr<TPSPVideoForm> open_form()
    {
        auto form = std::make_unique<TPSPVideoForm>(nullptr, qpath(pc));
        form->show();
        QApplication::processEvents();
        return form;
    }
    // A missing or wrongly typed widget fails the test without stopping it and gives null. Any
    // later use of that null crashes the test rather than letting it pass.
    template <typename T>
    static T *child(TPSPVideoForm &form, const char *name)
    {
        T *w = form.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void select_all(QListWidget *list)
    {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setSelected(true);
    }
    // The selection is cleared first, so only the named items stay selected. Items match by their
    // shown text, and names absent from the list are ignored.
    static void select_named(QListWidget *list, const std::vector<std::string> &names)
    {
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            for (const std::string &n : names)
                if (list->item(i)->text().toStdString() == n)
                    list->item(i)->setSelected(true);
    }
    // Returns the sorted names directly inside a folder, or an empty vector if the folder does not
    // exist. Sorting is bytewise, so "M4V00001-2.MP4" comes before "M4V00001.MP4" because '-' is
    // below '.'.
    static std::vector<std::string> names(const std::string &folder)
    {
        std::vector<std::string> out;
        if (!fs::exists(folder))
            return out;
        for (const auto &e : fs::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<unsigned char> bytes(const std::string &path) { return testfx::read_file(path); }
    std::string upload(const std::string &name) const { return psp / ("MP_ROOT/100MNV01/" + name); }

    TempDir pc, psp;
    FakeVolumes volumes;
    FakeHost host;
    // ScopedHost takes host by reference and members are built in declaration order, so this has
    // to stay after host.
    ScopedHost scoped{host};
};

// The thumbnail tests save JPEGs through Qt. This test reports a missing jpeg image plugin on its
// own, instead of as an unclear failure elsewhere.
TEST_F(PspForm, JpegPluginIsThere) { EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("jpeg")); }

// The main window's menu entry reaches the dialog through the window factory.
TEST_F(PspForm, TheWindowFactoryShowsItModallyOnTheFolder)
{
    volumes.list = {psp_volume(psp.path())};
    copy_in(video(pspfx::Bars), pc / "b.mp4");
    window_factory_install(nullptr);
    bool seen = false;
    // The timer fires inside the modal loop that run_psp_tool enters, so the checks run while the
    // dialog is up. Clicking Close ends that loop and lets run_psp_tool return.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *form = qobject_cast<TPSPVideoForm *>(w);
            if (!form || !form->isVisible())
                continue;
            seen = true;
            EXPECT_EQ(QApplication::activeModalWidget(), form);
            EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("OutputDirectoryEdit"))->text(), qpath(pc));
            EXPECT_EQ(form->findChild<QListWidget *>(QStringLiteral("PSPVideoListBox"))->count(), 1);
            form->findChild<QPushButton *>(QStringLiteral("bsSkinButton1"))->click();
        }
    });
    // If the dialog were never shown as a visible top-level window during the call, seen would
    // stay false.
    window_factory().run_psp_tool(nullptr, pc.path());
    EXPECT_TRUE(seen);
}

TEST_F(PspForm, OpensOnTheFolderWithThePspSelected)
{
    // The plain stick is listed first and the PSP second. Index 1 being current shows the dialog
    // picks the volume by its SONY/PSP identity, not by its position.
    volumes.list = {stick_volume(pc / "stick"), psp_volume(psp.path())};
    copy_in(video(pspfx::Bars), upload("M4V00001.MP4"));
    auto form = open_form();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("PSP Video Transfer"));
    EXPECT_TRUE(form->isModal());
    auto *edit = child<QLineEdit>(*form, "OutputDirectoryEdit");
    EXPECT_EQ(edit->text(), qpath(pc));
    EXPECT_TRUE(edit->isReadOnly());
    auto *combo = child<QComboBox>(*form, "PSPDriveComboBox");
    // The geometry is fixed, so a layout change that moves the combo box fails here.
    EXPECT_EQ(combo->geometry(), QRect(312, 16, 198, 20));
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(combo->currentText(), qpath(psp));
    EXPECT_EQ(child<QListWidget>(*form, "OnPSPListBox")->count(), 1);
    auto *check = child<QCheckBox>(*form, "GenThumCheckBox");
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(check->pos(), QPoint(18, 392));
    EXPECT_GE(check->width(), 320);
    EXPECT_EQ(check->text(), QStringLiteral("Automatically generate thumbnail of PSP video on PSP Player."));
    EXPECT_EQ(child<QToolButton>(*form, "CopyToBtn")->text(), QStringLiteral("->"));
    EXPECT_EQ(child<QToolButton>(*form, "CopyToBtn")->toolTip(), QStringLiteral("Copy to PSP"));
    EXPECT_EQ(child<QToolButton>(*form, "CopyFromBtn")->text(), QStringLiteral("<-"));
    EXPECT_EQ(child<QToolButton>(*form, "CopyFromBtn")->toolTip(), QStringLiteral("Copy From PSP"));
    EXPECT_EQ(child<QPushButton>(*form, "bsSkinButton3")->text(), QStringLiteral("Delete"));
    EXPECT_EQ(child<QPushButton>(*form, "bsSkinButton5")->text(), QStringLiteral("Delete"));
    EXPECT_EQ(child<QPushButton>(*form, "bsSkinButton1")->text(), QStringLiteral("Close"));
    // The status label, progress bar and Cancel button belong to a running copy and must be hidden
    // at rest.
    for (const char *hidden : {"TextStatusStdLabel", "CopyGauge", "CancelBtn"})
        EXPECT_FALSE(child<QWidget>(*form, hidden)->isVisible()) << hidden;
    for (const char *list : {"PSPVideoListBox", "OnPSPListBox"})
        EXPECT_EQ(child<QListWidget>(*form, list)->selectionMode(), QAbstractItemView::ExtendedSelection);

    // The folder chooser: a chosen folder is scanned, no choice changes nothing.
    TempDir other;
    copy_in(video(pspfx::Bars), other / "x.mp4");
    QString answer;
    // answer starts as an empty QString, which the first click gets back as a choice that was not
    // made. The edit must then keep the old folder.
    form->setFolderChooser([&](QWidget *, const QString &) { return answer; });
    child<QToolButton>(*form, "OutputDirectoryBrowseBtn")->click();
    EXPECT_EQ(edit->text(), qpath(pc));
    answer = qpath(other);
    child<QToolButton>(*form, "OutputDirectoryBrowseBtn")->click();
    EXPECT_EQ(edit->text(), qpath(other));
    // A count of 1 shows the list was scanned again from the new folder, which holds only x.mp4.
    EXPECT_EQ(child<QListWidget>(*form, "PSPVideoListBox")->count(), 1);
}

TEST_F(PspForm, ProviderChangeSelectsThePspAndFillsItsList)
{
    copy_in(video(pspfx::Bars), upload("M4V00001.MP4"));
    fs::create_directories(psp / "MP_ROOT/101MNV01");
    copy_in(video(pspfx::Bars), psp / "MP_ROOT/101MNV01/M4V00007.MP4");
    auto form = open_form();
    auto *combo = child<QComboBox>(*form, "PSPDriveComboBox");
    auto *list = child<QListWidget>(*form, "OnPSPListBox");
    // volumes.list is empty when the dialog opens, so there is no drive and no PSP list yet.
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(list->count(), 0);

    // change() replaces the list and then calls notify_changed. That call is the only way the
    // dialog learns of it here.
    volumes.change({stick_volume(pc.path()), psp_volume(psp.path())});
    EXPECT_EQ(combo->currentText(), qpath(psp));
    ASSERT_EQ(list->count(), 2);  // both video folders
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("M4V00001.MP4"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("M4V00007.MP4"));

    // Only a plain stick left: nothing is selected and the PSP list empties.
    volumes.change({stick_volume(pc.path())});
    EXPECT_EQ(combo->count(), 1);
    // The non-PSP volume is offered in the combo box, but index -1 shows it is never chosen on its
    // own.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(list->count(), 0);
    volumes.change({});
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(list->count(), 0);
}

// A mount in the test's own mount namespace changes /proc/self/mountinfo: the dialog hears of it
// and asks the provider again, as it does when a PSP is plugged in and mounted.
TEST_F(PspForm, AChangeOfTheMountTableIsHeard)
{
    // unshare gives the test process its own mount namespace. Making / recursively private keeps
    // the tmpfs mount below from spreading to the system's mount table.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "a mount namespace of its own is needed";
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    copy_in(video(pspfx::Bars), upload("M4V00001.MP4"));
    auto form = open_form();
    auto *list = child<QListWidget>(*form, "OnPSPListBox");
    EXPECT_EQ(list->count(), 0);

    volumes.list = {psp_volume(psp.path())};  // no callback: only the mount table tells
    TempDir point;
    // Mounting a small tmpfs is enough to change /proc/self/mountinfo.
    ASSERT_EQ(::mount("none", point.path().c_str(), "tmpfs", 0, "size=64k"), 0);
    // Polls up to 50 times at 20 ms, about one second, and stops as soon as the list fills. qWait
    // runs the event loop, so the dialog's watcher can react.
    for (int i = 0; i < 50 && list->count() == 0; ++i)
        QTest::qWait(20);
    EXPECT_EQ(child<QComboBox>(*form, "PSPDriveComboBox")->currentText(), qpath(psp));
    EXPECT_EQ(list->count(), 1);
    ::umount(point.path().c_str());
}

TEST_F(PspForm, ListsPicturesAndLengths)
{
    copy_in(video(pspfx::Mpeg4), pc / "a_mpeg4.mp4");
    copy_in(video(pspfx::H264), pc / "b_h264.mp4");
    copy_in(video(pspfx::Long), pc / "c_long.mp4");
    // This file has a video extension but text contents, so scanning it must fail.
    std::ofstream(pc / "d_text.mp4") << "not a video\n";
    copy_in(video(pspfx::Bars), pc / "e_thumb.MP4");
    // The thumbnail shares the video's base name but has upper-case extensions on both files.
    write_jpeg(pc / "e_thumb.THM", QColor(255, 0, 0));
    copy_in(video(pspfx::Bars), pc / "f_psp.psp");

    auto form = open_form();
    auto *list = child<QListWidget>(*form, "PSPVideoListBox");
    // Seven files are present but only six are listed, because the .THM thumbnail is not listed as
    // a video.
    ASSERT_EQ(list->count(), 6);
    ASSERT_EQ(form->pcLengths().size(), 6u);
    const char *order[] = {"a_mpeg4.mp4", "b_h264.mp4",  "c_long.mp4",
                           "d_text.mp4",  "e_thumb.MP4", "f_psp.psp"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(list->item(i)->text().toStdString(), order[i]);
        // Each row is 40 pixels high to hold the 64x36 picture.
        EXPECT_EQ(list->item(i)->sizeHint().height(), 40);
        const QImage picture = list->item(i)->data(PspPictureRole).value<QImage>();
        EXPECT_EQ(picture.size(), QSize(64, 36)) << order[i];
        // The length stored on each item equals the form's pcLengths entry at the same index, so
        // both come from the same scan.
        EXPECT_EQ(list->item(i)->data(PspLengthRole).toInt(), form->pcLengths()[static_cast<size_t>(i)]);
    }

    for (int i : {0, 1}) {
        const std::string path = list->item(i)->data(PspPathRole).toString().toStdString();
        // Each of the two real codecs is compared with ffmpeg's decode at the same size. The mean
        // difference over the 6912 bytes (64 × 36 × 3) may be up to 12 of 255, which allows for
        // different scaling and colour conversion.
        const std::vector<uint8_t> reference = pspfx::ffmpeg_first_picture(path, 64, 36);
        const std::vector<uint8_t> ours = rgb_bytes(list->item(i)->data(PspPictureRole).value<QImage>());
        ASSERT_EQ(reference.size(), 64u * 36 * 3);
        ASSERT_EQ(ours.size(), reference.size());
        const double diff = pspfx::mean_difference(ours, reference);
        // The figure is printed so any drift shows in the test log, even when it stays within the
        // bound.
        std::printf("listed picture, mean difference from ffmpeg at 64x36, %s: %.2f/255\n", order[i], diff);
        EXPECT_LE(diff, 12.0) << order[i];
    }

    EXPECT_EQ(form->pcLengths()[0], 2);
    // 3725 seconds is 3600 + 120 + 5, which shows as 01:02:05.
    EXPECT_EQ(form->pcLengths()[2], 3725);
    EXPECT_EQ(psp_length_text(form->pcLengths()[2]), QStringLiteral("Length: 01:02:05"));
    // Not a video: black and no length.
    EXPECT_EQ(form->pcLengths()[3], 0);
    EXPECT_EQ(psp_length_text(form->pcLengths()[3]), QStringLiteral("Length: N/A"));
    // A file that fails to decode still gets a picture, all black. The mask drops the alpha byte
    // before comparing.
    const QImage black = list->item(3)->data(PspPictureRole).value<QImage>();
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(black.pixel(x, y) & 0xFFFFFF, 0u);
    // The thumbnail wins over the video's own picture.
    const QColor thumb = list->item(4)->data(PspPictureRole).value<QImage>().pixelColor(32, 18);
    // This is the centre pixel of the red thumbnail. JPEG compression means exact 255,0,0 is not
    // expected, so the bounds are loose.
    EXPECT_GT(thumb.red(), 230);
    EXPECT_LT(thumb.green(), 25);
    // The picture comes from the thumbnail, but the length still comes from the video: 1 second
    // for Bars.
    EXPECT_EQ(form->pcLengths()[4], 1);
}

TEST_F(PspForm, CopyToThePspNamesAndThumbnails)
{
    volumes.list = {psp_volume(psp.path())};
    // An existing M4V00001.MP4 makes the new names start at 00002.
    copy_in(video(pspfx::Long), upload("M4V00001.MP4"));
    copy_in(video(pspfx::Mpeg4), pc / "a.mp4");
    write_jpeg(pc / "a.thm", QColor(0, 200, 0));
    copy_in(video(pspfx::Bars), pc / "b.mp4");
    auto form = open_form();
    form->setCopyChunkSize(4096);
    auto *pcList = child<QListWidget>(*form, "PSPVideoListBox");
    select_all(pcList);
    child<QToolButton>(*form, "CopyToBtn")->click();
    // A copy that succeeds shows no message box at all.
    EXPECT_TRUE(host.boxes().empty());
    // Files are copied in list order, so a.mp4 becomes 00002 and b.mp4 becomes 00003. a.mp4's own
    // a.thm goes across renamed, while b.mp4 has none, so one is made for it.
    EXPECT_EQ(names(psp / "MP_ROOT/100MNV01"),
              (std::vector<std::string>{"M4V00001.MP4", "M4V00002.MP4", "M4V00002.thm", "M4V00003.MP4",
                                        "M4V00003.thm"}));
    const auto a = bytes(pc / "a.mp4"), b = bytes(pc / "b.mp4");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(bytes(upload("M4V00002.MP4")), a);
    EXPECT_EQ(bytes(upload("M4V00003.MP4")), b);
    EXPECT_EQ(bytes(upload("M4V00002.thm")), bytes(pc / "a.thm"));

    // The made thumbnail: a 160 x 120 JPEG of the first picture.
    const std::string made = upload("M4V00003.thm");
    const testfx::CommandResult probe =
        testfx::run_command("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                            testfx::shell_quote(made));
    // The ffprobe line reads codec mjpeg, 160 wide, 120 high.
    EXPECT_EQ(probe.out, "mjpeg,160,120\n");
    const testfx::CommandResult decoded = testfx::run_command(
        "ffmpeg -nostdin -v error -i " + testfx::shell_quote(made) + " -pix_fmt rgb24 -f rawvideo -");
    const std::vector<uint8_t> ours(decoded.out.begin(), decoded.out.end());
    // 160 × 120 × 3 gives the 57600 bytes of a packed RGB24 picture, the size both buffers must
    // have.
    const std::vector<uint8_t> reference = pspfx::ffmpeg_first_picture(pc / "b.mp4", 160, 120);
    ASSERT_EQ(reference.size(), 160u * 120 * 3);
    ASSERT_EQ(ours.size(), reference.size());
    const double diff = pspfx::mean_difference(ours, reference);
    std::printf("made thumbnail, mean difference from ffmpeg's first picture at 160x120: %.2f/255\n", diff);
    EXPECT_LE(diff, 12.0);
    // The lists were refreshed.
    EXPECT_EQ(child<QListWidget>(*form, "OnPSPListBox")->count(), 3);

    // With the check box off, no thumbnail is made.
    child<QCheckBox>(*form, "GenThumCheckBox")->setChecked(false);
    select_named(pcList, {"b.mp4"});
    child<QToolButton>(*form, "CopyToBtn")->click();
    // Names continue from the highest in use, so this copy is 00004.
    EXPECT_EQ(bytes(upload("M4V00004.MP4")), b);
    EXPECT_FALSE(fs::exists(upload("M4V00004.thm")));
}

TEST_F(PspForm, CopyToAPspWithoutItsFoldersMakesThemOrSaysSo)
{
    volumes.list = {psp_volume(psp.path())};
    // With MP_ROOT gone, the copy must create MP_ROOT/100MNV01 itself, and names start at 00001.
    fs::remove_all(psp / "MP_ROOT");
    copy_in(video(pspfx::Bars), pc / "b.mp4");
    auto form = open_form();
    select_all(child<QListWidget>(*form, "PSPVideoListBox"));
    child<QToolButton>(*form, "CopyToBtn")->click();
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(names(psp / "MP_ROOT/100MNV01"), (std::vector<std::string>{"M4V00001.MP4", "M4V00001.thm"}));

    // MP_ROOT a file: the box, nothing copied.
    fs::remove_all(psp / "MP_ROOT");
    // A plain file named MP_ROOT stops the folder from being created.
    std::ofstream(psp / "MP_ROOT") << "file";
    child<QToolButton>(*form, "CopyToBtn")->click();
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "Can't move file to PSP!");
    EXPECT_EQ(host.boxes()[0].caption, "ERROR");
    // The low four bits of the box type hold the button set, so icon flags in the higher bits do
    // not affect the check.
    EXPECT_EQ(host.boxes()[0].type & 0xF, unsigned(MB_OK));
    EXPECT_EQ(names(psp.path()), std::vector<std::string>{"MP_ROOT"});
    // The blocking file keeps its 4 bytes and nothing else appears beside it.
    EXPECT_EQ(bytes(psp / "MP_ROOT").size(), 4u);
}

TEST_F(PspForm, WithoutAVolumeCopyToShowsTheBoxAndCreatesNothing)
{
    copy_in(video(pspfx::Bars), pc / "b.mp4");
    // The working directory is moved to an empty folder, so anything the copy might create against
    // a relative or empty drive path would land there. It is restored before the ASSERTs below,
    // which return early on failure.
    const fs::path cwd = fs::current_path();
    TempDir here;
    fs::current_path(here.path());
    auto form = open_form();
    EXPECT_EQ(child<QComboBox>(*form, "PSPDriveComboBox")->count(), 0);
    EXPECT_EQ(child<QListWidget>(*form, "OnPSPListBox")->count(), 0);
    select_all(child<QListWidget>(*form, "PSPVideoListBox"));
    child<QToolButton>(*form, "CopyToBtn")->click();
    fs::current_path(cwd);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "Can't move file to PSP!");
    EXPECT_EQ(host.boxes()[0].caption, "ERROR");
    EXPECT_TRUE(names(here.path()).empty());
    // Nothing is created at the filesystem root either.
    EXPECT_FALSE(fs::exists("/MP_ROOT"));
}

TEST_F(PspForm, CopyBackNeverReplacesAFile)
{
    volumes.list = {psp_volume(psp.path())};
    fs::create_directories(psp / "MP_ROOT/101MNV01");
    // The same file name sits in two PSP folders, with a lower-case thumbnail in one and an
    // upper-case one in the other.
    copy_in(video(pspfx::Mpeg4), upload("M4V00001.MP4"));
    write_jpeg(upload("M4V00001.thm"), QColor(255, 0, 0));
    copy_in(video(pspfx::Bars), psp / "MP_ROOT/101MNV01/M4V00001.MP4");
    write_jpeg(psp / "MP_ROOT/101MNV01/M4V00001.THM", QColor(0, 0, 255));
    auto form = open_form();
    auto *pspList = child<QListWidget>(*form, "OnPSPListBox");
    ASSERT_EQ(pspList->count(), 2);
    select_all(pspList);
    child<QToolButton>(*form, "CopyFromBtn")->click();
    // The second file gets "-2" before its extension. Its thumbnail follows the video's new name
    // and is written with a lower-case .thm.
    EXPECT_EQ(names(pc.path()),
              (std::vector<std::string>{"M4V00001-2.MP4", "M4V00001-2.thm", "M4V00001.MP4", "M4V00001.thm"}));
    EXPECT_EQ(bytes(pc / "M4V00001.MP4"), bytes(upload("M4V00001.MP4")));
    EXPECT_EQ(bytes(pc / "M4V00001.thm"), bytes(upload("M4V00001.thm")));
    EXPECT_EQ(bytes(pc / "M4V00001-2.MP4"), bytes(psp / "MP_ROOT/101MNV01/M4V00001.MP4"));
    EXPECT_EQ(bytes(pc / "M4V00001-2.thm"), bytes(psp / "MP_ROOT/101MNV01/M4V00001.THM"));
    // The PC list was scanned again: two videos, with thumbnails not listed.
    EXPECT_EQ(child<QListWidget>(*form, "PSPVideoListBox")->count(), 2);

    // Again: the files already there keep their bytes.
    const auto first = bytes(pc / "M4V00001.MP4"), second = bytes(pc / "M4V00001-2.MP4");
    select_all(pspList);
    child<QToolButton>(*form, "CopyFromBtn")->click();
    EXPECT_EQ(bytes(pc / "M4V00001.MP4"), first);
    EXPECT_EQ(bytes(pc / "M4V00001-2.MP4"), second);
    // Both names are taken on the second round, so the next free numbers -3 and -4 are used in
    // list order. That gives 8 files: four videos and four thumbnails.
    EXPECT_EQ(bytes(pc / "M4V00001-3.MP4"), first);
    EXPECT_EQ(bytes(pc / "M4V00001-4.MP4"), second);
    EXPECT_EQ(names(pc.path()).size(), 8u);
}

TEST_F(PspForm, CancelEndsEveryCopyOfTheCommandAndLeavesNothing)
{
    volumes.list = {psp_volume(psp.path())};
    for (const char *n : {"a.mp4", "b.mp4", "c.mp4"})
        copy_in(video(pspfx::Mpeg4), pc / n);
    auto form = open_form();
    form->setCopyChunkSize(1024);
    auto *pcList = child<QListWidget>(*form, "PSPVideoListBox");
    int reports = 0;
    // On the first progress report, the copy state is checked: gauge shown, check box hidden,
    // status naming the first file. Cancel is then clicked from inside the copy, and the dialog
    // must handle that while copying.
    form->setProgressObserver([&](quint64, quint64) {
        if (++reports == 1) {
            EXPECT_TRUE(child<QWidget>(*form, "CopyGauge")->isVisible());
            EXPECT_FALSE(child<QWidget>(*form, "GenThumCheckBox")->isVisible());
            EXPECT_EQ(child<QLabel>(*form, "TextStatusStdLabel")->text(), QStringLiteral("Copy a.mp4"));
            QTest::mouseClick(child<QPushButton>(*form, "CancelBtn"), Qt::LeftButton);
        }
    });
    select_all(pcList);
    child<QToolButton>(*form, "CopyToBtn")->click();
    EXPECT_GE(reports, 1);
    // Cancelling leaves neither a partial a.mp4 nor the two files not yet started.
    EXPECT_TRUE(names(psp / "MP_ROOT/100MNV01").empty());
    EXPECT_FALSE(child<QWidget>(*form, "CopyGauge")->isVisible());
    EXPECT_TRUE(child<QWidget>(*form, "GenThumCheckBox")->isVisible());

    // The next command copies.
    form->setProgressObserver(nullptr);
    select_all(pcList);
    child<QToolButton>(*form, "CopyToBtn")->click();
    // Six files: three videos and three made thumbnails, since the check box is still on. Names
    // start again at 00001 because the folder was left empty, so c.mp4 is 00003.
    EXPECT_EQ(names(psp / "MP_ROOT/100MNV01").size(), 6u);
    EXPECT_EQ(bytes(upload("M4V00003.MP4")), bytes(pc / "c.mp4"));
}

TEST_F(PspForm, WhileCopyingOnlyCancelActs)
{
    volumes.list = {psp_volume(psp.path())};
    copy_in(video(pspfx::Mpeg4), pc / "a.mp4");
    copy_in(video(pspfx::Bars), pc / "b.mp4");
    copy_in(video(pspfx::Bars), upload("M4V00009.MP4"));
    auto form = open_form();
    form->setCopyChunkSize(2048);
    // Two OK answers are queued, so a delete handler that did ask would be told yes. boxes()
    // staying empty shows no box was shown at all.
    host.answer({IDOK, IDOK});
    auto *pcList = child<QListWidget>(*form, "PSPVideoListBox");
    auto *pspList = child<QListWidget>(*form, "OnPSPListBox");
    bool tried = false;
    form->setProgressObserver([&](quint64, quint64) {
        if (tried)
            return;
        tried = true;
        EXPECT_TRUE(form->copying());
        // Selecting the PSP list gives delete and copy-from something to act on if they were not
        // refused.
        select_all(pspList);
        for (const char *name :
             {"bsSkinButton1", "bsSkinButton3", "bsSkinButton5", "PSPVideoRefreshBtn", "OnPSPRefreshBtn"})
            QTest::mouseClick(child<QPushButton>(*form, name), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>(*form, "CopyToBtn"), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>(*form, "CopyFromBtn"), Qt::LeftButton);
        // The handlers themselves refuse too, whatever calls them.
        form->bsSkinButton3Click();
        form->bsSkinButton5Click();
        form->CopyToBtnClick();
        // This is the handler for choosing a drive, called directly.
        form->PSPDriveComboBoxChange();
        form->OnPSPRefreshBtnClick();
        // Neither close() nor Escape may end the dialog while a copy runs.
        form->close();
        QTest::keyClick(form.get(), Qt::Key_Escape);
        // The volume list is emptied mid-copy. The drive being written to must stay until the copy
        // ends, and the check after the copy sees it removed.
        volumes.change({});
        EXPECT_TRUE(form->isVisible());
    });
    select_all(pcList);
    child<QToolButton>(*form, "CopyToBtn")->click();
    EXPECT_TRUE(tried);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(host.boxes().empty());
    // M4V00009.MP4 is already there, yet a.mp4 still gets 00001. So names take the lowest free
    // number here, not one above the highest.
    EXPECT_EQ(bytes(upload("M4V00001.MP4")), bytes(pc / "a.mp4"));
    EXPECT_EQ(bytes(upload("M4V00002.MP4")), bytes(pc / "b.mp4"));
    EXPECT_TRUE(fs::exists(upload("M4V00009.MP4")));
    // The PC side is unchanged, so the refused copy-from wrote nothing.
    EXPECT_EQ(names(pc.path()), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    // The volume that went during the copy is gone from the dialog once it ended.
    EXPECT_EQ(child<QComboBox>(*form, "PSPDriveComboBox")->count(), 0);
    EXPECT_EQ(pspList->count(), 0);

    // Idle again, Close closes.
    QTest::mouseClick(child<QPushButton>(*form, "bsSkinButton1"), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    // 1 is the value QDialog::Accepted has.
    EXPECT_EQ(form->result(), 1);
}

TEST_F(PspForm, DeleteAsksOnceAndLeavesTheThumbnails)
{
    volumes.list = {psp_volume(psp.path())};
    // One list, its delete button and its folder per side, so the same steps run for the PC side
    // and the PSP side.
    struct Side {
        const char *list, *button;
        std::string folder;
    } sides[] = {{"PSPVideoListBox", "bsSkinButton3", pc.path()},
                 {"OnPSPListBox", "bsSkinButton5", psp / "MP_ROOT/100MNV01"}};
    for (const Side &s : sides) {
        SCOPED_TRACE(s.button);
        // Boxes from the previous side are cleared, so the counts below start at zero.
        host.clear();
        copy_in(video(pspfx::Bars), s.folder + "/x.mp4");
        copy_in(video(pspfx::Bars), s.folder + "/y.mp4");
        copy_in(video(pspfx::Bars), s.folder + "/z.mp4");
        write_jpeg(s.folder + "/x.thm", Qt::red);
        write_jpeg(s.folder + "/y.thm", Qt::red);
        ::chmod((s.folder + "/y.mp4").c_str(), 0444);
        auto form = open_form();
        auto *list = child<QListWidget>(*form, s.list);
        ASSERT_EQ(list->count(), 3);

        select_named(list, {"x.mp4", "y.mp4"});
        // Cancel is the answer, so nothing may be deleted.
        host.answer({IDCANCEL});
        QTest::mouseClick(child<QPushButton>(*form, s.button), Qt::LeftButton);
        ASSERT_EQ(host.boxes().size(), 1u);
        EXPECT_EQ(host.boxes()[0].text, QueryText);
        EXPECT_EQ(host.boxes()[0].caption, "Query");
        EXPECT_EQ(host.boxes()[0].type & 0xF, unsigned(MB_OKCANCEL));
        EXPECT_EQ(names(s.folder), (std::vector<std::string>{"x.mp4", "x.thm", "y.mp4", "y.thm", "z.mp4"}));

        select_named(list, {"x.mp4", "y.mp4"});
        host.answer({IDOK});
        QTest::mouseClick(child<QPushButton>(*form, s.button), Qt::LeftButton);
        EXPECT_EQ(host.boxes().size(), 2u);  // one question for both files
        // The videos go but their thumbnails stay, and z.mp4 is untouched.
        EXPECT_EQ(names(s.folder), (std::vector<std::string>{"x.thm", "y.thm", "z.mp4"}));
        EXPECT_EQ(list->count(), 1);

        // Nothing selected: no question.
        list->clearSelection();
        QTest::mouseClick(child<QPushButton>(*form, s.button), Qt::LeftButton);
        EXPECT_EQ(host.boxes().size(), 2u);
    }
}

// No two visible sibling widgets overlap and every caption has the room it asks for.
void check_layout(QWidget &form)
{
    // Only direct children are checked, so widgets inside a list or other container are not
    // compared with each other.
    std::vector<QWidget *> visible;
    for (QWidget *w : form.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            visible.push_back(w);
    // At least ten visible children are required, so a dialog that lost its widgets cannot pass
    // with nothing to compare.
    ASSERT_GE(visible.size(), 10u);
    for (size_t i = 0; i < visible.size(); ++i) {
        EXPECT_TRUE(form.rect().contains(visible[i]->geometry())) << visible[i]->objectName().toStdString();
        for (size_t j = i + 1; j < visible.size(); ++j) {
            // Every pair is checked once: n visible widgets give n(n-1)/2 comparisons.
            EXPECT_FALSE(visible[i]->geometry().intersects(visible[j]->geometry()))
                << visible[i]->objectName().toStdString() << " / " << visible[j]->objectName().toStdString();
        }
        // Labels and buttons must be at least as wide as their size hint, so their captions are
        // not clipped.
        if (qobject_cast<QLabel *>(visible[i]) || qobject_cast<QAbstractButton *>(visible[i])) {
            EXPECT_GE(visible[i]->width(), visible[i]->sizeHint().width())
                << visible[i]->objectName().toStdString();
        }
    }
}

TEST_F(PspForm, LayoutAtRestAndWhileCopying)
{
    volumes.list = {psp_volume(psp.path())};
    // During the copy the status label names this file. check_layout requires the label to fit its
    // size hint, so the long name must not widen it past its place.
    copy_in(video(pspfx::Mpeg4), pc / "a_rather_long_video_file_name_that_the_label_has_to_shorten.mp4");
    auto form = open_form();
    check_layout(*form);
    form->setCopyChunkSize(4096);
    bool checked = false;
    // The layout is checked once more on the first progress report, when the gauge, Cancel button
    // and status label replace the check box.
    form->setProgressObserver([&](quint64, quint64) {
        if (!checked) {
            checked = true;
            check_layout(*form);
        }
    });
    select_all(child<QListWidget>(*form, "PSPVideoListBox"));
    child<QToolButton>(*form, "CopyToBtn")->click();
    EXPECT_TRUE(checked);
}

}  // namespace
