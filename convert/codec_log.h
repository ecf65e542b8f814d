#pragma once
// Where FFmpeg's log lines go around a conversion. Two process-wide slots: the capture sink that
// the engine installs from the options' application until the header is written (the application
// puts its codec-log collector there; tests a recorder), and the saved callback it puts back after
// every run, failed ones included. FFmpeg 5.1 has no getter for the installed callback, hence the slot.

#include <cstdarg>

using CodecLogCallback = void (*)(void *avcl, int level, const char *fmt, va_list args);

// Null leaves FFmpeg's callback as it is while the encoders open.
void codec_log_set_capture(CodecLogCallback cb);
CodecLogCallback codec_log_capture();

// Null means av_log_default_callback.
void codec_log_set_saved(CodecLogCallback cb);
CodecLogCallback codec_log_saved();

// Installs the capture sink (when one is set) / puts the saved callback back.
void codec_log_install_capture();
void codec_log_restore_saved();
