#pragma once
// Where a PSP keeps its videos and what it calls them: "MP_ROOT/100MNV01" (and 101MNV01) of the
// memory stick, "M4V%05d.MP4" names, and the ".thm" JPEG thumbnail beside each video. Memory
// sticks are FAT and match names without regard to case, so names are checked that way here too.

#include <string>
#include <vector>

// "MP_ROOT", and the folder videos are copied into.
std::string psp_root_folder(const std::string &mount_point);
std::string psp_upload_folder(const std::string &mount_point);
// The folders the PSP list shows: MP_ROOT/100MNV01, then MP_ROOT/101MNV01.
std::vector<std::string> psp_video_folders(const std::string &mount_point);

// The folder's videos: files ending ".mp4", then files ending ".psp", the ending matched without
// regard to case, each group sorted by name. Full paths.
std::vector<std::string> psp_find_videos(const std::string &folder);

// The video's path with everything from its last '.' (of the file name) replaced by ".thm".
std::string psp_thumbnail_name(const std::string &video);
// The thumbnail that exists beside the video (its ".thm" name in any case), or "".
std::string psp_find_thumbnail(const std::string &video);

// The first "M4V%05d.MP4" name not taken in the folder in any case, as a full path; "" when all
// 99999 are taken.
std::string psp_next_file_name(const std::string &folder);

// A name in `folder` for a copy of `name` that replaces nothing: `name` itself when it is free,
// else "stem-2.ext", "stem-3.ext" ... With `with_thumbnail` the ".thm" of the name must be free
// too. Full path; "" when no name is free.
std::string psp_free_copy_name(const std::string &folder, const std::string &name, bool with_thumbnail);

// Makes the folder when it is missing; false when the path is something else or cannot be made.
bool psp_make_folder(const std::string &path);

// Deletes the file, clearing its read-only state first.
bool psp_delete_file(const std::string &path);

// The text after the last '/'.
std::string psp_file_name(const std::string &path);
