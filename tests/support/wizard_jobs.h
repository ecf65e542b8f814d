#pragma once
// Jobs for the output option wizard's tests: made by job_create from the default templates, with
// an optional hand-built title table, released at the end of the scope.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/job.h"
#include "convert/profiles.h"
#include "dvdsource/settings.h"

struct JobRelease {
    void operator()(_VOB_INFO *job) const { job_release(job); }
};
using JobPtr = std::unique_ptr<_VOB_INFO, JobRelease>;

inline JobPtr make_job()
{
    OutputSettings out;
    output_settings_defaults(&out);
    SourceSettings src;
    source_settings_defaults(&src);
    return JobPtr(job_create(out, src));
}

inline char *owned_label(const std::string &s) { return strdup(s.c_str()); }

// A table of `titles` titles; title i has audio_counts[i] audio and sub_counts[i] subtitle labels
// named "Title i", "Audio i.j", "Sub i.j".
inline void give_titles(_VOB_INFO *job, const std::vector<int> &audio_counts,
                        const std::vector<int> &sub_counts)
{
    title_table_free(&job->titleTable);
    const int n = static_cast<int>(audio_counts.size());
    job->titleTable.count = n;
    job->titleTable.titles = static_cast<DvdTitle *>(std::calloc(n, sizeof(DvdTitle)));
    for (int i = 0; i < n; ++i) {
        DvdTitle &t = job->titleTable.titles[i];
        t.label = owned_label("Title " + std::to_string(i + 1));
        t.audio_count = audio_counts[i];
        for (int j = 0; j < t.audio_count; ++j)
            t.audio_labels[j] = owned_label("Audio " + std::to_string(i + 1) + "." + std::to_string(j + 1));
        t.subpic_count = sub_counts[i];
        for (int j = 0; j < t.subpic_count; ++j)
            t.subpic_labels[j] = owned_label("Sub " + std::to_string(i + 1) + "." + std::to_string(j + 1));
    }
}

// A job whose options went through a profile preset, or a target preset on top of it.
inline JobPtr preset_job(const char *profile, const char *target = nullptr)
{
    JobPtr job = make_job();
    job->options.inputFileName = "/discs/movie/VIDEO_TS/VTS_01_0.IFO";
    convopt_set_default_output_folder("/home/me/Videos");
    output_profile_apply(output_profile_find(profile), &job->options);
    if (target)
        convopt_apply_target(&job->options, target);
    return job;
}

// Every profile preset, then every target preset over the MPEG-2 profile.
inline std::vector<std::pair<const char *, const char *>> every_preset()
{
    std::vector<std::pair<const char *, const char *>> cases;
    for (const OutputProfile *row = output_profiles; row->displayName; ++row)
        cases.push_back({row->displayName, nullptr});
    for (const char *t : {"pal-vcd", "ntsc-vcd", "film-vcd", "pal-svcd", "ntsc-svcd", "film-svcd", "pal-dvd",
                          "ntsc-dvd", "film-dvd", "pal-dv", "ntsc-dv", "film-dv"})
        cases.push_back({"MPEG-2 Video Format", t});
    return cases;
}
