// The main window on a real X display (xcb under Xvfb): pictures of the whole screen, empty, with
// two jobs, and with the Option menu open, saved as PNG files for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>

#include "app/identity.h"
#include "app/mainform.h"
#include "app/qt_host.h"
#include "app/settings_store.h"
#include "platform/drives.h"
#include "support/fake_windows.h"
#include "support/fixtures.h"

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

void save(const QImage &shot, const char *name)
{
    const QString dir = QStringLiteral(QUONDREL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + "/" + name;
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

TEST(MainWindowScreens, EmptyTwoJobsAndTheOptionMenu)
{
    // The test command runs everything offscreen; these pictures need the X server.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "quondrel";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    set_application_identity();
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
    }
    TVortaDVDMainForm::set_movies_folder_source(nullptr);
    SettingsStore::use_ini_file(QString());
    drive_provider_install(nullptr);
}

}  // namespace
