#include "convert/jobmaker.h"

#include <cstring>
#include <set>
#include <strings.h>

#include "dvdsource/title_table.h"
#include "dvdsource/filescan.h"
#include "dvdsource/session.h"
#include "platform/discnames.h"
#include "platform/drives.h"

SourceKind source_kind(const std::string &path)
{
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && strcasecmp(path.c_str() + dot + 1, "ifo") == 0)
        return SourceKind::Ifo;
    return SourceKind::Vob;
}

bool path_fits_job(const std::string &path) { return path.size() <= kMaxSourcePathBytes; }

std::string path_too_long_text(const std::string &path)
{
    return "The path is too long (at most 255 bytes): " + path;
}

namespace {

bool read_titles(const std::string &path, SourceKind kind, SourceSettings *t)
{
    if (kind == SourceKind::Vob) {
        const char *paths[1] = {path.c_str()};
        return dvdsrc_scan_files(1, paths, t->raw_drive, t->read_mode, t->pulldown_detect,
                                 t->pulldown_start) == 1;
    }
    std::strcpy(t->source_path, path.c_str());  // fits: checked by the caller
    return ifo_open_titles(path.c_str()) != nullptr;
}

}  // namespace

MadeJob job_make(const std::string &path, SourceKind kind, SourceSettings *source_template,
                 const OutputSettings &output_template, const OutputProfile *profile)
{
    MadeJob made;
    const std::string output_name = default_output_name(path, ".mpg", convopt_default_output_folder());
    for (const std::string *p : {&path, &output_name}) {
        if (!path_fits_job(*p)) {
            made.status = MakeJobStatus::PathTooLong;
            made.refused_path = *p;
            return made;
        }
    }
    if (!read_titles(path, kind, source_template))
        return made;

    _VOB_INFO *job = job_create(output_template, *source_template);
    if (!job) {
        title_table_reset();
        return made;
    }

    // The probe checks the title and asks its audio questions now, and fills in the chosen title's
    // duration. Its part list lives only for the call.
    const std::vector<std::string> parts =
        kind == SourceKind::Vob ? std::vector<std::string>{path}
                                : disc_title_set_parts(path, source_template->first_part_zero != 0, 20,
                                                       ifo_title_vobs_sectors(path.c_str()));
    if (!parts.empty()) {
        source_settings_point_parts(source_template, parts);
        dvdsrc_open(source_template);
        source_settings_clear_parts(source_template);
    }

    TitleTable *module_table = title_table_get();
    if (job->sourceSettings.title_index >= 0 && job->sourceSettings.title_index < module_table->count) {
        const DvdTitle &title = module_table->titles[job->sourceSettings.title_index];
        job->sourceSettings.duration = title.duration;
        // The session starts at the title's own rate: an NTSC title sampled at 25 and filled back up
        // to an NTSC output's 29.97 judders with repeated and dropped pictures.
        job->sourceSettings.target_rate_index = target_rate_index_for(title.frame_rate);
        // Its profiles then keep the title's norm too: its picture size and that same rate.
        job->options.titleNorm = video_norm_for_rate(title.frame_rate);
    }
    job->titleTable = title_table_take();

    job->options.inputFileName = path;
    output_profile_apply(profile ? profile : &output_profiles[0], &job->options);

    job->isVobFile = kind == SourceKind::Vob ? 1 : 0;
    std::strcpy(job->outputSettings.outputName, output_name.c_str());
    std::strcpy(job->sourcePath, path.c_str());

    made.job = job;
    made.status = MakeJobStatus::Made;
    return made;
}

std::vector<DiscTitleSets> mounted_disc_title_sets()
{
    std::vector<DiscTitleSets> discs;
    std::set<std::string> devices;
    for (const OpticalMount &m : drive_provider().optical_mounts()) {
        if (!m.device.empty() && !devices.insert(m.device).second)
            continue;
        DiscTitleSets d{m.mount_point, disc_title_set_ifos(m.mount_point)};
        if (!d.ifos.empty())
            discs.push_back(std::move(d));
    }
    return discs;
}
