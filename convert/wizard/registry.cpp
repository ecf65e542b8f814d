/*
 * Adapts FFmpeg's registrations to the CodecRegistry interface and lets another registry be put in
 * its place. The FFmpeg adapter reads muxers by iteration, looks up encoders by id, and walks the
 * RIFF tag tables. wizard_registry() hands out the installed registry, or the single static FFmpeg
 * adapter when none is installed.
 */
#include "convert/wizard/registry.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// The tag tables are arrays of this pair ended by AV_CODEC_ID_NONE; the public API offers only
// lookups, so the layout is mirrored to walk them in order.
struct RiffTag {
    enum AVCodecID id;
    unsigned int tag;
};

// Collects each entry's codec id until the AV_CODEC_ID_NONE entry. A null table gives an empty
// list, and repeated ids are kept in table order.
std::vector<int> walk(const AVCodecTag *table)
{
    std::vector<int> ids;
    for (auto *t = reinterpret_cast<const RiffTag *>(table); t && t->id != AV_CODEC_ID_NONE; ++t)
        ids.push_back(t->id);
    return ids;
}

class FfmpegRegistry final : public CodecRegistry
{
public:
    std::vector<const AVOutputFormat *> muxers() override
    {
        std::vector<const AVOutputFormat *> all;
        void *it = nullptr;
        while (const AVOutputFormat *f = av_muxer_iterate(&it))
            all.push_back(f);
        return all;
    }
    const AVCodec *find_encoder(int codec_id) override
    {
        return avcodec_find_encoder(static_cast<AVCodecID>(codec_id));
    }
    std::vector<int> riff_video_ids() override { return walk(avformat_get_riff_video_tags()); }
    std::vector<int> riff_audio_ids() override { return walk(avformat_get_riff_audio_tags()); }
};

// A function-local static, so the pointer is null before any install. It does not own the registry
// it points to.
CodecRegistry *&installed()
{
    static CodecRegistry *registry = nullptr;
    return registry;
}

}  // namespace

CodecRegistry &ffmpeg_registry()
{
    static FfmpegRegistry registry;
    return registry;
}

CodecRegistry *wizard_install_registry(CodecRegistry *registry)
{
    CodecRegistry *previous = installed();
    // No lock guards this pointer; every caller reads and writes the same static.
    installed() = registry;
    return previous;
}

// Installing null makes the FFmpeg registry current again.
CodecRegistry &wizard_registry() { return installed() ? *installed() : ffmpeg_registry(); }
