/*
 * Works on the main window's job list: keeps menu-bound values in range, carries a first job's
 * profile, options or single wizard values to others, follows title changes, picks tracks and
 * output names, and runs a batch of checked jobs. Output names are compared through
 * output_file_key, so two spellings of one file count as the same; free_output_name and
 * checked_output_collisions both depend on it. jobs_convert_checked runs the editor for each
 * checked row in order and gathers failures, notices and stops into a BatchResult, which
 * batch_end_box turns into the closing message.
 */
#include "convert/joblist.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "convert/jobmaker.h"
#include "convert/run_result.h"
#include "common/host.h"

namespace fs = std::filesystem;

// Each out-of-range value is replaced by a fixed choice: type 0, rate index 2, split mode 3,
// aspect 0.
void job_clamp_menu_values(_VOB_INFO *job)
{
    OutputSettings &o = job->outputSettings;
    if (o.outputType < 0 || o.outputType > 2)
        o.outputType = 0;
    if (job->sourceSettings.target_rate_index > 4)
        job->sourceSettings.target_rate_index = 2;
    if (o.splitMode < 0 || o.splitMode > 4)
        o.splitMode = 3;
    if (o.aspectMode < 0 || o.aspectMode > 3)
        o.aspectMode = 0;
}

void keep_profile_name_free(ConvertOptions *o, const std::string &before, const OutputNameFreer &free_name)
{
    // A name the user chose stays untouched, and is not renumbered, only when the change left it
    // exactly as it was.
    if (o->outputNameChosen && o->outputFileName == before)
        return;
    // Whatever the change made of the name is the program's now, even from a name the user chose.
    o->outputNameChosen = false;
    // An empty free_name keeps the changed name as it is; a result that path_fits_job refuses is
    // dropped, leaving the name the change made.
    const std::string free = free_name ? free_name(o->outputFileName) : o->outputFileName;
    if (path_fits_job(free))
        o->outputFileName = free;
}

void job_apply_profile(_VOB_INFO *job, const OutputProfile *row, const OutputNameFreer &free_name)
{
    if (!row)
        return;
    // Taken before the profile is applied, so keep_profile_name_free can tell whether the profile
    // changed the name.
    const std::string before = job->options.outputFileName;
    output_profile_apply(row, &job->options);
    keep_profile_name_free(&job->options, before, free_name);
}

void job_take_options(_VOB_INFO *job, const _VOB_INFO &first)
{
    convopt_assign(&job->options, &first.options);
    // Read after the assignment, so this is the name copied from first, not the job's earlier
    // name; an unknown profile name leaves it as copied.
    const std::string own = job->options.outputFileName;
    if (const OutputProfile *row = output_profile_find(job->options.profileName.c_str()))
        convopt_build_output_name(&job->options, row);
    // A name the profile's extension changed is the program's now, as after any profile change.
    if (job->options.outputFileName != own)
        job->options.outputNameChosen = false;
}

void job_follow_title(_VOB_INFO *job, int old_title)
{
    SourceSettings &ss = job->sourceSettings;
    if (ss.title_index == old_title)
        return;
    // The clip list belongs to the old title and goes; an index outside the table gives duration
    // 0, which job_duration_text shows as "N/A".
    delete job->clips;
    job->clips = nullptr;
    const TitleTable &tt = job->titleTable;
    if (ss.title_index < 0 || ss.title_index >= tt.count) {
        ss.duration = 0.0;
        return;
    }
    // The title's length as opening it for reading gives it: cells of other angles count nothing.
    const DvdTitle &t = tt.titles[ss.title_index];
    double duration = 0.0;
    for (int c = 0; c < t.cell_count; ++c) {
        const DvdCell &cell = t.cells[c];
        // Example: with angle 2, a cell whose flags are 0x31 has 3 >= 2 and 1 != 2, so it is
        // skipped; a cell with flags 0x00 is counted. Angle 0 counts every cell.
        const bool other_angle =
            ss.angle > 0 && (cell.angle_flags >> 4) >= ss.angle && (cell.angle_flags & 0x0F) != ss.angle;
        if (!other_angle)
            duration += cell.duration;
    }
    ss.duration = duration;
}

// Any value the cases do not name also gets the sample-rate control.
const char *wizard_start_control(WizardValue value)
{
    switch (value) {
    case WizardValue::FrameSize:
        return "FrameSizeComboBox";
    case WizardValue::FrameRate:
        return "FrameRateComboBox";
    case WizardValue::SampleRate:
        break;
    }
    return "SampleRateComboBox";
}

void job_take_value(_VOB_INFO *job, const _VOB_INFO &first, WizardValue value)
{
    switch (value) {
    case WizardValue::FrameSize:
        job->options.frameWidth = first.options.frameWidth;
        job->options.frameHeight = first.options.frameHeight;
        break;
    case WizardValue::FrameRate:
        job->options.frameRateNum = first.options.frameRateNum;
        job->options.frameRateBase = first.options.frameRateBase;
        break;
    case WizardValue::SampleRate:
        job->options.audioSampleRate = first.options.audioSampleRate;
        break;
    }
}

namespace {
const DvdTitle *chosen_title(const _VOB_INFO &job)
{
    const int index = job.sourceSettings.title_index;
    if (index < 0 || index >= job.titleTable.count || !job.titleTable.titles)
        return nullptr;
    return &job.titleTable.titles[index];
}
}  // namespace

StreamChoices job_stream_choices(const _VOB_INFO &job)
{
    StreamChoices c;
    const DvdTitle *t = chosen_title(job);
    if (!t)
        return c;
    // At most 32 labels are read; a null label becomes an empty string, so each list position
    // still matches its track index.
    for (int i = 0; i < t->audio_count && i < 32; ++i)
        c.audio.emplace_back(t->audio_labels[i] ? t->audio_labels[i] : "");
    // "None" takes position 0, so subtitle track i sits at position i+1; hence job_choose_subtitle
    // accepts positions up to subpic_count.
    c.subtitles.emplace_back("None");
    for (int i = 0; i < t->subpic_count && i < 32; ++i)
        c.subtitles.emplace_back(t->subpic_labels[i] ? t->subpic_labels[i] : "");
    c.audio_checked = job.sourceSettings.audio_track;
    c.subtitle_checked = job.sourceSettings.subtitle;
    return c;
}

bool job_choose_audio(_VOB_INFO *job, int position)
{
    const DvdTitle *t = chosen_title(*job);
    if (!t || position < 0 || position >= t->audio_count)
        return false;
    job->sourceSettings.audio_track = position;
    return true;
}

bool job_choose_subtitle(_VOB_INFO *job, int position)
{
    const DvdTitle *t = chosen_title(*job);
    if (!t || position < 0 || position >= t->subpic_count + 1)
        return false;
    job->sourceSettings.subtitle = position;
    return true;
}

bool job_set_output_file(_VOB_INFO *job, const std::string &name)
{
    if (!path_fits_job(name))
        return false;
    // Both the fixed buffer and the options take the name; a name path_fits_job refuses changes
    // neither. outputNameChosen makes keep_profile_name_free leave it alone.
    std::strcpy(job->outputSettings.outputName, name.c_str());
    job->options.outputFileName = name;
    job->options.outputNameChosen = true;
    return true;
}

std::string output_folder_to_open(const std::string &output_file, const std::string &current_folder)
{
    // Examples: "/a/b.mpg" gives "/a", "/x.mpg" gives "/", "x.mpg" gives current_folder.
    if (output_file.empty())
        return {};
    const size_t slash = output_file.rfind('/');
    if (slash == std::string::npos)
        return current_folder;
    return slash == 0 ? "/" : output_file.substr(0, slash);
}

namespace {

// "Job 2: VTS_01_0.IFO (/media/cdrom)": the row's position and its "DVD File name".
std::string job_name(int row, const _VOB_INFO &job)
{
    return "Job " + std::to_string(row) + ": " + job_row_texts(job).caption;
}

}  // namespace

std::string output_file_key(const std::string &name)
{
    if (name.empty())
        return {};
    // The key is absolute, then weakly_canonical, which resolves the parts that exist (links, "."
    // and ".."); on an error it falls back to a lexical normal form. So "./out/../a.mpg" and
    // "a.mpg" in one working folder share a key.
    std::error_code ec;
    const fs::path absolute = fs::absolute(name, ec);
    if (ec)
        return fs::path(name).lexically_normal().string();
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : resolved.string();
}

std::string free_output_name(const std::string &name, const std::vector<const _VOB_INFO *> &others)
{
    std::set<std::string> taken;
    for (const _VOB_INFO *job : others)
        if (job && !job->options.outputFileName.empty())
            taken.insert(output_file_key(job->options.outputFileName));
    // A file on disk counts too: an earlier run's film must not be replaced by a name nobody chose.
    auto is_free = [&](const std::string &candidate) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link still makes its name taken.
        return !taken.count(output_file_key(candidate)) && !fs::exists(fs::symlink_status(candidate, ec));
    };
    if (name.empty() || is_free(name))
        return name;
    // The number goes before the extension; a name whose only dot starts it has none.
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= start)
        dot = name.size();
    const std::string stem = name.substr(0, dot), extension = name.substr(dot);
    // Numbering starts at 2 and stops at the first free name: "/d/film.mpg" tries "/d/film-2.mpg",
    // then "-3"; "/d/.mpg" has no extension and gives "/d/.mpg-2".
    for (int n = 2;; ++n) {
        std::string candidate = stem + "-" + std::to_string(n) + extension;
        if (is_free(candidate))
            return candidate;
    }
}

std::vector<OutputCollision> checked_output_collisions(const std::vector<BatchRow> &rows)
{
    // Groups keep first-seen order, with 1-based row numbers; a group's output is the spelling of
    // its first row. Only groups with more than one job are returned.
    std::vector<OutputCollision> groups;
    std::map<std::string, size_t> byKey;
    for (size_t i = 0; i < rows.size(); ++i) {
        const BatchRow &row = rows[i];
        if (!row.checked || !row.job || row.job->options.outputFileName.empty())
            continue;
        const auto [at, added] =
            byKey.emplace(output_file_key(row.job->options.outputFileName), groups.size());
        if (added)
            groups.push_back({row.job->options.outputFileName, {}, {}});
        groups[at->second].rows.push_back(static_cast<int>(i + 1));
        groups[at->second].jobs.push_back(row.job);
    }
    std::vector<OutputCollision> collisions;
    for (OutputCollision &g : groups)
        if (g.jobs.size() > 1)
            collisions.push_back(std::move(g));
    return collisions;
}

std::string output_collision_text(const std::vector<OutputCollision> &collisions)
{
    std::string text = "These checked jobs would write the same output file, so nothing was converted:\n";
    for (const OutputCollision &c : collisions) {
        text += "\n" + c.output + "\n";
        for (size_t i = 0; i < c.jobs.size(); ++i)
            text += "    " + job_name(c.rows[i], *c.jobs[i]) + "\n";
    }
    text += "\nChoose another output file name for all but one of them.";
    return text;
}

std::string editor_run_failure(const std::string &output, const EditorRun &run)
{
    // A run stopped before its first picture ends as the user asked; one that ran to its end
    // without a picture wrote nothing worth keeping.
    if (run.ended && run.completed && run.result.errorCode == 0 && (run.frames > 0 || run.stopped))
        return {};
    // A failed run's text comes from its result first, then from its error box, and otherwise is
    // the generic line; a run that never ended always gets the generic line.
    if (run.ended) {
        std::string text = conversion_failure_text(output, run.result);
        if (!text.empty())
            return text;
        if (!run.errorBox.empty())
            return run.errorBox;
    }
    return "Nothing was converted to \"" + output + "\".";
}

BatchResult jobs_convert_checked(const std::vector<BatchRow> &rows,
                                 const std::function<EditorOutcome(_VOB_INFO *)> &run_editor)
{
    BatchResult result;
    for (size_t i = 0; i < rows.size(); ++i) {
        const BatchRow &row = rows[i];
        if (!row.checked || !row.job)
            continue;
        const int number = static_cast<int>(i + 1);
        ++result.checked;
        // After a stop, the later checked rows are recorded as not started without being run; a
        // stop without a failure text gets the standard stopped text.
        if (result.stopped) {
            result.notStarted.push_back({number, row.job, {}});
            continue;
        }
        const EditorOutcome outcome = run_editor(row.job);
        ++result.ran;
        for (const std::string &notice : outcome.notices)
            result.notices.push_back({number, row.job, notice});
        if (outcome.stopped) {
            result.stopped = true;
            result.quit = outcome.quit;
            result.stoppedJob.push_back({number, row.job,
                                         outcome.failure.empty()
                                             ? "Stopped: its output holds what was converted up to the stop."
                                             : outcome.failure});
        } else if (!outcome.failure.empty()) {
            result.failures.push_back({number, row.job, outcome.failure});
        }
    }
    return result;
}

bool batch_collects_box(BoxKind kind, unsigned type)
{
    // The low four bits hold the button choice, so MB_OK | MB_ICONWARNING is collected and any
    // other button choice is not.
    return kind == BoxKind::Notice && (type & 0xF) == MB_OK;
}

BatchBox batch_end_box(const BatchResult &result)
{
    if (result.quit || result.ran == 0)
        return {};
    std::string notices;
    if (!result.notices.empty()) {
        notices = "\nNotices of the conversions:\n";
        for (const BatchFailure &n : result.notices)
            notices += "\n" + job_name(n.row, *n.job) + "\n" + n.text + "\n";
    }
    if (result.stopped) {
        // What the user stopped, and what the stop left undone.
        std::string text = "Converting was stopped.\n";
        for (const BatchFailure &s : result.stoppedJob)
            text += "\n" + job_name(s.row, *s.job) + "\n" + s.text + "\n";
        // Example: five checked, job 1 failed, job 2 stopped: 1 failure plus 2 not started gives
        // "3 of 5 checked jobs". Without a stop every checked row runs, so the failure count below
        // over ran equals one over checked.
        const size_t missing = result.failures.size() + result.notStarted.size();
        if (missing) {
            text += "\n" + std::to_string(missing) + " of " + std::to_string(result.checked) +
                    " checked jobs were not converted:\n";
            for (const BatchFailure &f : result.failures)
                text += "\n" + job_name(f.row, *f.job) + "\n" + f.text + "\n";
            for (const BatchFailure &n : result.notStarted)
                text += "\n" + job_name(n.row, *n.job) + "\nNot started: the batch was stopped before it.\n";
        }
        return {text + notices, "Information", MB_OK | MB_ICONWARNING};
    }
    if (result.failures.empty()) {
        if (notices.empty())
            return {"Converting Done!", "Information", MB_OK};
        return {"Converting Done!\n" + notices, "Information", MB_OK | MB_ICONWARNING};
    }
    std::string text = std::to_string(result.failures.size()) + " of " + std::to_string(result.ran) +
                       " checked jobs were not converted:\n";
    for (const BatchFailure &f : result.failures)
        text += "\n" + job_name(f.row, *f.job) + "\n" + f.text + "\n";
    return {text + notices, "ERROR", MB_OK | MB_ICONERROR};
}
