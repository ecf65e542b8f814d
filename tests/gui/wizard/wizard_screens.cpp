// Pictures of the wizard's pages and tabs on a real X server (run under xvfb-run), saved as PNG
// for a person to look at. Fails when a picture was not written or is all one colour.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

#include "app/wizard/outputform.h"
#include "app/wizard/rectform.h"
#include "support/wizard_jobs.h"

namespace {

// Compares every pixel with the top-left one, so an image of one uniform colour reports true.
bool one_colour(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// Returns 0 on success and 1 on failure, so main can add the results into a failure count. Pending
// events and a short wait run first so the widget has painted before it is grabbed.
int save(QWidget &w, const QString &folder, const QString &name)
{
    QApplication::processEvents();
    QTest::qWait(50);
    const QString path = folder + QStringLiteral("/") + name + QStringLiteral(".png");
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "not written: %s\n", qPrintable(path));
        return 1;
    }
    // The written file is read back, which checks both that it decodes and that it holds more than
    // one colour.
    const QImage image(path);
    if (image.isNull() || one_colour(image)) {
        std::fprintf(stderr, "empty or one colour: %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Needs an output folder and a real X server; anything else is a usage error with exit code 2.
    if (argc < 2 || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "usage: xvfb-run -a %s FOLDER (on the xcb platform)\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    OutputSettings out;
    output_settings_defaults(&out);
    SourceSettings src;
    source_settings_defaults(&src);
    JobPtr job(job_create(out, src));
    give_titles(job.get(), {3}, {2});
    job->options.inputFileName = "/discs/movie/VIDEO_TS/VTS_01_0.IFO";
    output_profile_apply(output_profile_find("MPEG-2 Video Format"), &job->options);

    int failures = 0;
    TVortaISOOutputOptionForm form(nullptr, job.get());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    failures += save(form, folder, QStringLiteral("wizard-page0"));
    form.findChild<QPushButton *>(QStringLiteral("NextBtn"))->click();
    auto *tabs = form.findChild<QTabWidget *>(QStringLiteral("OutputPageControl"));
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // The tab's text, with spaces turned into hyphens, names each picture, one per tab.
        failures +=
            save(form, folder, QStringLiteral("wizard-page1-%1").arg(tabs->tabText(i).replace(u' ', u'-')));
    }
    TQuonRectForm rect(&form, 4, 8, 4, 8);
    rect.show();
    if (!QTest::qWaitForWindowExposed(&rect))
        return 1;
    // A wrong dialog size counts as a failure, but the picture is still saved.
    if (rect.size() != QSize(265, 240)) {
        std::fprintf(stderr, "Set Rectangle is %dx%d\n", rect.width(), rect.height());
        ++failures;
    }
    failures += save(rect, folder, QStringLiteral("set-rectangle"));
    return failures ? 1 : 0;
}
