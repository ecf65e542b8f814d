#pragma once
// The logic of the main window's list commands on job records, apart from the widgets that choose
// the rows: clamps of the menu update, copying one job's choices to others, the stream menus, the
// output file and folder, and the batch of checked jobs.

#include <functional>
#include <string>
#include <vector>

#include "convert/job.h"
#include "convert/profiles.h"

// The menu update brings values that the hidden menus would show into their ranges: outputType
// 0..2 (else 0), target_rate_index up to 4 (else 2), splitMode 0..4 (else 3), aspectMode 0..3
// (else 0). Nothing else of the job changes.
void job_clamp_menu_values(_VOB_INFO *job);

// Profile chosen from the combo or the submenu.
void job_apply_profile(_VOB_INFO *job, const OutputProfile *row);

// After the wizard's OK on the first job: another job takes its options, keeps its own input and
// output names, and its output name gets the extension of the profile the options name.
void job_take_options(_VOB_INFO *job, const _VOB_INFO &first);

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

// "Choose output filename": both the legacy name and the options' output name. False, changing
// nothing, when the name does not fit the record.
bool job_set_output_file(_VOB_INFO *job, const std::string &name);

// "Go to output folder ...": the folder of the output name ("/" for a file at the root), the
// current folder for a bare name, empty (nothing to open) for no name.
std::string output_folder_to_open(const std::string &output_file, const std::string &current_folder);

// "Convert All Checked Video Item": the clip editor in batch mode on every checked job in order,
// until one returns its stop flag. True ("Converting Done!") when at least one ran and none stopped.
struct BatchRow {
    bool checked;
    _VOB_INFO *job;
};
bool jobs_convert_checked(const std::vector<BatchRow> &rows,
                          const std::function<bool(_VOB_INFO *)> &run_editor);
