#include "app/window_factory.h"
#include "app/wizard/outputform.h"

#include "app/clipeditor.h"

#include <QFileDialog>

#include "app/aboutform.h"
#include "app/codeclogform.h"
#include "app/pspform.h"
#include "app/selskinform.h"
#include "app/settings_store.h"
#include "app/skins.h"

QString WindowFactory::open_file_name(QWidget *owner, const QString &filter)
{
    return QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
}

QString WindowFactory::save_file_name(QWidget *owner, const QString &start, const QString &filter)
{
    // The dialog asks before overwriting; the read-only box does not exist in Qt's dialog.
    return QFileDialog::getSaveFileName(owner, QString(), start, filter);
}

QString WindowFactory::folder_name(QWidget *owner, const QString &title, const QString &start)
{
    return QFileDialog::getExistingDirectory(owner, title, start);
}

bool WindowFactory::run_output_wizard(QWidget *owner, _VOB_INFO *job, const QString &start_control)
{
    return run_output_wizard_dialog(owner, job, start_control);
}

EditorOutcome WindowFactory::run_clip_editor(QWidget *owner, int batch, _VOB_INFO *job)
{
    TVortaVAD2IRIForm editor(owner, batch, job);
    editor.exec();
    // An editor still shown after its loop has ended was ended by the application exiting: a
    // batch ends there as it does on a stop, and says nothing more.
    const bool quit = editor.isVisible() || editor.quitting();
    return {editor.stopRequested() || quit, editor.runFailure(), editor.model().batchNotices(), quit};
}

void WindowFactory::show_codec_log(QWidget *owner, TQuonVideoLogForm *&window)
{
    ViewCodecLogs(owner, window);
}
void WindowFactory::run_psp_tool(QWidget *owner, const std::string &default_folder)
{
    TPSPVideoForm form(owner, QString::fromStdString(default_folder));
    form.exec();
}
void WindowFactory::run_skin_chooser(QWidget *owner)
{
    TQuonSelSkinForm chooser(owner, SkinNameTable, [](const QString &name) {
        SettingsStore store;
        SaveSkinName(store, name);
    });
    chooser.exec();
}

void WindowFactory::run_about_box(QWidget *owner)
{
    TAboutForm about(owner);
    about.exec();
}

namespace {
WindowFactory *installed = nullptr;
}

WindowFactory &window_factory()
{
    static WindowFactory standard;
    return installed ? *installed : standard;
}

void window_factory_install(WindowFactory *factory) { installed = factory; }
