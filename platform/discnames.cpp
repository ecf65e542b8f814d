#include "platform/discnames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace {

bool ascii_iequal(const std::string &a, const char *b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return i == a.size() && b[i] == 0;
}

bool exists(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// The entry of `dir` named `name` in any case; exact names win.
bool find_entry(const std::string &dir, const std::string &name, std::string *entry)
{
    std::string exact = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
    if (exists(exact)) {
        *entry = name;
        return true;
    }
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = ::readdir(d)) {
        if (ascii_iequal(name, e->d_name)) {
            *entry = e->d_name;
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

bool disc_find_path(const std::string &path, std::string *found)
{
    if (path.empty())
        return false;
    if (exists(path)) {
        *found = path;
        return true;
    }
    std::string dir = path[0] == '/' ? "/" : "";
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        std::string entry;
        if (part == "..")
            entry = part;
        else if (!find_entry(dir, part, &entry))
            return false;
        dir = dir.empty() ? entry : (dir == "/" ? "/" + entry : dir + "/" + entry);
    }
    if (dir.empty())
        return false;
    *found = dir;
    return true;
}

std::string disc_resolve_path(const std::string &path)
{
    std::string found;
    return disc_find_path(path, &found) ? found : path;
}

bool disc_file_exists(const std::string &path)
{
    std::string found;
    struct stat st;
    return disc_find_path(path, &found) && ::stat(found.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> disc_title_set_parts(const std::string &ifo_path, bool first_part_zero,
                                              int max_parts)
{
    std::vector<std::string> parts;
    // "VTS_01_0.IFO" less its extension and the digit before it is the base "VTS_01_".
    size_t dot = ifo_path.rfind('.');
    size_t slash = ifo_path.rfind('/');
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1))
        return parts;
    std::string base = ifo_path.substr(0, dot - 1);
    for (int n = first_part_zero ? 0 : 1; static_cast<int>(parts.size()) < max_parts; ++n) {
        std::string name = base + std::to_string(n) + ".vob";
        std::string found;
        struct stat st;
        if (!disc_find_path(name, &found) || ::stat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            break;
        parts.push_back(found);
    }
    return parts;
}

std::vector<std::string> disc_title_set_ifos(const std::string &disc_root)
{
    std::vector<std::string> out;
    std::string folder;
    if (!disc_find_path(disc_root + "/VIDEO_TS", &folder)) {
        size_t slash = disc_root.find_last_not_of('/');
        std::string last = disc_root.substr(0, slash + 1);
        last = last.substr(last.rfind('/') == std::string::npos ? 0 : last.rfind('/') + 1);
        if (!ascii_iequal(last, "video_ts") || !disc_find_path(disc_root, &folder))
            return out;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return out;
    while (dirent *e = ::readdir(d)) {
        std::string n = e->d_name;
        // VTS_nn_0.IFO
        if (n.size() != 12 || !ascii_iequal(n.substr(0, 4), "vts_") || !ascii_iequal(n.substr(6), "_0.ifo") ||
            !std::isdigit(static_cast<unsigned char>(n[4])) ||
            !std::isdigit(static_cast<unsigned char>(n[5])))
            continue;
        std::string path = folder + "/" + n;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out.push_back(path);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

bool disc_name_taken(const std::string &folder, const std::string &name)
{
    const auto digit = [&name](size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
    if (name.size() == 12) {
        const std::string ext = name.substr(8);
        const bool discExtension =
            ascii_iequal(ext, ".ifo") || ascii_iequal(ext, ".bup") || ascii_iequal(ext, ".vob");
        if (discExtension && ascii_iequal(name.substr(0, 8), "video_ts"))
            return true;
        if (discExtension && ascii_iequal(name.substr(0, 4), "vts_") && digit(4) && digit(5) &&
            name[6] == '_' && digit(7))
            return true;
    }
    std::string entry;
    return find_entry(folder, name, &entry);
}
