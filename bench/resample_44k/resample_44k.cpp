// resample_44k FILE [--pcm OUT] [--packet BYTES]
// Converts raw 16-bit stereo 48 kHz PCM to 44.1 kHz with our resampler, pushed in packets the
// size of a decoded AC-3 frame, optionally writes the result, and prints the time taken per
// minute of audio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dvdsource/audio_sink.h"
#include "dvdsource/stream/resample.h"

namespace {
// Counts the converted frames and, when a file is open, receives them.
struct Sink {
    std::FILE *out = nullptr;
    long long frames = 0;
};
// The resampler calls this for each block of output. The block is 16-bit stereo, so 4 bytes make
// one frame.
void write_out(int bytes, const void *data, void *context)
{
    auto *s = static_cast<Sink *>(context);
    s->frames += bytes / 4;
    if (s->out)
        std::fwrite(data, 1, static_cast<size_t>(bytes), s->out);
}
}  // namespace

int main(int argc, char **argv)
{
    const char *in = nullptr, *pcm = nullptr;
    // The default 6144 bytes is 1536 frames of 16-bit stereo, the samples of one AC-3 frame. A
    // non-numeric size becomes 0 through atoi and is refused below.
    int packet = 6144;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pcm") && i + 1 < argc)
            pcm = argv[++i];
        else if (!std::strcmp(argv[i], "--packet") && i + 1 < argc)
            packet = std::atoi(argv[++i]);
        else
            in = argv[i];
    }
    if (!in || packet < 4) {
        std::fprintf(stderr, "usage: resample_44k FILE [--pcm OUT] [--packet BYTES]\n");
        return 2;
    }
    std::FILE *f = std::fopen(in, "rb");
    if (!f) {
        std::perror(in);
        return 1;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    Sink sink;
    if (pcm && !(sink.out = std::fopen(pcm, "wb"))) {
        std::perror(pcm);
        return 1;
    }
    // The sink is installed before any sample is pushed, so every output block reaches write_out.
    audio_sink_install(write_out, &sink);
    resample_set_output_kind(1);
    // Timing starts before resample_init, so setting up the resampler counts toward the conversion
    // time.
    auto start = std::chrono::steady_clock::now();
    resample_init();
    for (size_t pos = 0; pos < data.size(); pos += static_cast<size_t>(packet)) {
        // The last packet is shorter when the file size is not a multiple of the packet size.
        const size_t len = std::min<size_t>(static_cast<size_t>(packet), data.size() - pos);
        resample_push(static_cast<int>(len), data.data() + pos);
    }
    // Flushing passes on the output that is still held back, so the tail of the audio is written
    // and counted before timing stops.
    resample_flush();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sink.out)
        std::fclose(sink.out);
    // The input length comes from whole 4-byte frames at 48 kHz: 11,520,000 bytes make 2,880,000
    // frames, which is 60 s. The integer division drops a trailing partial frame.
    const double audio = static_cast<double>(data.size() / 4) / 48000.0;
    std::printf("input_seconds=%.3f output_frames=%lld convert_seconds=%.4f\n", audio, sink.frames, secs);
    std::printf("seconds_per_minute=%.6f\n", audio > 0 ? secs * 60.0 / audio : 0.0);
    return 0;
}
