#include "convert/codec_log_list.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The line being built belongs to the thread that logs it: FFmpeg's encoder threads may log at
// the same time, and a line joined from two threads' fragments would mean nothing to the reader.
struct PendingLine {
    std::string text;
    bool startsLine = true;
};
thread_local PendingLine pending;

// vsnprintf with no size limit: the codec library's messages are short, but a long one (an option
// dump, a filter graph) is kept whole rather than cut at a buffer's end.
void append_formatted(std::string &out, const char *fmt, va_list args)
{
    va_list probe;
    va_copy(probe, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, probe);
    va_end(probe);
    if (n <= 0)
        return;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, fmt, args);
    out.resize(at + static_cast<size_t>(n));
}

void append_printf(std::string &out, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    append_formatted(out, fmt, args);
    va_end(args);
}

}  // namespace

CodecLogList &codec_log_list()
{
    static CodecLogList list;
    return list;
}

void codec_log_clear()
{
    CodecLogList &list = codec_log_list();
    {
        std::lock_guard<std::mutex> guard(list.lock);
        list.lines.clear();
    }
    pending = PendingLine{};
}

void capture_codec_log(void *avcl, int level, const char *fmt, va_list args)
{
    // FFmpeg 5.1 calls the callback for every level; its own callback filters, and so do we.
    // The upper byte of a non-negative level is a colour tint, not part of the level.
    if (level >= 0)
        level &= 0xff;
    if (level > av_log_get_level() || fmt == nullptr)
        return;

    if (pending.startsLine) {
        pending.text.clear();
        if (avcl != nullptr) {
            const AVClass *cls = *static_cast<const AVClass *const *>(avcl);
            if (cls != nullptr && cls->item_name != nullptr)
                append_printf(pending.text, "[%s @ %p]", cls->item_name(avcl),
                              static_cast<const void *>(cls));
        }
    }
    const size_t len = std::strlen(fmt);
    pending.startsLine = len > 0 && fmt[len - 1] == '\n';
    append_formatted(pending.text, fmt, args);

    if (pending.startsLine) {
        CodecLogList &list = codec_log_list();
        std::lock_guard<std::mutex> guard(list.lock);
        list.lines.push_back(std::move(pending.text));
        pending.text.clear();
    }
}
