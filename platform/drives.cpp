#include "platform/drives.h"

#include <fstream>
#include <sstream>

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as octal.
std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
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

bool is_optical(const std::string &device, const std::string &fs)
{
    return device.rfind("/dev/sr", 0) == 0 || device.rfind("/dev/scd", 0) == 0 || fs == "udf" || fs == "iso9660";
}

class MountinfoProvider final : public DriveProvider
{
public:
    std::vector<OpticalMount> optical_mounts() override
    {
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        return parse_optical_mounts(text.str());
    }
};

struct DriveState {
    MountinfoProvider system;
    DriveProvider *installed = nullptr;
};

DriveState &state()
{
    static DriveState s;
    return s;
}

}  // namespace

DriveProvider &drive_provider()
{
    DriveState &s = state();
    return s.installed ? *s.installed : s.system;
}

void drive_provider_install(DriveProvider *provider) { state().installed = provider; }

std::vector<OpticalMount> parse_optical_mounts(const std::string &mountinfo)
{
    std::vector<OpticalMount> mounts;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string word;
        while (fields >> word)
            f.push_back(word);
        // id parent major:minor root mount-point options [optional fields...] - fstype source super
        size_t dash = 0;
        for (size_t i = 6; i < f.size(); ++i)
            if (f[i] == "-") {
                dash = i;
                break;
            }
        if (f.size() < 7 || dash == 0 || dash + 2 >= f.size())
            continue;
        OpticalMount m{unescape(f[4]), unescape(f[dash + 2]), f[dash + 1]};
        if (is_optical(m.device, m.fs_type))
            mounts.push_back(std::move(m));
    }
    return mounts;
}

const OpticalMount *optical_mount_for_path(const std::vector<OpticalMount> &mounts, const std::string &path)
{
    const OpticalMount *best = nullptr;
    for (const OpticalMount &m : mounts) {
        const std::string &mp = m.mount_point;
        const bool prefix = path.compare(0, mp.size(), mp) == 0 &&
                            (path.size() == mp.size() || path[mp.size()] == '/' || mp == "/");
        if (prefix && (!best || mp.size() > best->mount_point.size()))
            best = &m;
    }
    return best;
}

bool path_is_on_optical_disc(const std::string &path)
{
    const std::vector<OpticalMount> mounts = drive_provider().optical_mounts();
    return optical_mount_for_path(mounts, path) != nullptr;
}
