// title_decode PATH.IFO [--title N] [--rate INDEX] [--audio TRACK] [--subtitle N] [--yuv FILE]
//                       [--pcm FILE]
// Opens one title of a DVD title set through the decoding session and takes every output frame
// to the end: pictures as raw 4:2:0 (--yuv), sound as 16-bit stereo (--pcm). Ends with
// `frames=N samples=M fps=X` (output frames per second of wall time, from the open to the close,
// which the line before it gives as `decode_seconds=S`). A line on the standard error says how
// many distinct pictures were handed out (`pictures=P`), which differs from the frames where the
// output rate repeats or drops pictures.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvdsource/session.h"
#include "dvdsource/settings.h"
#include "dvdsource/title_open.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: title_decode PATH.IFO [--title N] [--rate INDEX] [--audio TRACK] "
                         "[--subtitle N] [--yuv FILE] [--pcm FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    SourceSettings s;
    source_settings_defaults(&s);
    const char *ifo = argv[1];
    const char *yuv_path = nullptr, *pcm_path = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char *v = argv[++i];
        if (a == "--title")
            s.title_index = std::atoi(v);
        else if (a == "--rate")
            s.target_rate_index = std::atoi(v);
        else if (a == "--audio")
            s.audio_track = std::atoi(v);
        else if (a == "--subtitle")
            s.subtitle = std::atoi(v);
        else if (a == "--yuv")
            yuv_path = v;
        else if (a == "--pcm")
            pcm_path = v;
        else
            return usage();
    }
    FILE *yuv = yuv_path ? std::fopen(yuv_path, "wb") : nullptr;
    FILE *pcm = pcm_path ? std::fopen(pcm_path, "wb") : nullptr;
    if ((yuv_path && !yuv) || (pcm_path && !pcm)) {
        std::fprintf(stderr, "title_decode: cannot write the output\n");
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    TitleParts parts;
    if (!dvdsrc_open_title(ifo, &s, &parts)) {
        std::fprintf(stderr, "title_decode: title %d of %s did not open\n", s.title_index, ifo);
        return 1;
    }
    std::fprintf(stderr, "title %d: %dx%d chroma %d, %.5f fps%s\n", s.title_index, s.width, s.height,
                 s.chroma_format, s.frame_rate, dvdsrc_pulldown() ? " (pulldown)" : "");
    long frames = 0, pictures = 0;
    int last_number = -1;
    long long samples = 0;
    DecodedFrame f;
    int w = 0, h = 0, count = 0;
    const int16_t *pcm_data = nullptr;
    while (dvdsrc_next_frame(&f, &w, &h, &pcm_data, &count)) {
        ++frames;
        if (f.y && f.number != last_number) {
            ++pictures;
            last_number = f.number;
        }
        samples += count / 2;
        if (yuv) {
            std::fwrite(f.y, 1, static_cast<size_t>(w) * h, yuv);
            std::fwrite(f.u, 1, static_cast<size_t>(w / 2) * (h / 2), yuv);
            std::fwrite(f.v, 1, static_cast<size_t>(w / 2) * (h / 2), yuv);
        }
        if (pcm && count > 0)
            std::fwrite(pcm_data, 2, static_cast<size_t>(count), pcm);
    }
    dvdsrc_close();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (yuv)
        std::fclose(yuv);
    if (pcm)
        std::fclose(pcm);
    title_table_reset();
    std::fprintf(stderr, "pictures=%ld\n", pictures);
    std::printf("decode_seconds=%.4f\n", secs);
    std::printf("frames=%ld samples=%lld fps=%.1f\n", frames, samples, secs > 0 ? frames / secs : 0.0);
    return 0;
}
