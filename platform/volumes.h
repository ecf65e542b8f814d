#pragma once
// Removable volumes: the mounts whose disk the kernel marks removable (USB sticks, card readers, a
// PSP plugged in as a mass-storage device), each with the identity its disk gives in an INQUIRY
// (vendor and product). They take the place of removable drive letters. The provider can
// be replaced like the drive provider, so tests can pretend a folder is a plugged-in PSP.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scsi.h"

struct RemovableVolume {
    std::string mount_point;  // where its files are
    std::string device;       // the disk's block device, e.g. /dev/sdb (also for a partition's mount)
    std::string vendor;       // INQUIRY vendor, blanks trimmed
    std::string product;      // INQUIRY product, blanks trimmed
    // "vendor product", as the 24 identity bytes read
    std::string identity() const;
};

class VolumeProvider
{
public:
    virtual ~VolumeProvider() = default;
    // The mounted removable volumes, in mount-table order.
    virtual std::vector<RemovableVolume> removable_volumes() = 0;

    // One listener, called when volumes may have come or gone; an empty function removes it.
    void set_change_callback(std::function<void()> callback) { changed_ = std::move(callback); }

protected:
    void notify_changed()
    {
        if (changed_)
            changed_();
    }

private:
    std::function<void()> changed_;
};

// The installed provider (by default the one that reads /proc/self/mountinfo and /sys).
VolumeProvider &volume_provider();
// Installs a provider; null restores the default. The caller keeps ownership.
void volume_provider_install(VolumeProvider *provider);

// ---- Identity ----

// What the disk said to INQUIRY. A failed command, or one that came back with a sense key, leaves
// the identity "Unknown CD-ROM Driver" (vendor "Unknown", product "CD-ROM Driver").
struct ScsiIdentity {
    bool answered = false;  // the command completed with good status
    uint8_t sense_key = 0;
    std::string vendor;
    std::string product;
};
constexpr uint8_t SCSI_OP_INQUIRY = 0x12;
constexpr uint8_t SCSI_INQUIRY_LENGTH = 255;
constexpr uint32_t SCSI_INQUIRY_TIMEOUT_MS = 10000;
ScsiIdentity scsi_inquire_identity(ScsiTransport &transport);

// Opens a disk for pass-through commands; null when it cannot be opened.
using ScsiOpener = std::function<std::unique_ptr<ScsiTransport>(const std::string &device)>;

// The removable volumes among the mountinfo text's mounts. A mount's disk is found through
// SYSFS/dev/block/MAJ:MIN (a partition's parent is its disk) and counts when its `removable` reads
// 1. The identity comes from the disk's device/vendor and device/model, and only when sysfs lacks
// them from an INQUIRY sent through `open`.
std::vector<RemovableVolume> parse_removable_volumes(const std::string &mountinfo,
                                                     const std::string &sysfs_root, const ScsiOpener &open);

// Index of the first PSP, or -1.
int find_psp_volume(const std::vector<RemovableVolume> &volumes);
