// mpa_decode FILE [--pcm OUT] [--packet BYTES] [--repeat N]
// Decodes a raw MPEG audio file with our decoder, fed in packets as the demultiplexer would,
// optionally writes the 16-bit stereo PCM, and prints the time taken per minute of audio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dvdsource/mpa/mpa.h"

int main(int argc, char **argv)
{
    const char *in = nullptr, *pcm = nullptr;
    // Both numbers are read with atoi, so a value that is not a number becomes 0 and is refused
    // below. Any argument that is not a recognised option replaces the input path, so the last one
    // given wins.
    int packet = 2016, repeat = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pcm") && i + 1 < argc)
            pcm = argv[++i];
        else if (!std::strcmp(argv[i], "--packet") && i + 1 < argc)
            packet = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else
            in = argv[i];
    }
    if (!in || packet <= 0 || repeat <= 0) {
        std::fprintf(stderr, "usage: mpa_decode FILE [--pcm OUT] [--packet BYTES] [--repeat N]\n");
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
    long long pairs = 0;
    int rate = 0;
    auto start = std::chrono::steady_clock::now();
    // Each pass resets the decoder and decodes the whole buffer again, and only the first pass is
    // written out. The pair count grows on every pass, so the audio seconds cover all passes and
    // match the timed work.
    for (int r = 0; r < repeat; ++r) {
        mpa_reset();
        size_t pos = 0;
        for (;;) {
            // Once pos reaches the end, len is 0 and the decoder is called with no input until it
            // returns no bytes. For a 5000-byte file and 2016-byte packets, the calls take 2016,
            // 2016 and 968 bytes, then 0 until it runs dry.
            const int len = static_cast<int>(std::min<size_t>(packet, data.size() - pos));
            int flag = 1;
            int bytes = mpa_decode_buffer(data.data() + pos, len, &rate, &flag);
            pos += static_cast<size_t>(len);
            if (out && r == 0 && bytes > 0)
                std::fwrite(mpa_pcm_out(), 1, static_cast<size_t>(bytes), out);
            // The output is 16-bit stereo, so each sample pair is 4 bytes.
            pairs += bytes / 4;
            if (len == 0 && bytes == 0)
                break;
        }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out)
        std::fclose(out);
    // rate holds whatever the last decode call stored; if none stored one, it stays 0 and the
    // audio length is reported as 0.
    double audio = rate ? static_cast<double>(pairs) / rate : 0.0;
    std::printf("pairs=%lld rate=%d audio_seconds=%.3f decode_seconds=%.4f\n", pairs, rate, audio, secs);
    // For example, 0.5 s of decoding for 120 s of audio prints 0.25.
    std::printf("seconds_per_minute=%.6f\n", audio > 0 ? secs * 60.0 / audio : 0.0);
    return 0;
}
