// The staged run (encoders and muxer on threads of their own) against the one-thread run: the same
// file byte for byte and the same reports on every profile, the same file twice, the same two-pass
// statistics; Stop at the first,
// the second, a middle and the last picture; a write failing while the stages run; a cancel while a
// box waits with pictures in flight; a run dropped part-way. A CTest time-out stands for a hang.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "convert/encode_pipeline.h"
#include "engine_rig.h"
#include "media_check.h"

using namespace engine_test;

namespace {

const char *const kNtsc = "ntsc/VIDEO_TS/VTS_01_0.IFO";
const char *const kAvi = "AVI - Audio-Video Interleaved";

// What a run left: its result, the file's bytes and its reports (boxes included).
struct Outcome {
    int code = -1;
    std::vector<uint8_t> bytes;
    std::vector<RecordingReporter::Record> reports;
    int progressRange = 0;
};

// The "Convert All" clip of `ifo` into `profile`, staged or on one thread; `setup` may script the
// reporter or the source before the run.
Outcome convert(const char *profile, const char *ifo, int rate, bool serial,
                const std::function<void(Rig &)> &setup = {})
{
    Rig r(profile, ifo, rate);
    EXPECT_EQ(r.loaded, 1);
    r.default_clips();
    r.engine.seams.serial = serial;
    if (setup)
        setup(r);
    r.run();
    Outcome o;
    o.code = r.result().errorCode;
    if (file_exists(r.out()))
        o.bytes = testfx::read_file(r.out());
    o.reports = r.reporter.records();
    for (const auto &rec : o.reports)
        if (rec.id == UM_PROGRESS_RANGE)
            o.progressRange = rec.lParam;
    return o;
}

// The reports of both runs, one by one: same message, same values.
void expect_same_reports(const Outcome &staged, const Outcome &serial)
{
    ASSERT_EQ(staged.reports.size(), serial.reports.size());
    for (size_t i = 0; i < staged.reports.size(); ++i) {
        const auto &a = staged.reports[i], &b = serial.reports[i];
        EXPECT_EQ(a.id, b.id) << "report " << i;
        EXPECT_EQ(a.wParam, b.wParam) << "report " << i;
        EXPECT_EQ(a.lParam, b.lParam) << "report " << i;
        EXPECT_EQ(a.text, b.text) << "report " << i;
        EXPECT_EQ(a.planes, b.planes) << "report " << i;
    }
}

// Files compared by size first, then by the first byte that differs.
void expect_same_file(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    ASSERT_EQ(a.size(), b.size());
    const auto d = std::mismatch(a.begin(), a.end(), b.begin());
    EXPECT_TRUE(d.first == a.end()) << "first difference at byte " << (d.first - a.begin());
}

struct DiscProfile {
    const char *profile;
    const char *ifo;
    int rate;
};

void PrintTo(const DiscProfile &p, std::ostream *os)
{
    *os << p.profile << " from " << p.ifo << " at rate " << p.rate;
}

class PipelineOutput : public ::testing::TestWithParam<DiscProfile>
{
};

TEST_P(PipelineOutput, EqualsTheOneThreadRunByteForByte)
{
    const DiscProfile &p = GetParam();
    const Outcome serial = convert(p.profile, p.ifo, p.rate, true);
    const Outcome staged = convert(p.profile, p.ifo, p.rate, false);
    const Outcome again = convert(p.profile, p.ifo, p.rate, false);
    ASSERT_EQ(serial.code, 0);
    ASSERT_GT(serial.bytes.size(), 10000u);
    ASSERT_GT(count_of(serial, UM_PROGRESS), 100);
    EXPECT_EQ(staged.code, 0);
    EXPECT_EQ(again.code, 0);
    expect_same_file(staged.bytes, serial.bytes);
    expect_same_file(again.bytes, staged.bytes);
    expect_same_reports(staged, serial);
}

std::vector<DiscProfile> disc_profiles()
{
    std::vector<DiscProfile> rows;
    for (const char *ifo : {kNtsc, "pal/VIDEO_TS/VTS_01_0.IFO"})
        for (int i = 0; i < kOutputProfileCount; ++i) {
            const std::string name = output_profiles[i].displayName;
            // The session's rate as a user picks it for the format: NTSC's for the CD formats.
            const bool cd = name.find("VideoCD") != std::string::npos;
            rows.push_back({output_profiles[i].displayName, ifo, cd ? 3 : 2});
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Profiles, PipelineOutput, ::testing::ValuesIn(disc_profiles()),
                         [](const ::testing::TestParamInfo<DiscProfile> &info) {
                             std::string name = std::string(info.param.ifo).substr(0, 4) + "_" +
                                                std::string(info.param.profile).substr(0, 12);
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name + "_" + std::to_string(info.index);
                         });

TEST(EnginePipeline, TwoPassesWriteTheSameStatisticsAndFiles)
{
    Rig r(kAvi, kNtsc, 2);
    r.default_clips();
    const std::string stats = OutputFile::StatsFileName(r.out(), 0);
    for (const int pass : {1, 2}) {
        SCOPED_TRACE(pass);
        r.job->options.pass = pass;
        std::vector<uint8_t> file[2], log[2];
        for (const bool serial : {true, false}) {
            r.engine.seams.serial = serial;
            r.reopen();
            r.run();
            ASSERT_EQ(r.result().errorCode, 0);
            file[serial] = testfx::read_file(r.out());
            log[serial] = testfx::read_file(stats);
        }
        ASSERT_GT(log[1].size(), 1000u);
        expect_same_file(log[0], log[1]);
        expect_same_file(file[0], file[1]);
    }
}

// Stop pressed while picture `at` is reported (0: at the last one), staged and on one thread.
void expect_stop_at(int at)
{
    SCOPED_TRACE(at);
    // The last picture: the count of a whole run's.
    if (at == 0) {
        at = count_of(convert(kAvi, kNtsc, 2, false), UM_PROGRESS);
        ASSERT_GT(at, 100);
    }
    const auto stopper = [at](Rig &r) {
        auto seen = std::make_shared<int>(0);
        r.reporter.on_report = [&r, seen, at](const RecordingReporter::Record &rec) {
            if (rec.id == UM_PROGRESS && ++*seen == at)
                r.engine.RequestStop();
            return true;
        };
    };
    const Outcome staged = convert(kAvi, kNtsc, 2, false, stopper);
    const Outcome serial = convert(kAvi, kNtsc, 2, true, stopper);
    EXPECT_EQ(staged.code, 0);
    EXPECT_EQ(count_of(staged, UM_PROGRESS), at);
    // The stop still completes the file: "Convert complete" before the final "Convert".
    EXPECT_EQ(count_of(staged, UM_RUN_STATE), 3);
    expect_same_file(staged.bytes, serial.bytes);
    expect_same_reports(staged, serial);
}

TEST(EnginePipeline, StopAtTheFirstPicture) { expect_stop_at(1); }
TEST(EnginePipeline, StopAtTheSecondPicture) { expect_stop_at(2); }
TEST(EnginePipeline, StopMidRun) { expect_stop_at(60); }
TEST(EnginePipeline, StopAtTheLastPicture) { expect_stop_at(0); }

// A dropped run (an interrupted command-line run) stops as Stop does but keeps nothing: no
// temporary file, no "Convert complete", no box, and a file already of the output's name stays as
// it was; staged and on one thread, from the first picture on.
TEST(EnginePipeline, AnAbandonedRunLeavesNoFileAndTheOldOneAsItWas)
{
    for (const bool serial : {false, true})
        for (const int at : {1, 30})
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(std::string(serial ? "one thread" : "staged") + ", at picture " +
                             std::to_string(at) + (existing ? ", over an existing file" : ""));
                Rig r(kAvi, kNtsc, 2);
                ASSERT_EQ(r.loaded, 1);
                r.default_clips();
                r.engine.seams.serial = serial;
                if (existing)
                    testfx::write_file(r.out(), {'o', 'l', 'd'});
                auto seen = std::make_shared<int>(0);
                r.reporter.on_report = [&r, seen, at](const RecordingReporter::Record &rec) {
                    if (rec.id == UM_PROGRESS && ++*seen == at)
                        r.engine.RequestAbandon();
                    return true;
                };
                r.run();
                EXPECT_EQ(r.result().errorCode, 0);
                const Outcome o{0, {}, r.reporter.records(), 0};
                EXPECT_EQ(count_of(o, UM_PROGRESS), at);
                EXPECT_EQ(count_of(o, UM_MESSAGE_BOX), 0);
                // Only the start's "&Stop" and the end's "Convert": no "Convert complete" between.
                EXPECT_EQ(count_of(o, UM_RUN_STATE), 2);
                std::vector<std::string> names;
                for (const auto &e : fs::directory_iterator(fs::path(r.out()).parent_path()))
                    names.push_back(e.path().filename().string());
                EXPECT_EQ(names, existing ? std::vector<std::string>{"out.avi"} : std::vector<std::string>{});
                if (existing) {
                    EXPECT_EQ(testfx::read_text(r.out()), "old");
                }
            }
}

// The queues wake their waiting side in batches. Two producers at unlike speeds and a consumer
// that waits for four items: every item arrives, each producer's in its order, the few left when
// the queue closes included, and no side is left waiting.
TEST(EnginePipeline, QueuesWokenInBatchesHandOverEveryItem)
{
    for (const auto &[capacity, producer_wake, consumer_wake] :
         std::vector<std::tuple<size_t, size_t, size_t>>{{6, 3, 1}, {16, SIZE_MAX, 4}, {3, 0, 3}}) {
        BoundedQueue<int> queue(capacity, producer_wake, consumer_wake);
        constexpr int kEach = 5003;  // not a multiple of any batch
        auto produce = [&](int first, int pause_every) {
            for (int i = 0; i < kEach; ++i) {
                ASSERT_TRUE(queue.push(first + i));
                if (pause_every && i % pause_every == 0)
                    std::this_thread::yield();
            }
        };
        std::thread fast(produce, 0, 0), slow(produce, 1000000, 7);
        std::vector<int> got;
        std::thread consumer([&] {
            for (int v; queue.pop(v);)
                got.push_back(v);
        });
        fast.join();
        slow.join();
        queue.close();
        consumer.join();
        ASSERT_EQ(got.size(), 2u * kEach) << "capacity " << capacity;
        int next_fast = 0, next_slow = 1000000;
        for (int v : got)
            ASSERT_EQ(v, v < 1000000 ? next_fast++ : next_slow++) << "capacity " << capacity;
    }
}

// A producer that waits for room before making its item (the worker before it copies a picture into
// the encoder's pool): it returns at once while there is room, waits on a full queue until an item
// is taken, and gives up when the queue is aborted.
TEST(EnginePipeline, WaitingForRoomReturnsOnlyOnceAPushWouldNotWait)
{
    BoundedQueue<int> queue(2);
    ASSERT_TRUE(queue.await_room());
    ASSERT_TRUE(queue.push(1));
    ASSERT_TRUE(queue.await_room());
    ASSERT_TRUE(queue.push(2));

    std::atomic<int> returned{-1};
    std::thread producer([&] { returned = queue.await_room() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(returned.load(), -1) << "returned while the queue was full";
    int v = 0;
    ASSERT_TRUE(queue.pop(v));
    producer.join();
    EXPECT_EQ(returned.load(), 1);

    ASSERT_TRUE(queue.push(3));  // full again
    std::thread aborted([&] { returned = queue.await_room() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.abort();
    aborted.join();
    EXPECT_EQ(returned.load(), 0);
}

TEST(EnginePipeline, WriteFailingWhileTheStagesRunEndsWithCode23AndItsBox)
{
    const Outcome full = convert(kAvi, kNtsc, 2, false);
    ASSERT_EQ(full.code, 0);
    ASSERT_GT(full.bytes.size(), 100000u);
    const int pictures = count_of(full, UM_PROGRESS);
    std::string out;
    const Outcome cut = convert(kAvi, kNtsc, 2, false, [&](Rig &r) {
        out = r.out();
        r.engine.run = [&full](ConversionEngine &e) {
            FileSizeLimit limit(full.bytes.size() / 4);
            return e.RunConversion();
        };
    });
    EXPECT_EQ(cut.code, 23);
    // The worker stopped feeding well before the end of the title.
    EXPECT_LT(count_of(cut, UM_PROGRESS), pictures * 3 / 4);
    const std::vector<std::string> boxes = boxes_of(cut);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ERROR|Error while writing \"" + out + "\": File too large");
    // No "Convert complete": only "&Stop" and the final "Convert".
    EXPECT_EQ(count_of(cut, UM_RUN_STATE), 2);
}

// The session's pictures, with a box shown from the worker while picture `box_at` is decoded (as
// the session shows its read errors).
class BoxingSource : public FrameSource
{
public:
    explicit BoxingSource(int box_at) : boxAt_(box_at) {}
    int seek(int64_t sector) override { return inner().seek(sector); }
    int next_frame(DecodedFrame *f, int *w, int *h, const int16_t **samples, int *count) override
    {
        if (handed_++ == boxAt_)
            answer = ui_dispatch_message_box(nullptr, "Read error", "ERROR", MB_OK);
        return inner().next_frame(f, w, h, samples, count);
    }
    int frame_width() override { return inner().frame_width(); }
    int frame_height() override { return inner().frame_height(); }
    int chroma_format() override { return inner().chroma_format(); }
    int stream_mode() override { return inner().stream_mode(); }
    void set_stream_mode(int mode) override { inner().set_stream_mode(mode); }
    void set_bulk_read(int on) override { inner().set_bulk_read(on); }
    int answer = 0;

private:
    static FrameSource &inner() { return session_frame_source(); }
    int boxAt_;
    int handed_ = 0;
};

TEST(EnginePipeline, CancelWhileABoxWaitsDrainsTheStagesAndWritesTheTrailer)
{
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial);
        Rig r(kAvi, kNtsc, 2);
        r.default_clips();
        r.engine.seams.serial = serial;
        BoxingSource source(40);
        r.engine.seams.frameSource = &source;
        r.reporter.on_report = [](const RecordingReporter::Record &rec) { return rec.id != UM_MESSAGE_BOX; };
        r.engine.StartWorker(r.inputs);
        ASSERT_TRUE(r.reporter.wait_held());
        r.engine.control().CancelAndJoin();
        EXPECT_FALSE(r.engine.control().running());
        EXPECT_EQ(source.answer, IDOK);
        EXPECT_EQ(r.result().errorCode, 0);
        // The picture being decoded under the box is the last one converted.
        EXPECT_EQ(std::atoi(probe(r.out(), "v")["nb_read_packets"].c_str()), 41);
        EXPECT_EQ(testfx::run_command("ffmpeg -v error -xerror -i " + r.out() + " -f null - 2>&1").out, "");
    }
}

}  // namespace
