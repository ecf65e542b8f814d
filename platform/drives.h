#pragma once
// Optical drives as Linux shows them: the mounts of /dev/sr* devices (or of udf/iso9660 file
// systems) in /proc/self/mountinfo, listed where a user picks a disc. The
// provider can be replaced, so tests can pretend a folder is a mounted disc.

#include <memory>
#include <string>
#include <vector>

struct OpticalMount {
    std::string mount_point;  // where the disc's files are
    std::string device;       // the block device, e.g. /dev/sr0
    std::string fs_type;      // udf, iso9660
};

class DriveProvider
{
public:
    virtual ~DriveProvider() = default;
    virtual std::vector<OpticalMount> optical_mounts() = 0;
};

// The installed provider (by default the one that reads /proc/self/mountinfo).
DriveProvider &drive_provider();
// Installs a provider; null restores the default. The caller keeps ownership.
void drive_provider_install(DriveProvider *provider);

// Parses mountinfo text and keeps the optical mounts (exposed for tests).
std::vector<OpticalMount> parse_optical_mounts(const std::string &mountinfo);

// The optical mount that holds the path (the longest mount point that is a prefix of it), or null.
const OpticalMount *optical_mount_for_path(const std::vector<OpticalMount> &mounts, const std::string &path);
// True when the path lies on a mounted optical disc.
bool path_is_on_optical_disc(const std::string &path);
