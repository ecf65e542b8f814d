/*
 * Copies videos onto a PSP or off it, each with its thumbnail, counting copies and failures in a
 * PspCopyResult. Each direction picks a free destination name for every video and then calls
 * copy_one, which reports the file through hooks.starting, copies it with copy_file_chunked and
 * then runs that direction's thumbnail step. A cancel stops the whole run; a failed video is
 * counted and the next one is tried.
 */
#include "convert/psp/psp_transfer.h"

#include "convert/psp/psp_files.h"

namespace {

// One video and its thumbnail. The thumbnail follows only a video that arrived whole.
template <typename Thumbnail>
bool copy_one(const std::string &source, const std::string &destination, const PspCopyHooks &hooks,
              PspCopyResult *result, Thumbnail thumbnail)
{
    if (hooks.starting)
        hooks.starting(psp_file_name(source));
    const CopyOutcome outcome = copy_file_chunked(source, destination, hooks.chunk, hooks.progress, false);
    if (outcome == CopyOutcome::Cancelled) {
        result->cancelled = true;
        return false;
    }
    if (outcome == CopyOutcome::Failed) {
        ++result->failed;
        // A failed video still lets the run go on, but its thumbnail is not tried.
        return true;
    }
    ++result->copied;
    // Only a cancelled thumbnail matters here; a thumbnail that fails leaves the counts unchanged.
    if (thumbnail() == CopyOutcome::Cancelled) {
        result->cancelled = true;
        return false;
    }
    return true;
}

}  // namespace

bool psp_copy_to_psp(const std::string &mount_point, const std::vector<std::string> &videos,
                     const PspCopyHooks &hooks, PspCopyResult *result)
{
    PspCopyResult r;
    const std::string folder = psp_upload_folder(mount_point);
    // Without a volume the folders would land on whatever the empty path resolves to.
    if (mount_point.empty() || !psp_make_folder(psp_root_folder(mount_point)) || !psp_make_folder(folder)) {
        if (result)
            *result = r;
        return false;
    }
    for (const std::string &video : videos) {
        // Asked again for each video, so the file copied last time is already taken.
        const std::string destination = psp_next_file_name(folder);
        if (destination.empty()) {
            ++r.failed;  // every name is taken: nothing is replaced
            continue;
        }
        const bool go_on = copy_one(video, destination, hooks, &r, [&] {
            const std::string thumbnail = psp_thumbnail_name(destination);
            const std::string source_thumbnail = psp_find_thumbnail(video);
            if (!source_thumbnail.empty())
                return copy_file_chunked(source_thumbnail, thumbnail, hooks.chunk, hooks.progress, true);
            // The source's own thumbnail comes first, then the make_thumbnail hook; with neither,
            // the video ends without a thumbnail.
            if (hooks.make_thumbnail && !hooks.make_thumbnail(destination, thumbnail))
                return CopyOutcome::Failed;
            return CopyOutcome::Copied;
        });
        if (!go_on)
            break;
    }
    if (result)
        *result = r;
    // True only means the folders were ready; each copy's outcome is in the counts.
    return true;
}

PspCopyResult psp_copy_from_psp(const std::string &folder, const std::vector<std::string> &videos,
                                const PspCopyHooks &hooks)
{
    PspCopyResult r;
    for (const std::string &video : videos) {
        const std::string source_thumbnail = psp_find_thumbnail(video);
        const std::string destination =
            psp_free_copy_name(folder, psp_file_name(video), !source_thumbnail.empty());
        if (destination.empty()) {
            ++r.failed;
            continue;
        }
        const bool go_on = copy_one(video, destination, hooks, &r, [&] {
            if (source_thumbnail.empty())
                return CopyOutcome::Copied;
            return copy_file_chunked(source_thumbnail, psp_thumbnail_name(destination), hooks.chunk,
                                     hooks.progress, false);
        });
        if (!go_on)
            break;
    }
    return r;
}
