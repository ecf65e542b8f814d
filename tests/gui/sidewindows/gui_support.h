#pragma once
// Shared pieces of the side-window tests: one offscreen application per test process, a settings
// store on a temporary INI file, and the readability measure for palettes.

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>

#include "app/mainform.h"
#include "app/program_look.h"
#include "app/settings_store.h"
#include "app/skins.h"

inline QApplication &gui_app()
{
    static int argc = 1;
    static char name[] = "quondrel";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto *a = new QApplication(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Quondrel"));
        return a;
    }();
    return *app;
}

// The program's settings store, sent to an INI file of its own for the test's time; the main
// window's movies folder goes to the same temporary folder.
struct TempSettings {
    QTemporaryDir dir;
    TempSettings()
    {
        SettingsStore::use_ini_file(path());
        TVortaDVDMainForm::set_movies_folder_source(
            [this] { return dir.filePath(QStringLiteral("Videos")); });
    }
    ~TempSettings()
    {
        TVortaDVDMainForm::set_movies_folder_source(nullptr);
        SettingsStore::use_ini_file(QString());
    }
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
    // What a fresh reader of the file finds under SkinName.
    QVariant storedSkin() const
    {
        return QSettings(path(), QSettings::IniFormat).value(QStringLiteral("SkinName"));
    }
};

inline QString sheet_text(const SkinSlot &slot) { return skin_style_sheet(slot); }

inline int skin_count()
{
    int n = 0;
    while (SkinNameTable[n].name != nullptr)
        ++n;
    return n;
}

// WCAG 2 contrast ratio of two colours (1 to 21).
inline double contrast_ratio(const QColor &a, const QColor &b)
{
    auto lum = [](const QColor &c) {
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    double la = lum(a), lb = lum(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

inline bool single_colour(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != img.pixel(0, 0))
                return false;
    return true;
}
