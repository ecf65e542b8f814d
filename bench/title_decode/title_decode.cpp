// title_decode PATH.IFO [--title N] [--rate INDEX] [--audio TRACK] [--subtitle N] [--yuv FILE]
//                       [--pcm FILE]
// Opens one title of a DVD title set through the decoding session and takes every output frame
// to the end: pictures as raw 4:2:0 (--yuv), sound as 16-bit stereo (--pcm). Ends with
// `frames=N samples=M fps=X` (output frames per second of wall time).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dvdsource/disc/ifo.h"
#include "dvdsource/session.h"
#include "dvdsource/settings.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: title_decode PATH.IFO [--title N] [--rate INDEX] [--audio TRACK] "
                         "[--subtitle N] [--yuv FILE] [--pcm FILE]\n");
    return 2;
}

bool exists(const std::string &p)
{
    struct stat sb;
    return stat(p.c_str(), &sb) == 0;
}

// VTS_nn_0.IFO -> VTS_nn_1.VOB, VTS_nn_2.VOB ... as long as they exist.
std::vector<std::string> vob_parts(const std::string &ifo)
{
    std::vector<std::string> parts;
    const size_t at = ifo.size() >= 6 ? ifo.size() - 6 : std::string::npos;
    if (at == std::string::npos)
        return parts;
    const bool lower = ifo.compare(ifo.size() - 3, 3, "ifo") == 0;
    for (int i = 1; i <= 9; ++i) {
        std::string p = ifo.substr(0, at) + "_" + std::to_string(i) + (lower ? ".vob" : ".VOB");
        if (!exists(p))
            break;
        parts.push_back(p);
    }
    return parts;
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
    TitleTable *table = ifo_open_titles(ifo);
    if (!table || s.title_index < 0 || s.title_index >= table->count) {
        std::fprintf(stderr, "title_decode: no title %d in %s\n", s.title_index, ifo);
        return 1;
    }
    const DvdTitle &t = table->titles[s.title_index];
    s.audio_coding = -1;
    if (s.audio_track >= 0 && s.audio_track < t.audio_count) {
        s.audio_stream = static_cast<int8_t>(t.audio_streams[s.audio_track]);
        s.audio_coding = t.audio_codings[s.audio_track];
    }
    s.subpic_stream = -1;
    if (s.subtitle > 0 && s.subtitle <= t.subpic_count)
        s.subpic_stream = static_cast<int8_t>(t.subpic_streams[s.subtitle - 1]);

    std::vector<std::string> parts = vob_parts(ifo);
    if (parts.empty()) {
        std::fprintf(stderr, "title_decode: no VOB parts beside %s\n", ifo);
        return 1;
    }
    std::vector<char *> part_ptrs;
    for (std::string &p : parts)
        part_ptrs.push_back(p.data());
    s.part_count = static_cast<int32_t>(part_ptrs.size());
    for (size_t i = 0; i < part_ptrs.size() && i < 20; ++i)
        s.part_paths[i] = part_ptrs[i];

    FILE *yuv = yuv_path ? std::fopen(yuv_path, "wb") : nullptr;
    FILE *pcm = pcm_path ? std::fopen(pcm_path, "wb") : nullptr;
    if ((yuv_path && !yuv) || (pcm_path && !pcm)) {
        std::fprintf(stderr, "title_decode: cannot write the output\n");
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    dvdsrc_set_stream_mode(STREAM_VIDEO_AUDIO);
    if (!dvdsrc_open_settings(&s)) {
        std::fprintf(stderr, "title_decode: the title did not open\n");
        return 1;
    }
    std::fprintf(stderr, "title %d: %dx%d chroma %d, %.5f fps%s\n", s.title_index, s.width, s.height,
                 s.chroma_format, s.frame_rate, dvdsrc_pulldown() ? " (pulldown)" : "");
    long frames = 0;
    long long samples = 0;
    DecodedFrame f;
    int w = 0, h = 0, count = 0;
    const int16_t *pcm_data = nullptr;
    while (dvdsrc_next_frame(&f, &w, &h, &pcm_data, &count)) {
        ++frames;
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
    std::printf("frames=%ld samples=%lld fps=%.1f\n", frames, samples, secs > 0 ? frames / secs : 0.0);
    return 0;
}
