// SCSI layer: command blocks, SG_IO request construction and outcome reading, the image drive, the
// use count, chunking and the retry rule of the raw-disc reads.

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cstring>
#include <numeric>

#include "dvdsource/disc/rawdisc.h"
#include "platform/scsi.h"
#include "unit/dvdsource/disc/rawdisc_support.h"

using namespace rawtest;

namespace {

// Each 32-bit word gets b * 4096 + i for block b and byte offset i; since i stays below 2048 every
// value is distinct, so a block read from the wrong place shows. Block 2's word at byte 4 holds
// 8196.
Image numbered_image(uint32_t blocks)
{
    auto img = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(blocks) * 2048);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t i = 0; i < 2048; i += 4)
            put32(*img, static_cast<size_t>(b) * 2048 + i, b * 4096 + i);
    return img;
}

// Resets raw-disc state on both sides of each test and removes any installed drive provider, so
// drives attached in one test, and its FakeDrives, do not reach the next.
class RawDiscTest : public ::testing::Test
{
protected:
    void SetUp() override { rawdisc_reset(); }
    void TearDown() override
    {
        rawdisc_reset();
        drive_provider_install(nullptr);
    }
};

}  // namespace

TEST(ScsiCommandBlocks, ReadCapacityAndRead10AreBigEndianTenByteBlocks)
{
    uint8_t cdb[10];
    // Filling with 0xEE first shows that every one of the ten bytes is written, zeros included.
    std::memset(cdb, 0xEE, sizeof cdb);
    scsi_build_read_capacity(cdb);
    const uint8_t capacity[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(cdb, capacity, 10));

    std::memset(cdb, 0xEE, sizeof cdb);
    // LBA 0x01020304 lands most significant byte first in bytes 2 to 5, and the count 0x0A0B in
    // bytes 7 and 8, after opcode 0x28; READ CAPACITY is opcode 0x25 with every other byte zero.
    scsi_build_read10(cdb, 0x01020304, 0x0A0B);
    const uint8_t read10[10] = {0x28, 0, 0x01, 0x02, 0x03, 0x04, 0, 0x0A, 0x0B, 0};
    EXPECT_EQ(0, std::memcmp(cdb, read10, 10));
}

TEST(SgIo, RequestCarriesTheBlockTheBufferTheSenseAreaAndATimeOut)
{
    uint8_t cdb[10];
    scsi_build_read10(cdb, 300, 32);
    std::vector<uint8_t> data(32 * 2048);
    uint8_t sense[32];
    SgIoRequest r = sgio_build_request(cdb, sizeof cdb, data.data(), static_cast<uint32_t>(data.size()),
                                       sense, sizeof sense, 15000);
    EXPECT_EQ('S', r.interface_id);
    EXPECT_EQ(SG_DXFER_FROM_DEV, r.dxfer_direction);
    EXPECT_EQ(10, r.cmd_len);
    EXPECT_EQ(cdb, r.cmdp);
    EXPECT_EQ(data.data(), r.dxferp);
    // 32 sectors of 2048 bytes make 65536.
    EXPECT_EQ(65536u, r.dxfer_len);
    EXPECT_EQ(sense, r.sbp);
    EXPECT_EQ(32, r.mx_sb_len);
    EXPECT_EQ(15000u, r.timeout);

    // No data: no transfer direction. A zero time-out would let the kernel pick its own: never 0.
    SgIoRequest n = sgio_build_request(cdb, sizeof cdb, nullptr, 0, sense, sizeof sense, 0);
    EXPECT_EQ(SG_DXFER_NONE, n.dxfer_direction);
    EXPECT_EQ(0u, n.dxfer_len);
    EXPECT_EQ(nullptr, n.dxferp);
    EXPECT_GT(n.timeout, 0u);

    // Longer blocks are cut to the 16 bytes a command block can hold.
    uint8_t big[20] = {};
    EXPECT_EQ(16, sgio_build_request(big, sizeof big, nullptr, 0, nullptr, 0, 1).cmd_len);
}

// By position: a first argument below zero means nothing was transported; a target CHECK CONDITION
// with sense is transported but not good and keeps its residual; 3 in the third position or 6 in
// the fourth reads as a time-out; 1 in the third, no connection, is not good.
TEST(SgIo, OutcomeTellsGoodCheckConditionTimeOutAndTransportFailure)
{
    ScsiReply good = sgio_interpret(0, 0, 0, 0, 0, nullptr, 0, 0);
    EXPECT_TRUE(good.good());

    std::vector<uint8_t> s = scsi_fixed_sense(SCSI_SENSE_MEDIUM_ERROR, 0x11, 0, 1234);
    ScsiReply check = sgio_interpret(0, SCSI_STATUS_CHECK_CONDITION, 0, 0x08, 2048, s.data(),
                                     static_cast<uint8_t>(s.size()), SG_INFO_CHECK);
    EXPECT_TRUE(check.transported);
    EXPECT_FALSE(check.good());
    EXPECT_EQ(SCSI_STATUS_CHECK_CONDITION, check.target_status);
    EXPECT_EQ(SCSI_SENSE_MEDIUM_ERROR, check.sense_key());
    EXPECT_EQ(2048u, check.residual);

    ScsiReply host_timeout = sgio_interpret(0, 0, 0x03, 0, 0, nullptr, 0, SG_INFO_CHECK);
    EXPECT_TRUE(host_timeout.timed_out);
    EXPECT_FALSE(host_timeout.good());
    ScsiReply driver_timeout = sgio_interpret(0, 0, 0, 0x06, 0, nullptr, 0, SG_INFO_CHECK);
    EXPECT_TRUE(driver_timeout.timed_out);

    EXPECT_FALSE(sgio_interpret(-1, 0, 0, 0, 0, nullptr, 0, 0).transported);
    EXPECT_FALSE(sgio_interpret(0, 0, 0x01, 0, 0, nullptr, 0, SG_INFO_CHECK).good());  // no connect
}

TEST(SgIo, SenseKeyFromFixedAndDescriptorFormats)
{
    ScsiReply r;
    r.sense_length = 18;
    // Fixed format: the key is the low nibble of byte 2, so 0x26, with its 0x20 ILI bit, still
    // gives 6, UNIT ATTENTION.
    r.sense[0] = 0xF0;
    r.sense[2] = 0x26;  // ILI bit with UNIT ATTENTION
    EXPECT_EQ(SCSI_SENSE_UNIT_ATTENTION, r.sense_key());
    // Descriptor format 0x72 keeps the key in byte 1 instead.
    r.sense[0] = 0x72;
    r.sense[1] = 0x02;
    EXPECT_EQ(SCSI_SENSE_NOT_READY, r.sense_key());
    // Sense too short to hold a key reads as key 0.
    r.sense_length = 1;
    EXPECT_EQ(0, r.sense_key());
}

TEST(SgIo, OnlyDevicesThatAnswerSgIoOpen)
{
    // open yields null for a missing path, a character device that rejects SG_IO and an ordinary
    // file.
    EXPECT_EQ(nullptr, SgIoTransport::open("/nonexistent/sr9"));
    EXPECT_EQ(nullptr, SgIoTransport::open("/dev/null"));  // a character device without SG_IO
    EXPECT_EQ(nullptr, SgIoTransport::open("/proc/self/status"));
}

// aspi_load and aspi_release count uses: attaching fails before any load, two loads need two
// releases, and the last release detaches every drive so reads give SCSI_NO_DEVICE.
TEST_F(RawDiscTest, UseCountKeepsDrivesUntilTheLastRelease)
{
    EXPECT_EQ(0, aspi_use_count());
    ScsiAddress a = 0;
    EXPECT_FALSE(scsi_attach_transport("x", memory_transport(numbered_image(4)), &a));  // not loaded

    ASSERT_TRUE(aspi_load());
    ASSERT_TRUE(aspi_load());
    ASSERT_TRUE(scsi_attach_transport("x", memory_transport(numbered_image(4)), &a));
    EXPECT_NE(0u, a);
    aspi_release();
    EXPECT_EQ(1, aspi_use_count());
    uint32_t bl = 0, last = 0;
    EXPECT_TRUE(scsi_read_capacity(a, &bl, &last));
    aspi_release();
    EXPECT_EQ(0, aspi_use_count());
    EXPECT_EQ(nullptr, scsi_transport(a));
    EXPECT_EQ(SCSI_NO_DEVICE, scsi_read_sectors(a, 0, 1, 2048, std::vector<uint8_t>(2048).data()));
    // An extra release does not drive the count below zero.
    aspi_release();
    EXPECT_EQ(0, aspi_use_count());
    EXPECT_TRUE(aspi_load());
    EXPECT_EQ(1, aspi_use_count());
}

// 300 blocks give last block 299 at length 2048; a failed read leaves the preset 7 and 9
// untouched.
TEST_F(RawDiscTest, ReadCapacityGivesLastBlockAndBlockLengthOrLeavesValuesAlone)
{
    ScsiImageTransport *t = nullptr;
    ScsiAddress a = attach(numbered_image(300), &t);
    uint32_t bl = 0, last = 0;
    ASSERT_TRUE(scsi_read_capacity(a, &bl, &last));
    EXPECT_EQ(2048u, bl);
    EXPECT_EQ(299u, last);

    t->fail_all(SCSI_SENSE_NOT_READY, 0x3A, 0);  // no medium
    bl = 7;
    last = 9;
    EXPECT_FALSE(scsi_read_capacity(a, &bl, &last));
    EXPECT_EQ(7u, bl);
    EXPECT_EQ(9u, last);
}

// 100 sectors from LBA 10 go in chunks of at most 32 sectors (32 * 2048 = 64 KiB): 10, 42 and 74
// with 32 each, then 106 with the 4 left.
TEST_F(RawDiscTest, ReadsAreSentInCommandsOfAtMost64KiB)
{
    Image img = numbered_image(200);
    ScsiImageTransport *t = nullptr;
    ScsiAddress a = attach(img, &t);
    std::vector<uint8_t> buf(100 * 2048);
    ASSERT_EQ(SCSI_DONE, scsi_read_sectors(a, 10, 100, 2048, buf.data()));
    auto cmds = t->commands();
    ASSERT_EQ(4u, cmds.size());
    const uint32_t lbas[] = {10, 42, 74, 106};
    const uint16_t counts[] = {32, 32, 32, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(SCSI_OP_READ10, cmds[i].opcode);
        EXPECT_EQ(lbas[i], cmds[i].lba);
        EXPECT_EQ(counts[i], cmds[i].blocks);
    }
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), img->begin() + 10 * 2048));

    t->clear_commands();
    // Exactly 32 sectors fit one command.
    ASSERT_EQ(SCSI_DONE, scsi_read_sectors(a, 0, 32, 2048, buf.data()));
    EXPECT_EQ(1u, t->commands().size());
}

// Medium, not-ready and hardware errors get one retry, so two READ(10)s, and a single failure
// succeeds on that retry; unit attention is never retried, so one command and failure even if it
// would clear. A times of -1 fails every try. The eight sectors go in one command, yet the failed
// block reported is 5, the sector itself.
TEST_F(RawDiscTest, RetryRuleForEachSenseKey)
{
    struct Case {
        const char *what;
        uint8_t key, asc;
        int times;        // how often the sector fails
        size_t commands;  // READ(10)s sent
        uint8_t status;
    } cases[] = {
        {"medium error, lasting", SCSI_SENSE_MEDIUM_ERROR, 0x11, -1, 2, SCSI_FAILED},
        {"medium error, once", SCSI_SENSE_MEDIUM_ERROR, 0x11, 1, 2, SCSI_DONE},
        {"not ready, lasting", SCSI_SENSE_NOT_READY, 0x04, -1, 2, SCSI_FAILED},
        {"not ready, once", SCSI_SENSE_NOT_READY, 0x04, 1, 2, SCSI_DONE},
        {"hardware error", SCSI_SENSE_HARDWARE_ERROR, 0x44, -1, 2, SCSI_FAILED},
        {"unit attention, once", SCSI_SENSE_UNIT_ATTENTION, 0x28, 1, 1, SCSI_FAILED},
        {"unit attention, lasting", SCSI_SENSE_UNIT_ATTENTION, 0x28, -1, 1, SCSI_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per case so the previous case's drives and last result are gone.
        rawdisc_reset();
        ScsiImageTransport *t = nullptr;
        ScsiAddress a = attach(numbered_image(64), &t);
        t->fail_sector(5, c.key, c.asc, 0, c.times);
        std::vector<uint8_t> buf(8 * 2048);
        EXPECT_EQ(c.status, scsi_read_sectors(a, 0, 8, 2048, buf.data()));
        EXPECT_EQ(c.commands, t->commands().size());
        ScsiLastResult last = scsi_last_result();
        if (c.status != SCSI_DONE) {
            EXPECT_EQ(SCSI_STATUS_CHECK_CONDITION, last.target_status);
            EXPECT_EQ(c.key, last.sense_key);
            EXPECT_EQ(5, last.failed_block);
        }
    }
}

TEST_F(RawDiscTest, TimedOutCommandsAreFailedTriesAndCarryTheTimeOut)
{
    // Records the time-out each command carries and answers every one with a time-out, so the
    // retry rule is seen from the transport's side.
    class Recorder final : public ScsiTransport
    {
    public:
        std::vector<uint32_t> timeouts;
        ScsiReply execute(const uint8_t *, size_t, uint8_t *, uint32_t, uint32_t timeout_ms) override
        {
            timeouts.push_back(timeout_ms);
            ScsiReply r;
            r.timed_out = true;
            return r;
        }
    };
    aspi_load();
    auto rec = std::make_unique<Recorder>();
    Recorder *r = rec.get();
    ScsiAddress a = 0;
    ASSERT_TRUE(scsi_attach_transport("rec", std::move(rec), &a));
    scsi_set_timeout_ms(1500);
    std::vector<uint8_t> buf(2048);
    EXPECT_EQ(SCSI_FAILED, scsi_read_sectors(a, 0, 1, 2048, buf.data()));
    EXPECT_TRUE(scsi_last_result().timed_out);
    // Two tries, each sent the 1500 ms just set: a time-out counts as a failed try and is retried
    // once like the others.
    EXPECT_EQ((std::vector<uint32_t>{1500, 1500}), r->timeouts);
    // The image drive's time-out reads the same way: two tries, nothing delivered.
    ScsiImageTransport *t = nullptr;
    ScsiAddress b = attach(numbered_image(4), &t);
    t->set_timeout(true);
    EXPECT_EQ(SCSI_FAILED, scsi_read_sectors(b, 0, 1, 2048, buf.data()));
    EXPECT_EQ(2u, t->commands().size());
    t->set_timeout(false);
    EXPECT_EQ(SCSI_DONE, scsi_read_sectors(b, 0, 1, 2048, buf.data()));
    // The default is a bounded wait as well.
    rawdisc_reset();
    EXPECT_GT(scsi_timeout_ms(), 0u);
}

// Sector 40 falls in the second 32-sector chunk, 32 to 63: that chunk is tried twice, the read
// stops there, and the first chunk's 32 sectors stay in the buffer.
TEST_F(RawDiscTest, FailurePartWayKeepsTheEarlierChunksAndStops)
{
    Image img = numbered_image(100);
    ScsiImageTransport *t = nullptr;
    ScsiAddress a = attach(img, &t);
    t->fail_sector(40, SCSI_SENSE_MEDIUM_ERROR, 0x11, 0);
    std::vector<uint8_t> buf(100 * 2048, 0);
    EXPECT_EQ(SCSI_FAILED, scsi_read_sectors(a, 0, 100, 2048, buf.data()));
    auto cmds = t->commands();
    ASSERT_EQ(3u, cmds.size());  // 0+32, then 32+32 twice; nothing after the failure
    EXPECT_EQ(32u, cmds[2].lba);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 32 * 2048, img->begin()));
    EXPECT_EQ(40, scsi_last_result().failed_block);
}

// Mount points match whole components and the deepest one wins: /media/disc/inner goes to
// fake:sr1, while /media/discs does not match /media/disc. Each device is opened once and keeps
// its address.
TEST_F(RawDiscTest, DriveFoundFromTheMountThatHoldsThePath)
{
    FakeDrives drives;
    drives.mounts = {{"/media/disc", "fake:sr0", "udf"}, {"/media/disc/inner", "fake:sr1", "iso9660"}};
    drive_provider_install(&drives);
    std::vector<std::string> opened;
    // Replaces the transport factory, recording each device the lookup opens.
    scsi_set_transport_factory([&](const std::string &device) -> std::unique_ptr<ScsiTransport> {
        opened.push_back(device);
        return memory_transport(numbered_image(8));
    });
    ScsiAddress a = 0, b = 0, c = 0;
    EXPECT_FALSE(scsi_find_drive_address("/media/disc/VIDEO_TS/VTS_01_1.VOB", &a));  // not loaded
    ASSERT_TRUE(aspi_load());
    ASSERT_TRUE(scsi_find_drive_address("/media/disc/VIDEO_TS/VTS_01_1.VOB", &a));
    ASSERT_TRUE(scsi_find_drive_address("/media/disc/video_ts/vts_01_0.ifo", &b));
    EXPECT_EQ(a, b);  // same device, same address, opened once
    ASSERT_TRUE(scsi_find_drive_address("/media/disc/inner/x", &c));
    EXPECT_NE(a, c);
    EXPECT_EQ((std::vector<std::string>{"fake:sr0", "fake:sr1"}), opened);
    EXPECT_FALSE(scsi_find_drive_address("/media/discs/x", &c));
    EXPECT_FALSE(scsi_find_drive_address("/home/x", &c));

    // A drive that cannot be opened is not found.
    aspi_release();
    aspi_load();
    // A factory that gives no transport makes the drive unfindable although its mount matches.
    scsi_set_transport_factory([](const std::string &) { return std::unique_ptr<ScsiTransport>(); });
    EXPECT_FALSE(scsi_find_drive_address("/media/disc/VIDEO_TS/VTS_01_1.VOB", &a));
}
