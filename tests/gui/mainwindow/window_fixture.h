/*
 * Each test gets a fresh main window whose outside seams are swapped out: SetUp installs them and
 * TearDown puts them back in reverse order. SetUp also records the live job count, and TearDown
 * checks it again once the form is gone. open() creates the form, so every lookup helper below
 * needs open() to have been called first. Message boxes go into services.boxes and take their
 * answers from services.answers, front first.
 */
#pragma once
// A main window on the offscreen platform with every outside seam replaced: the host services
// (boxes recorded and answered by script), the dialogs and windows, the shell, the drives, the
// settings (a temporary INI file) and the movies folder (a temporary folder).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/identity.h"
#include "app/mainform.h"
#include "app/qt_host.h"
#include "app/settings_store.h"
#include "platform/drives.h"
#include "support/fake_windows.h"
#include "support/fixtures.h"

namespace guitest {

inline QApplication &application()
{
    // A single QApplication serves the whole test process; it is built on the first call and never
    // deleted. setenv's last argument of 0 keeps any platform already set in the environment.
    static QApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // These are static because QApplication keeps references to argc and argv for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "quondrel";
        static char *argv[] = {name, nullptr};
        auto *a = new QApplication(argc, argv);
        set_application_identity();
        return a;
    }();
    return *app;
}

class Mounts : public DriveProvider
{
public:
    std::vector<OpticalMount> mounts;
    // Returns a copy of mounts, so a test must push its entries before the window asks for drives.
    std::vector<OpticalMount> optical_mounts() override { return mounts; }
};

struct Box {
    QWidget *owner;
    std::string text, caption;
    unsigned type;
};

// Qt services whose boxes are recorded and answered from a script (OK / Yes when it runs out), and
// whose pump can be watched.
class RecordingServices : public QtHostServices
{
public:
    RecordingServices()
    {
        set_presenter(
            [this](QWidget *owner, const QString &text, const QString &caption, unsigned type) -> int {
                boxes.push_back({owner, text.toStdString(), caption.toStdString(), type});
                if (!answers.empty()) {
                    const int a = answers.front();
                    answers.pop_front();
                    return a;
                }
                // Once the script is empty, a box whose low four type bits equal MB_YESNO is
                // answered IDYES and any other box IDOK; for example, MB_YESNO combined with an
                // icon flag still gets IDYES.
                return int((type & 0xF) == MB_YESNO ? IDYES : IDOK);
            });
    }
    void pump_messages() override
    {
        // on_pump runs before the base pump handles queued events, so a hook sees the state as it
        // was before that pump.
        ++pumps;
        if (on_pump)
            on_pump();
        QtHostServices::pump_messages();
    }
    std::vector<Box> boxes;
    std::deque<int> answers;
    std::function<void()> on_pump;
    int pumps = 0;
};

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        application();
        host_set_gui_thread();
        // The previous host is kept here so that TearDown can reinstall it.
        previous = host_install(&services);
        ui_forget_error_once();
        drive_provider_install(&drives);
        SettingsStore::use_ini_file(QString::fromStdString(tmp / "settings.ini"));
        movies = tmp / "Videos";
        TVortaDVDMainForm::set_movies_folder_source([this] { return QString::fromStdString(movies); });
        liveBefore = job_live_count();
    }
    void TearDown() override
    {
        // The form goes first, so that its jobs are freed before the count check and before the
        // seams it uses are removed.
        form.reset();
        EXPECT_EQ(job_live_count(), liveBefore);
        TVortaDVDMainForm::set_movies_folder_source(nullptr);
        TVortaDVDMainForm::set_language_source(nullptr);
        SettingsStore::use_ini_file(QString());
        drive_provider_install(nullptr);
        host_install(previous);
        ui_forget_error_once();
    }

    TVortaDVDMainForm &open()
    {
        form = std::make_unique<TVortaDVDMainForm>();
        form->show();
        // Lets the events queued by show() run before the test acts on the window.
        QApplication::processEvents();
        return *form;
    }

    template <typename T>
    T *find(const char *name)
    {
        T *w = form->findChild<T *>(QString::fromUtf8(name));
        // A missing child records a failure that names it and returns null; the test keeps
        // running.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction *action(const char *name) { return find<QAction>(name); }
    QTreeWidget *list() { return find<QTreeWidget>("VobListView"); }
    QTreeWidgetItem *row(int i) { return list()->topLevelItem(i); }
    _VOB_INFO *job(int i) { return TVortaDVDMainForm::JobOf(row(i)); }
    QString text(int i, int column) { return row(i)->text(column); }
    void select(std::initializer_list<int> rows)
    {
        list()->clearSelection();
        for (int i : rows)
            row(i)->setSelected(true);
    }
    // Adds a source as Open does, the wizard answering Cancel.
    QTreeWidgetItem *add(const std::string &path) { return form->OpenSource(QString::fromStdString(path)); }

    static std::string fx(const std::string &rel) { return testfx::fixture_path(rel); }

    RecordingServices services;
    HostServices *previous = nullptr;
    FakeWindows windows;
    FakeShell desktop;
    Mounts drives;
    testfx::TempDir tmp;
    std::string movies;
    std::unique_ptr<TVortaDVDMainForm> form;
    int liveBefore = 0;
};

}  // namespace guitest
