#pragma once
// A job as the main window makes it, a title opened as the clip editor opens it, an engine with a
// recording reporter answering on its own thread and a FakeHost behind it, and an output folder.

#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>

#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "convert/clips.h"
#include "convert/codec_log.h"
#include "convert/engine.h"
#include "convert/frame_source.h"
#include "convert/job.h"
#include "convert/profiles.h"
#include "dvdsource/session.h"
#include "dvdsource/title_open.h"
#include "support/fake_host.h"
#include "support/fixtures.h"
#include "support/recording_reporter.h"

namespace engine_test {

// Files of this process may not grow past `limit` bytes while it lives (the soft limit only, so
// that it can be put back).
struct FileSizeLimit {
    struct rlimit old {
    };
    explicit FileSizeLimit(rlim_t limit)
    {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit rl = old;
        rl.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &rl);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

namespace fs = std::filesystem;

// The two codec-log sinks of a test: what reached the capture slot and what reached the saved one.
struct LogSinks {
    static std::mutex &lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &captured()
    {
        static std::vector<std::string> v;
        return v;
    }
    static std::vector<std::string> &saved()
    {
        static std::vector<std::string> v;
        return v;
    }
    static void record(std::vector<std::string> &into, int level, const char *fmt, va_list args)
    {
        if (level > AV_LOG_WARNING)
            return;
        char line[1024];
        std::vsnprintf(line, sizeof line, fmt, args);
        std::lock_guard<std::mutex> g(lock());
        into.push_back(line);
    }
    static void capture(void *, int level, const char *fmt, va_list args)
    {
        record(captured(), level, fmt, args);
    }
    static void keep(void *, int level, const char *fmt, va_list args) { record(saved(), level, fmt, args); }
    static void install()
    {
        std::lock_guard<std::mutex> g(lock());
        captured().clear();
        saved().clear();
        codec_log_set_capture(&capture);
        codec_log_set_saved(&keep);
        codec_log_restore_saved();
    }
    static void uninstall()
    {
        codec_log_set_capture(nullptr);
        codec_log_set_saved(nullptr);
        codec_log_restore_saved();
    }
    static bool saved_is_installed()
    {
        av_log(nullptr, AV_LOG_ERROR, "which sink\n");
        std::lock_guard<std::mutex> g(lock());
        return !saved().empty() && saved().back() == "which sink\n";
    }
    static bool captured_has(const std::string &needle)
    {
        std::lock_guard<std::mutex> g(lock());
        for (const std::string &s : captured())
            if (s.find(needle) != std::string::npos)
                return true;
        return false;
    }
    static bool saved_has(const std::string &needle)
    {
        std::lock_guard<std::mutex> g(lock());
        for (const std::string &s : saved())
            if (s.find(needle) != std::string::npos)
                return true;
        return false;
    }
};

struct Rig {
    FakeHost fake;
    ScopedHost host{fake};
    RecordingReporter reporter;
    _VOB_INFO *job = nullptr;
    TitleParts parts;
    _Array<_CLIP_INFO> clips{16};
    fs::path dir;
    int loaded = 0;
    std::string ifoPath;
    ConversionEngine engine;
    // What the run reads, handed to the engine when it starts.
    ConversionInputs inputs;

    // profile: display name; ifo relative to the fixtures; rate: target_rate_index; track: audio.
    explicit Rig(const char *profile = "MPEG-2 Video Format", const char *ifo = "ntsc/VIDEO_TS/VTS_01_0.IFO",
                 int rate = 2, int track = 0, int title = 0)
    {
        LogSinks::install();
        dir = fs::path(testing::TempDir()) / ("engine-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        OutputSettings out;
        output_settings_defaults(&out);
        SourceSettings src;
        source_settings_defaults(&src);
        src.target_rate_index = rate;
        src.audio_track = track;
        src.title_index = title;
        job = job_create(out, src);
        convopt_set_default_output_folder(dir.string());
        const OutputProfile *row = output_profile_find(profile);
        if (row) {
            job->options.inputFileName = ifo[0] == '/' ? std::string(ifo) : testfx::fixture_path(ifo);
            output_profile_apply(row, &job->options);
            job->options.outputFileName = (dir / (std::string("out.") + row->extension)).string();
        }
        ifoPath = ifo[0] == '/' ? std::string(ifo) : testfx::fixture_path(ifo);
        inputs.options = &job->options;
        inputs.source = &job->sourceSettings;
        engine.control().SetReporter(&reporter);
        inputs.previewWidth = 320;
        inputs.previewHeight = 240;
        open_title();
    }
    ~Rig()
    {
        engine.control().CancelAndJoin();
        job_release(job);
        dvdsrc_close();
        title_table_reset();
        LogSinks::uninstall();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    ClipTimeline timeline() const
    {
        return ClipTimeline{inputs.title, job->sourceSettings.duration, loaded != 0};
    }
    // The default clip list ("Convert All" checked), given to the engine.
    void default_clips()
    {
        BuildDefaultClips(timeline(), &clips);
        inputs.clips = &clips;
    }
    // Only the given clips checked (by index of the default list), or added as whole seconds.
    void add_clip(uint32_t from, uint32_t to)
    {
        if (!inputs.clips)
            inputs.clips = &clips;
        _CLIP_INFO c{};
        c.startSecond = from;
        c.endSecond = to;
        c.checked = 1;
        c.startPosition = TimeToPosition(timeline(), from);
        c.endPosition = TimeToPosition(timeline(), to);
        clips.Add(c);
    }
    // Opens the title again, as the editor does before another run once the source has ended.
    void reopen() { open_title(); }
    // Opening reads the title table afresh, so the engine's title is taken from the new table.
    void open_title()
    {
        loaded = dvdsrc_open_title(ifoPath.c_str(), &job->sourceSettings, &parts);
        engine.control().MarkSourceLoaded(loaded != 0);
        const int title = job->sourceSettings.title_index;
        TitleTable *t = title_table_get();
        inputs.title = t && title >= 0 && title < t->count ? &t->titles[title] : nullptr;
    }
    void run()
    {
        engine.StartWorker(inputs);
        engine.Join();
    }
    std::string out() const { return job->options.outputFileName; }
    // How the last run ended, as its last report carried it.
    RunResult result() const { return reporter.last_result(); }
};

inline bool file_exists(const std::string &p)
{
    struct stat sb;
    return stat(p.c_str(), &sb) == 0;
}

// Over the reports a run left (an outcome's `reports`): how many of one kind, and the boxes shown,
// each as "caption|text".
template <class Outcome>
int count_of(const Outcome &o, int id)
{
    int n = 0;
    for (const RecordingReporter::Record &rec : o.reports)
        n += rec.id == id;
    return n;
}

template <class Outcome>
std::vector<std::string> boxes_of(const Outcome &o)
{
    std::vector<std::string> boxes;
    for (const RecordingReporter::Record &rec : o.reports)
        if (rec.id == UM_MESSAGE_BOX)
            boxes.push_back(rec.caption + "|" + rec.text);
    return boxes;
}

// The session as the run reads it, every call passed on: a test overrides the calls it watches.
class SessionSource : public FrameSource
{
public:
    FrameSource &s = session_frame_source();
    int seek(int64_t sector) override { return s.seek(sector); }
    int next_frame(DecodedFrame *frame, int *width, int *height, const int16_t **samples, int *count) override
    {
        return s.next_frame(frame, width, height, samples, count);
    }
    int frame_width() override { return s.frame_width(); }
    int frame_height() override { return s.frame_height(); }
    int chroma_format() override { return s.chroma_format(); }
    int stream_mode() override { return s.stream_mode(); }
    void set_stream_mode(int mode) override { s.set_stream_mode(mode); }
    void set_bulk_read(int on) override { s.set_bulk_read(on); }
    int64_t skipped_sectors() override { return s.skipped_sectors(); }
    int64_t picture_gaps() override { return s.picture_gaps(); }
    int64_t sound_frames() override { return s.sound_frames(); }
    double sound_gap_seconds() override { return s.sound_gap_seconds(); }
    double start_time() override { return s.start_time(); }
    double frame_title_time() override { return s.frame_title_time(); }
    double pictures_end_time() override { return s.pictures_end_time(); }
    void set_slice_lanes(int lanes, bool spin) override { s.set_slice_lanes(lanes, spin); }
};

}  // namespace engine_test
