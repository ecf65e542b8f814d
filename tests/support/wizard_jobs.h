#pragma once
// Jobs for the output option wizard's tests: made by job_create from the default templates, with
// an optional hand-built title table, released at the end of the scope.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/job.h"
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
inline void give_titles(_VOB_INFO *job, const std::vector<int> &audio_counts, const std::vector<int> &sub_counts)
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
