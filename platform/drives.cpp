/*
 * Finds mounted optical discs in mountinfo text and tells whether a path lies on one. A
 * process-wide DriveState holds a mountinfo-reading provider and an optional installed one.
 * drive_provider returns the installed provider when one is set, so tests can supply their own
 * mount lists. path_is_on_optical_disc asks the current provider and matches the path against the
 * mount points.
 */
#include "platform/drives.h"

#include "platform/mountinfo.h"

namespace {

bool is_optical(const std::string &device, const std::string &fs)
{
    // A CD device name or a udf/iso9660 file system is enough on its own, so a disc image mounted
    // elsewhere also counts by its type.
    return device.rfind("/dev/sr", 0) == 0 || device.rfind("/dev/scd", 0) == 0 || fs == "udf" ||
           fs == "iso9660";
}

class MountinfoProvider final : public DriveProvider
{
public:
    std::vector<OpticalMount> optical_mounts() override { return parse_optical_mounts(read_mountinfo()); }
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

// Only the pointer is stored, so the caller must keep the provider alive while installed. Passing
// null goes back to the mountinfo reader.
void drive_provider_install(DriveProvider *provider) { state().installed = provider; }

std::vector<OpticalMount> parse_optical_mounts(const std::string &mountinfo)
{
    std::vector<OpticalMount> mounts;
    for (MountInfoEntry &e : parse_mountinfo(mountinfo))
        if (is_optical(e.source, e.fs_type))
            mounts.push_back({std::move(e.mount_point), std::move(e.source), std::move(e.fs_type)});
    return mounts;
}

const OpticalMount *optical_mount_for_path(const std::vector<OpticalMount> &mounts, const std::string &path)
{
    const OpticalMount *best = nullptr;
    for (const OpticalMount &m : mounts) {
        const std::string &mp = m.mount_point;
        // The mount point must end at a component boundary: "/media/cd" matches "/media/cd/x" but
        // not "/media/cdrom", and "/" matches every path.
        const bool prefix = path.compare(0, mp.size(), mp) == 0 &&
                            (path.size() == mp.size() || path[mp.size()] == '/' || mp == "/");
        // The longest matching mount point wins, so a disc mounted below another mount is the one
        // reported.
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
