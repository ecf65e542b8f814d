// mpeg2_decode FILE [--yuv OUT] [--scalar]
// Decodes an MPEG-1/2 video elementary stream, or the video of an MPEG program stream, with our
// decoder on one thread. --yuv writes every picture handed out as raw planar 4:2:0 at the
// displayed size; --scalar runs the scalar routines instead of the SSE2 ones. The last line is
// "frames=N fps=X" (decoding time only, the file already read into memory).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/mpeg2_decode/decode_driver.h"
#include "dvdsource/mpeg2/motion.h"

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* yuv_path = nullptr;
    bool scalar = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--yuv") && i + 1 < argc)
            yuv_path = argv[++i];
        else if (!std::strcmp(argv[i], "--scalar"))
            scalar = true;
        else if (argv[i][0] != '-' && !input)
            input = argv[i];
        else {
            std::fprintf(stderr, "usage: mpeg2_decode FILE [--yuv OUT] [--scalar]\n");
            return 2;
        }
    }
    if (!input) {
        std::fprintf(stderr, "usage: mpeg2_decode FILE [--yuv OUT] [--scalar]\n");
        return 2;
    }
#if !QUONDREL_HAVE_MPEG2_DECODER
    (void)yuv_path;
    (void)scalar;
    std::fprintf(stderr, "mpeg2_decode: the video decoder is not built into this tree yet\n");
    return 1;
#else
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mpeg2_decode: cannot open %s\n", input);
        return 1;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    FILE* yuv = nullptr;
    if (yuv_path && !(yuv = std::fopen(yuv_path, "wb"))) {
        std::fprintf(stderr, "mpeg2_decode: cannot write %s\n", yuv_path);
        return 1;
    }
    if (scalar) {
        mc_use_kernels(&mc_scalar_kernels());
        idct_select(false);
    }
    bool write_failed = false;
    auto on_picture = [&](const mpeg2drv::PictureView& v) {
        if (!yuv)
            return;
        for (int c = 0; c < 3; ++c) {
            const int w = c ? (v.width + 1) / 2 : v.width, h = c ? (v.height + 1) / 2 : v.height;
            for (int y = 0; y < h; ++y)
                if (std::fwrite(v.plane[c] + size_t(y) * v.stride[c], 1, w, yuv) != size_t(w))
                    write_failed = true;
        }
    };
    std::vector<uint8_t> keep;
    const auto start = std::chrono::steady_clock::now();
    const int frames = mpeg2drv::decode_any(file, on_picture, &keep);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (yuv && std::fclose(yuv) != 0)
        write_failed = true;
    if (frames < 0) {
        std::fprintf(stderr, "mpeg2_decode: no sequence header in %s\n", input);
        return 1;
    }
    if (write_failed) {
        std::fprintf(stderr, "mpeg2_decode: writing %s failed\n", yuv_path);
        return 1;
    }
    std::printf("routines=%s\n", mc_kernels_name());
    std::printf("frames=%d fps=%.1f\n", frames, seconds > 0 ? frames / seconds : 0.0);
    return 0;
#endif
}
