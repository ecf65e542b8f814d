// The engine's face over its worker control and its run, and the decoding session as the run's frame
// source.

#include <atomic>
#include <cstring>

#include "convert/codec_log.h"
#include "convert/engine.h"
#include "convert/frame_source.h"
#include "dvdsource/framequeue.h"
#include "dvdsource/session_control.h"
#include "common/host.h"
#include "dvdsource/session.h"

namespace {

// The run's own stream mode: its seeks take it to the session, and the session's setting, which
// the window that opened the session owns and reads, is never written from the worker.
class SessionSource final : public FrameSource
{
public:
    int seek(int64_t sector) override { return dvdsrc_seek_in_mode(sector, stream_mode()); }
    int next_frame(DecodedFrame *frame, int *width, int *height, const int16_t **samples, int *count) override
    {
        return dvdsrc_next_frame(frame, width, height, samples, count);
    }
    int frame_width() override { return dvdsrc_frame_width(); }
    int frame_height() override { return dvdsrc_frame_height(); }
    int chroma_format() override
    {
        const FrameQueueConfig &c = dvdsrc_queue_config();
        if (c.chroma_width == c.width && c.width > 0)
            return 3;
        if (c.chroma_height == c.height && c.height > 0)
            return 2;
        return 1;
    }
    int stream_mode() override
    {
        const int mode = mode_.load();
        return mode ? mode : dvdsrc_stream_mode();
    }
    // The session's own mode again is no mode of the run's.
    void set_stream_mode(int mode) override { mode_ = mode == dvdsrc_stream_mode() ? 0 : mode; }
    void set_bulk_read(int on) override { dvdinput_set_bulk_read(on); }
    int64_t skipped_sectors() override { return dvdsrc_skipped_sectors(); }
    int64_t sound_frames() override { return dvdsrc_sound_frames(); }
    double sound_gap_seconds() override { return dvdsrc_sound_gap_seconds(); }
    int64_t picture_gaps() override { return dvdsrc_picture_gaps(); }
    void set_slice_lanes(int lanes, bool spin) override { mpeg2_use_slice_lanes(lanes, spin); }
    double start_time() override { return dvdsrc_start_time(); }
    double frame_title_time() override { return dvdsrc_frame_title_time(); }
    double pictures_end_time() override { return dvdsrc_pictures_end_time(); }

private:
    std::atomic<int> mode_{0};  // 0: the session's own
};

}  // namespace

FrameSource &session_frame_source()
{
    static SessionSource source;
    return source;
}

ConversionEngine::ConversionEngine() = default;

ConversionEngine::~ConversionEngine() { control_.CancelAndJoin(); }

ConvertClickResult ConversionEngine::ConvertBtnClick(const ConversionInputs &inputs, WindowHandle owner)
{
    // A press that stops a run must not change what that run reads.
    if (!control_.running())
        conversion_.TakeInputs(inputs);
    return control_.ConvertBtnClick(conversion_.inputs().clips, owner, [this] { return RunOnWorker(); });
}

void ConversionEngine::StartWorker(const ConversionInputs &inputs)
{
    conversion_.TakeInputs(inputs);
    control_.Start([this] { return RunOnWorker(); });
}

RunResult ConversionEngine::RunOnWorker()
{
    const RunResult result = run ? run(*this) : RunConversion();
    codec_log_restore_saved();
    return result;
}

RunResult ConversionEngine::RunConversion() { return conversion_.Run(); }
