#pragma once
// SCSI pass-through on Linux: a transport sends one command block to a device and reports how it
// ended (the target status and the sense data), the way the raw-disc reader needs it. Two
// transports: SG_IO on a drive's block device (/dev/sr*), and an image that answers READ
// CAPACITY(10) and READ(10) from an .iso file or from blocks in memory and can be told to fail
// chosen sectors with chosen sense data, so nothing in the tests needs a real drive.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Sense keys the reader tells apart.
enum : uint8_t {
    SCSI_SENSE_NO_SENSE = 0x0,
    SCSI_SENSE_NOT_READY = 0x2,
    SCSI_SENSE_MEDIUM_ERROR = 0x3,
    SCSI_SENSE_HARDWARE_ERROR = 0x4,
    SCSI_SENSE_ILLEGAL_REQUEST = 0x5,
    SCSI_SENSE_UNIT_ATTENTION = 0x6,
};
constexpr uint8_t SCSI_STATUS_GOOD = 0x00;
constexpr uint8_t SCSI_STATUS_CHECK_CONDITION = 0x02;
constexpr uint8_t SCSI_OP_READ_CAPACITY10 = 0x25;
constexpr uint8_t SCSI_OP_READ10 = 0x28;
constexpr size_t SCSI_SENSE_MAX = 32;

// How one command ended.
struct ScsiReply {
    bool transported = false;  // the command reached the device and came back (no time-out, no
                               // transport failure)
    bool timed_out = false;
    uint8_t target_status = 0;  // SCSI status byte; 2 = CHECK CONDITION
    uint8_t sense[SCSI_SENSE_MAX] = {};
    uint8_t sense_length = 0;
    uint32_t residual = 0;  // bytes asked for but not moved

    bool good() const { return transported && target_status == SCSI_STATUS_GOOD; }
    // Sense key of fixed (0x70/0x71) or descriptor (0x72/0x73) sense data; 0 when there is none.
    uint8_t sense_key() const;
};

class ScsiTransport
{
public:
    virtual ~ScsiTransport() = default;
    // Sends a command that reads `data_length` bytes from the device into `data`. Every command
    // carries a time-out: a drive that does not answer must not stop the program.
    virtual ScsiReply execute(const uint8_t *cdb, size_t cdb_length, uint8_t *data, uint32_t data_length,
                              uint32_t timeout_ms) = 0;
};

// Fixed-format sense data (response code 0x70) with the information field set to `lba` when it is
// not negative.
std::vector<uint8_t> scsi_fixed_sense(uint8_t key, uint8_t asc, uint8_t ascq, int64_t lba = -1);

// ---- SG_IO on a block device ----

// The parts of an sg_io_hdr the transport fills, kept apart so their construction can be checked
// without a device.
struct SgIoRequest {
    int interface_id = 'S';
    int dxfer_direction = 0;  // SG_DXFER_FROM_DEV for reads, SG_DXFER_NONE without data
    uint8_t cmd_len = 0;
    uint8_t mx_sb_len = 0;
    uint32_t dxfer_len = 0;
    void *dxferp = nullptr;
    const uint8_t *cmdp = nullptr;
    uint8_t *sbp = nullptr;
    uint32_t timeout = 0;  // milliseconds; never 0 (the kernel would wait its own default)
};
SgIoRequest sgio_build_request(const uint8_t *cdb, size_t cdb_length, uint8_t *data, uint32_t data_length,
                               uint8_t *sense, uint8_t sense_capacity, uint32_t timeout_ms);
// Reads the outcome fields of a completed sg_io_hdr into a reply.
ScsiReply sgio_interpret(int ioctl_result, uint8_t status, uint16_t host_status, uint16_t driver_status,
                         int resid, const uint8_t *sense, uint8_t sense_written, uint32_t info);

class SgIoTransport final : public ScsiTransport
{
public:
    // Opens the device read-only and non-blocking (so a drive without a disc still opens); null when
    // it cannot be opened.
    static std::unique_ptr<SgIoTransport> open(const std::string &device);
    ~SgIoTransport() override;
    ScsiReply execute(const uint8_t *cdb, size_t cdb_length, uint8_t *data, uint32_t data_length,
                      uint32_t timeout_ms) override;

private:
    explicit SgIoTransport(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// ---- An image standing in for a drive ----

class ScsiImageTransport final : public ScsiTransport
{
public:
    static constexpr uint32_t BlockLength = 2048;

    // Reads a block of the image into `dst` (2048 bytes); false when it cannot be read.
    using BlockSource = std::function<bool(uint32_t lba, uint8_t *dst)>;

    // An .iso file; null when it cannot be opened. Its size rounds down to whole blocks.
    static std::unique_ptr<ScsiImageTransport> open_file(const std::string &path);
    // `blocks` blocks served by `source`.
    ScsiImageTransport(uint32_t blocks, BlockSource source);
    ~ScsiImageTransport() override;

    ScsiReply execute(const uint8_t *cdb, size_t cdb_length, uint8_t *data, uint32_t data_length,
                      uint32_t timeout_ms) override;

    // Reads that touch `lba` end in CHECK CONDITION with this sense (the information field names the
    // sector); the blocks before it are delivered. `times` < 0 fails for ever, else that many times.
    void fail_sector(uint32_t lba, uint8_t key, uint8_t asc, uint8_t ascq, int times = -1);
    // Every command ends in CHECK CONDITION with this sense (a drive without a disc: NOT READY,
    // 3A/00), `times` times or for ever.
    void fail_all(uint8_t key, uint8_t asc, uint8_t ascq, int times = -1);
    // Commands time out (the reply says so, nothing is transferred).
    void set_timeout(bool on);
    void clear_failures();

    struct Command {
        uint8_t opcode;
        uint32_t lba;     // READ(10)
        uint16_t blocks;  // READ(10)
    };
    // Every command received, in order.
    std::vector<Command> commands() const;
    void clear_commands();
    uint32_t block_count() const { return blocks_; }

private:
    struct Failure {
        uint8_t key, asc, ascq;
        int times;
    };
    uint32_t blocks_ = 0;
    BlockSource source_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::map<uint32_t, Failure> failing_;
    bool fail_all_ = false;
    Failure all_{};
    bool timeout_ = false;
    std::vector<Command> commands_;
};
