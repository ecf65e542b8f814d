#pragma once
// Making a job from a source path: the title table (an IFO title set, or a VOB/MPEG file scanned
// as a one-title file list), a probe of the source, default options with the chosen output profile
// and the output names. Also the title sets that "Open DVD Root" finds on the mounted discs.

#include <string>
#include <vector>

#include "convert/job.h"
#include "convert/profiles.h"

enum class SourceKind { Ifo, Vob };
// An IFO file when the text after the last '.' is "ifo" in any case; otherwise a VOB or MPEG file.
SourceKind source_kind(const std::string &path);

// The job record keeps paths in fixed buffers of 256 bytes: longer ones are refused, never cut.
constexpr size_t kMaxSourcePathBytes = 255;
bool path_fits_job(const std::string &path);
// "The path is too long (at most 255 bytes): <path>", shown captioned "ERROR".
std::string path_too_long_text(const std::string &path);

enum class MakeJobStatus {
    Made,
    PathTooLong,   // the source path or its default output name does not fit; nothing was read
    SourceFailed,  // the DVD source could not read it and has shown why
};
struct MadeJob {
    _VOB_INFO *job = nullptr;
    MakeJobStatus status = MakeJobStatus::SourceFailed;
    std::string refused_path;  // with PathTooLong: the path that does not fit
};

// Makes a job of the source. The source template is the scratch record of the scan and probe (it
// keeps the probe's results and, for an IFO, the path); `profile` is the output profile to apply
// (null: the first), in the norm of the chosen title when its frame rate tells one. Pumps events
// through the host services while it scans.
MadeJob job_make(const std::string &path, SourceKind kind, SourceSettings *source_template,
                 const OutputSettings &output_template, const OutputProfile *profile);

// The title sets of every mounted optical disc, disc by disc in mount-table order; a device that
// is mounted twice counts once, and discs without title sets are left out. The IFOs of a disc come
// in name order.
struct DiscTitleSets {
    std::string mount_point;
    std::vector<std::string> ifos;
};
std::vector<DiscTitleSets> mounted_disc_title_sets();
