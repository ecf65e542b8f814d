/*
 * Creates, frees and describes jobs. output_settings_defaults fills a zeroed output template and
 * hands the codec fields to output_settings_codec_defaults. job_create copies both templates into
 * a new record, seeds its options from the output template and counts it in an atomic tally that
 * job_release lowers again, so job_live_count reads zero only once each created job has been
 * released. default_output_name and job_row_texts cut paths at the last '/' to get names.
 */
#include "convert/job.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "dvdsource/session_control.h"
#include "platform/drives.h"

void output_settings_defaults(OutputSettings *s)
{
    // Every field not set below, such as quality, aspectMode, fillBars, secondPass, cropLeft and
    // cropTop, stays zero.
    std::memset(s, 0, sizeof *s);
    std::strcpy(s->outputName, "none.mpg");
    s->outputType = 0;
    s->videoKbps = 1150;
    s->maxKbps = 2600;
    s->audioKbpsChoice = 11;
    s->videoWidth = 352;
    s->videoHeight = 288;
    s->layoutOnly1 = 10000;
    s->scalerType = 2;
    s->previewInterval = 25;
    s->layoutOnly2[0] = 30;
    s->layoutOnly2[1] = 90;
    s->typePresetWord = kVcdTypePreset.word;
    s->typePresetReal = kVcdTypePreset.real;
    s->videoEnabled = 1;
    s->aviAudioChoice = 2;
    s->layoutOnly4[1] = 1;
    s->splitSizeMb = 730;
    s->splitMode = 5;
    s->layoutOnly5 = 1;
    s->cropBottom = 1.0;
    s->cropRight = 1.0;
    s->layoutOnly7 = 1.12f;
    output_settings_codec_defaults(s);
    // A fresh template also means no stop is pending for the DVD source.
    dvdinput_abort_flag = 0;
}

void output_settings_codec_defaults(OutputSettings *s)
{
    std::strcpy(s->aviCodecName, "None");
    std::memset(s->aviCodecInfo, 0, sizeof s->aviCodecInfo);
}

// The audio bit rate (kbit/s) at a 1-based position of the wizard's list "32" ... "384".
static int audio_kbps_for_choice(int choice)
{
    static const int kbps[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    constexpr int n = sizeof kbps / sizeof kbps[0];
    // Positions outside 1..14, including 0 from a zeroed block, give 224, the same rate as the
    // default position 11.
    return choice >= 1 && choice <= n ? kbps[choice - 1] : 224;
}

namespace {
std::atomic<int> live_jobs{0};
}

int job_live_count() { return live_jobs.load(); }

_VOB_INFO *job_create(const OutputSettings &output_template, const SourceSettings &source_template)
{
    // With nothrow a failed allocation returns null instead of throwing; the braces leave clips
    // null, which job_release and job_follow_title can delete.
    auto *job = new (std::nothrow) _VOB_INFO{};
    if (!job)
        return nullptr;
    job->outputSettings = output_template;
    job->sourceSettings = source_template;
    // The template's part list points into its builder's strings, which may be gone by the time
    // anyone reads the job's copy.
    source_settings_clear_parts(&job->sourceSettings);
    convopt_init(&job->options);
    job->options.frameWidth = 720;
    job->options.frameHeight = 480;
    // These overwrite what convopt_init set, turning kbit/s into bit/s: 1150 gives 1150000, and
    // the default choice 11 gives 224000.
    job->options.videoBitrate = output_template.videoKbps * 1000;
    job->options.rcMaxRate = output_template.maxKbps * 1000;
    job->options.audioBitrate = audio_kbps_for_choice(output_template.audioKbpsChoice) * 1000;
    const int32_t reserved[5] = {192, 0, 3, 19500, -1};
    std::memcpy(job->reserved, reserved, sizeof reserved);
    // Counted only after every step succeeded, so a null return leaves the tally unchanged.
    ++live_jobs;
    return job;
}

void job_release(_VOB_INFO *job)
{
    if (!job)
        return;
    // Deleting a null clip list does nothing, so a job that never had clips is released the same
    // way.
    delete job->clips;
    job->clips = nullptr;
    convopt_release(&job->options);
    title_table_free(&job->titleTable);
    delete job;
    --live_jobs;
}

std::string default_output_name(const std::string &source_path, const std::string &extension,
                                const std::string &default_folder)
{
    const size_t slash = source_path.rfind('/');
    // Example: "/home/u/movie.vob" with ".mpg" gives "/home/u/movie.mpg"; on an optical disc with
    // default_folder "/tmp/out" it gives "/tmp/out/movie.mpg", the slash added.
    std::string folder = slash == std::string::npos ? "" : source_path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? source_path : source_path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    if (!source_path.empty() && path_is_on_optical_disc(source_path)) {
        folder = default_folder;
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
    }
    return folder + base + extension;
}

std::string job_duration_text(double seconds)
{
    if (seconds == 0.0)
        return "N/A";
    // Truncates toward zero and never wraps hours: 3725.9 gives "01:02:05", 90000 gives
    // "25:00:00".
    const long long s = static_cast<long long>(seconds);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    return buf;
}

namespace {
std::string after_last_slash(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

JobRowTexts job_row_texts(const _VOB_INFO &job)
{
    JobRowTexts t;
    // strnlen stops at the array's end, so a path filling all 260 bytes without a terminator is
    // still read within bounds.
    const std::string source(job.sourcePath, strnlen(job.sourcePath, sizeof job.sourcePath));
    t.caption = after_last_slash(source);
    // A source on a disc names the disc's mount, as the drive letter did.
    const std::vector<OpticalMount> mounts = drive_provider().optical_mounts();
    if (const OpticalMount *m = optical_mount_for_path(mounts, source))
        t.caption += " (" + m->mount_point + ")";
    t.target = job.options.profileName;
    t.duration = job_duration_text(job.sourceSettings.duration);
    t.destination = after_last_slash(job.options.outputFileName);
    t.tooltip = "Source: " + source + "\nOutput: " + job.options.outputFileName;
    return t;
}
