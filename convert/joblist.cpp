#include "convert/joblist.h"

#include <cstring>

#include "convert/jobmaker.h"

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

void job_apply_profile(_VOB_INFO *job, const OutputProfile *row) { output_profile_apply(row, &job->options); }

void job_take_options(_VOB_INFO *job, const _VOB_INFO &first)
{
    convopt_assign(&job->options, &first.options);
    if (const OutputProfile *row = output_profile_find(job->options.profileName.c_str()))
        convopt_build_output_name(&job->options, row);
}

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
    for (int i = 0; i < t->audio_count && i < 32; ++i)
        c.audio.emplace_back(t->audio_labels[i] ? t->audio_labels[i] : "");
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
    std::strcpy(job->outputSettings.outputName, name.c_str());
    job->options.outputFileName = name;
    return true;
}

std::string output_folder_to_open(const std::string &output_file, const std::string &current_folder)
{
    if (output_file.empty())
        return {};
    const size_t slash = output_file.rfind('/');
    if (slash == std::string::npos)
        return current_folder;
    return slash == 0 ? "/" : output_file.substr(0, slash);
}

bool jobs_convert_checked(const std::vector<BatchRow> &rows,
                          const std::function<bool(_VOB_INFO *)> &run_editor)
{
    bool done = false;
    for (const BatchRow &row : rows) {
        if (!row.checked || !row.job)
            continue;
        if (run_editor(row.job))
            return false;
        done = true;
    }
    return done;
}
