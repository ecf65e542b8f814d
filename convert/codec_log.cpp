/*
 * Holds two process-wide atomic callback slots and switches FFmpeg's log callback between them:
 * the capture sink goes in before a run, and the saved callback comes back afterwards.
 */
#include "convert/codec_log.h"

#include <atomic>

extern "C" {
#include <libavutil/log.h>
}

namespace {
std::atomic<CodecLogCallback> captureSlot{nullptr};
std::atomic<CodecLogCallback> savedSlot{nullptr};
}  // namespace

void codec_log_set_capture(CodecLogCallback cb) { captureSlot.store(cb); }
CodecLogCallback codec_log_capture() { return captureSlot.load(); }

void codec_log_set_saved(CodecLogCallback cb) { savedSlot.store(cb); }
CodecLogCallback codec_log_saved()
{
    CodecLogCallback cb = savedSlot.load();
    // An empty slot yields FFmpeg's default callback, so restoring never installs null.
    return cb ? cb : &av_log_default_callback;
}

void codec_log_install_capture()
{
    // With no capture set, FFmpeg's current callback stays in place.
    if (CodecLogCallback cb = captureSlot.load())
        av_log_set_callback(cb);
}

void codec_log_restore_saved() { av_log_set_callback(codec_log_saved()); }
