#pragma once
// The output option wizard's dialog: two pages (the source choices, the output profile and its
// seven option tabs) and two never-shown pages that carry the job's older output settings. The
// widgets mirror the toolkit-free wizard (convert/wizard), which does all reading and writing.

#include <QDialog>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "convert/wizard/wizard.h"

class QTabWidget;

class TVortaISOOutputOptionForm : public QDialog
{
    Q_OBJECT
public:
    TVortaISOOutputOptionForm(QWidget *owner, _VOB_INFO *job);
    ~TVortaISOOutputOptionForm() override;

    // The control the opener wants focused when the dialog is first shown, or null.
    QWidget *FStartControl = nullptr;

    ConvertOptions *GetEditedOptions() { return wizard_->GetEditedOptions(); }
    void LoadOptionControls(const ConvertOptions *record);
    OutputWizard &wizard() { return *wizard_; }
    // A control of the dialog by name (null for an unknown name).
    QWidget *control(const std::string &name) const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void build();
    void fill_pages(QTabWidget *pages, const std::string &name);
    QWidget *make(const ControlDef &d, QWidget *parent);
    void lay_out(QWidget *container, const std::string &name, int max_rows);
    void connect_events(const ControlDef &d, QWidget *w);
    void control_event(const std::string &name);
    void FinishBtnClick();
    bool commit_focused();
    void pull();
    void push();
    void focus(const std::string &name);

    std::unique_ptr<OutputWizard> wizard_;
    std::map<std::string, QWidget *> widgets_;
    std::map<std::string, unsigned> itemVersions_;
    QTabWidget *optionPages_ = nullptr;
    QTabWidget *outputPages_ = nullptr;
    bool pushing_ = false;
    std::set<std::string> pendingExit_;
};

// Opens the wizard on a job as the main window does, modal; start_control names the control to
// open on (FrameSizeComboBox, FrameRateComboBox, SampleRateComboBox) or is empty. True for OK.
bool run_output_wizard_dialog(QWidget *owner, _VOB_INFO *job, const QString &start_control);
