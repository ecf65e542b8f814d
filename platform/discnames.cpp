/*
 * Finds the real spelling of DVD file names on a case-sensitive file system. disc_find_path
 * rebuilds a path one component at a time. At each level it tries the exact name first and then
 * scans the folder for an ASCII case-insensitive match. disc_title_set_parts resolves the IFO,
 * takes the part base from its name and chooses among same-named VOBs by the IFO's sector count.
 * The other functions match the VIDEO_TS and VTS_nn_0 name patterns, and no state is kept between
 * calls.
 */
#include "platform/discnames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace {

// Only A-Z are folded, so other bytes must match exactly. It is true only when both strings end
// together: "abc" against "ABCD" fails because b[3] is 'D'.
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
    // An empty dir stands for the current folder, and the "/" case avoids a doubled slash.
    std::string exact = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
    if (exists(exact)) {
        *entry = name;
        return true;
    }
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    bool found = false;
    // The first case-insensitive entry in readdir order wins, and that order depends on the file
    // system.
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
    // Absolute paths build from "/", relative ones from the empty current folder.
    std::string dir = path[0] == '/' ? "/" : "";
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        i = j + 1;
        // Empty components from doubled or trailing slashes are skipped, and so is "."; ".." is
        // appended unchanged, not looked up.
        if (part.empty() || part == ".")
            continue;
        std::string entry;
        if (part == "..")
            entry = part;
        else if (!find_entry(dir, part, &entry))
            return false;
        dir = dir.empty() ? entry : (dir == "/" ? "/" + entry : dir + "/" + entry);
    }
    // A relative path made only of skipped components leaves dir empty, which counts as no match.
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
    // The result must be a regular file, so a folder with a matching name gives false.
    return disc_find_path(path, &found) && ::stat(found.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// `lower` (ASCII lower case) with each letter in the case of the letter at the same place of
// `model`: the IFO "VTS_01_0.IFO" spells its parts "VTS_01_1.VOB".
std::string spelled_like(const std::string &model, std::string lower)
{
    // A letter changes only where both strings hold one at that index: model ".IFO" turns ".vob"
    // into ".VOB", and model ".ifo" leaves it alone.
    for (size_t i = 0; i < lower.size() && i < model.size(); ++i)
        if (model[i] >= 'A' && model[i] <= 'Z' && lower[i] >= 'a' && lower[i] <= 'z')
            lower[i] = static_cast<char>(lower[i] - 32);
    return lower;
}

int64_t regular_file_size(const std::string &path)
{
    struct stat st;
    // -1 covers both a failed stat and a non-regular entry, so folders named like parts are
    // skipped.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

std::vector<std::string> disc_title_set_parts(const std::string &ifo_path, bool first_part_zero,
                                              int max_parts, int64_t vob_sectors)
{
    std::vector<std::string> parts;
    if (first_part_zero)
        vob_sectors = -1;  // part 0 is the menu VOB, which the IFO's count leaves out
    // "VTS_01_0.IFO" less its extension and the digit before it is the base "VTS_01_". The IFO as
    // it is named in its folder gives the base and the spelling the disc's files share.
    const std::string ifo = disc_resolve_path(ifo_path);
    size_t dot = ifo.rfind('.');
    size_t slash = ifo.rfind('/');
    // The name must have a dot with at least one character between the slash and the dot. For
    // "/d/VTS_01_0.IFO", slash is 2 and dot is 11, so the stem is substr(3, 7), which is
    // "VTS_01_".
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1))
        return parts;
    const std::string folder = slash == std::string::npos ? "" : ifo.substr(0, slash);
    const std::string stem = ifo.substr(slash == std::string::npos ? 0 : slash + 1, dot - 1 - (slash + 1));
    const std::string extension = ifo.substr(dot);
    std::vector<std::string> entries;
    // The folder is listed once and sorted, so every part number is matched against the same
    // snapshot in a fixed order. If the folder cannot be opened, no part is found.
    if (DIR *d = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (dirent *e = ::readdir(d))
            entries.emplace_back(e->d_name);
        ::closedir(d);
        std::sort(entries.begin(), entries.end());
    }
    const auto in_folder = [&folder](const std::string &name) {
        return folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
    };
    int64_t sectors = 0;
    // The loop ends at max_parts, at the first number with no regular file, or once the sector
    // total is met.
    for (int n = first_part_zero ? 0 : 1; static_cast<int>(parts.size()) < max_parts; ++n) {
        // Every file of the part's name in any case: a copy of a disc may hold an earlier output
        // named vts_01_1.vob beside its VTS_01_1.VOB.
        const std::string ifo_spelling = stem + std::to_string(n) + spelled_like(extension, ".vob");
        std::vector<std::pair<std::string, int64_t>> found;
        for (const std::string &e : entries) {
            if (!ascii_iequal(e, ifo_spelling.c_str()))
                continue;
            const int64_t bytes = regular_file_size(in_folder(e));
            if (bytes < 0)
                continue;
            // Spelled as the IFO is, first.
            if (e == ifo_spelling)
                found.insert(found.begin(), {in_folder(e), bytes});
            else
                found.emplace_back(in_folder(e), bytes);
        }
        if (found.empty())
            break;
        // Index 0 is the default pick, which is the IFO's own spelling when it exists, because
        // that spelling was inserted at the front.
        size_t pick = 0;
        // Example: with vob_sectors 1000 and 600 already taken, left is 400. Candidates of 400 and
        // 300 sectors give 400, an exact fit. Candidates of 500 and 300 give 300, the first that
        // fits. If none fits, pick stays 0.
        const int64_t left = vob_sectors - sectors;
        if (vob_sectors >= 0 && left == 0)
            break;  // the parts make up the size the IFO gives: a further name is no part
        // When vob_sectors starts at -1, left is always negative, so this only re-affirms that
        // names decide.
        if (left < 0)
            vob_sectors = -1;  // the parts are larger than the IFO says: their names alone decide
        if (vob_sectors >= 0) {
            // The IFO tells the size of all parts together: a part that completes it, else one
            // that still fits, is the disc's own.
            size_t fits = found.size();
            for (size_t i = 0; i < found.size(); ++i) {
                const int64_t part = found[i].second / 2048;
                if (part == left) {
                    fits = i;
                    break;
                }
                if (part < left && fits == found.size())
                    fits = i;
            }
            if (fits < found.size())
                pick = fits;
        }
        parts.push_back(found[pick].first);
        // Integer division drops a partial trailing sector, the same way the comparison above
        // does.
        sectors += found[pick].second / 2048;
    }
    return parts;
}

std::vector<std::string> disc_title_set_ifos(const std::string &disc_root)
{
    std::vector<std::string> out;
    std::string folder;
    // The VIDEO_TS subfolder is tried first. Otherwise disc_root itself is used when its last
    // component, after trailing slashes are stripped, is video_ts in any case:
    // "/mnt/dvd/video_ts/" gives "video_ts".
    if (!disc_find_path(disc_root + "/VIDEO_TS", &folder)) {
        size_t slash = disc_root.find_last_not_of('/');
        std::string last = disc_root.substr(0, slash + 1);
        last = last.substr(last.rfind('/') == std::string::npos ? 0 : last.rfind('/') + 1);
        if (!ascii_iequal(last, "video_ts") || !disc_find_path(disc_root, &folder))
            return out;
    }
    // Trailing slashes are trimmed so the joined paths have a single separator, while "/" itself
    // is kept.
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
    // The sort compares bytes, so names in upper case and names in lower case are grouped apart.
    std::sort(out.begin(), out.end());
    return out;
}

bool disc_folder_holds_title_sets(const std::string &folder)
{
    DIR *d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return false;
    bool found = false;
    while (const dirent *e = ::readdir(d)) {
        const std::string n = e->d_name;
        const auto digit = [&n](size_t i) { return std::isdigit(static_cast<unsigned char>(n[i])) != 0; };
        // The scan stops at the first VIDEO_TS.IFO or VTS_nn_0.IFO, in any case.
        if (n.size() == 12 && (ascii_iequal(n, "video_ts.ifo") ||
                               (ascii_iequal(n.substr(0, 4), "vts_") && ascii_iequal(n.substr(6), "_0.ifo") &&
                                digit(4) && digit(5)))) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool disc_name_taken(const std::string &folder, const std::string &name)
{
    const auto digit = [&name](size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
    // A disc-form name is an 8-character base plus a 4-character extension. "vts_02_3.bup" counts
    // because of the '_' at index 6 and the digit at index 7.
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
    // Any other name is taken only when the folder has an entry equal to it apart from case.
    return find_entry(folder, name, &entry);
}
