// The mount table and a disk's INQUIRY reply are outside input: any text must parse into mounts
// without reading past a field, and any reply must give a bounded, printable identity.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/drives.h"
#include "platform/mountinfo.h"
#include "platform/volumes.h"

namespace {

// Answers every command with the fuzzer's bytes, as much of them as were asked for.
class ReplyTransport final : public ScsiTransport
{
public:
    ReplyTransport(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    ScsiReply execute(const uint8_t *, size_t, uint8_t *out, uint32_t length, uint32_t) override
    {
        ScsiReply r;
        r.transported = size_ > 0 && (data_[0] & 1);
        r.target_status = size_ > 1 ? data_[1] & 0x3 : 0;
        const size_t n = std::min<size_t>(length, size_ > 2 ? size_ - 2 : 0);
        std::memcpy(out, data_ + (size_ > 2 ? 2 : 0), n);
        r.residual = static_cast<uint32_t>(length - n);
        if (size_ > 2) {
            r.sense_length = static_cast<uint8_t>(std::min<size_t>(size_ - 2, SCSI_SENSE_MAX));
            std::memcpy(r.sense, data_ + 2, r.sense_length);
        }
        return r;
    }

private:
    const uint8_t *data_;
    size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const MountInfoEntry &m : parse_mountinfo(text))
        if (m.mount_point.size() > size || m.source.size() > size)
            std::abort();
    parse_optical_mounts(text);
    parse_removable_volumes(text, "/nonexistent-sysfs", nullptr);

    ReplyTransport disk(data, size);
    const ScsiIdentity id = scsi_inquire_identity(disk);
    if (id.vendor.size() > 8 || id.product.size() > 16)
        if (id.vendor != "Unknown" || id.product != "CD-ROM Driver")
            std::abort();
    for (char c : id.vendor + id.product)
        if (c < 0x20 || c > 0x7E)
            std::abort();
    return 0;
}
