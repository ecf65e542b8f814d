#pragma once
// What the wizard's lists need of FFmpeg's registrations, behind an interface that a test can
// replace (to count the walks, or to leave a muxer out).

#include <vector>

struct AVOutputFormat;
struct AVCodec;

class CodecRegistry
{
public:
    virtual ~CodecRegistry() = default;
    // Every registered muxer, in registration order.
    virtual std::vector<const AVOutputFormat *> muxers() = 0;
    virtual const AVCodec *find_encoder(int codec_id) = 0;
    // The codec ids of the RIFF video and audio (WAV) tag tables, in table order.
    virtual std::vector<int> riff_video_ids() = 0;
    virtual std::vector<int> riff_audio_ids() = 0;
};

// FFmpeg's own registrations.
CodecRegistry &ffmpeg_registry();
// The registry the wizard's lists read; null restores FFmpeg's. Returns the previous one.
CodecRegistry *wizard_install_registry(CodecRegistry *registry);
CodecRegistry &wizard_registry();
