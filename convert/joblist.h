#pragma once
// The logic of the main window's list commands on job records, apart from the widgets that choose
// the rows: clamps of the menu update, copying one job's choices to others, the stream menus, the
// output file and folder, output names that do not collide, and the batch of checked jobs with the
// box it ends with.

#include <functional>
#include <string>
#include <vector>

#include "convert/job.h"
#include "convert/profiles.h"
#include "convert/run_result.h"
#include "convert/worker_reporter.h"

// The menu update brings values that the hidden menus would show into their ranges: outputType
// 0..2 (else 0), target_rate_index up to 4 (else 2), splitMode 0..4 (else 3), aspectMode 0..3
// (else 0). Nothing else of the job changes.
void job_clamp_menu_values(_VOB_INFO *job);

// Gives a free name for an output name the program made: the name itself when it replaces nothing.
using OutputNameFreer = std::function<std::string(const std::string &)>;

// After a profile change rebuilt the output name of `o` from `before`: a name of the program's
// making (or one the change altered) becomes what `free_name` gives for it, so that no file on disk
// is replaced without a word; a name the user typed or chose that the change left as it was stays.
// A free name that does not fit the job record leaves the name as the change made it.
void keep_profile_name_free(ConvertOptions *o, const std::string &before, const OutputNameFreer &free_name);

// Profile chosen from the combo or the submenu: the profile in the job's norm, its output name kept
// free by `free_name`.
void job_apply_profile(_VOB_INFO *job, const OutputProfile *row, const OutputNameFreer &free_name);

// After the wizard's OK on the first job: another job takes its options, keeps its own input and
// output names, and its output name gets the extension of the profile the options name (a name
// so changed is no longer the user's).
void job_take_options(_VOB_INFO *job, const _VOB_INFO &first);

// After the wizard's Finish chose another title than `old_title`: the job follows it. Its length
// becomes that title's (its cells of the chosen angle), and clips kept for the old title go, so
// that the clip editor starts from the new title's chapters. Nothing changes for the same title.
void job_follow_title(_VOB_INFO *job, int old_title);

// The single values the wizard's shortcuts edit; the other jobs take just that value.
enum class WizardValue { FrameSize, FrameRate, SampleRate };
// The wizard control each shortcut opens on.
const char *wizard_start_control(WizardValue value);
void job_take_value(_VOB_INFO *job, const _VOB_INFO &first, WizardValue value);

// The audio and subtitle menus of a job's chosen title: subtitles start with "None". Empty lists
// when the title index is outside the table.
struct StreamChoices {
    std::vector<std::string> audio;      // the title's audio labels
    int audio_checked = -1;              // the job's audio_track
    std::vector<std::string> subtitles;  // "None", then the subpicture labels
    int subtitle_checked = -1;           // the job's subtitle (0 = "None")
};
StreamChoices job_stream_choices(const _VOB_INFO &job);
// A menu position chosen: false (nothing changes) when it is outside the title's streams.
bool job_choose_audio(_VOB_INFO *job, int position);
bool job_choose_subtitle(_VOB_INFO *job, int position);

// "Choose output filename": both the legacy name and the options' output name, which is then the
// user's. False, changing nothing, when the name does not fit the record.
bool job_set_output_file(_VOB_INFO *job, const std::string &name);

// "Go to output folder ...": the folder of the output name ("/" for a file at the root), the
// current folder for a bare name, empty (nothing to open) for no name.
std::string output_folder_to_open(const std::string &output_file, const std::string &current_folder);

// Output names: two names stand for one file when they are the same path once made absolute and
// resolved as far as it exists (a symlinked folder, "..", "."). An empty name stands for none.
std::string output_file_key(const std::string &name);
// A default output name that replaces nothing: the name itself when no other job writes that file
// and no file (or dangling link) of that name exists, else the first "NAME-2.ext", "NAME-3.ext" ...
// that is free in both senses. Names the user chose do not go through it.
std::string free_output_name(const std::string &name, const std::vector<const _VOB_INFO *> &others);

// "Convert All Checked Video Item": the clip editor in batch mode on every checked job in order,
// until one returns its stop flag.
struct BatchRow {
    bool checked;
    _VOB_INFO *job;
};

// Checked jobs that would write one file, each group in list order with the rows' positions
// (from 1); such a batch does not start.
struct OutputCollision {
    std::string output;
    std::vector<int> rows;
    std::vector<const _VOB_INFO *> jobs;
};
std::vector<OutputCollision> checked_output_collisions(const std::vector<BatchRow> &rows);
std::string output_collision_text(const std::vector<OutputCollision> &collisions);

// How one clip editor ended: `failure` says why its job was not converted (empty when its last run
// finished the output). A batch ends at a stop.
struct EditorOutcome {
    bool stopped = false;
    std::string failure;
    // Notices of its runs that a batch collected instead of waiting for their OK (the damage a
    // run read past), in the order the runs gave them.
    std::vector<std::string> notices = {};
    // The editor ended because the program quits or exits (a stop too): nothing more is shown.
    bool quit = false;
};
// What a clip editor saw of its last run.
struct EditorRun {
    bool ended = false;      // a run has ended in the editor
    bool completed = false;  // it reported its output complete
    bool stopped = false;    // the user stopped it
    int frames = 0;          // the pictures (or sound frames) it reported converted
    std::string errorBox;    // the last failure box it showed
    RunResult result = {};   // what its last report carried
};
// A box a batch run does not wait for: the run's notices (with OK alone) go into the box the batch
// ends with.
bool batch_collects_box(BoxKind kind, unsigned type);
// Why the run did not convert the job writing `output`; empty when it completed its output with no
// error code and converted something (or was stopped). The engine's text for its error code comes
// first, then the box the run showed, else that nothing was converted (no run, or one without its
// output).
std::string editor_run_failure(const std::string &output, const EditorRun &run);

struct BatchFailure {
    int row;  // position in the list, from 1
    const _VOB_INFO *job;
    std::string text;
};
struct BatchResult {
    int ran = 0;      // editors opened
    int checked = 0;  // checked rows with a job
    bool stopped = false;
    bool quit = false;  // the stop was the program's quit or exit
    std::vector<BatchFailure> failures;
    std::vector<BatchFailure> notices;  // one per collected notice, with the job it came from
    // After a stop: the job it stopped, with how its run ended, and the checked jobs after it,
    // which were never started.
    std::vector<BatchFailure> stoppedJob;
    std::vector<BatchFailure> notStarted;
};
// Every checked job's editor in list order; a failed job is noted and the next one goes on; a stop
// ends the batch there.
BatchResult jobs_convert_checked(const std::vector<BatchRow> &rows,
                                 const std::function<EditorOutcome(_VOB_INFO *)> &run_editor);

// The box a batch ends with: none (empty text) when no job ran or the program quits; after a stop,
// one that names the job stopped and lists the checked jobs not converted (failed before it, or
// never started); "Converting Done!" when every job was converted; else one box listing the jobs
// that were not, each with why. The notices collected follow, each under its job's name; with
// notices the box warns.
struct BatchBox {
    std::string text, caption;
    unsigned type = 0;
};
BatchBox batch_end_box(const BatchResult &result);
