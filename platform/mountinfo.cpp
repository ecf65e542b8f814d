/*
 * Turns /proc/self/mountinfo text into MountInfoEntry records, one per line that parses. Each line
 * is split on whitespace, and the "-" separator is found past the variable optional fields. The
 * device numbers, mount point, file system type and source are then read from fixed positions
 * around it.
 */
#include "platform/mountinfo.h"

#include <fstream>
#include <sstream>

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash counts as an escape only when three octal digits follow it. For instance
        // \011 becomes a tab (octal 11 = 9); any other backslash is copied as is.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool parse_device_numbers(const std::string &field, unsigned *major, unsigned *minor)
{
    const size_t colon = field.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= field.size())
        return false;
    const std::string a = field.substr(0, colon), b = field.substr(colon + 1);
    // Each part may have at most nine digits, so stoul's result fits an unsigned. "8:17" gives 8
    // and 17, while ":5", "8:" or "8:x" are rejected and their line is dropped.
    if (a.find_first_not_of("0123456789") != std::string::npos ||
        b.find_first_not_of("0123456789") != std::string::npos || a.size() > 9 || b.size() > 9)
        return false;
    *major = static_cast<unsigned>(std::stoul(a));
    *minor = static_cast<unsigned>(std::stoul(b));
    return true;
}

}  // namespace

std::vector<MountInfoEntry> parse_mountinfo(const std::string &text)
{
    std::vector<MountInfoEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string word;
        while (fields >> word)
            f.push_back(word);
        // id parent major:minor root mount-point options [optional fields...] - fstype source super
        size_t dash = 0;
        // The six fixed fields come first, so the search starts at index 6. In "25 1 11:0 /
        // /media/cd ro shared:5 - iso9660 /dev/sr0 ro" dash is 7, giving fs type iso9660 and
        // source /dev/sr0.
        for (size_t i = 6; i < f.size(); ++i)
            if (f[i] == "-") {
                dash = i;
                break;
            }
        if (f.size() < 7 || dash == 0 || dash + 2 >= f.size())
            continue;
        MountInfoEntry m;
        if (!parse_device_numbers(f[2], &m.major, &m.minor))
            continue;
        m.mount_point = unescape(f[4]);
        m.fs_type = f[dash + 1];
        m.source = unescape(f[dash + 2]);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::string read_mountinfo()
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
