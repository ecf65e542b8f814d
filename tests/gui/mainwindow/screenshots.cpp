// The main window on a real X display (xcb under Xvfb): pictures of the whole screen, empty, with
// two jobs, and with the Option menu open, and of the clip editor after its open and after a
// conversion; a 16:9 title in the clip editor; then the main window with one job and the clip
// editor in every skin, the clip editor made wider, and the boxes of a link that cannot be opened, of "Open
// DVD Root" without a disc and of an exception escaping an event handler. Saved as PNG files for a person to
// look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "app/clipeditor.h"
#include "app/guarded_app.h"
#include "app/identity.h"
#include "app/mainform.h"
#include "convert/engine.h"
#include "app/qt_host.h"
#include "app/settings_store.h"
#include "app/skins.h"
#include "platform/drives.h"
#include "support/fake_windows.h"
#include "support/fixtures.h"
#include "support/read_only_folder.h"

namespace {

class NoDrives : public DriveProvider
{
public:
    std::vector<OpticalMount> optical_mounts() override { return {}; }
};

QImage grab_screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The screen under a top-level window's client area.
QImage grab_window(const QWidget &w)
{
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), w.width(), w.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool single_colour(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != img.pixel(0, 0))
                return false;
    return true;
}

void save(const QImage &shot, const char *name)
{
    const QString dir = QStringLiteral(QUONDREL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + "/" + name;
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

// One application for the whole program, the program's own: it turns an exception escaping a
// handler into a box.
QApplication &application()
{
    static QApplication *app = [] {
        // The test command runs everything offscreen; these pictures need the X server.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "quondrel";
        static char *argv[] = {name, nullptr};
        auto *a = new QuondrelApplication(argc, argv);
        set_application_identity();
        return a;
    }();
    return *app;
}

TEST(MainWindowScreens, EmptyTwoJobsAndTheOptionMenu)
{
    application();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QtHostInstall services;
    FakeWindows windows;
    NoDrives drives;
    drive_provider_install(&drives);
    testfx::TempDir tmp;
    SettingsStore::use_ini_file(QString::fromStdString(tmp / "settings.ini"));
    TVortaDVDMainForm::set_movies_folder_source([&] { return QString::fromStdString(tmp / "Videos"); });

    {
        TVortaDVDMainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(300);
        EXPECT_EQ(form.size(), QSize(596, 448));
        save(grab_screen(), "mainwindow_empty.png");

        const std::string ntsc = testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO");
        const std::string pal = testfx::fixture_path("pal/VIDEO_TS/VTS_01_0.IFO");
        REQUIRE_FIXTURE(ntsc);
        REQUIRE_FIXTURE(pal);
        ASSERT_NE(form.OpenSource(QString::fromStdString(ntsc)), nullptr);
        ASSERT_NE(form.OpenSource(QString::fromStdString(pal)), nullptr);
        QTest::qWait(300);
        const QImage jobs = grab_screen();
        save(jobs, "mainwindow_two_jobs.png");

        QMenu *option = form.findChild<QMenu *>(QStringLiteral("Option1"));
        ASSERT_NE(option, nullptr);
        QMenuBar *bar = form.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          bar->actionGeometry(option->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(option));
        QTest::qWait(300);
        const QImage menu = grab_screen();
        save(menu, "mainwindow_option_menu.png");

        // The menu shows where it says it is: the screen changed inside its rectangle.
        const QRect r = option->geometry().intersected(menu.rect());
        ASSERT_FALSE(r.isEmpty());
        ASSERT_EQ(menu.size(), jobs.size());
        int changed = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                changed += menu.pixel(x, y) != jobs.pixel(x, y);
        EXPECT_GT(changed, r.width() * r.height() / 4);
        option->close();

        // The clip editor on the NTSC job, after its open and after converting the whole title.
        _VOB_INFO *job = TVortaDVDMainForm::JobOf(
            form.findChild<QTreeWidget *>(QStringLiteral("VobListView"))->topLevelItem(0));
        ASSERT_NE(job, nullptr);
        job->options.outputFileName = tmp / "editor.avi";
        TVortaVAD2IRIForm editor(&form, 0, job);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.openStepDone(); }, 30000));
        QTest::qWait(300);
        EXPECT_EQ(editor.size(), QSize(577, 542));
        const QImage opened = grab_window(editor);
        EXPECT_EQ(opened.size(), QSize(577, 542));
        save(opened, "clipeditor_open.png");

        editor.ConvertBtn->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return editor.ConvertBtn->text() == QStringLiteral("Convert") &&
                       !editor.engine().control().running();
            },
            240000));
        EXPECT_EQ(editor.CapacityText->text(), QStringLiteral("Convert complete"));
        QTest::qWait(300);
        const QImage converted = grab_window(editor);
        save(converted, "clipeditor_converted.png");
        // The last preview of the run is on the screen, not a blank area.
        const QRect video(editor.VideoShow->mapTo(&editor, QPoint(0, 0)), editor.VideoShow->size());
        ASSERT_TRUE(converted.rect().contains(video));
        EXPECT_FALSE(single_colour(converted.copy(video)));
        editor.SaveClipsBtn->click();
    }
    TVortaDVDMainForm::set_movies_folder_source(nullptr);
    SettingsStore::use_ini_file(QString());
    drive_provider_install(nullptr);
}

// The boxes of a failed run: the clip editor's, on an output folder that cannot be written, and
// the one a batch with that job ends with. Each picture shows the box over its window.
TEST(MainWindowScreens, FailureBoxes)
{
    application();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QtHostInstall services;
    FakeWindows windows;
    WindowFactory real;
    NoDrives drives;
    drive_provider_install(&drives);
    testfx::TempDir tmp;
    SettingsStore::use_ini_file(QString::fromStdString(tmp / "settings.ini"));
    TVortaDVDMainForm::set_movies_folder_source([&] { return QString::fromStdString(tmp / "Videos"); });
    ReadOnlyFolder readOnly(tmp / "readonly");
    ASSERT_TRUE(readOnly.mounted()) << readOnly.why();
    {
        TVortaDVDMainForm form;
        windows.clip_editor = [&](int batch, _VOB_INFO *job) {
            return real.run_clip_editor(&form, batch, job);
        };
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        const std::string ntsc = testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO");
        REQUIRE_FIXTURE(ntsc);
        QTreeWidgetItem *row = form.OpenSource(QString::fromStdString(ntsc));
        ASSERT_NE(row, nullptr);
        TVortaDVDMainForm::JobOf(row)->options.outputFileName = tmp / "readonly/VTS_01_0.avi";

        // Pictures the first box that shows, then answers it; presses Convert once in an editor
        // that is not converting by itself, and closes it after its run.
        struct Seen {
            QString text;
            bool converted = false;
        } seen;
        auto watch = [&](const char *file) {
            seen = Seen{};
            auto *timer = new QTimer(&form);
            QObject::connect(timer, &QTimer::timeout, [&, timer, file] {
                QWidget *modal = QApplication::activeModalWidget();
                if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    if (!seen.text.isEmpty() || !box->isVisible())
                        return;
                    timer->stop();
                    QTest::qWait(300);
                    seen.text = box->text();
                    const QImage shot = grab_screen();
                    EXPECT_FALSE(single_colour(grab_window(*box)));
                    save(shot, file);
                    box->accept();
                    timer->start(20);
                } else if (auto *e = qobject_cast<TVortaVAD2IRIForm *>(modal)) {
                    if (!e->openStepDone() || e->running() || e->engine().control().running())
                        return;
                    if (!seen.converted && !e->stopRequested() && e->ConvertBtn->text() == "Convert !") {
                        seen.converted = true;
                        e->ConvertBtn->click();
                    } else if (e->ConvertBtn->text() == "Convert" && !seen.text.isEmpty()) {
                        e->SaveClipsBtn->click();
                    }
                }
            });
            timer->start(20);
            return timer;
        };
        QTimer *t = watch("clipeditor_failure_box.png");
        form.ClipBtnClick();
        delete t;
        EXPECT_TRUE(seen.text.contains(QStringLiteral("readonly/VTS_01_0.avi"))) << seen.text.toStdString();

        t = watch("batch_failure_box.png");
        form.ConvertWizBtnClick();
        delete t;
        EXPECT_TRUE(seen.text.startsWith(QStringLiteral("1 of 1 checked jobs were not converted:")))
            << seen.text.toStdString();
    }
    TVortaDVDMainForm::set_movies_folder_source(nullptr);
    SettingsStore::use_ini_file(QString());
    drive_provider_install(nullptr);
}

// A title set authored at 16:9 in the clip editor: the picture letterboxed at 16:9.
TEST(MainWindowScreens, SixteenByNineTitleInTheClipEditor)
{
    application();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QtHostInstall services;
    FakeWindows windows;
    NoDrives drives;
    drive_provider_install(&drives);
    testfx::TempDir tmp;
    SettingsStore::use_ini_file(QString::fromStdString(tmp / "settings.ini"));
    TVortaDVDMainForm::set_movies_folder_source([&] { return QString::fromStdString(tmp / "Videos"); });
    const std::string wide = testfx::fixture_path("lpcm/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(wide);
    {
        TVortaDVDMainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTreeWidgetItem *row = form.OpenSource(QString::fromStdString(wide));
        ASSERT_NE(row, nullptr);
        TVortaVAD2IRIForm editor(&form, 0, TVortaDVDMainForm::JobOf(row));
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.openStepDone(); }, 30000));
        QTest::qWait(300);
        const QImage shot = grab_window(editor);
        save(shot, "clipeditor_16x9.png");
        // The picture's box in the preview panel is 16:9 wide, bars above and below.
        const QRect panel(editor.VideoShow->mapTo(&editor, QPoint(0, 0)), editor.VideoShow->size());
        ASSERT_TRUE(shot.rect().contains(panel));
        QRect box;
        for (int y = panel.top(); y <= panel.bottom(); ++y)
            for (int x = panel.left(); x <= panel.right(); ++x)
                if (qGray(shot.pixel(x, y)) > 24)
                    box |= QRect(x, y, 1, 1);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_NEAR(double(box.width()) / box.height(), 16.0 / 9.0, 0.05)
            << box.width() << "x" << box.height();
        editor.SaveClipsBtn->click();
    }
    TVortaDVDMainForm::set_movies_folder_source(nullptr);
    SettingsStore::use_ini_file(QString());
    drive_provider_install(nullptr);
}

std::string file_name(const char *skin)
{
    std::string n;
    for (const char *c = skin; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// Runs `trigger`, which shows a box, saves the box and closes it; returns the box's text.
QString shoot_box(const char *file, const std::function<void()> &trigger)
{
    QString text;
    bool shot = false;
    QTimer::singleShot(600, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        save(grab_window(*box), file);
        shot = true;
        box->done(QMessageBox::Ok);
    });
    trigger();
    EXPECT_TRUE(shot) << file;
    return text;
}

// A window whose mouse handler fails, as a fault in any handler would.
class Faulty : public QWidget
{
protected:
    void mousePressEvent(QMouseEvent *) override { throw std::out_of_range("clip index 12 of 3"); }
};

TEST(MainWindowScreens, EverySkinWithOneJobAndTheBoxes)
{
    application();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QtHostInstall services;
    FakeWindows windows;
    FakeShell desktop;
    NoDrives drives;
    drive_provider_install(&drives);
    testfx::TempDir tmp;
    SettingsStore::use_ini_file(QString::fromStdString(tmp / "settings.ini"));
    TVortaDVDMainForm::set_movies_folder_source([&] { return QString::fromStdString(tmp / "Videos"); });
    const std::string ntsc = testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(ntsc);
    {
        TVortaDVDMainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_NE(form.OpenSource(QString::fromStdString(ntsc)), nullptr);
        // No row selected: the disabled buttons show as such.
        auto *list = form.findChild<QTreeWidget *>(QStringLiteral("VobListView"));
        list->clearSelection();
        list->setCurrentItem(nullptr);
        form.VobListViewSelectItem();
        int skins = 0;
        for (; SkinNameTable[skins].name; ++skins) {
            ASSERT_TRUE(apply_skin(SkinNameTable[skins]));
            QTest::qWait(200);
            save(grab_window(form), ("skin_" + file_name(SkinNameTable[skins].name) + "_main.png").c_str());
        }
        EXPECT_EQ(skins, 13);

        // "Open DVD Root" with no drive, and a link the desktop cannot open.
        EXPECT_EQ(shoot_box("box_no_dvd.png", [&] { form.OpenDVDRoot1Click(); }),
                  QStringLiteral("No DVD was found. Please insert a DVD video disc and try again."));
        desktop.opens = false;
        EXPECT_TRUE(shoot_box("box_cannot_open.png", [&] {
                        form.Home1Click();
                    }).startsWith(QStringLiteral("Could not open \"https://")));

        _VOB_INFO *job = TVortaDVDMainForm::JobOf(list->topLevelItem(0));
        ASSERT_NE(job, nullptr);
        job->options.outputFileName = tmp / "skins.avi";
        {
            TVortaVAD2IRIForm editor(&form, 0, job);
            editor.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor.openStepDone(); }, 30000));
            for (int i = 0; SkinNameTable[i].name; ++i) {
                ASSERT_TRUE(apply_skin(SkinNameTable[i]));
                QTest::qWait(200);
                save(grab_window(editor),
                     ("skin_" + file_name(SkinNameTable[i].name) + "_clipeditor.png").c_str());
            }
            // Made wider than its fixed size, as a window manager may force: the picture keeps its shape.
            editor.setFixedSize(editor.width() + 320, editor.height());
            QTest::qWait(400);
            save(grab_window(editor), "clipeditor_resized.png");
            editor.SaveClipsBtn->click();
        }

        // Last, since the program then ends its event loops: a handler that throws.
        Faulty faulty;
        faulty.resize(200, 100);
        faulty.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&faulty));
        EXPECT_EQ(shoot_box("box_exception.png",
                            [&] {
                                QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                                QApplication::sendEvent(&faulty, &press);
                            }),
                  QStringLiteral("clip index 12 of 3"));
    }
    TVortaDVDMainForm::set_movies_folder_source(nullptr);
    SettingsStore::use_ini_file(QString());
    drive_provider_install(nullptr);
}

}  // namespace
