/*
 * Implements both SCSI transports and the helpers they share. SgIoTransport packs a command with
 * sgio_build_request, issues SG_IO, and turns the header's outcome fields into a ScsiReply with
 * sgio_interpret. Both helpers are free functions, so they can be tested without a drive.
 * ScsiImageTransport decodes READ CAPACITY(10) and READ(10) itself, serving blocks from a
 * BlockSource and building sense data with scsi_fixed_sense. All of its state, including injected
 * failures and the command log, sits behind one mutex.
 */
#include "platform/scsi.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

uint8_t ScsiReply::sense_key() const
{
    // Fewer than two bytes cannot hold a key in either format. Masking with 0x7F drops the valid
    // bit that scsi_fixed_sense sets, so 0xF0 still reads as fixed format. For 70 00 03 the key is
    // 3, MEDIUM ERROR.
    if (sense_length < 2)
        return 0;
    uint8_t code = sense[0] & 0x7F;
    if (code == 0x70 || code == 0x71)
        return sense_length >= 3 ? (sense[2] & 0x0F) : 0;
    if (code == 0x72 || code == 0x73)
        return sense[1] & 0x0F;
    return 0;
}

std::vector<uint8_t> scsi_fixed_sense(uint8_t key, uint8_t asc, uint8_t ascq, int64_t lba)
{
    // 18 bytes is the fixed-format length: the 8-byte header plus the 10 additional bytes declared
    // at byte 7.
    std::vector<uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = key & 0x0F;
    // Only the low 32 bits of lba are kept, big-endian in bytes 3 to 6; lba 17 gives 00 00 00 11.
    if (lba >= 0) {
        s[0] |= 0x80;  // information field valid
        s[3] = static_cast<uint8_t>(lba >> 24);
        s[4] = static_cast<uint8_t>(lba >> 16);
        s[5] = static_cast<uint8_t>(lba >> 8);
        s[6] = static_cast<uint8_t>(lba);
    }
    s[7] = 10;  // additional length
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// ---- SG_IO ----

SgIoRequest sgio_build_request(const uint8_t *cdb, size_t cdb_length, uint8_t *data, uint32_t data_length,
                               uint8_t *sense, uint8_t sense_capacity, uint32_t timeout_ms)
{
    SgIoRequest r;
    r.interface_id = 'S';
    // The CDB length is clamped to 16 to fit the one-byte cmd_len. A transfer is set up only when
    // there is both a buffer and a non-zero length; otherwise the direction is NONE with no
    // pointer.
    r.cmd_len = static_cast<uint8_t>(std::min<size_t>(cdb_length, 16));
    r.cmdp = cdb;
    r.dxfer_direction = (data && data_length) ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    r.dxfer_len = (data && data_length) ? data_length : 0;
    r.dxferp = r.dxfer_len ? data : nullptr;
    r.sbp = sense;
    r.mx_sb_len = sense ? sense_capacity : 0;
    r.timeout = timeout_ms ? timeout_ms : 1;
    return r;
}

ScsiReply sgio_interpret(int ioctl_result, uint8_t status, uint16_t host_status, uint16_t driver_status,
                         int resid, const uint8_t *sense, uint8_t sense_written, uint32_t info)
{
    ScsiReply r;
    // A failed ioctl yields a reply with transported and timed_out both false, which callers see
    // as a transport failure.
    if (ioctl_result < 0)
        return r;
    constexpr uint16_t DID_TIME_OUT = 0x03;
    constexpr uint16_t DRIVER_TIMEOUT = 0x06;
    constexpr uint16_t DRIVER_SENSE = 0x08;
    if (host_status == DID_TIME_OUT || (driver_status & 0x0F) == DRIVER_TIMEOUT) {
        r.timed_out = true;
        return r;
    }
    // Any other host (adapter) failure means the command never completed at the target.
    if (host_status != 0)
        return r;
    r.transported = true;
    r.target_status = status;
    // A zero status with SG_INFO_CHECK set and DRIVER_SENSE in the driver status is promoted to
    // CHECK CONDITION, so callers look at the sense.
    if (r.target_status == 0 && (info & SG_INFO_CHECK) && (driver_status & 0x0F) == DRIVER_SENSE)
        r.target_status = SCSI_STATUS_CHECK_CONDITION;
    // The written length is capped at SCSI_SENSE_MAX so the copy stays inside r.sense.
    r.sense_length = std::min<uint8_t>(sense_written, SCSI_SENSE_MAX);
    if (sense && r.sense_length)
        std::memcpy(r.sense, sense, r.sense_length);
    r.residual = resid > 0 ? static_cast<uint32_t>(resid) : 0;
    return r;
}

std::unique_ptr<SgIoTransport> SgIoTransport::open(const std::string &device)
{
    int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // The SG_GET_VERSION_NUM probe fails on a device that does not take sg ioctls, so only devices
    // that accept SG_IO are returned.
    int version = 0;
    // SG_IO works on block devices of the sr driver and on sg character devices; anything else
    // (a plain file given by mistake) is not a drive.
    if (::fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) ||
        ::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SgIoTransport>(new SgIoTransport(fd));
}

SgIoTransport::~SgIoTransport()
{
    if (fd_ >= 0)
        ::close(fd_);
}

ScsiReply SgIoTransport::execute(const uint8_t *cdb, size_t cdb_length, uint8_t *data, uint32_t data_length,
                                 uint32_t timeout_ms)
{
    // The sense buffer lives on this stack frame; sgio_interpret copies what the kernel wrote into
    // the reply before the buffer goes out of scope.
    uint8_t sense[SCSI_SENSE_MAX] = {};
    SgIoRequest r = sgio_build_request(cdb, cdb_length, data, data_length, sense, sizeof sense, timeout_ms);
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof h);
    h.interface_id = r.interface_id;
    h.dxfer_direction = r.dxfer_direction;
    h.cmd_len = r.cmd_len;
    h.mx_sb_len = r.mx_sb_len;
    h.dxfer_len = r.dxfer_len;
    h.dxferp = r.dxferp;
    h.cmdp = const_cast<uint8_t *>(r.cmdp);
    h.sbp = r.sbp;
    h.timeout = r.timeout;
    int rc;
    do {
        rc = ::ioctl(fd_, SG_IO, &h);
    } while (rc < 0 && errno == EINTR);
    return sgio_interpret(rc, h.status, h.host_status, h.driver_status, h.resid, sense, h.sb_len_wr, h.info);
}

// ---- Image ----

std::unique_ptr<ScsiImageTransport> ScsiImageTransport::open_file(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // Blocks are counted in uint32_t, so an image with more than UINT32_MAX whole blocks is
    // refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size / BlockLength > UINT32_MAX) {
        ::close(fd);
        return nullptr;
    }
    auto blocks = static_cast<uint32_t>(st.st_size / BlockLength);
    // The lambda captures the descriptor by value and uses pread at an explicit offset, so reads
    // share no file position. Block lba starts at byte lba*2048; for example, block 16 starts at
    // 32768. fd_ is set afterwards so the destructor closes it.
    auto t = std::make_unique<ScsiImageTransport>(blocks, [fd](uint32_t lba, uint8_t *dst) {
        size_t done = 0;
        off_t at = static_cast<off_t>(lba) * BlockLength;
        while (done < BlockLength) {
            ssize_t n = ::pread(fd, dst + done, BlockLength - done, at + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            // n == 0 is end of file, so a block that runs past the data fails instead of looping.
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    });
    t->fd_ = fd;
    return t;
}

ScsiImageTransport::ScsiImageTransport(uint32_t blocks, BlockSource source)
    : blocks_(blocks), source_(std::move(source))
{}

ScsiImageTransport::~ScsiImageTransport()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ScsiImageTransport::fail_sector(uint32_t lba, uint8_t key, uint8_t asc, uint8_t ascq, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failing_[lba] = Failure{key, asc, ascq, times};
}

void ScsiImageTransport::fail_all(uint8_t key, uint8_t asc, uint8_t ascq, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail_all_ = true;
    all_ = Failure{key, asc, ascq, times};
}

void ScsiImageTransport::set_timeout(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timeout_ = on;
}

void ScsiImageTransport::clear_failures()
{
    std::lock_guard<std::mutex> lock(mutex_);
    failing_.clear();
    fail_all_ = false;
    timeout_ = false;
}

std::vector<ScsiImageTransport::Command> ScsiImageTransport::commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the caller can inspect it while commands keep
    // arriving.
    return commands_;
}

void ScsiImageTransport::clear_commands()
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
}

namespace {

ScsiReply check_condition(const std::vector<uint8_t> &sense, uint32_t residual)
{
    ScsiReply r;
    r.transported = true;
    r.target_status = SCSI_STATUS_CHECK_CONDITION;
    r.sense_length = static_cast<uint8_t>(std::min<size_t>(sense.size(), SCSI_SENSE_MAX));
    std::memcpy(r.sense, sense.data(), r.sense_length);
    r.residual = residual;
    return r;
}

}  // namespace

ScsiReply ScsiImageTransport::execute(const uint8_t *cdb, size_t cdb_length, uint8_t *data,
                                      uint32_t data_length, uint32_t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Every command is logged before any failure applies, timed-out and rejected ones included.
    // lba and blocks stay 0 for anything but a 10-byte READ(10).
    Command cmd{cdb_length ? cdb[0] : uint8_t(0), 0, 0};
    if (cdb_length >= 10 && cmd.opcode == SCSI_OP_READ10) {
        // Bytes 2 to 5 hold the big-endian LBA and bytes 7 to 8 the block count. 28 00 00 00 00 10
        // 00 00 02 00 reads 2 blocks from LBA 16.
        cmd.lba = static_cast<uint32_t>(cdb[2]) << 24 | static_cast<uint32_t>(cdb[3]) << 16 |
                  static_cast<uint32_t>(cdb[4]) << 8 | cdb[5];
        cmd.blocks = static_cast<uint16_t>(cdb[7] << 8 | cdb[8]);
    }
    commands_.push_back(cmd);
    if (timeout_) {
        ScsiReply r;
        r.timed_out = true;
        return r;
    }
    // A times of 0 means no failure. A positive count is spent one command at a time and switches
    // the failure off at 0; a negative one never runs out. The time-out above takes precedence.
    if (fail_all_ && all_.times != 0) {
        if (all_.times > 0 && --all_.times == 0)
            fail_all_ = false;
        return check_condition(scsi_fixed_sense(all_.key, all_.asc, all_.ascq), data_length);
    }
    // Both supported commands use 10-byte CDBs, so anything shorter gets ILLEGAL REQUEST 20/00,
    // but only after fail_all has had its turn.
    if (cdb_length < 10) {
        return check_condition(scsi_fixed_sense(SCSI_SENSE_ILLEGAL_REQUEST, 0x20, 0), data_length);
    }
    if (cmd.opcode == SCSI_OP_READ_CAPACITY10) {
        if (!data || data_length < 8 || blocks_ == 0)
            return check_condition(scsi_fixed_sense(SCSI_SENSE_ILLEGAL_REQUEST, 0x24, 0), data_length);
        // The reply holds the last LBA, not the count, and then the block length, both big-endian.
        // 1000 blocks give 00 00 03 E7 and 00 00 08 00.
        uint32_t last = blocks_ - 1;
        uint8_t reply[8] = {static_cast<uint8_t>(last >> 24),
                            static_cast<uint8_t>(last >> 16),
                            static_cast<uint8_t>(last >> 8),
                            static_cast<uint8_t>(last),
                            0,
                            0,
                            static_cast<uint8_t>(BlockLength >> 8),
                            static_cast<uint8_t>(BlockLength & 0xFF)};
        std::memcpy(data, reply, 8);
        ScsiReply r;
        r.transported = true;
        r.residual = data_length - 8;
        return r;
    }
    if (cmd.opcode == SCSI_OP_READ10) {
        // The size check runs before anything moves. Two blocks need 4096 bytes, and a smaller
        // buffer is rejected with 24/00.
        uint64_t bytes = static_cast<uint64_t>(cmd.blocks) * BlockLength;
        if (!data || data_length < bytes)
            return check_condition(scsi_fixed_sense(SCSI_SENSE_ILLEGAL_REQUEST, 0x24, 0), data_length);
        // The end is summed in 64 bits, so an LBA near UINT32_MAX cannot wrap past the check.
        // Reading beyond the last block gives 21/00.
        if (static_cast<uint64_t>(cmd.lba) + cmd.blocks > blocks_)
            return check_condition(scsi_fixed_sense(SCSI_SENSE_ILLEGAL_REQUEST, 0x21, 0), data_length);
        for (uint32_t i = 0; i < cmd.blocks; ++i) {
            uint32_t lba = cmd.lba + i;
            auto it = failing_.find(lba);
            // Blocks before the failing one are already in data, so the residual counts from it.
            // Reading LBAs 16 and 17 into 4096 bytes with 17 failing gives residual 2048 and
            // information field 17.
            if (it != failing_.end() && it->second.times != 0) {
                // The failure is copied before its count is spent, because erasing the entry
                // invalidates the iterator.
                Failure f = it->second;
                if (f.times > 0 && --it->second.times == 0)
                    failing_.erase(it);
                return check_condition(scsi_fixed_sense(f.key, f.asc, f.ascq, lba),
                                       data_length - i * BlockLength);
            }
            // A missing source, or a block it cannot read, is reported as MEDIUM ERROR 11/00 at
            // that LBA, with the same residual rule.
            if (!source_ || !source_(lba, data + static_cast<size_t>(i) * BlockLength))
                return check_condition(scsi_fixed_sense(SCSI_SENSE_MEDIUM_ERROR, 0x11, 0, lba),
                                       data_length - i * BlockLength);
        }
        ScsiReply r;
        r.transported = true;
        r.residual = static_cast<uint32_t>(data_length - bytes);
        return r;
    }
    return check_condition(scsi_fixed_sense(SCSI_SENSE_ILLEGAL_REQUEST, 0x20, 0), data_length);
}
