/*
 * Builds the paths a PSP memory stick uses, and finds, names, creates and deletes files in them.
 * Folder paths are joined onto the mount point. Video and thumbnail lookups list a folder with
 * directory_iterator and compare lower-cased names, so names that differ only in case count as
 * one. The name pickers try numbers from 1 to MaxPspNumber and return the first free full path, or
 * "" when none is free.
 */
#include "convert/psp/psp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <strings.h>

namespace fs = std::filesystem;

namespace {

constexpr int MaxPspNumber = 99999;

// Only ASCII A to Z change; every other byte, including the bytes of multibyte names, is kept.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool ends_with_nocase(const std::string &s, const char *suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    // A suffix longer than s fails the size test before strcasecmp would read before the string.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

std::string join(const std::string &folder, const std::string &name)
{
    // An empty folder gives the bare name, a relative path; a folder already ending in '/' gets no
    // second slash.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Every name in the folder, lower-cased.
std::set<std::string> names_nocase(const std::string &folder)
{
    std::set<std::string> names;
    std::error_code ec;
    // An error opening or stepping the folder ends the loop, so the set holds what was read until
    // then, possibly nothing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(lower(it->path().filename().string()));
    return names;
}

bool taken(const std::string &path)
{
    struct stat st;
    // lstat, so a dangling symbolic link still counts as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string psp_root_folder(const std::string &mount_point) { return join(mount_point, "MP_ROOT"); }

std::string psp_upload_folder(const std::string &mount_point)
{
    return join(psp_root_folder(mount_point), "100MNV01");
}

std::vector<std::string> psp_video_folders(const std::string &mount_point)
{
    return {psp_upload_folder(mount_point), join(psp_root_folder(mount_point), "101MNV01")};
}

std::vector<std::string> psp_find_videos(const std::string &folder)
{
    std::vector<std::string> videos;
    for (const char *ending : {".mp4", ".psp"}) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fec;
            const std::string name = it->path().filename().string();
            // is_regular_file gets its own error code: an entry that cannot be checked is skipped
            // rather than ending the listing.
            if (ends_with_nocase(name, ending) && it->is_regular_file(fec))
                names.push_back(name);
        }
        // Byte order, so upper-case names sort before lower-case ones.
        std::sort(names.begin(), names.end());
        for (const std::string &n : names)
            videos.push_back(join(folder, n));
    }
    return videos;
}

std::string psp_file_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string psp_thumbnail_name(const std::string &video)
{
    const size_t slash = video.rfind('/');
    const size_t dot = video.rfind('.');
    // A dot before the last slash belongs to a folder: "dir.x/video" gives "dir.x/video.thm", not
    // "dir.thm".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return video + ".thm";
    return video.substr(0, dot) + ".thm";
}

std::string psp_find_thumbnail(const std::string &video)
{
    const std::string wanted = psp_thumbnail_name(video);
    std::error_code ec;
    if (fs::is_regular_file(wanted, ec))
        return wanted;
    const size_t slash = wanted.rfind('/');
    // The folder keeps its trailing slash, so folder + match is a path; without a slash "." is
    // listed and the bare match is returned.
    const std::string folder = slash == std::string::npos ? "." : wanted.substr(0, slash + 1);
    const std::string name = lower(psp_file_name(wanted));
    std::vector<std::string> matches;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (lower(it->path().filename().string()) == name && it->is_regular_file(fec))
            matches.push_back(it->path().filename().string());
    }
    if (matches.empty())
        return {};
    std::sort(matches.begin(), matches.end());  // the same one every time
    return slash == std::string::npos ? matches.front() : folder + matches.front();
}

std::string psp_next_file_name(const std::string &folder)
{
    const std::set<std::string> names = names_nocase(folder);
    char name[32];
    for (int n = 1; n <= MaxPspNumber; ++n) {
        // With n at most 99999 the name is twelve characters, well inside the buffer.
        std::snprintf(name, sizeof name, "M4V%05d.MP4", n);
        if (!names.count(lower(name)))
            return join(folder, name);
    }
    return {};
}

std::string psp_free_copy_name(const std::string &folder, const std::string &name, bool with_thumbnail)
{
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    for (int n = 1; n <= MaxPspNumber; ++n) {
        // For "clip.mp4" this tries clip.mp4, then clip-2.mp4, clip-3.mp4 and so on; a name with
        // no dot gives "clip", "clip-2".
        const std::string candidate = join(folder, n == 1 ? name : stem + "-" + std::to_string(n) + ext);
        if (!taken(candidate) && !(with_thumbnail && taken(psp_thumbnail_name(candidate))))
            return candidate;
    }
    return {};
}

bool psp_make_folder(const std::string &path)
{
    struct stat st;
    // An existing path only answers whether it is a folder. mkdir makes one level, so the parent
    // must already exist.
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    return ::mkdir(path.c_str(), 0755) == 0;
}

bool psp_delete_file(const std::string &path)
{
    struct stat st;
    // Only a regular file without the owner's write bit gets it added; chmod's result is ignored
    // and unlink alone decides the answer.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(path.c_str(), st.st_mode | S_IWUSR);
    return ::unlink(path.c_str()) == 0;
}
