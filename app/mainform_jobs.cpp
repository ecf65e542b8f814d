// The main window's job list: its rows and their jobs, adding sources, and the commands on the
// selected or checked jobs.
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QUrl>

#include "app/mainform.h"
#include "app/mainform_rows.h"
#include "app/progress_scope.h"
#include "app/qt_host.h"
#include "app/window_factory.h"
#include "common/host.h"

namespace {

using mainform_detail::JobRole;

const char *const OpenFilter = "IFO file(*.ifo *.IFO);;VOB file(*.vob *.VOB);;*.*(*)";
const char *const SaveFilter = "All Files(*)";
const char *const NoDvdText = "No DVD was found. Please insert a DVD video disc and try again.";

}  // namespace

// ---- jobs and rows ----

_VOB_INFO *TVortaDVDMainForm::JobOf(const QTreeWidgetItem *row)
{
    // Reads back the pointer AddJobRow stored as a quintptr under JobRole; a row without that data
    // converts to 0, so it yields null just as a null row does.
    return row ? reinterpret_cast<_VOB_INFO *>(row->data(0, JobRole).value<quintptr>()) : nullptr;
}

std::vector<QTreeWidgetItem *> TVortaDVDMainForm::CollectSelectedItems() const
{
    // In list order: selectedItems() gives them in the order they were clicked.
    std::vector<QTreeWidgetItem *> rows;
    for (int i = 0; i < VobListView->topLevelItemCount(); ++i)
        if (QTreeWidgetItem *row = VobListView->topLevelItem(i); row->isSelected())
            rows.push_back(row);
    return rows;
}

void TVortaDVDMainForm::RefreshItemRow(QTreeWidgetItem *row)
{
    const _VOB_INFO *job = JobOf(row);
    // A row whose job was detached, as Delete does before releasing it, is left untouched.
    if (!job)
        return;
    const JobRowTexts t = job_row_texts(*job);
    row->setText(0, QString::fromStdString(t.caption));
    row->setText(1, QString::fromStdString(t.target));
    row->setText(2, QString::fromStdString(t.duration));
    row->setText(3, QString::fromStdString(t.destination));
    const QString tip = QString::fromStdString(t.tooltip);
    // The same tip goes on all four columns, so hovering anywhere on the row shows it.
    for (int c = 0; c < 4; ++c)
        row->setToolTip(c, tip);
}

const OutputProfile *TVortaDVDMainForm::ComboProfile() const
{
    const QVariant v = OutputProfileComboBox->currentData();
    const int i = v.isValid() ? v.toInt() : -1;
    // Combo entries carry an index into output_profiles; no data, or an index outside
    // 0..kOutputProfileCount-1, falls back to the first profile, so the result is never null. For
    // example, data of -1 gives output_profiles[0].
    return i >= 0 && i < kOutputProfileCount ? &output_profiles[i] : &output_profiles[0];
}

void TVortaDVDMainForm::ShowPathTooLong(const std::string &path)
{
    host_message_box(window_handle(this), path_too_long_text(path).c_str(), "ERROR", MB_OK | MB_ICONERROR);
}

QTreeWidgetItem *TVortaDVDMainForm::AddJobRow(const std::string &path, SourceKind kind)
{
    const MadeJob made = job_make(path, kind, &sourceTemplate_, outputTemplate_, ComboProfile());
    // The refusal is reported before the null check, so the box appears even though no row
    // follows.
    if (made.status == MakeJobStatus::PathTooLong)
        ShowPathTooLong(made.refused_path);
    if (!made.job)
        return nullptr;
    // Two title sets of one name (every disc has a VTS_01) must not write one default file, nor
    // replace a film an earlier run left there.
    made.job->options.outputFileName = FreeDefaultName(made.job->options.outputFileName, nullptr);
    // The repaint is asked for before the first row goes in, so the empty-list picture
    // VobListWidget draws is cleared.
    if (VobListView->topLevelItemCount() == 0)
        VobListView->viewport()->update();  // the placeholder goes
    auto *row = new QTreeWidgetItem;
    // Rows are checkable and start checked, so ConvertWizBtnClick includes a new job until the
    // user unchecks it.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Checked);
    row->setData(0, JobRole, QVariant::fromValue(reinterpret_cast<quintptr>(made.job)));
    // The job keeps a back pointer to its row, and the row keeps the job under JobRole.
    made.job->listItem = row;
    VobListView->addTopLevelItem(row);
    RefreshItemRow(row);
    return row;
}

std::string TVortaDVDMainForm::FreeDefaultName(const std::string &name, const QTreeWidgetItem *own) const
{
    // Every row but `own` counts; AddJobRow passes null because its new row is not in the list
    // yet.
    std::vector<const _VOB_INFO *> others;
    for (int i = 0; i < VobListView->topLevelItemCount(); ++i)
        if (QTreeWidgetItem *row = VobListView->topLevelItem(i); row != own)
            others.push_back(JobOf(row));
    return free_output_name(name, others);
}

void TVortaDVDMainForm::KeepDefaultNameFree(QTreeWidgetItem *row, const std::string &before)
{
    _VOB_INFO *job = JobOf(row);
    // A name the user typed in the wizard is theirs. One the program changed there (a profile
    // picked, already moved off the files on disk) or by taking another job's profile must not be
    // another row's either, nor a file on disk.
    if (!job || job->options.outputNameChosen || job->options.outputFileName == before)
        return;
    const std::string free = FreeDefaultName(job->options.outputFileName, row);
    // The freed name is taken only when path_fits_job accepts it; otherwise the changed name
    // stays.
    if (path_fits_job(free))
        job->options.outputFileName = free;
}

void TVortaDVDMainForm::SelectOnly(QTreeWidgetItem *row)
{
    VobListView->clearSelection();
    VobListView->setCurrentItem(row);
    row->setSelected(true);
}

QTreeWidgetItem *TVortaDVDMainForm::OpenSource(const QString &path)
{
    // A second open while one runs returns null at once, since the running add lets events
    // through.
    if (adding_ > 0)
        return nullptr;
    // Each open the user starts may say again what an earlier one said.
    ui_forget_error_once();
    // The bracket covers the wizard too, so guarded handlers return and a close waits until the
    // whole add ends.
    BeginAdd();
    QTreeWidgetItem *row = nullptr;
    {
        // The inner block ends the progress scope before EndAdd, so the gauge is let go before a
        // pending close can run.
        ProgressScope progress(MainGauge, CapacityText);
        const std::string p = path.toStdString();
        row = AddJobRow(p, source_kind(p));
        if (row) {
            // The name is copied before the wizard so KeepDefaultNameFree can tell whether the
            // wizard changed it.
            const std::string made = JobOf(row)->options.outputFileName;
            if (window_factory().run_output_wizard(this, JobOf(row), QString())) {
                KeepDefaultNameFree(row, made);
                RefreshItemRow(row);
            }
            SelectOnly(row);
        }
    }
    EndAdd();
    return row;
}

// ---- adding ----

void TVortaDVDMainForm::Open1Click()
{
    RETURN_WHILE_ADDING();
    const QString name = window_factory().open_file_name(this, QString::fromUtf8(OpenFilter));
    // An empty name means the dialog was cancelled.
    if (!name.isEmpty())
        OpenSource(name);
}

void TVortaDVDMainForm::OpenDVDRoot1Click()
{
    RETURN_WHILE_ADDING();
    const std::vector<DiscTitleSets> discs = mounted_disc_title_sets();
    if (discs.empty()) {
        // No drive, no disc, or no disc with title sets: say so rather than do nothing.
        host_message_box(window_handle(this), NoDvdText, "WARNING", MB_OK | MB_ICONWARNING);
        return;
    }
    ui_forget_error_once();
    BeginAdd();
    // Each disc is handled on its own: its title sets become rows, one wizard runs for the first,
    // and its choices are copied to the rest.
    for (const DiscTitleSets &disc : discs) {
        std::vector<QTreeWidgetItem *> rows;
        std::vector<std::string> made;
        for (const std::string &ifo : disc.ifos)
            if (QTreeWidgetItem *row = AddJobRow(ifo, SourceKind::Ifo)) {
                rows.push_back(row);
                // made[i] holds row i's name from before the wizard, index-aligned with rows.
                made.push_back(JobOf(row)->options.outputFileName);
            }
        if (rows.empty())
            continue;
        if (!window_factory().run_output_wizard(this, JobOf(rows[0]), QString()))
            continue;  // Cancel: the drive's jobs stay as they were made
        // Selection is cleared per disc, so after several discs only the last confirmed disc's
        // rows stay selected.
        VobListView->clearSelection();
        const _VOB_INFO &first = *JobOf(rows[0]);
        for (size_t i = 0; i < rows.size(); ++i) {
            // Row 0 holds the wizard's result; each other row takes its options and is then
            // checked against that row's own earlier name.
            if (i > 0)
                job_take_options(JobOf(rows[i]), first);
            KeepDefaultNameFree(rows[i], made[i]);
            RefreshItemRow(rows[i]);
            rows[i]->setSelected(true);
        }
        // NoUpdate makes rows[0] current without touching the selection, so all of this disc's
        // rows stay selected.
        VobListView->setCurrentItem(rows[0], 0, QItemSelectionModel::NoUpdate);
    }
    EndAdd();
}

// ---- list commands ----

void TVortaDVDMainForm::DeleteMenuItemClick()
{
    RETURN_WHILE_ADDING();
    // The collected rows are a separate vector, so deleting rows does not disturb the loop.
    for (QTreeWidgetItem *row : CollectSelectedItems()) {
        _VOB_INFO *job = JobOf(row);
        // JobRole is cleared before the job is released, so JobOf on this row returns null
        // afterwards.
        row->setData(0, JobRole, QVariant());
        job_release(job);
        delete row;
    }
    // With the last row gone, the repaint brings the empty-list picture back.
    if (VobListView->topLevelItemCount() == 0)
        VobListView->viewport()->update();
}

void TVortaDVDMainForm::OutputFileMenuItemClick()
{
    RETURN_WHILE_ADDING();
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    // Only the first selected row, the current one, gets the new file.
    _VOB_INFO *job = rows.empty() ? nullptr : JobOf(rows[0]);
    if (!job)
        return;
    const QString name = window_factory().save_file_name(
        this, QString::fromStdString(job->options.outputFileName), QString::fromUtf8(SaveFilter));
    if (name.isEmpty())
        return;
    const std::string chosen = name.toStdString();
    // When job_set_output_file refuses the name, it is reported as too long and the row keeps its
    // old name.
    if (!job_set_output_file(job, chosen)) {
        ShowPathTooLong(chosen);
        return;
    }
    RefreshItemRow(rows[0]);
}

void TVortaDVDMainForm::PropertiesMenuItemClick()
{
    RETURN_WHILE_ADDING();
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    _VOB_INFO *first = rows.empty() ? nullptr : JobOf(rows[0]);
    if (!first)
        return;
    const std::string made = first->options.outputFileName;
    // Cancel leaves the first job and all others unchanged.
    if (!window_factory().run_output_wizard(this, first, QString()))
        return;
    KeepDefaultNameFree(rows[0], made);
    RefreshItemRow(rows[0]);
    // Every other selected row takes the first job's options, then is checked against its own
    // earlier name.
    for (size_t i = 1; i < rows.size(); ++i)
        if (_VOB_INFO *job = JobOf(rows[i])) {
            const std::string own = job->options.outputFileName;
            job_take_options(job, *first);
            KeepDefaultNameFree(rows[i], own);
            RefreshItemRow(rows[i]);
        }
}

void TVortaDVDMainForm::RunValueWizard(WizardValue value)
{
    RETURN_WHILE_ADDING();
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    _VOB_INFO *first = rows.empty() ? nullptr : JobOf(rows[0]);
    if (!first)
        return;
    const std::string made = first->options.outputFileName;
    // The wizard opens at the control for this one value.
    if (!window_factory().run_output_wizard(this, first, QString::fromUtf8(wizard_start_control(value))))
        return;
    KeepDefaultNameFree(rows[0], made);
    RefreshItemRow(rows[0]);
    for (size_t i = 1; i < rows.size(); ++i)
        if (_VOB_INFO *job = JobOf(rows[i]))
            job_take_value(job, *first, value);
}

// Each of these three items opens the wizard at one value.
void TVortaDVDMainForm::Setoutputframesize1Click() { RunValueWizard(WizardValue::FrameSize); }
void TVortaDVDMainForm::Setoutputframerate1Click() { RunValueWizard(WizardValue::FrameRate); }
void TVortaDVDMainForm::Setoutputaudisosmaplesrate1Click() { RunValueWizard(WizardValue::SampleRate); }

void TVortaDVDMainForm::Gotooutputfolder1Click()
{
    RETURN_WHILE_ADDING();
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    const _VOB_INFO *job = rows.empty() ? nullptr : JobOf(rows[0]);
    if (!job)
        return;
    const std::string folder =
        output_folder_to_open(job->options.outputFileName, QDir::currentPath().toStdString());
    if (!folder.empty())
        OpenThroughShell(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

void TVortaDVDMainForm::ClipBtnClick()
{
    RETURN_WHILE_ADDING();
    const std::vector<QTreeWidgetItem *> rows = CollectSelectedItems();
    _VOB_INFO *job = rows.empty() ? nullptr : JobOf(rows[0]);
    if (!job) {
        host_message_box(
            window_handle(this),
            "There is no selected DVD video item to clip and convert! Please select DVD video item!",
            "WARNING", MB_OK);
        return;
    }
    // The clip editor works on one job, so the selection narrows to it.
    SelectOnly(rows[0]);
    // The count stays raised for as long as run_clip_editor runs.
    ++editorsOpen_;
    window_factory().run_clip_editor(this, 0, job);
    --editorsOpen_;
}

void TVortaDVDMainForm::ConvertWizBtnClick()
{
    RETURN_WHILE_ADDING();
    std::vector<BatchRow> rows;
    for (int i = 0; i < VobListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = VobListView->topLevelItem(i);
        // Every row goes in, unchecked ones too, each with its check state.
        rows.push_back({row->checkState(0) == Qt::Checked, JobOf(row)});
    }
    // When any collisions among the checked outputs are reported, a box lists them and nothing is
    // converted.
    const std::vector<OutputCollision> collisions = checked_output_collisions(rows);
    if (!collisions.empty()) {
        host_message_box(window_handle(this), output_collision_text(collisions).c_str(), "ERROR",
                         MB_OK | MB_ICONERROR);
        return;
    }
    ++editorsOpen_;
    const BatchResult result = jobs_convert_checked(
        rows, [this](_VOB_INFO *job) { return window_factory().run_clip_editor(this, 1, job); });
    --editorsOpen_;
    const BatchBox box = batch_end_box(result);
    // An empty text means the batch needs no closing box.
    if (!box.text.empty())
        host_message_box(window_handle(this), box.text.c_str(), box.caption.c_str(), box.type);
}
