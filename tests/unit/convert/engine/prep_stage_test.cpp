// The preparation stage of the staged run (pictures that are scaled or converted are prepared on a
// thread of their own) against the one-thread run: the same file, the same pictures to the encoder
// in the same order, the same reports, scaled to the CD sizes, with pictures dropped for the rate
// and with deinterlacing; pictures kept at the source's size, padded or as decoded, stay on the
// worker. Stop, a dropped run and a failing write while pictures wait in the stage's queue end the
// run and free what it holds (the sanitizer trees check the rest).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine_rig.h"
#include "media_check.h"

using namespace engine_test;

namespace {

const char *const kNtsc = "ntsc/VIDEO_TS/VTS_01_0.IFO";
const char *const kPal = "pal/VIDEO_TS/VTS_01_0.IFO";
const char *const kAvi = "AVI - Audio-Video Interleaved";
const char *const kVcd = "VideoCD Format";
const char *const kSvcd = "Super VideoCD Format";

// A picture as the video encoder was handed it: its time stamp and a digest of its visible bytes.
struct Tapped {
    int64_t pts = 0;
    int width = 0, height = 0;
    uint64_t digest = 0;
    bool operator==(const Tapped &) const = default;
};

Tapped tapped(const AVFrame *f)
{
    Tapped t{f->pts, f->width, f->height, 1469598103934665603ull};
    for (int p = 0; p < 3; ++p) {
        const int rows = p ? (f->height + 1) / 2 : f->height, cols = p ? (f->width + 1) / 2 : f->width;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                t.digest = (t.digest ^ f->data[p][y * f->linesize[p] + x]) * 1099511628211ull;
    }
    return t;
}

struct Outcome {
    int code = -1;
    std::vector<uint8_t> bytes;
    std::vector<RecordingReporter::Record> reports;
    std::vector<Tapped> pictures;
    bool tappedOnWorker = true;  // every picture was seen on the worker's thread
    double prepare = 0;
    std::vector<std::string> files;  // left in the output folder
};

struct Case {
    const char *name;
    const char *profile;
    const char *ifo;
    int rate;
    bool deinterlace;
    bool bands;   // 16 lines cropped and padded at top and bottom: rescaled, the size kept
    bool staged;  // the preparation has a stage of its own
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

void apply(const Case &c, Rig &r)
{
    r.job->options.deinterlace = c.deinterlace;
    if (c.bands)
        r.job->options.padTop = r.job->options.padBottom = 16;
}

// The "Convert All" clip of `c`, staged or on one thread; `setup` may script the run before it starts.
Outcome convert(const Case &c, bool serial, const std::function<void(Rig &)> &setup = {})
{
    Rig r(c.profile, c.ifo, c.rate);
    EXPECT_EQ(r.loaded, 1);
    r.default_clips();
    apply(c, r);
    r.engine.seams.serial = serial;
    Outcome o;
    auto worker = std::make_shared<std::thread::id>();
    r.engine.run = [worker](ConversionEngine &e) {
        *worker = std::this_thread::get_id();
        return e.RunConversion();
    };
    r.engine.seams.videoTap = [&o, worker](const AVFrame *f) {
        o.pictures.push_back(tapped(f));
        o.tappedOnWorker = o.tappedOnWorker && std::this_thread::get_id() == *worker;
    };
    if (setup)
        setup(r);
    r.run();
    o.code = r.result().errorCode;
    if (file_exists(r.out()))
        o.bytes = testfx::read_file(r.out());
    o.reports = r.reporter.records();
    o.prepare = r.engine.conversion().timings().prepare;
    for (const auto &e : fs::directory_iterator(r.dir))
        o.files.push_back(e.path().filename().string());
    return o;
}

void expect_same_file(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    ASSERT_EQ(a.size(), b.size());
    const auto d = std::mismatch(a.begin(), a.end(), b.begin());
    EXPECT_TRUE(d.first == a.end()) << "first difference at byte " << (d.first - a.begin());
}

void expect_same_pictures(const Outcome &a, const Outcome &b)
{
    ASSERT_EQ(a.pictures.size(), b.pictures.size());
    for (size_t i = 0; i < a.pictures.size(); ++i)
        EXPECT_TRUE(a.pictures[i] == b.pictures[i]) << "picture " << i;
}

void expect_same_reports(const Outcome &a, const Outcome &b)
{
    ASSERT_EQ(a.reports.size(), b.reports.size());
    for (size_t i = 0; i < a.reports.size(); ++i) {
        EXPECT_EQ(a.reports[i].id, b.reports[i].id) << "report " << i;
        EXPECT_EQ(a.reports[i].wParam, b.reports[i].wParam) << "report " << i;
        EXPECT_EQ(a.reports[i].lParam, b.reports[i].lParam) << "report " << i;
        EXPECT_EQ(a.reports[i].text, b.reports[i].text) << "report " << i;
        EXPECT_EQ(a.reports[i].planes, b.reports[i].planes) << "report " << i;
    }
}

class PrepStageOutput : public ::testing::TestWithParam<Case>
{
};

TEST_P(PrepStageOutput, EqualsTheOneThreadRun)
{
    const Case &c = GetParam();
    const Outcome serial = convert(c, true);
    const Outcome staged = convert(c, false);
    ASSERT_EQ(serial.code, 0);
    ASSERT_GT(serial.bytes.size(), 10000u);
    ASSERT_GT(serial.pictures.size(), 100u);
    EXPECT_EQ(staged.code, 0);
    EXPECT_TRUE(serial.tappedOnWorker);
    EXPECT_EQ(staged.tappedOnWorker, !c.staged);
    EXPECT_GT(serial.prepare, 0);
    EXPECT_GT(staged.prepare, 0);
    expect_same_pictures(staged, serial);
    expect_same_file(staged.bytes, serial.bytes);
    expect_same_reports(staged, serial);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PrepStageOutput,
    ::testing::Values(Case{"VideoCD", kVcd, kNtsc, 3, false, false, true},
                      Case{"VideoCDDeinterlaced", kVcd, kNtsc, 3, true, false, true},
                      Case{"SuperVideoCDDroppingForTheRate", kSvcd, kNtsc, 2, false, false, true},
                      Case{"SuperVideoCDFromPal", kSvcd, kPal, 2, true, false, true},
                      Case{"PaddedOnTheWorker", kAvi, kNtsc, 2, true, true, false},
                      Case{"SizeKeptAsDecodedOnTheWorker", kAvi, kNtsc, 2, true, false, false}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

const Case kScaled{"VideoCD", kVcd, kNtsc, 3, false, false, true};

// The stage holds the first picture until the stop is asked for at the second picture's report, so
// that the second waits in the stage's queue (and the worker for a free buffer) when the run ends.
std::function<void(Rig &)> held_until(int at, bool abandon)
{
    return [at, abandon](Rig &r) {
        auto seen = std::make_shared<int>(0);
        r.reporter.on_report = [&r, seen, at, abandon](const RecordingReporter::Record &rec) {
            if (rec.id == UM_PROGRESS && ++*seen == at)
                abandon ? r.engine.RequestAbandon() : r.engine.RequestStop();
            return true;
        };
        const auto tap = r.engine.seams.videoTap;
        auto first = std::make_shared<bool>(true);
        r.engine.seams.videoTap = [&r, tap, first](const AVFrame *f) {
            if (*first)
                while (!r.engine.control().stopRequested())
                    std::this_thread::yield();
            *first = false;
            tap(f);
        };
    };
}

// Stop at picture `at`, on one thread.
std::function<void(Rig &)> stopped_at(int at)
{
    return [at](Rig &r) {
        auto seen = std::make_shared<int>(0);
        r.reporter.on_report = [&r, seen, at](const RecordingReporter::Record &rec) {
            if (rec.id == UM_PROGRESS && ++*seen == at)
                r.engine.RequestStop();
            return true;
        };
    };
}

// Stop with a picture in the stage's queue: it is still prepared and encoded, and the file is the
// one-thread run's stopped at the same picture.
TEST(EnginePrepStage, StopWithAPictureQueuedFinishesIt)
{
    const Outcome staged = convert(kScaled, false, held_until(2, false));
    const Outcome serial = convert(kScaled, true, stopped_at(2));
    EXPECT_EQ(staged.code, 0);
    EXPECT_EQ(count_of(staged, UM_PROGRESS), 2);
    EXPECT_FALSE(staged.tappedOnWorker);
    ASSERT_EQ(serial.pictures.size(), 2u);
    expect_same_pictures(staged, serial);
    expect_same_file(staged.bytes, serial.bytes);
    expect_same_reports(staged, serial);
    // "Convert complete" before the final "Convert".
    EXPECT_EQ(count_of(staged, UM_RUN_STATE), 3);
}

// A dropped run with a picture in the stage's queue: the queue is emptied, the run ends, with no file
// and no box.
TEST(EnginePrepStage, DroppedRunWithAPictureQueuedEndsWithoutAFile)
{
    const Outcome o = convert(kScaled, false, held_until(2, true));
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.bytes.empty());
    EXPECT_TRUE(o.files.empty());
    EXPECT_EQ(count_of(o, UM_PROGRESS), 2);
    EXPECT_EQ(count_of(o, UM_MESSAGE_BOX), 0);
    EXPECT_EQ(count_of(o, UM_RUN_STATE), 2);
}

// A write failing while pictures go through the stage: the pipeline is aborted with pictures queued
// before and behind the stage, the worker stops feeding, and the run ends with its one box.
TEST(EnginePrepStage, WriteFailingWhilePicturesArePreparedEndsWithItsBox)
{
    const Outcome full = convert(kScaled, false);
    ASSERT_EQ(full.code, 0);
    ASSERT_GT(full.bytes.size(), 100000u);
    std::string out;
    const Outcome cut = convert(kScaled, false, [&](Rig &r) {
        out = r.out();
        r.engine.run = [run = r.engine.run, limit = full.bytes.size() / 4](ConversionEngine &e) {
            FileSizeLimit l(limit);
            return run(e);
        };
    });
    EXPECT_EQ(cut.code, 23);
    EXPECT_FALSE(cut.tappedOnWorker);
    EXPECT_LT(count_of(cut, UM_PROGRESS), count_of(full, UM_PROGRESS) * 3 / 4);
    const std::vector<std::string> boxes = boxes_of(cut);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ERROR|Error while writing \"" + out + "\": File too large");
    EXPECT_TRUE(cut.files.empty());
}

}  // namespace
