// ac3_decode FILE [--pcm OUT] [--gain G] [--surround 0|1] [--packet N] [--passes N] [--repeat N]
// Decodes a raw AC-3 file with our decoder, optionally writing the 16-bit stereo PCM, and
// prints the decode time per minute of audio on its last line. With --passes, the file is
// decoded N times in a row, each from a reset, and the time and audio of all of them are
// counted (a short file alone takes too little time to be timed steadily). With --repeat, that
// is done N times in the process and the fastest is reported (to compare changes on a busy
// machine).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dvdsource/ac3/ac3.h"

int main(int argc, char **argv)
{
    const char *in = nullptr, *pcm = nullptr;
    double gain = 3.0;
    int surround = 1;
    int packet = 2016;  // a DVD pack's payload, about
    int passes = 1;
    int repeat = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pcm") && i + 1 < argc)
            pcm = argv[++i];
        else if (!std::strcmp(argv[i], "--gain") && i + 1 < argc)
            gain = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--surround") && i + 1 < argc)
            surround = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--packet") && i + 1 < argc)
            packet = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--passes") && i + 1 < argc)
            passes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else
            in = argv[i];
    }
    if (!in || packet < 1 || passes < 1 || repeat < 1) {
        std::fprintf(stderr, "usage: ac3_decode FILE [--pcm OUT] [--gain G] [--surround 0|1] "
                             "[--packet BYTES] [--passes N] [--repeat N]\n");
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
    std::FILE *out = pcm ? std::fopen(pcm, "wb") : nullptr;
    if (pcm && !out) {
        std::perror(pcm);
        return 1;
    }

    ac3_set_output_settings(gain, surround);
    double secs = 0;
    long frames = 0;
    // Decodes the file once from a reset; returns its output frames.
    auto decode_file = [&](std::FILE *dst) {
        long decoded = 0;
        ac3_reset();
        for (size_t pos = 0; pos < data.size(); pos += static_cast<size_t>(packet)) {
            const int len = static_cast<int>(std::min<size_t>(packet, data.size() - pos));
            int first = 1;
            const int bytes = ac3_decode_buffer(data.data() + pos, len, &first);
            decoded += bytes / kAc3FrameOutBytes;
            if (dst && bytes > 0)
                std::fwrite(ac3_pcm_out, 1, static_cast<size_t>(bytes), dst);
        }
        // anything held back because the output area was full
        for (;;) {
            int first = 1;
            const int bytes = ac3_decode_buffer(nullptr, 0, &first);
            if (bytes <= 0)
                break;
            decoded += bytes / kAc3FrameOutBytes;
            if (dst)
                std::fwrite(ac3_pcm_out, 1, static_cast<size_t>(bytes), dst);
        }
        return decoded;
    };
    for (int round = 0; round < repeat; ++round) {
        frames = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int pass = 0; pass < passes; ++pass)
            frames += decode_file(round == 0 && pass == 0 ? out : nullptr);  // the PCM once
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        secs = round == 0 ? t : std::min(secs, t);
    }
    if (out)
        std::fclose(out);
    const double audio_minutes = frames * 1536.0 / 48000.0 / 60.0;
    std::printf("decode_seconds=%.4f audio_seconds=%.2f\n", secs, audio_minutes * 60.0);
    std::printf("frames=%ld seconds_per_minute=%.4f\n", frames,
                audio_minutes > 0 ? secs / audio_minutes : 0.0);
    return 0;
}
