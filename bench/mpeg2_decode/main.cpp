// mpeg2_decode FILE [--yuv OUT] [--scalar]
// Decodes an MPEG-1/2 video elementary stream, or the video of an MPEG program stream, with our
// decoder on one thread. --yuv writes every picture handed out as raw planar 4:2:0 at the
// displayed size; --scalar runs the scalar routines instead of the SSE2, AVX2 and BMI2 ones. The
// last line is "frames=N fps=X" (decoding time, writing --yuv included; the file is mapped, not
// read first); the line before it gives that time, "decode_seconds=S".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/mpeg2_decode/decode_driver.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/mpeg2/motion.h"
#include "dvdsource/routines.h"

int main(int argc, char **argv)
{
    const char *input = nullptr;
    const char *yuv_path = nullptr;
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
    // Mapped rather than read: copying a large file into fresh memory costs more than decoding
    // it on some virtual machines, and the reference decoders stream theirs.
    const int fd = open(input, O_RDONLY);
    struct stat st {
    };
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::fprintf(stderr, "mpeg2_decode: cannot open %s\n", input);
        return 1;
    }
    const size_t size = size_t(st.st_size);
    void *map = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    close(fd);
    if (size && map == MAP_FAILED) {
        std::fprintf(stderr, "mpeg2_decode: cannot map %s\n", input);
        return 1;
    }
    const uint8_t *data = static_cast<const uint8_t *>(map);
    FILE *yuv = nullptr;
    if (yuv_path && !(yuv = std::fopen(yuv_path, "wb"))) {
        std::fprintf(stderr, "mpeg2_decode: cannot write %s\n", yuv_path);
        return 1;
    }
    if (scalar)
        dvdsource_routines_fill(0);
    bool write_failed = false;
    auto on_picture = [&](const mpeg2drv::PictureView &v) {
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
    const int frames = mpeg2drv::decode_any(data, size, on_picture, &keep);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    std::printf("decode_seconds=%.4f\n", seconds);
    std::printf("frames=%d fps=%.1f\n", frames, seconds > 0 ? frames / seconds : 0.0);
    return 0;
}
