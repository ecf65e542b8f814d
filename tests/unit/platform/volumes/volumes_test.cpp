// Removable volumes: the mount table read once for optical drives and removable disks, the disk of
// each mount found in a fake sysfs tree, the identity from sysfs or an INQUIRY, and the PSP among
// them.

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/mountinfo.h"
#include "platform/scsi.h"
#include "platform/volumes.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Lines that do not parse are skipped, here a garbage line and one with the non-numeric device
// numbers x:y, so three of five remain in table order; optional fields such as shared:3 master:1
// before the - separator do not shift the type and source after it.
TEST(MountInfo, FieldsOfEachWellFormedLineInTableOrder)
{
    const std::string text =
        "22 1 0:21 / /proc rw,relatime shared:12 - proc proc rw\n"
        "garbage line\n"
        "50 28 8:17 / /media/PSP\\040Stick rw,nosuid shared:3 master:1 - vfat /dev/sdb1 rw,fmask=0022\n"
        "51 28 x:y / /bad rw - ext4 /dev/sdz rw\n"
        "52 28 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const std::vector<MountInfoEntry> m = parse_mountinfo(text);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].major, 0u);
    EXPECT_EQ(m[0].fs_type, "proc");
    EXPECT_EQ(m[1].major, 8u);
    EXPECT_EQ(m[1].minor, 17u);
    // The table writes a space in a mount point as \040.
    EXPECT_EQ(m[1].mount_point, "/media/PSP Stick");
    EXPECT_EQ(m[1].fs_type, "vfat");
    EXPECT_EQ(m[1].source, "/dev/sdb1");
    EXPECT_EQ(m[2].mount_point, "/");
}

// A sysfs tree as the kernel lays it out: /dev/block/MAJ:MIN links into /devices, partitions are
// folders inside their disk's folder, the identity sits under the disk's device/.
class FakeSysfs
{
public:
    // The tree lives under a temporary folder; dev/block is made first so links can be added to
    // it.
    FakeSysfs() : root_(dir_.path()) { fs::create_directories(root_ / "dev" / "block"); }
    std::string root() const { return root_.string(); }

    struct Disk {
        std::string name;       // sdb
        unsigned major, minor;  // of the disk; partition n is minor + n
        const char *removable;  // contents of `removable`, null for none
        const char *vendor;     // null: sysfs has no identity
        const char *model;
        int partitions;
    };
    // The disk folder sits deep under devices, as a USB disk's would, and gets removable,
    // device/vendor and device/model only when given; its MAJ:MIN link, plus one per partition at
    // minor + p, makes the disk reachable from its numbers.
    void add(const Disk &d)
    {
        const fs::path disk =
            root_ / "devices" / "pci0000:00" / ("usb-" + d.name) / "host6" / "6:0:0:0" / "block" / d.name;
        fs::create_directories(disk);
        if (d.removable)
            write(disk / "removable", std::string(d.removable) + "\n");
        if (d.vendor) {
            fs::create_directories(disk / "device");
            write(disk / "device" / "vendor", d.vendor);
            write(disk / "device" / "model", d.model);
        }
        link(d.major, d.minor, disk);
        for (int p = 1; p <= d.partitions; ++p) {
            const fs::path part = disk / (d.name + std::to_string(p));
            fs::create_directories(part);
            write(part / "partition", std::to_string(p) + "\n");
            write(part / "removable", "0\n");  // a partition's own flag is not the disk's
            link(d.major, d.minor + static_cast<unsigned>(p), part);
        }
    }

private:
    static void write(const fs::path &p, const std::string &text) { std::ofstream(p) << text; }
    // Links are relative to dev/block, as the kernel's are, so they resolve inside the temporary
    // root.
    void link(unsigned major, unsigned minor, const fs::path &target)
    {
        fs::create_symlink(fs::relative(target, root_ / "dev" / "block"),
                           root_ / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)));
    }
    testfx::TempDir dir_;
    fs::path root_;
};

// A vfat line with parent 28 and root /; numbers is MAJ:MIN and mount_point may carry \040
// escapes.
std::string mount_line(int id, const char *numbers, const char *mount_point, const char *source)
{
    return std::to_string(id) + " 28 " + numbers + " / " + mount_point + " rw,nosuid - vfat " + source +
           " rw,fmask=0022\n";
}

struct VolumeCase {
    const char *name;
    std::vector<FakeSysfs::Disk> disks;
    std::string mountinfo;
    std::vector<RemovableVolume> expected;
    // Index in expected of the volume find_psp_volume should pick, -1 for none.
    int psp;
};

// Vendor and model are space-padded to 8 and 16 characters as in INQUIRY data; the expected
// volumes show the padding trimmed.
const FakeSysfs::Disk Stick{"sdb", 8, 16, "1", "Generic ", "Flash Disk      ", 1};
const FakeSysfs::Disk Psp{"sdc", 8, 32, "1", "SONY    ", "PSP             ", 1};

// Only mounts on disks whose removable flag reads 1 are listed, in mount-table order, with the
// whole disk as device even for a partition mount. Matching ignores case and accepts a product
// that begins with the expected one, but not a vendor or product cut short. Numbers with no link
// in the tree, such as 0:21 and 8:99, are skipped, and a disk mounted twice appears twice.
TEST(RemovableVolumes, TableOfMountTablesOverAFakeSysfs)
{
    // sda is given removable 0 in the first case, so the root mount never appears.
    const std::string root_fs = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const std::vector<VolumeCase> cases = {
        {"of two removable volumes the second is the PSP",
         {{"sda", 8, 0, "0", "ATA     ", "Disk", 1}, Stick, Psp},
         root_fs + mount_line(50, "8:17", "/media/stick", "/dev/sdb1") +
             mount_line(51, "8:33", "/media/psp", "/dev/sdc1"),
         {{"/media/stick", "/dev/sdb", "Generic", "Flash Disk"}, {"/media/psp", "/dev/sdc", "SONY", "PSP"}},
         1},
        {"a whole disk mounted without partitions",
         {{"sdd", 8, 48, "1", "SONY", "PSP", 0}},
         mount_line(50, "8:48", "/media/whole", "/dev/sdd"),
         {{"/media/whole", "/dev/sdd", "SONY", "PSP"}},
         0},
        {"a non-removable SONY PSP disk is not listed",
         {{"sdb", 8, 16, "0", "SONY", "PSP", 1}},
         mount_line(50, "8:17", "/media/fixed", "/dev/sdb1"),
         {},
         -1},
        {"a disk without a removable flag is not listed",
         {{"sdb", 8, 16, nullptr, "SONY", "PSP", 1}},
         mount_line(50, "8:17", "/media/fixed", "/dev/sdb1"),
         {},
         -1},
        {"vendor and product match without regard to case",
         {{"sdb", 8, 16, "1", "sony", "psp-1000", 1}},
         mount_line(50, "8:17", "/media/psp", "/dev/sdb1"),
         {{"/media/psp", "/dev/sdb", "sony", "psp-1000"}},
         0},
        {"a mount point written with \\040 is unescaped",
         {Psp},
         mount_line(50, "8:33", "/media/My\\040PSP", "/dev/sdc1"),
         {{"/media/My PSP", "/dev/sdc", "SONY", "PSP"}},
         0},
        {"vendor or product only begins with the PSP's",
         {{"sdb", 8, 16, "1", "SON", "PSP", 1}, {"sdc", 8, 32, "1", "SONY", "PS", 1}},
         mount_line(50, "8:17", "/a", "/dev/sdb1") + mount_line(51, "8:33", "/b", "/dev/sdc1"),
         {{"/a", "/dev/sdb", "SON", "PSP"}, {"/b", "/dev/sdc", "SONY", "PS"}},
         -1},
        {"mounts without a disk and unknown numbers are skipped",
         {Psp},
         "22 1 0:21 / /proc rw - proc proc rw\n" + mount_line(50, "8:99", "/gone", "/dev/sdx1") +
             mount_line(51, "8:33", "/media/psp", "/dev/sdc1") +
             mount_line(52, "8:33", "/media/again", "/dev/sdc1"),
         {{"/media/psp", "/dev/sdc", "SONY", "PSP"}, {"/media/again", "/dev/sdc", "SONY", "PSP"}},
         0},
    };
    for (const VolumeCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sys;
        for (const FakeSysfs::Disk &d : c.disks)
            sys.add(d);
        // Counts transport opens; sysfs holds the identity in every case, so none should happen.
        int opened = 0;
        const std::vector<RemovableVolume> v =
            parse_removable_volumes(c.mountinfo, sys.root(), [&](const std::string &) {
                ++opened;
                return std::unique_ptr<ScsiTransport>();
            });
        ASSERT_EQ(v.size(), c.expected.size());
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].mount_point, c.expected[i].mount_point);
            EXPECT_EQ(v[i].device, c.expected[i].device);
            EXPECT_EQ(v[i].vendor, c.expected[i].vendor);
            EXPECT_EQ(v[i].product, c.expected[i].product);
        }
        EXPECT_EQ(find_psp_volume(v), c.psp);
        EXPECT_EQ(opened, 0);  // sysfs had every identity
    }
}

// A disk that answers INQUIRY with standard data, recording what it was sent.
class InquiryDisk final : public ScsiTransport
{
public:
    InquiryDisk(const char *vendor, const char *product) : vendor_(vendor), product_(product) {}
    ScsiReply execute(const uint8_t *cdb, size_t cdb_length, uint8_t *data, uint32_t data_length,
                      uint32_t timeout_ms) override
    {
        // Recorded so the test can check the command block, allocation length and time-out the
        // inquiry sent.
        sent.assign(cdb, cdb + cdb_length);
        length = data_length;
        timeout = timeout_ms;
        // Standard INQUIRY data: bit 0x80 of byte 1 marks removable media and byte 4, 31, is the
        // additional length, giving 36 bytes; vendor goes in bytes 8 to 15 and product in 16 to
        // 31, space-padded.
        uint8_t reply[36] = {0x00, 0x80, 0x02, 0x02, 31};
        std::memset(reply + 8, ' ', 24);
        std::memcpy(reply + 8, vendor_, std::strlen(vendor_));
        std::memcpy(reply + 16, product_, std::strlen(product_));
        // Copies no more than was asked for and reports the rest as residual: asked 255, 36
        // copied, residual 219.
        const uint32_t n = std::min<uint32_t>(sizeof reply, data_length);
        std::memcpy(data, reply, n);
        ScsiReply r;
        r.transported = true;
        r.residual = data_length - n;
        return r;
    }
    std::vector<uint8_t> sent;
    uint32_t length = 0, timeout = 0;

private:
    const char *vendor_, *product_;
};

// With no vendor in sysfs, the factory is asked for the whole disk, /dev/sdb rather than
// /dev/sdb1, and the INQUIRY reply supplies the identity.
TEST(RemovableVolumes, WithoutSysfsIdentityTheDiskIsAsked)
{
    FakeSysfs sys;
    sys.add({"sdb", 8, 16, "1", nullptr, nullptr, 1});
    std::vector<std::string> devices;
    const std::string mounts = mount_line(50, "8:17", "/media/psp", "/dev/sdb1");

    std::vector<RemovableVolume> v = parse_removable_volumes(mounts, sys.root(), [&](const std::string &dev) {
        devices.push_back(dev);
        return std::unique_ptr<ScsiTransport>(std::make_unique<InquiryDisk>("SONY", "PSP"));
    });
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], "/dev/sdb");  // the disk, not the partition
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].vendor, "SONY");
    EXPECT_EQ(v[0].product, "PSP");
    EXPECT_EQ(find_psp_volume(v), 0);

    // What SG_IO would be handed for that INQUIRY.
    InquiryDisk probe("SONY", "PSP");
    scsi_inquire_identity(probe);
    ASSERT_EQ(probe.sent.size(), 6u);
    // INQUIRY opcode 0x12 with allocation length 0xFF in byte 4, matching the 255-byte transfer
    // checked below.
    const uint8_t inquiry[6] = {0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
    EXPECT_EQ(0, std::memcmp(probe.sent.data(), inquiry, 6));
    uint8_t data[255], sense[32];
    SgIoRequest r = sgio_build_request(probe.sent.data(), probe.sent.size(), data, probe.length, sense,
                                       sizeof sense, probe.timeout);
    EXPECT_EQ(6, r.cmd_len);
    EXPECT_EQ(SG_DXFER_FROM_DEV, r.dxfer_direction);
    EXPECT_EQ(255u, r.dxfer_len);
    EXPECT_GT(r.timeout, 0u);
    EXPECT_EQ(r.timeout, SCSI_INQUIRY_TIMEOUT_MS);
}

// A NOT READY answer leaves answered false, keeps sense key 2, and falls back to vendor Unknown
// and product CD-ROM Driver.
TEST(RemovableVolumes, AFailedInquiryIsAnUnknownDriveAndNoPsp)
{
    ScsiImageTransport empty(0, nullptr);
    empty.fail_all(SCSI_SENSE_NOT_READY, 0x3A, 0);
    const ScsiIdentity id = scsi_inquire_identity(empty);
    EXPECT_FALSE(id.answered);
    EXPECT_EQ(id.sense_key, 2);
    EXPECT_EQ(id.vendor + " " + id.product, "Unknown CD-ROM Driver");

    FakeSysfs sys;
    sys.add({"sdb", 8, 16, "1", nullptr, nullptr, 1});
    sys.add({"sdc", 8, 32, "1", nullptr, nullptr, 1});
    const std::string mounts =
        mount_line(50, "8:17", "/media/a", "/dev/sdb1") + mount_line(51, "8:33", "/media/b", "/dev/sdc1");
    // sdb reports NOT READY; sdc cannot be opened at all.
    std::vector<RemovableVolume> v = parse_removable_volumes(mounts, sys.root(), [](const std::string &dev) {
        if (dev != "/dev/sdb")
            return std::unique_ptr<ScsiTransport>();
        auto t = std::make_unique<ScsiImageTransport>(0, nullptr);
        t->fail_all(SCSI_SENSE_NOT_READY, 0x3A, 0);
        return std::unique_ptr<ScsiTransport>(std::move(t));
    });
    // Both the refusing disk and the one with no transport are still listed, each with the
    // fallback identity, so find_psp_volume takes neither.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].identity(), "Unknown CD-ROM Driver");
    EXPECT_EQ(v[1].identity(), "Unknown CD-ROM Driver");
    EXPECT_EQ(find_psp_volume(v), -1);

    // A good status with too little data to hold the identity says nothing either.
    class Short final : public ScsiTransport
    {
        ScsiReply execute(const uint8_t *, size_t, uint8_t *data, uint32_t n, uint32_t) override
        {
            std::memset(data, 'S', n);
            ScsiReply r;
            r.transported = true;
            // Only 20 bytes arrive, ending inside the product field at bytes 16 to 31, so the
            // product stays at its fallback although the status is good.
            r.residual = n - 20;
            return r;
        }
    } short_reply;
    EXPECT_EQ(scsi_inquire_identity(short_reply).product, "CD-ROM Driver");
}

// The installed provider is the one asked, and its change callback reaches the listener.
TEST(RemovableVolumes, ProviderIsReplaceableAndReportsChanges)
{
    class Fake final : public VolumeProvider
    {
    public:
        std::vector<RemovableVolume> removable_volumes() override { return list; }
        void change(std::vector<RemovableVolume> v)
        {
            list = std::move(v);
            notify_changed();
        }
        std::vector<RemovableVolume> list;
    } fake;
    volume_provider_install(&fake);
    int calls = 0;
    volume_provider().set_change_callback([&] { ++calls; });
    fake.change({{"/media/psp", "/dev/sdb", "SONY", "PSP"}});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(find_psp_volume(volume_provider().removable_volumes()), 0);
    volume_provider().set_change_callback(nullptr);
    fake.change({});
    EXPECT_EQ(calls, 1);
    // Uninstalled before fake goes out of scope at the end of the test.
    volume_provider_install(nullptr);
    EXPECT_NE(&volume_provider(), &fake);
}

}  // namespace
