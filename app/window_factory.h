#pragma once
// Every dialog and window the main window opens comes from here, so that window tests can answer
// them with fakes (tests/support/fake_windows.h) and the windows of their own issues plug in by
// filling one method each.

#include <QString>
#include <string>

#include "convert/joblist.h"

class QWidget;
class TQuonVideoLogForm;
struct _VOB_INFO;

class WindowFactory
{
public:
    virtual ~WindowFactory() = default;

    // File dialogs; `filter` in Qt's form ("IFO file(*.ifo *.IFO);;..."). An empty result is Cancel.
    virtual QString open_file_name(QWidget *owner, const QString &filter);
    virtual QString save_file_name(QWidget *owner, const QString &start, const QString &filter);
    // The folder dialog ("Select folder"); empty on Cancel.
    virtual QString folder_name(QWidget *owner, const QString &title, const QString &start);

    // The output option wizard on a job, modal; `start_control` names the control it opens on
    // (FrameSizeComboBox, FrameRateComboBox, SampleRateComboBox) or is empty. True for OK.
    virtual bool run_output_wizard(QWidget *owner, _VOB_INFO *job, const QString &start_control);

    // The clip editor on a job, modal (batch 1: it converts by itself and closes). Returns its stop
    // flag (set when the user stopped a conversion or the application quit under the editor) and
    // why its last run did not convert the job.
    virtual EditorOutcome run_clip_editor(QWidget *owner, int batch, _VOB_INFO *job);

    // The side windows: the codec log (not modal, made into `window`, the owner's field, the first
    // time; it lives until its owner goes), the PSP video transfer tool, the skin chooser, the About
    // box.
    virtual void show_codec_log(QWidget *owner, TQuonVideoLogForm *&window);
    virtual void run_psp_tool(QWidget *owner, const std::string &default_folder);
    virtual void run_skin_chooser(QWidget *owner);
    virtual void run_about_box(QWidget *owner);
};

// The installed factory (by default the one above). Install null to restore it; the caller keeps
// ownership.
WindowFactory &window_factory();
void window_factory_install(WindowFactory *factory);
