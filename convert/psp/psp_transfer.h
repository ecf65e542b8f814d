#pragma once
// The copy commands of the PSP transfer tool, without the window: which files go where under
// which names, and what happens to their thumbnails. The window supplies the progress display,
// the cancel answer and the JPEG writer.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/filecopy.h"

struct PspCopyHooks {
    // Before each video is copied, with its file name.
    std::function<void(const std::string &name)> starting;
    // Progress of each file copied; returning false cancels it (and the command).
    CopyProgress progress;
    // Writes a 160 x 120 JPEG thumbnail of `video` to `thumbnail`; false when it could not. Null when
    // no thumbnail is to be made.
    std::function<bool(const std::string &video, const std::string &thumbnail)> make_thumbnail;
    size_t chunk = 1 << 20;
};

constexpr int PspThumbnailWidth = 160;
constexpr int PspThumbnailHeight = 120;

// Counts of one command; `cancelled` once a copy was cancelled (the rest were not tried).
struct PspCopyResult {
    int copied = 0;
    int failed = 0;
    bool cancelled = false;
};

// Copies the videos into MP_ROOT/100MNV01 of the volume, each under the next free "M4V%05d.MP4"
// name, with its ".thm" beside it (copied from beside the source, else made by make_thumbnail).
// False, with nothing made or copied, when the volume is missing or its folders cannot be had.
bool psp_copy_to_psp(const std::string &mount_point, const std::vector<std::string> &videos,
                     const PspCopyHooks &hooks, PspCopyResult *result);

// Copies the videos (with their ".thm") into the folder, never replacing a file there: a taken name
// becomes the first free "name-N.ext".
PspCopyResult psp_copy_from_psp(const std::string &folder, const std::vector<std::string> &videos,
                                const PspCopyHooks &hooks);
