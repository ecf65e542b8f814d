// The whole road from a drive that cannot read some of the disc's sectors: the run converts the
// rest and tells the user what the unread sectors cost in seconds.

#include "wholeroad_fixture.h"

namespace guitest {
namespace {

// The NTSC disc in a drive: in the mounted folder the VOB is as long as the disc's but holds only
// zeros, so every VOB sector converted comes through the drive, which answers from the generated
// image and fails the sectors in `bad` (VOB sectors) with a medium error, as a scratched disc does.
class WholeRoadDrive : public WholeRoad
{
protected:
    void SetUp() override
    {
        WholeRoad::SetUp();
        REQUIRE_FIXTURE(fx("ntsc.iso"));
        mount = tmp / "drive";
        std::filesystem::create_directories(mount + "/VIDEO_TS");
        for (const char *f : {"VIDEO_TS.IFO", "VTS_01_0.IFO"})
            std::filesystem::copy_file(fx("ntsc/VIDEO_TS/") + f, mount + "/VIDEO_TS/" + f);
        drives.mounts.push_back({mount, "image:ntsc", "udf"});
        // Where the VOB lies in the image.
        const std::vector<uint8_t> iso = testfx::read_file(fx("ntsc.iso"));
        const std::vector<uint8_t> vob = testfx::read_file(fx("ntsc/VIDEO_TS/VTS_01_1.VOB"));
        ASSERT_GT(vob.size(), 2048u);
        ASSERT_TRUE(
            testfx::write_file(mount + "/VIDEO_TS/VTS_01_1.VOB", std::vector<uint8_t>(vob.size(), 0)));
        for (size_t lba = 0; (lba + 1) * 2048 <= iso.size() && vobLba < 0; ++lba)
            if (std::equal(vob.begin(), vob.begin() + 2048, iso.begin() + static_cast<long>(lba * 2048)))
                vobLba = static_cast<int64_t>(lba);
        ASSERT_GE(vobLba, 0);
        scsi_set_transport_factory([this](const std::string &device) -> std::unique_ptr<ScsiTransport> {
            if (device != "image:ntsc")
                return nullptr;
            auto t = ScsiImageTransport::open_file(fx("ntsc.iso"));
            for (int64_t sector : bad)
                t->fail_sector(static_cast<uint32_t>(vobLba + sector), SCSI_SENSE_MEDIUM_ERROR, 0x11, 0);
            return t;
        });
    }
    void TearDown() override
    {
        WholeRoad::TearDown();
        scsi_set_transport_factory(nullptr);
    }

    // Converts the job once in its editor; what the editor showed at the end.
    RunSeen convert_once()
    {
        RunSeen seen;
        EditorDriver driver(convert_then_save(seen));
        find<QToolButton>("ClipBtn")->click();
        return seen;
    }

    // Converts the 10 s title with the drive failing the sectors that `place` picks of it (given
    // the title's first sector and its span): the run, which still succeeds, converts what the
    // drive can read, and names the sectors and at least the seconds its AVI lacks against the
    // same run on the undamaged drive.
    void expect_loss_told(const std::function<std::vector<int64_t>(int64_t first, int64_t span)> &place)
    {
        TitleTable *table = ifo_open_titles(fx("ntsc/VIDEO_TS/VTS_01_0.IFO").c_str());
        ASSERT_NE(table, nullptr);
        ASSERT_GT(table->count, 0);
        const DvdTitle &t = table->titles[0];
        const int64_t first = t.cells[0].first_sector, span = t.cells[t.cell_count - 1].last_sector - first;
        title_table_reset();
        ASSERT_GT(span, 1000);
        QTreeWidgetItem *r = add(mount + "/VIDEO_TS/VTS_01_0.IFO");
        ASSERT_NE(r, nullptr);
        _VOB_INFO *j = TVortaDVDMainForm::JobOf(r);
        ASSERT_TRUE(convert_once().ended);  // the undamaged drive first
        EXPECT_TRUE(services.boxes.empty());
        const int whole = pictures_in(j->options.outputFileName);
        ASSERT_GT(whole, 240);
        bad = place(first, span);
        services.boxes.clear();
        const RunSeen seen = convert_once();
        ASSERT_TRUE(seen.ended);
        EXPECT_EQ(seen.capacityAfter, QStringLiteral("Convert complete"));
        EXPECT_EQ(seen.gaugeValue, seen.gaugeMax);
        EXPECT_EQ(j->options.errorCode, 0);
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].caption, "Information");
        const std::string text = services.boxes[0].text;
        const std::string named = "The source is damaged: " + std::to_string(bad.size()) +
                                  (bad.size() == 1 ? " sector could not be read and was skipped, "
                                                   : " sectors could not be read and were skipped, ");
        EXPECT_EQ(text.rfind(named, 0), 0u) << text;
        const int got = pictures_in(j->options.outputFileName);
        ASSERT_GT(got, 0);
        ASSERT_LE(got, whole);
        // What the file lacks of the undamaged run's pictures is the least to be told; a sector
        // costs at most the pictures of its GOP (half a second).
        const std::string fps = probe(j->options.outputFileName)["video.r_frame_rate"];
        const double lacks = (whole - got) / (std::stod(fps) / std::stod(fps.substr(fps.find('/') + 1)));
        const double told = told_seconds(text);
        EXPECT_LE(lacks, 0.5 * static_cast<double>(bad.size()) + 0.05);
        EXPECT_GE(told, lacks) << text;
        EXPECT_LE(told, lacks * 1.1 + 0.1) << text;
    }

    std::string mount;
    int64_t vobLba = -1;
    std::vector<int64_t> bad;
};

TEST_F(WholeRoadDrive, OneSectorTheDriveCannotReadIsToldWithTheSecondsItCosts)
{
    expect_loss_told([](int64_t first, int64_t span) { return std::vector<int64_t>{first + span / 4}; });
}

TEST_F(WholeRoadDrive, FiveSectorsTheDriveCannotReadAreToldWithTheSecondsTheyCost)
{
    expect_loss_told([](int64_t first, int64_t span) {
        return std::vector<int64_t>{first + span / 10, first + span / 10 + 3, first + span / 2,
                                    first + span / 2 + 100, first + span * 9 / 10};
    });
}

}  // namespace
}  // namespace guitest
