/*
 * Takes screenshots from a real X screen of the main window in three skins, then of the about,
 * skin chooser and codec log windows, writing PNGs into the folder named by QUONDREL_SCREENSHOTS
 * or the current directory. shoot shows each window, waits for it to be exposed and drawn, grabs
 * it from the screen, and checks the file reads back at the same size and is not a single colour.
 * The codec log is filled first by opening FFmpeg encoders with bad option values while
 * capture_codec_log receives FFmpeg's log. Settings and the movies folder point into a temporary
 * directory and are reset at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include "app/aboutform.h"
#include "app/codeclogform.h"
#include "app/mainform.h"
#include "app/selskinform.h"
#include "app/settings_store.h"
#include "app/skins.h"
#include "convert/codec_log_list.h"

namespace {

QString shots_dir()
{
    const char *dir = std::getenv("QUONDREL_SCREENSHOTS");
    // With the variable unset, pictures go to the current directory.
    return dir ? QString::fromLocal8Bit(dir) : QDir::currentPath();
}

// Compares each pixel with the top-left one. A blank or unpainted grab is a single colour.
bool single_colour(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != img.pixel(0, 0))
                return false;
    return true;
}

// Shows the window, lets the X server draw it, saves what the screen holds and reads it back.
void shoot(QWidget &window, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    // The picture is read from the screen, not painted again by the widget, so it shows what the X
    // server actually holds.
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(shots_dir());
    const QString path = shots_dir() + QLatin1Char('/') + name + QStringLiteral(".png");
    ASSERT_TRUE(shot.save(path));
    const QImage back(path);
    ASSERT_FALSE(back.isNull()) << path.toStdString();
    EXPECT_EQ(back.size(), shot.size());
    EXPECT_FALSE(single_colour(back)) << path.toStdString();
}

// FFmpeg's own complaints, as a user sees them after a run with bad encoder options.
void log_bad_encoder_options()
{
    // AV_LOG_INFO passes messages at info level and anything more severe to the callback.
    av_log_set_level(AV_LOG_INFO);
    // Restored to the default callback at the end, so later FFmpeg use does not keep writing into
    // the codec log list.
    av_log_set_callback(capture_codec_log);
    struct Bad {
        AVCodecID id;
        const char *key, *value;
    } bad[] = {{AV_CODEC_ID_MPEG2VIDEO, "motion_est", "full"},
               {AV_CODEC_ID_MPEG4, "mbd", "sharpest"},
               {AV_CODEC_ID_MPEG1VIDEO, "b_strategy", "many"}};
    for (const Bad &b : bad) {
        const AVCodec *codec = avcodec_find_encoder(b.id);
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        // A CIF-sized, 25 fps, 4:2:0 setup.
        ctx->width = 352;
        ctx->height = 288;
        ctx->time_base = AVRational{1, 25};
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        AVDictionary *opts = nullptr;
        av_dict_set(&opts, b.key, b.value, 0);
        // The return value is ignored: only the log lines matter. opts is freed afterwards in
        // every case.
        avcodec_open2(ctx, codec, &opts);
        av_dict_free(&opts);
        avcodec_free_context(&ctx);
    }
    av_log_set_callback(av_log_default_callback);
}

TEST(Screenshots, SideWindowsAndTheMainWindowInThreeSkins)
{
    int argc = 1;
    char name[] = "quondrel";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quondrel"));
    ASSERT_EQ(QApplication::platformName(), QStringLiteral("xcb"));
    // The program's settings and movies folder stay in a folder of the test's own.
    QTemporaryDir home;
    SettingsStore::use_ini_file(home.filePath(QStringLiteral("settings.ini")));
    TVortaDVDMainForm::set_movies_folder_source([&] { return home.filePath(QStringLiteral("Videos")); });

    TVortaDVDMainForm mainForm;
    // File names replace spaces with underscores, so "Blue Morph" gives mainwindow-Blue_Morph.png.
    for (int row : {0, 3, 10}) {  // "Morden", "Blue Morph", "Sport"
        ASSERT_TRUE(apply_skin(SkinNameTable[row]));
        shoot(mainForm,
              QStringLiteral("mainwindow-") +
                  QString::fromLatin1(SkinNameTable[row].name).replace(QLatin1Char(' '), QLatin1Char('_')));
    }
    // The side windows are shot in the first skin.
    apply_skin(SkinNameTable[0]);
    TAboutForm about(&mainForm);
    shoot(about, QStringLiteral("about"));
    about.hide();

    TQuonSelSkinForm chooser(&mainForm, SkinNameTable, nullptr);
    shoot(chooser, QStringLiteral("skin-chooser"));
    chooser.hide();

    codec_log_clear();
    log_bad_encoder_options();
    {
        CodecLogList &list = codec_log_list();
        // The lock guards lines while they are counted.
        std::lock_guard<std::mutex> guard(list.lock);
        // Three bad opens should give at least three lines.
        ASSERT_GE(list.lines.size(), 3u);
    }
    TQuonVideoLogForm *logForm = nullptr;
    // ViewCodecLogs sets logForm through its reference parameter. It is dereferenced next without
    // a check.
    ViewCodecLogs(&mainForm, logForm);
    shoot(*logForm, QStringLiteral("codec-log"));

    // The movies folder source and settings file are reset, so nothing past this test uses the
    // temporary directory.
    TVortaDVDMainForm::set_movies_folder_source(nullptr);
    SettingsStore::use_ini_file(QString());
}

}  // namespace
