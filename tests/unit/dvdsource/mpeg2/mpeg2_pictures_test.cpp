// Whole pictures: every stream of the generated set (and the generated DVD titles) decoded by our
// decoder and compared sample by sample with FFmpeg's decode of the same file.
//
// Rules: "exact" streams (default non-intra matrix, integer IDCT without mismatch control on both
// sides) must give every sample equal; "psnr" streams (custom non-intra matrices, whose reference
// decode keeps mismatch control) at least 48 dB in every frame and 52 dB on average. Pictures are
// compared at the displayed size. The number of pictures comes first: ours must equal the
// reference's (the reference picture held back for reordering leaves at the end of the stream),
// so that a picture lost at either end is never hidden by a comparison of the common part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/status.h"
#include "dvdsource/picture_sink.h"
#include "tests/support/fixtures.h"

namespace {

using testfx::read_file;

std::string fixtures() { return testfx::fixtures_dir(); }

// One decoded picture as the decoder hands it out, with the geometry to read it.
struct PictureView {
    const uint8_t *plane[3];
    int stride[3];
    int width, height;  // displayed size
    int number;         // display position
};

// Decodes a whole elementary stream as a decoding session does (from its first I picture) and
// hands each picture out to on_picture. Returns the number of pictures handed out.
int decode_elementary(const std::vector<uint8_t> &data,
                      const std::function<void(const PictureView &)> &on_picture)
{
    struct Context {
        const std::function<void(const PictureView &)> *on_picture;
        int count = 0;
    } context{&on_picture};
    auto sink = [](void *ctx, uint8_t *const planes[3], int number) {
        auto *c = static_cast<Context *>(ctx);
        const Mpeg2Decoder &d = mpeg2_dec;
        const PictureView v{{planes[0], planes[1], planes[2]},
                            {d.coded_width, d.chroma_width, d.chroma_width},
                            d.horizontal_size,
                            d.vertical_size,
                            number};
        ++c->count;
        (*c->on_picture)(v);
    };
    mpeg2_reset();
    session_status = STATUS_OK;
    mpeg2_set_input_memory(data.data(), data.size());
    dvdsrc_set_picture_sink(sink, &context);
    mpeg2_decode_stream(0);
    dvdsrc_set_picture_sink(nullptr, nullptr);
    return context.count;
}

struct Manifest {
    std::string name, file, rule;
    int width = 0, height = 0;
};

bool find_stream(const std::string &name, Manifest *out)
{
    std::ifstream f(fixtures() + "/video_streams/streams.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        Manifest m;
        if (in >> m.name >> m.file >> m.width >> m.height >> m.rule && m.name == name) {
            *out = m;
            return true;
        }
    }
    return false;
}

size_t frame_bytes(int w, int h) { return size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2); }

// Crops a picture of the decoder to its displayed size, as planar 4:2:0.
std::vector<uint8_t> crop(const PictureView &v)
{
    std::vector<uint8_t> out;
    out.reserve(frame_bytes(v.width, v.height));
    for (int c = 0; c < 3; ++c) {
        const int w = c ? (v.width + 1) / 2 : v.width, h = c ? (v.height + 1) / 2 : v.height;
        for (int y = 0; y < h; ++y) {
            const uint8_t *row = v.plane[c] + size_t(y) * v.stride[c];
            out.insert(out.end(), row, row + w);
        }
    }
    return out;
}

// Compares one frame; on the first differing sample describes it in *where.
struct FrameResult {
    size_t differing = 0;
    double psnr = 0;
    std::string where;
};
FrameResult compare(const uint8_t *ours, const uint8_t *ref, int w, int h)
{
    FrameResult r;
    const size_t y_size = size_t(w) * h, c_size = size_t((w + 1) / 2) * ((h + 1) / 2);
    double se = 0;
    for (size_t i = 0; i < y_size + 2 * c_size; ++i) {
        const int d = int(ours[i]) - int(ref[i]);
        if (d) {
            if (!r.differing) {
                const int plane = i < y_size ? 0 : i < y_size + c_size ? 1 : 2;
                const size_t at = plane ? (i - y_size - (plane - 1) * c_size) : i;
                const int pw = plane ? (w + 1) / 2 : w;
                std::ostringstream s;
                s << "plane " << plane << " x " << at % pw << " y " << at / pw << ": ours " << int(ours[i])
                  << " reference " << int(ref[i]);
                r.where = s.str();
            }
            ++r.differing;
            se += double(d) * d;
        }
    }
    const double mse = se / double(y_size + 2 * c_size);
    r.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return r;
}

// Accumulates per-frame results and checks them against the stream's rule.
struct Verdict {
    std::string rule;
    int frames = 0;
    double psnr_sum = 0, psnr_min = 99;
    int first_bad = -1;
    std::string first_bad_text;
    void add(const FrameResult &r, int number)
    {
        ++frames;
        psnr_sum += r.psnr;
        psnr_min = std::min(psnr_min, r.psnr);
        const bool bad = rule == "exact" ? r.differing != 0 : r.psnr < 48.0;
        if (bad && first_bad < 0) {
            first_bad = number;
            std::ostringstream s;
            s << "frame " << number << ": " << r.differing << " samples differ, PSNR " << r.psnr
              << " dB, first at " << r.where;
            first_bad_text = s.str();
        }
    }
    void check(const std::string &what) const
    {
        ASSERT_GT(frames, 0) << what << ": no pictures compared";
        EXPECT_LT(first_bad, 0) << what << " (" << rule << "): " << first_bad_text;
        if (rule != "exact") {
            EXPECT_GE(psnr_sum / frames, 52.0) << what << ": mean PSNR";
        }
        std::printf("%s: %d frames, rule %s, min PSNR %.2f dB, mean %.2f dB\n", what.c_str(), frames,
                    rule.c_str(), psnr_min, psnr_sum / frames);
    }
};

class StreamPictures : public ::testing::TestWithParam<const char *>
{
};

TEST_P(StreamPictures, EqualTheReferenceDecode)
{
    Manifest m;
    ASSERT_TRUE(find_stream(GetParam(), &m))
        << "stream " << GetParam() << " missing from " << fixtures()
        << "/video_streams/streams.txt (tests/fixtures/gen/video_streams.sh)";
    const std::string dir = fixtures() + "/video_streams/";
    const std::vector<uint8_t> stream = read_file(dir + m.file);
    const std::vector<uint8_t> ref = read_file(dir + m.name + ".yuv");
    const size_t fb = frame_bytes(m.width, m.height);
    ASSERT_FALSE(stream.empty());
    ASSERT_EQ(ref.size() % fb, 0u);
    const int ref_frames = int(ref.size() / fb);

    Verdict verdict;
    verdict.rule = m.rule;
    int size_errors = 0;
    const int count = decode_elementary(stream, [&](const PictureView &v) {
        if (v.width != m.width || v.height != m.height) {
            ++size_errors;
            return;
        }
        if (v.number >= ref_frames)
            return;
        const std::vector<uint8_t> ours = crop(v);
        verdict.add(compare(ours.data(), ref.data() + size_t(v.number) * fb, m.width, m.height), v.number);
    });
    ASSERT_EQ(count, ref_frames) << m.name << ": pictures handed out";
    EXPECT_EQ(size_errors, 0) << "pictures not of the displayed size " << m.width << "x" << m.height;
    verdict.check(m.name);
}

INSTANTIATE_TEST_SUITE_P(Mpeg2, StreamPictures,
                         ::testing::Values("m1_b2", "m1_b0_odd", "m2_prog_b0_closed", "m2_prog_b1_open",
                                           "m2_prog_b2_closed", "m2_prog_b3_open", "m2_altscan_intravlc",
                                           "m2_nonlinear_q", "m2_dc8", "m2_dc9", "m2_dc10", "m2_dc11",
                                           "m2_odd_size", "m2_il_tff", "m2_il_bff", "m2_720x480",
                                           "me_dualprime", "me_dualprime_bff", "me_custom_matrix",
                                           "me_hires_matrix_bff", "fields_pb", "fields_dp"),
                         [](const auto &info) { return std::string(info.param); });

// The generated DVD titles: the title set's VOB parts read as one program stream, against
// FFmpeg's decode of the same parts read through a pipe (too large to keep as a file).
class DvdTitlePictures : public ::testing::TestWithParam<const char *>
{
};

TEST_P(DvdTitlePictures, EqualTheReferenceDecode)
{
    const std::string dir = fixtures() + "/" + GetParam() + "/VIDEO_TS/";
    std::vector<uint8_t> vob;
    std::string concat;
    for (int part = 1; part <= 9; ++part) {
        const std::string path = dir + "VTS_01_" + std::to_string(part) + ".VOB";
        std::vector<uint8_t> data = read_file(path);
        if (data.empty())
            break;
        vob.insert(vob.end(), data.begin(), data.end());
        concat += (concat.empty() ? "concat:" : "|") + path;
    }
    ASSERT_FALSE(vob.empty()) << "missing test material: " << dir << "VTS_01_1.VOB";
    // The video as FFmpeg takes it out of the program stream: an oracle independent of our
    // demultiplexer.
    const std::string video =
        testfx::run_command("ffmpeg -nostdin -v error -i '" + concat + "' -map 0:v:0 -c copy -f mpeg2video -")
            .out;
    ASSERT_FALSE(video.empty()) << "FFmpeg took no video out of " << concat;
    const std::string cmd = "ffmpeg -nostdin -v error -threads 1 -flags2 fast -idct xvid -i '" + concat +
                            "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -";
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    Verdict verdict;
    verdict.rule = "exact";
    std::vector<uint8_t> ref;
    int ref_frames = 0, width = 0, height = 0;
    const int count =
        decode_elementary(std::vector<uint8_t>(video.begin(), video.end()), [&](const PictureView &v) {
            width = v.width;
            height = v.height;
            const size_t fb = frame_bytes(v.width, v.height);
            ref.resize(fb);
            if (fread(ref.data(), 1, fb, pipe) != fb)
                return;
            ++ref_frames;
            const std::vector<uint8_t> ours = crop(v);
            verdict.add(compare(ours.data(), ref.data(), v.width, v.height), v.number);
        });
    // Whatever the reference has beyond our pictures is a picture we lost.
    int rest = 0;
    if (width > 0) {
        ref.resize(frame_bytes(width, height));
        while (fread(ref.data(), 1, ref.size(), pipe) == ref.size())
            ++rest;
    }
    pclose(pipe);
    ASSERT_EQ(count, ref_frames + rest) << GetParam() << ": pictures handed out";
    ASSERT_EQ(ref_frames, count);
    verdict.check(GetParam());
}

// ntsc holds a progressive and an interlaced title, pal the 576-line geometry; the LPCM title
// sets repeat their video coding and would only add time.
INSTANTIATE_TEST_SUITE_P(Mpeg2, DvdTitlePictures, ::testing::Values("ntsc", "pal"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
