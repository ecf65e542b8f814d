// Whole decoded pictures against the reference decoder with the same integer IDCT.

#include <gtest/gtest.h>

#include <cmath>

#include "dvdsource/mpeg2/decoder.h"
#include "video_util.h"

namespace {

using namespace videotest;

struct Comparison {
    int frames = 0;         // pictures compared
    int differing = 0;      // pictures with any sample different
    double min_psnr = 1e9;  // over the compared pictures (99 for identical)
    double mean_psnr = 0;
};

double psnr(const uint8_t *a, const uint8_t *b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = double(a[i]) - b[i];
        se += d * d;
    }
    if (se == 0)
        return 99.0;
    return 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Our pictures leave in display order, every one of them: as many as the reference's, and
// picture k of ours is picture k of the reference (which decodes without changing the rate).
Comparison compare(const std::string &name, const std::string &ffmpeg_flags)
{
    Comparison c;
    const std::string path = video_path(name);
    std::vector<uint8_t> data = read_file(path);
    EXPECT_FALSE(data.empty()) << path;
    Capture cap;
    int decoded = decode(data, cap);
    EXPECT_GT(decoded, 1);
    EXPECT_EQ(int(cap.frames.size()), decoded);
    std::vector<uint8_t> ref = ffmpeg_decode(path, ffmpeg_flags);
    const size_t fsize =
        size_t(cap.width) * cap.height + 2 * size_t((cap.width + 1) / 2) * ((cap.height + 1) / 2);
    EXPECT_GT(fsize, 0u);
    if (fsize == 0)
        return c;
    EXPECT_EQ(ref.size() % fsize, 0u);
    EXPECT_EQ(ref.size() / fsize, cap.frames.size()) << name << ": pictures handed out";
    if (ref.size() / fsize != cap.frames.size())
        return c;
    double sum = 0;
    for (size_t k = 0; k < cap.frames.size(); ++k) {
        EXPECT_EQ(cap.frames[k].number, int(k));
        const uint8_t *r = ref.data() + k * fsize;
        double p = psnr(cap.frames[k].yuv.data(), r, fsize);
        c.differing += p < 99.0;
        c.min_psnr = std::min(c.min_psnr, p);
        sum += p;
        ++c.frames;
    }
    c.mean_psnr = c.frames ? sum / c.frames : 0;
    return c;
}

const char *const exact_flags = "-flags2 fast -idct xvid";

TEST(VideoPictures, IntraPicturesBitExact)
{
    for (const char *name : {"mpeg2_intra.m2v", "mpeg1_intra.m1v"}) {
        Comparison c = compare(name, exact_flags);
        EXPECT_GT(c.frames, 0) << name;
        EXPECT_EQ(c.differing, 0) << name << " min PSNR " << c.min_psnr;
    }
}

}  // namespace

namespace {

// Pictures predicted from a reference that was never decoded come out the same whatever the
// process decoded before: the picture buffers start cleared.
TEST(VideoPictures, MissingReferencesAreDeterministic)
{
    const std::vector<uint8_t> full = read_file(video_path("mpeg2_prog_ntsc_43.m2v"));
    ASSERT_FALSE(full.empty());
    // The stream from its first P picture on, behind its sequence header.
    size_t seq_end = 0, p_start = 0;
    for (size_t i = 0; i + 5 < full.size(); ++i) {
        if (full[i] == 0 && full[i + 1] == 0 && full[i + 2] == 1) {
            if (full[i + 3] == 0xB8 && !seq_end)
                seq_end = i;
            if (full[i + 3] == 0x00 && ((full[i + 5] >> 3) & 7) == 2) {
                p_start = i;
                break;
            }
        }
    }
    ASSERT_TRUE(seq_end && p_start);
    std::vector<uint8_t> cut(full.begin(), full.begin() + long(seq_end));
    cut.insert(cut.end(), full.begin() + long(p_start), full.end());

    auto decode_from_p = [&](const std::vector<uint8_t> &before) {
        Capture warm;
        decode(before, warm);  // leaves its pictures in freed memory
        mpeg2_reset();
        session_status = 0;
        mpeg2_set_input_memory(cut.data(), cut.size());
        Capture cap;
        dvdsrc_set_picture_sink(capture_sink, &cap);
        EXPECT_EQ(mpeg2_start_sequence(), 1);
        while (mpeg2_next_picture())
            mpeg2_decode_picture();  // no stepping to an I picture: the first P has no reference
        dvdsrc_set_picture_sink(nullptr, nullptr);
        return cap;
    };
    Capture a = decode_from_p(read_file(video_path("mpeg2_interlaced_tff.m2v")));
    Capture b = decode_from_p(read_file(video_path("mpeg2_intra.m2v")));
    ASSERT_FALSE(a.frames.empty());
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t k = 0; k < a.frames.size(); ++k)
        EXPECT_TRUE(a.frames[k].yuv == b.frames[k].yuv) << "picture " << k;
}

}  // namespace

#include <algorithm>
#include <cstring>

#include "dvdsource/stream/psdemux.h"

namespace {

struct VobSource {
    std::vector<uint8_t> data;
    size_t pos = 0;
};
VobSource vob_source;

int vob_read(uint8_t *dest, int count)
{
    VobSource &s = vob_source;
    size_t take = std::min<size_t>(size_t(count), s.data.size() - s.pos);
    take -= take % 2048;
    std::memcpy(dest, s.data.data() + s.pos, take);
    s.pos += take;
    return int(take);
}

// A DVD title's VOB read through the program-stream reader gives the same pictures as its video
// stream taken out beforehand by FFmpeg and decoded as an elementary stream.
TEST(VideoPictures, ProgramStreamInputThroughTheDemultiplexer)
{
    const std::string vob = fixtures() + "/pal/VIDEO_TS/VTS_01_1.VOB";
    REQUIRE_FIXTURE(vob);
    vob_source = VobSource{read_file(vob), 0};

    // The video as FFmpeg takes it out, independent of our demultiplexer.
    const std::string extracted =
        run("ffmpeg -nostdin -v error -i '" + vob + "' -map 0:v:0 -c copy -f mpeg2video -");
    const std::vector<uint8_t> video(extracted.begin(), extracted.end());
    Capture elementary;
    ASSERT_GT(decode(video, elementary), 1);

    mpeg2_reset();
    session_status = 0;
    PsSettings settings;
    settings.stream_mode = 2;  // video only
    settings.audio_wanted = 0;
    ps_configure(settings);
    ps_set_consumers(PsConsumers{});
    ps_set_block_source(vob_read);
    ps_reader.ps_mode = 1;
    ps_init();
    mpeg2_set_input_ps();
    Capture demuxed;
    dvdsrc_set_picture_sink(capture_sink, &demuxed);
    const int decoded = mpeg2_decode_stream(0);
    dvdsrc_set_picture_sink(nullptr, nullptr);
    ps_set_block_source(nullptr);
    EXPECT_EQ(session_status, STATUS_END);

    EXPECT_EQ(decoded, int(elementary.frames.size()));
    ASSERT_EQ(demuxed.frames.size(), elementary.frames.size());
    for (size_t k = 0; k < demuxed.frames.size(); ++k)
        ASSERT_TRUE(demuxed.frames[k].yuv == elementary.frames[k].yuv) << "picture " << k;
}

}  // namespace

namespace {

std::vector<uint8_t> with_sequence_end(std::vector<uint8_t> v)
{
    v.insert(v.end(), {0x00, 0x00, 0x01, 0xB7});
    return v;
}

// The reference picture held back for reordering leaves at the end of the stream, whether a
// sequence end code or the end of the input ends it, exactly once; a sequence that follows a
// sequence end code numbers its pictures on from there.
TEST(VideoPictures, LastReferenceLeavesAtTheEndOfEverySequence)
{
    const std::string path = video_path("mpeg2_prog_ntsc_43.m2v");
    const std::vector<uint8_t> stream = read_file(path);
    ASSERT_FALSE(stream.empty()) << path;
    // FFmpeg's elementary streams end without a sequence end code.
    ASSERT_FALSE(stream.size() >= 4 && stream[stream.size() - 4] == 0 && stream[stream.size() - 3] == 0 &&
                 stream[stream.size() - 2] == 1 && stream[stream.size() - 1] == 0xB7);
    const std::string probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 '" +
                                  path + "'");
    const int n = std::atoi(probe.c_str());
    ASSERT_GT(n, 2) << probe;

    Capture plain;
    decode(stream, plain);
    ASSERT_EQ(int(plain.frames.size()), n) << "end of input";

    std::vector<uint8_t> twice = with_sequence_end(stream);
    twice.insert(twice.end(), stream.begin(), stream.end());
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        int copies;
    };
    const Case cases[] = {
        {"sequence end code", with_sequence_end(stream), 1},
        {"two sequences, the first ended by its code", twice, 2},
        {"two sequences, both ended by their code", with_sequence_end(twice), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Capture cap;
        decode(c.data, cap);
        ASSERT_EQ(int(cap.frames.size()), c.copies * n);
        for (size_t k = 0; k < cap.frames.size(); ++k) {
            EXPECT_EQ(cap.frames[k].number, int(k));
            EXPECT_TRUE(cap.frames[k].yuv == plain.frames[k % size_t(n)].yuv) << "picture " << k;
        }
    }
}

}  // namespace
