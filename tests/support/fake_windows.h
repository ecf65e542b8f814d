#pragma once
// Scripted stand-ins for the dialogs and windows the main window opens, and for the desktop shell.
//
//   FakeWindows windows;                      // installs itself; the real factory comes back after
//   windows.open_names = {path};              // the next open dialog answers path (then Cancel)
//   windows.wizard = [](_VOB_INFO *job, const QString &start) { ...; return true; };   // OK
//   ... drive the window ...
//   EXPECT_EQ(windows.wizard_calls.size(), 1u);

#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/window_factory.h"

class FakeWindows : public WindowFactory
{
public:
    struct WizardCall {
        _VOB_INFO *job;
        QString start_control;
    };
    struct EditorCall {
        int batch;
        _VOB_INFO *job;
    };

    FakeWindows() { window_factory_install(this); }
    ~FakeWindows() override { window_factory_install(nullptr); }
    FakeWindows(const FakeWindows &) = delete;
    FakeWindows &operator=(const FakeWindows &) = delete;

    // Answers of the dialogs, taken in order; when a list runs out the dialog is cancelled.
    std::deque<QString> open_names, save_names, folder_names;
    // The wizard: Cancel unless set. The clip editor: no stop and the job converted unless set.
    std::function<bool(_VOB_INFO *, const QString &)> wizard;
    std::function<EditorOutcome(int, _VOB_INFO *)> clip_editor;

    std::vector<QString> open_filters, save_starts, folder_titles, folder_starts;
    std::vector<WizardCall> wizard_calls;
    std::vector<EditorCall> editor_calls;
    int codec_logs = 0, psp_tools = 0, skin_choosers = 0, about_boxes = 0;
    std::string psp_folder;

    QString open_file_name(QWidget *, const QString &filter) override
    {
        open_filters.push_back(filter);
        return take(open_names);
    }
    QString save_file_name(QWidget *, const QString &start, const QString &) override
    {
        save_starts.push_back(start);
        return take(save_names);
    }
    QString folder_name(QWidget *, const QString &title, const QString &start) override
    {
        folder_titles.push_back(title);
        folder_starts.push_back(start);
        return take(folder_names);
    }
    bool run_output_wizard(QWidget *, _VOB_INFO *job, const QString &start_control) override
    {
        wizard_calls.push_back({job, start_control});
        return wizard ? wizard(job, start_control) : false;
    }
    EditorOutcome run_clip_editor(QWidget *, int batch, _VOB_INFO *job) override
    {
        editor_calls.push_back({batch, job});
        return clip_editor ? clip_editor(batch, job) : EditorOutcome{};
    }
    void show_codec_log(QWidget *, TQuonVideoLogForm *&) override { ++codec_logs; }
    void run_psp_tool(QWidget *, const std::string &folder) override
    {
        ++psp_tools;
        psp_folder = folder;
    }
    void run_skin_chooser(QWidget *) override { ++skin_choosers; }
    void run_about_box(QWidget *) override { ++about_boxes; }

private:
    static QString take(std::deque<QString> &answers)
    {
        if (answers.empty())
            return QString();
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Records what the window asks the desktop to open.
class FakeShell : public Shell
{
public:
    FakeShell() { shell_install(this); }
    ~FakeShell() override { shell_install(nullptr); }
    FakeShell(const FakeShell &) = delete;
    FakeShell &operator=(const FakeShell &) = delete;

    std::vector<QUrl> urls;
    bool opens = true;  // false: as on a desktop without a launcher
    // Answers at once, as a launcher that fails straight away would.
    void open_url(const QUrl &url, Failed failed) override
    {
        urls.push_back(url);
        if (!opens && failed)
            failed(kLauncherMissing);
    }
};
