#pragma once
// The clip editor's tests share this: the application, a fake host whose pump handles the GUI's
// events, jobs made as the main window makes them, and the fixture that opens editors on them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/clipeditor.h"
#include "app/qt_host.h"
#include "app/quit_signals.h"
#include "app/window_factory.h"
#include "common/lang.h"
#include "convert/engine.h"
#include "convert/jobmaker.h"
#include "convert/preview_scale.h"
#include "convert/run_result.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/frameconv.h"
#include "common/host.h"
#include "dvdsource/session.h"
#include "support/editor_watch.h"
#include "support/fake_host.h"
#include "support/fixtures.h"

namespace clipeditor_test {

namespace fs = std::filesystem;
using namespace testfx;

inline QApplication &app()
{
    static int argc = 1;
    static char name[] = "quondrel";
    static char *argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication *a = [] {
        auto *created = new QApplication(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Quondrel"));
        return created;
    }();
    return *a;
}

// The fake host with a pump that handles the GUI's events, as the program's own does, and lets a
// test act while the DVD source is busy.
class PumpingHost : public FakeHost
{
public:
    std::function<void()> during_pump;
    void pump_messages() override
    {
        FakeHost::pump_messages();
        QCoreApplication::processEvents();
        if (during_pump) {
            auto once = std::move(during_pump);
            during_pump = nullptr;
            once();
        }
    }
};

// A job as the main window makes it when a file is added (title 1, the first profile).
inline _VOB_INFO *make_job(const std::string &path, bool vob_file = false)
{
    OutputSettings out;
    output_settings_defaults(&out);
    SourceSettings src;
    source_settings_defaults(&src);
    const MadeJob made = job_make(path, vob_file ? SourceKind::Vob : SourceKind::Ifo, &src, out, nullptr);
    EXPECT_EQ(made.status, MakeJobStatus::Made) << path;
    return made.job;
}

inline std::string ntsc_ifo() { return fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO"); }
inline std::string pal_ifo() { return fixture_path("pal/VIDEO_TS/VTS_01_0.IFO"); }

class ClipEditor : public ::testing::Test
{
protected:
    PumpingHost host;
    std::unique_ptr<ScopedHost> installed;
    std::vector<_VOB_INFO *> jobs;
    std::unique_ptr<TVortaVAD2IRIForm> editor;

    void SetUp() override
    {
        app();
        host_set_gui_thread();
        installed = std::make_unique<ScopedHost>(host);
        REQUIRE_FIXTURE(ntsc_ifo());
        REQUIRE_FIXTURE(pal_ifo());
    }
    void TearDown() override
    {
        editor.reset();
        for (_VOB_INFO *j : jobs)
            job_release(j);
        dvdsrc_close();
        title_table_reset();
        installed.reset();
    }
    _VOB_INFO *job(const std::string &path, bool vob_file = false)
    {
        _VOB_INFO *j = make_job(path, vob_file);
        if (j)
            jobs.push_back(j);
        return j;
    }
    // Opens an editor on the job and waits for its open step.
    TVortaVAD2IRIForm &open(_VOB_INFO *j, QWidget *owner = nullptr)
    {
        editor = std::make_unique<TVortaVAD2IRIForm>(owner, 0, j);
        editor->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor->openStepDone(); }, 20000));
        QApplication::processEvents();
        return *editor;
    }
    void close_editor()
    {
        editor->SaveClipsBtn->click();
        QApplication::processEvents();
        editor.reset();
    }
    template <typename T>
    T *find(const char *name)
    {
        T *w = editor->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString jump_text()
    {
        return find<QTimeEdit>("JumpToTimeEdit")->time().toString(QStringLiteral("HH:mm:ss"));
    }
    void set_time(const char *edit, int h, int m, int s) { find<QTimeEdit>(edit)->setTime(QTime(h, m, s)); }
    std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        QListWidget *list = find<QListWidget>("ClipListBox");
        for (int i = 0; i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    void select_line(int row)
    {
        QListWidget *list = find<QListWidget>("ClipListBox");
        list->setCurrentRow(row);
        list->item(row)->setSelected(true);
    }
    // A user's click on a line's check mark.
    void set_check(int row, bool on)
    {
        find<QListWidget>("ClipListBox")->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
};

}  // namespace clipeditor_test
