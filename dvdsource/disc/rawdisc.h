#pragma once
// Raw disc access: sectors of a DVD drive read with SCSI commands, past the operating system's file
// system. On Linux the commands go through SG_IO on the block device of the mount that holds a path
// (platform/scsi.h); tests put an image in the drive's place.
//
// Results follow the drive-interface status byte: 1 = done, anything else a failure. The callers
// test for 1 only. Nothing here shows a message.
//
// Every command carries a time-out (scsi_set_timeout_ms): a scratched disc that makes the drive
// retry for ever must not hang the program. A command that timed out counts as a failed try.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ScsiTransport;

// One opened drive. The packing keeps the adapter/target/LUN layout (bits 16-23, 8-15, 0-7); on
// Linux the adapter field holds the drive's slot in this module's table, plus one, so that 0 never
// names a drive.
using ScsiAddress = uint32_t;

enum : uint8_t {
    SCSI_DONE = 0x01,       // completed without error
    SCSI_FAILED = 0x04,     // the command failed (CHECK CONDITION, time-out, transport error)
    SCSI_NO_DEVICE = 0x82,  // the address names no opened drive, or the layer is not loaded
};

constexpr uint8_t SCSI_DIR_IN = 0x08;  // data from the device
constexpr uint32_t SCSI_DEFAULT_TIMEOUT_MS = 20000;

// Read-ahead record of an asynchronous reader the interface leaves room for. No caller uses one; a
// non-null record is ignored and the read is done synchronously.
struct SectorReadAhead;

// Makes the layer usable and counts the user. Always true on Linux (SG_IO needs no library).
bool aspi_load();
// Ends one use; the last one closes every opened drive.
void aspi_release();
int aspi_use_count();

// The drive that holds `path`: the optical mount whose mount point is the longest prefix of the
// path (the drive provider of platform/drives.h), its device opened through the transport factory.
// The same device gives the same address while the layer stays loaded. False when the path is on no
// optical mount, the layer is not loaded or the device cannot be opened.
bool scsi_find_drive_address(const char *path, ScsiAddress *address);

// Sends a command up to `tries` times: stops at the first success, and after a CHECK CONDITION with
// UNIT ATTENTION (the disc was changed: reading it again gives nothing sound). Returns the status of
// the last attempt.
uint8_t scsi_exec_command(ScsiAddress address, int tries, uint8_t direction, const uint8_t *cdb,
                          size_t cdb_length, void *buffer, uint32_t buffer_length);
// READ CAPACITY(10), two tries. True with the block length and the last block address; false leaves
// both untouched.
bool scsi_read_capacity(ScsiAddress address, uint32_t *block_length, uint32_t *last_block);
// READ(10) of `count` blocks from `first` into `buffer`, in commands of at most 64 KiB (32 blocks of
// 2048 bytes), each with two tries. Stops at the first command that fails and returns its status;
// the chunks before it stay in the buffer.
uint8_t scsi_read_sectors(ScsiAddress address, uint32_t first, uint32_t count, uint32_t block_length,
                          void *buffer, SectorReadAhead *read_ahead = nullptr);

// What the last command sent ended with (for diagnostics and tests).
struct ScsiLastResult {
    uint8_t status = 0;  // SCSI_DONE, SCSI_FAILED ...
    uint8_t target_status = 0;
    uint8_t sense_key = 0;
    bool timed_out = false;
    int64_t failed_block = -1;  // the information field of the sense data when it is valid
};
ScsiLastResult scsi_last_result();

// Time-out of every command, in milliseconds (0 is taken as 1).
void scsi_set_timeout_ms(uint32_t ms);
uint32_t scsi_timeout_ms();

// How a device name becomes a transport. The default opens SG_IO on the device; tests install one
// that answers from an image.
using ScsiTransportFactory = std::function<std::unique_ptr<ScsiTransport>(const std::string &device)>;
// Installs a factory; an empty one restores SG_IO.
void scsi_set_transport_factory(ScsiTransportFactory factory);
// Test and fuzzing seam: a transport put straight into the table under `device`. False when the
// layer is not loaded or the table is full.
bool scsi_attach_transport(const std::string &device, std::unique_ptr<ScsiTransport> transport,
                           ScsiAddress *address);
// The transport behind an address, or null.
ScsiTransport *scsi_transport(ScsiAddress address);

// Builds the command blocks sent (exposed so their bytes can be checked).
void scsi_build_read_capacity(uint8_t cdb[10]);
void scsi_build_read10(uint8_t cdb[10], uint32_t first, uint16_t blocks);

// Resets the module: every drive closed, use count 0, SG_IO factory, default time-out.
void rawdisc_reset();
