// The PSP dialog on a real X server with both lists filled, saved as a PNG in the build tree for a
// person to look at. Run under xvfb-run on the xcb platform.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <set>

#include "app/pspform.h"
#include "psp_support.h"

using namespace psptest;

// The test needs the xcb platform and fails under offscreen.
TEST(PspScreenshot, DialogWithBothListsFilled)
{
    application();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TempDir pc, psp;
    fs::create_directories(psp / "MP_ROOT/100MNV01");
    copy_in(video(pspfx::Mpeg4), pc / "holiday.mp4");
    copy_in(video(pspfx::H264), pc / "birthday.mp4");
    copy_in(video(pspfx::Long), pc / "lecture.mp4");
    copy_in(video(pspfx::Bars), psp / "MP_ROOT/100MNV01/M4V00001.MP4");
    copy_in(video(pspfx::H264), psp / "MP_ROOT/100MNV01/M4V00002.MP4");
    FakeVolumes volumes;
    volumes.list = {psp_volume(psp.path())};
    volume_provider_install(&volumes);
    {
        TPSPVideoForm form(nullptr, qpath(pc));
        form.show();
        // Waits until the window is mapped and exposed, so the grab shows drawn content.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // A selected item makes the selection highlight appear in the picture.
        form.findChild<QListWidget *>(QStringLiteral("PSPVideoListBox"))->item(0)->setSelected(true);
        ASSERT_EQ(form.findChild<QListWidget *>(QStringLiteral("PSPVideoListBox"))->count(), 3);
        ASSERT_EQ(form.findChild<QListWidget *>(QStringLiteral("OnPSPListBox"))->count(), 2);
        // 200 ms lets repaints finish before the grab.
        QTest::qWait(200);
        const QString path = QStringLiteral(PSP_SCREENSHOT);
        QDir().mkpath(QFileInfo(path).path());
        // The old file is removed first, so a failed save cannot leave an earlier picture that
        // passes the checks below.
        QFile::remove(path);
        ASSERT_TRUE(form.grab().save(path, "png"));
        const QImage saved(path);
        ASSERT_FALSE(saved.isNull());
        // The saved image is in device pixels, so a ratio of 2 doubles both width and height.
        EXPECT_EQ(saved.size(), form.size() * saved.devicePixelRatio());
        std::set<QRgb> colours;
        // Every third pixel is sampled in both directions. More than 50 distinct colours shows
        // real content rather than a blank window.
        for (int y = 0; y < saved.height(); y += 3)
            for (int x = 0; x < saved.width(); x += 3)
                colours.insert(saved.pixel(x, y));
        EXPECT_GT(colours.size(), 50u);
        std::printf("screenshot: %s\n", qPrintable(path));
    }
    // The provider is uninstalled after the block, once the form has been destroyed.
    volume_provider_install(nullptr);
}
