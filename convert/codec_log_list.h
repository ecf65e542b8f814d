#pragma once
// The codec library's log lines as the user sees them in the "Codec Logs" window. FFmpeg calls
// capture_codec_log (installed through the engine's capture slot) on whatever thread logs, the
// encoder threads included; the window reads the list on the GUI thread under the same lock.

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

struct CodecLogList {
    std::mutex lock;                 // guards lines
    std::vector<std::string> lines;  // complete lines, each with its line feed
};

// The one list of the process.
CodecLogList &codec_log_list();

// Empties the list and forgets the calling thread's unfinished line.
void codec_log_clear();

// Has the shape of FFmpeg's log callback. Fragments are joined until one whose format ends with a
// line feed; the line then goes into the list whole, prefixed "[name @ class address]" from its
// first fragment's context. Messages above av_log_get_level() are not kept.
void capture_codec_log(void *avcl, int level, const char *fmt, va_list args);
