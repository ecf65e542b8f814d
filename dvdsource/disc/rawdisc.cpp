/*
 * Keeps one process-wide table of optical drives, each reached through a ScsiTransport and named
 * by a ScsiAddress whose adapter byte is its slot + 1. aspi_load and aspi_release count users;
 * drives can be registered only while the count is above zero, and they are all dropped when it
 * returns to zero. scsi_find_drive_address maps a file path to the optical mount holding it, then
 * reuses or opens a transport for that mount's device. Commands go through scsi_exec_command,
 * which retries and stores each outcome in a shared last result that scsi_last_result returns. An
 * installed transport factory replaces SG_IO opening; an installed empty factory opens nothing.
 */
#include "dvdsource/disc/rawdisc.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/drives.h"
#include "platform/scsi.h"

namespace {

// The adapter is read back through an 0xFF mask and 0 means no drive, so slots 0 to 254 (adapters
// 1 to 255) are all that can be told apart.
constexpr size_t MaxDrives = 255;  // the adapter field holds slot + 1

struct Drive {
    std::string device;
    std::unique_ptr<ScsiTransport> transport;
};

struct RawDiscState {
    bool loaded = false;
    int use_count = 0;
    // factory_installed separates an installed empty factory, which opens no drive, from no
    // factory at all, which opens through SG_IO.
    ScsiTransportFactory factory;  // empty: SG_IO
    bool factory_installed = false;
    // A slot whose transport is null is free, and add_drive reuses it before growing the vector.
    std::vector<Drive> drives;  // index = slot
    uint32_t timeout_ms = SCSI_DEFAULT_TIMEOUT_MS;
    ScsiLastResult last;
};

RawDiscState &state()
{
    static RawDiscState s;
    return s;
}

std::unique_ptr<ScsiTransport> make_transport(const std::string &device)
{
    RawDiscState &s = state();
    if (s.factory_installed)
        return s.factory ? s.factory(device) : nullptr;
    return SgIoTransport::open(device);
}

// Example: slot 2 gives 3 << 16 = 0x30000.
ScsiAddress address_of_slot(size_t slot) { return static_cast<ScsiAddress>((slot + 1) << 16); }

// Only the adapter byte may be set. 0x30000 resolves to drives[2]. Any other set bit, adapter 0,
// an adapter past the vector, a freed slot or a released module all give null.
Drive *drive_at(ScsiAddress address)
{
    RawDiscState &s = state();
    if (!s.loaded)
        return nullptr;
    uint32_t adapter = (address >> 16) & 0xFF;
    if (adapter == 0 || (address & 0xFF00FFFF) != 0 || adapter > s.drives.size())
        return nullptr;
    Drive &d = s.drives[adapter - 1];
    return d.transport ? &d : nullptr;
}

// Fails only when none of the 255 possible slots is free.
bool add_drive(const std::string &device, std::unique_ptr<ScsiTransport> transport, ScsiAddress *address)
{
    RawDiscState &s = state();
    for (size_t i = 0; i < s.drives.size(); ++i) {
        if (!s.drives[i].transport) {
            s.drives[i] = Drive{device, std::move(transport)};
            *address = address_of_slot(i);
            return true;
        }
    }
    if (s.drives.size() >= MaxDrives)
        return false;
    s.drives.push_back(Drive{device, std::move(transport)});
    *address = address_of_slot(s.drives.size() - 1);
    return true;
}

// Any other sense gives -1, including descriptor format (0x72/0x73) and sense shorter than 7
// bytes.
int64_t sense_information(const ScsiReply &r)
{
    // Fixed-format sense with the VALID bit: bytes 3-6 name the block that failed.
    if (r.sense_length >= 7 && (r.sense[0] & 0x80) &&
        ((r.sense[0] & 0x7F) == 0x70 || (r.sense[0] & 0x7F) == 0x71))
        return static_cast<int64_t>(static_cast<uint32_t>(r.sense[3]) << 24 |
                                    static_cast<uint32_t>(r.sense[4]) << 16 |
                                    static_cast<uint32_t>(r.sense[5]) << 8 | r.sense[6]);
    return -1;
}

}  // namespace

bool aspi_load()
{
    RawDiscState &s = state();
    if (s.loaded) {
        // Each extra load needs its own release before the drives are dropped.
        ++s.use_count;
        return true;
    }
    // Nothing is loaded at run time on Linux: SG_IO is part of the kernel interface, so the load
    // only starts the use count. A drive that cannot be opened fails later, in
    // scsi_find_drive_address, and the file is then read as a plain file.
    s.loaded = true;
    s.use_count = 1;
    return true;
}

void aspi_release()
{
    RawDiscState &s = state();
    // An unmatched release must not leave the count below zero, where the next load would be
    // undone by nothing.
    if (s.use_count > 0)
        --s.use_count;
    if (s.use_count > 0)
        return;
    // Destroys every transport; addresses handed out earlier stop resolving through drive_at.
    s.drives.clear();
    s.loaded = false;
}

int aspi_use_count() { return state().use_count; }

bool scsi_find_drive_address(const char *path, ScsiAddress *address)
{
    RawDiscState &s = state();
    if (!s.loaded || !path || !*path || !address)
        return false;
    std::string full = path;
    // A relative path is made absolute against the working directory before the mount lookup.
    if (full[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        full = std::string(cwd) + "/" + full;
    }
    const std::vector<OpticalMount> mounts = drive_provider().optical_mounts();
    const OpticalMount *mount = optical_mount_for_path(mounts, full);
    if (!mount || mount->device.empty())
        return false;
    // A device already registered keeps its slot, so lookups for many files on one disc share one
    // transport.
    for (size_t i = 0; i < s.drives.size(); ++i) {
        if (s.drives[i].transport && s.drives[i].device == mount->device) {
            *address = address_of_slot(i);
            return true;
        }
    }
    std::unique_ptr<ScsiTransport> t = make_transport(mount->device);
    if (!t)
        return false;
    return add_drive(mount->device, std::move(t), address);
}

uint8_t scsi_exec_command(ScsiAddress address, int tries, uint8_t direction, const uint8_t *cdb,
                          size_t cdb_length, void *buffer, uint32_t buffer_length)
{
    RawDiscState &s = state();
    // Cleared on every call, so an early return reports SCSI_NO_DEVICE rather than values left
    // from the previous command.
    s.last = ScsiLastResult{};
    Drive *d = drive_at(address);
    if (!d || !cdb || cdb_length == 0) {
        s.last.status = SCSI_NO_DEVICE;
        return SCSI_NO_DEVICE;
    }
    // The CDB is copied into a zeroed 16-byte block; anything past 16 bytes is dropped.
    uint8_t block[16] = {};
    size_t length = std::min<size_t>(cdb_length, sizeof block);
    std::copy(cdb, cdb + length, block);
    // Only data-in commands pass the buffer. Any other direction runs with no data phase and
    // ignores buffer.
    uint8_t *data = (direction & SCSI_DIR_IN) ? static_cast<uint8_t *>(buffer) : nullptr;
    uint32_t data_length = data ? buffer_length : 0;
    uint8_t status = SCSI_FAILED;
    // A count below 1 still makes one attempt.
    if (tries < 1)
        tries = 1;
    for (int attempt = 0; attempt < tries; ++attempt) {
        ScsiReply r = d->transport->execute(block, length, data, data_length, s.timeout_ms);
        status = r.good() ? SCSI_DONE : SCSI_FAILED;
        s.last.status = status;
        s.last.target_status = r.target_status;
        s.last.sense_key = r.target_status == SCSI_STATUS_CHECK_CONDITION ? r.sense_key() : 0;
        s.last.timed_out = r.timed_out;
        s.last.failed_block = status == SCSI_DONE ? -1 : sense_information(r);
        if (status == SCSI_DONE)
            break;
        // A unit attention ends the retries at once and leaves the status SCSI_FAILED.
        if (r.target_status == SCSI_STATUS_CHECK_CONDITION && s.last.sense_key == SCSI_SENSE_UNIT_ATTENTION)
            break;
    }
    return status;
}

void scsi_build_read_capacity(uint8_t cdb[10])
{
    std::fill(cdb, cdb + 10, 0);
    cdb[0] = SCSI_OP_READ_CAPACITY10;
}

void scsi_build_read10(uint8_t cdb[10], uint32_t first, uint16_t blocks)
{
    std::fill(cdb, cdb + 10, 0);
    cdb[0] = SCSI_OP_READ10;
    cdb[2] = static_cast<uint8_t>(first >> 24);
    cdb[3] = static_cast<uint8_t>(first >> 16);
    cdb[4] = static_cast<uint8_t>(first >> 8);
    cdb[5] = static_cast<uint8_t>(first);
    cdb[7] = static_cast<uint8_t>(blocks >> 8);
    cdb[8] = static_cast<uint8_t>(blocks);
}

// Two tries. The big-endian reply holds the last block address in bytes 0-3 and the block length
// in bytes 4-7. Either output pointer may be null.
bool scsi_read_capacity(ScsiAddress address, uint32_t *block_length, uint32_t *last_block)
{
    uint8_t cdb[10];
    scsi_build_read_capacity(cdb);
    uint8_t reply[8] = {};
    if (scsi_exec_command(address, 2, SCSI_DIR_IN, cdb, sizeof cdb, reply, sizeof reply) != SCSI_DONE)
        return false;
    if (last_block)
        *last_block = static_cast<uint32_t>(reply[0]) << 24 | static_cast<uint32_t>(reply[1]) << 16 |
                      static_cast<uint32_t>(reply[2]) << 8 | reply[3];
    if (block_length)
        *block_length = static_cast<uint32_t>(reply[4]) << 24 | static_cast<uint32_t>(reply[5]) << 16 |
                        static_cast<uint32_t>(reply[6]) << 8 | reply[7];
    return true;
}

uint8_t scsi_read_sectors(ScsiAddress address, uint32_t first, uint32_t count, uint32_t block_length,
                          void *buffer, SectorReadAhead *)
{
    // A block length of 0 or above 64 KiB cannot be split into transfers of at most 64 KiB.
    if (block_length == 0 || block_length > 65536 || !buffer) {
        state().last = ScsiLastResult{};
        state().last.status = SCSI_FAILED;
        return SCSI_FAILED;
    }
    // Example: block_length 2048 gives 32 blocks per command, so a count of 70 goes out as 32, 32
    // and 6. buffer must hold count * block_length bytes.
    const uint32_t per_command = 65536 / block_length;
    auto *out = static_cast<uint8_t *>(buffer);
    uint8_t status = SCSI_DONE;
    uint32_t lba = first;
    while (count > 0) {
        uint32_t n = std::min(count, per_command);
        uint8_t cdb[10];
        scsi_build_read10(cdb, lba, static_cast<uint16_t>(n));
        status = scsi_exec_command(address, 2, SCSI_DIR_IN, cdb, sizeof cdb, out, n * block_length);
        // Chunks read before the failure stay in the buffer, and the failing chunk's status is
        // returned. A count of 0 sends nothing and returns SCSI_DONE.
        if (status != SCSI_DONE)
            break;
        lba += n;
        out += static_cast<size_t>(n) * block_length;
        count -= n;
    }
    return status;
}

ScsiLastResult scsi_last_result() { return state().last; }

// A 0 becomes 1 ms, so the timeout is never zero.
void scsi_set_timeout_ms(uint32_t ms) { state().timeout_ms = ms ? ms : 1; }
uint32_t scsi_timeout_ms() { return state().timeout_ms; }

void scsi_set_transport_factory(ScsiTransportFactory factory)
{
    RawDiscState &s = state();
    // Read before the move, while factory still holds the caller's value.
    s.factory_installed = static_cast<bool>(factory);
    s.factory = std::move(factory);
}

bool scsi_attach_transport(const std::string &device, std::unique_ptr<ScsiTransport> transport,
                           ScsiAddress *address)
{
    // Like scsi_find_drive_address, this registers nothing unless the module is loaded.
    if (!state().loaded || !transport || !address)
        return false;
    return add_drive(device, std::move(transport), address);
}

ScsiTransport *scsi_transport(ScsiAddress address)
{
    Drive *d = drive_at(address);
    return d ? d->transport.get() : nullptr;
}

// Replaces the whole state at once: drives, factory, timeout, last result and use count, with no
// release calls.
void rawdisc_reset() { state() = RawDiscState{}; }
