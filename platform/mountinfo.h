#pragma once
// The mount table as the kernel gives it in /proc/self/mountinfo. Optical drives and removable
// volumes are both picked from it, so it is read in one place.

#include <string>
#include <vector>

struct MountInfoEntry {
    unsigned major = 0;  // the mounted device's numbers (0 for virtual file systems)
    unsigned minor = 0;
    std::string mount_point;  // unescaped ("\040" is a blank)
    std::string fs_type;      // ext4, vfat, udf ...
    std::string source;       // the mount source, e.g. /dev/sdb1
};

// Every well-formed line of the text, in table order; lines that do not parse are skipped.
std::vector<MountInfoEntry> parse_mountinfo(const std::string &text);

// The whole text of /proc/self/mountinfo (empty when it cannot be read).
std::string read_mountinfo();
