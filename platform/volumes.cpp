/*
 * Lists the mounted removable volumes by joining the mount table with sysfs. A disk's vendor and
 * product come from sysfs or, failing that, from a SCSI INQUIRY. parse_removable_volumes walks the
 * parsed mountinfo entries and asks describe_disk once per distinct device number. It keeps the
 * mounts whose whole disk reads removable. The default provider feeds it the live mount table,
 * /sys and SgIoTransport, and volume_provider returns that provider unless another was installed.
 */
#include "platform/volumes.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <strings.h>

#include "platform/mountinfo.h"

namespace fs = std::filesystem;

// Declared ahead so that the default provider, defined above it, can pass it as the opener.
static std::unique_ptr<ScsiTransport> scsi_open_device(const std::string &device);

namespace {

const char UnknownVendor[] = "Unknown";
const char UnknownProduct[] = "CD-ROM Driver";

std::string trim(const std::string &s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// First line of a sysfs attribute; false when the file cannot be read.
bool read_attribute(const fs::path &file, std::string *value)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    std::getline(in, line);
    *value = trim(line);
    return true;
}

// Printable ASCII only: the identity bytes come from a device.
std::string identity_field(const uint8_t *p, size_t n)
{
    std::string s;
    // Stops at the first NUL and turns any byte outside printable ASCII into a blank before
    // trimming.
    for (size_t i = 0; i < n && p[i]; ++i)
        s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : ' ';
    return trim(s);
}

bool starts_with_nocase(const std::string &s, const char *prefix)
{
    const size_t n = std::char_traits<char>::length(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

class SystemVolumeProvider final : public VolumeProvider
{
public:
    std::vector<RemovableVolume> removable_volumes() override
    {
        return parse_removable_volumes(read_mountinfo(), "/sys", scsi_open_device);
    }
};

struct VolumeState {
    SystemVolumeProvider system;
    VolumeProvider *installed = nullptr;
};

VolumeState &state()
{
    // A function-local static builds the default provider on first use. installed stays null until
    // a provider is installed, and installing null falls back to system.
    static VolumeState s;
    return s;
}

struct DiskInfo {
    bool removable = false;
    std::string device, vendor, product;
};

DiskInfo describe_disk(unsigned major, unsigned minor, const std::string &sysfs_root, const ScsiOpener &open)
{
    DiskInfo d;
    std::error_code ec;
    const fs::path link =
        fs::path(sysfs_root) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    // canonical follows the dev/block/MAJ:MIN link to the device's directory. A number with no
    // entry fails here, and the disk counts as not removable.
    fs::path dir = fs::canonical(link, ec);
    if (ec)
        return d;
    // A partition's directory holds a partition file and sits inside its disk's directory. So for
    // .../sdb/sdb1 the disk is sdb, and device becomes /dev/sdb.
    if (fs::exists(dir / "partition", ec))
        dir = dir.parent_path();
    std::string removable;
    if (!read_attribute(dir / "removable", &removable) || removable != "1")
        return d;
    d.removable = true;
    d.device = "/dev/" + dir.filename().string();
    // sysfs is used only when both attributes read. Otherwise INQUIRY is sent, and its result
    // replaces any vendor read here.
    if (read_attribute(dir / "device" / "vendor", &d.vendor) &&
        read_attribute(dir / "device" / "model", &d.product))
        return d;
    std::unique_ptr<ScsiTransport> t = open ? open(d.device) : nullptr;
    if (t) {
        const ScsiIdentity id = scsi_inquire_identity(*t);
        d.vendor = id.vendor;
        d.product = id.product;
    } else {
        d.vendor = UnknownVendor;
        d.product = UnknownProduct;
    }
    return d;
}

}  // namespace

std::string RemovableVolume::identity() const { return vendor + " " + product; }

VolumeProvider &volume_provider()
{
    VolumeState &s = state();
    return s.installed ? *s.installed : s.system;
}

void volume_provider_install(VolumeProvider *provider) { state().installed = provider; }

ScsiIdentity scsi_inquire_identity(ScsiTransport &transport)
{
    // A 6-byte INQUIRY with the allocation length, 255, in byte 4.
    const uint8_t cdb[6] = {SCSI_OP_INQUIRY, 0, 0, 0, SCSI_INQUIRY_LENGTH, 0};
    uint8_t data[SCSI_INQUIRY_LENGTH] = {};
    const ScsiReply reply = transport.execute(cdb, sizeof cdb, data, sizeof data, SCSI_INQUIRY_TIMEOUT_MS);
    ScsiIdentity id;
    id.sense_key = reply.sense_key();
    // Bytes moved are the request less the residual, floored at 0. A residual of 159 leaves 96
    // bytes, enough to hold the identity.
    const uint32_t moved = reply.residual < sizeof data ? sizeof data - reply.residual : 0;
    // Vendor at bytes 8-15, product at 16-31; a reply too short to hold them says nothing.
    if (reply.good() && id.sense_key == 0 && moved >= 32) {
        id.answered = true;
        id.vendor = identity_field(data + 8, 8);
        id.product = identity_field(data + 16, 16);
    } else {
        id.vendor = UnknownVendor;
        id.product = UnknownProduct;
    }
    return id;
}

// Opens the device with SgIoTransport.
static std::unique_ptr<ScsiTransport> scsi_open_device(const std::string &device)
{
    return SgIoTransport::open(device);
}

std::vector<RemovableVolume> parse_removable_volumes(const std::string &mountinfo,
                                                     const std::string &sysfs_root, const ScsiOpener &open)
{
    std::vector<RemovableVolume> volumes;
    // A disk mounted twice is asked once.
    std::map<std::pair<unsigned, unsigned>, DiskInfo> disks;
    // Entries come in table order, so the result keeps that order. A removable disk mounted at two
    // places gives two volumes with the same device.
    for (const MountInfoEntry &m : parse_mountinfo(mountinfo)) {
        auto key = std::make_pair(m.major, m.minor);
        auto it = disks.find(key);
        if (it == disks.end())
            it = disks.emplace(key, describe_disk(m.major, m.minor, sysfs_root, open)).first;
        if (it->second.removable)
            volumes.push_back({m.mount_point, it->second.device, it->second.vendor, it->second.product});
    }
    return volumes;
}

// A PSP: vendor beginning with "SONY" and product with "PSP", without regard to case.
static bool volume_is_psp(const RemovableVolume &volume)
{
    return starts_with_nocase(volume.vendor, "SONY") && starts_with_nocase(volume.product, "PSP");
}

int find_psp_volume(const std::vector<RemovableVolume> &volumes)
{
    // When several volumes match, the lowest index wins.
    for (size_t i = 0; i < volumes.size(); ++i)
        if (volume_is_psp(volumes[i]))
            return static_cast<int>(i);
    return -1;
}
