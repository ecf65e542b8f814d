#pragma once
// What the conversion tests read back from an output with FFmpeg's tools: stream summaries,
// decoded sound and pictures, and how they compare with what the engine was given.

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "convert/frame_source.h"
#include "support/fixtures.h"

namespace engine_test {

// A 4:2:0 picture as handed to the encoder, plane by plane and row by row, without padding.
template <typename Sink>
void for_each_packed_row(const AVFrame *f, Sink &&sink)
{
    for (int p = 0; p < 3; ++p) {
        const int w = p ? (f->width + 1) / 2 : f->width, h = p ? (f->height + 1) / 2 : f->height;
        for (int y = 0; y < h; ++y)
            sink(f->data[p] + y * f->linesize[p], static_cast<size_t>(w));
    }
}

// ffprobe's fields of the first stream of a kind ("v" or "a") and of the container.
inline std::map<std::string, std::string> probe(const std::string &file, const char *kind)
{
    const std::string cmd =
        std::string("ffprobe -v error -count_packets -select_streams ") + kind +
        " -show_entries stream=codec_name,codec_tag_string,width,height,r_frame_rate,sample_rate,"
        "channels,bit_rate,nb_read_packets,duration,start_time:format=format_name:format_tags "
        "-of default=nw=1 " +
        testfx::shell_quote(file) + " 2>&1";
    std::map<std::string, std::string> out;
    std::istringstream in(testfx::run_command(cmd).out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

inline std::vector<uint8_t> read_bytes(const std::string &cmd)
{
    const std::string out = testfx::run_command(cmd).out;
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The output's sound as 16-bit interleaved samples at its own rate and channel count.
inline std::vector<int16_t> decode_audio(const std::string &file)
{
    const std::vector<uint8_t> b =
        read_bytes("ffmpeg -v error -i " + testfx::shell_quote(file) + " -map 0:a:0 -f s16le -");
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// Its pictures as packed yuv420p.
inline std::vector<uint8_t> decode_video(const std::string &file, const std::string &extra = "")
{
    return read_bytes("ffmpeg -v error -i " + testfx::shell_quote(file) +
                      " -map 0:v:0 -fps_mode passthrough " + extra + " -f rawvideo -pix_fmt yuv420p -");
}

// RMS level in dB full scale of channel c of n, from `skip` frames in to `skip` before the end.
inline double level_db(const std::vector<int16_t> &s, int c, int n, size_t skip)
{
    const size_t frames = s.size() / n;
    double sum = 0;
    size_t count = 0;
    for (size_t i = skip; i + skip < frames; ++i, ++count)
        sum += double(s[i * n + c]) * s[i * n + c];
    return count ? 10 * std::log10(sum / count / (32768.0 * 32768.0) + 1e-30) : -999;
}

// Share of a channel's power at `freq` (Goertzel over the same stretch).
inline double tone_share(const std::vector<int16_t> &s, int c, int n, size_t skip, double freq, double rate)
{
    const size_t frames = s.size() / n;
    const double w = 2 * M_PI * freq / rate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    size_t count = 0;
    for (size_t i = skip; i + skip < frames; ++i, ++count) {
        const double x = s[i * n + c];
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return total > 0 ? 2 * power / (count * total) : 0;
}

// PSNR of two packed pictures of `size` bytes.
inline double psnr(const uint8_t *a, const uint8_t *b, size_t size)
{
    double mse = 0;
    for (size_t i = 0; i < size; ++i)
        mse += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    mse /= double(size);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The decoding session behind a recorder: counts pictures and keeps the sound it handed out.
class RecordingSource : public FrameSource
{
public:
    explicit RecordingSource(FrameSource &inner) : inner_(inner) {}
    int seek(int64_t sector) override { return inner_.seek(sector); }
    int next_frame(DecodedFrame *f, int *w, int *h, const int16_t **samples, int *count) override
    {
        const int r = inner_.next_frame(f, w, h, samples, count);
        modes.insert(inner_.stream_mode());
        if (r) {
            ++pictures;
            pcm.insert(pcm.end(), *samples, *samples + *count);
        }
        return r;
    }
    int frame_width() override { return inner_.frame_width(); }
    int frame_height() override { return inner_.frame_height(); }
    int chroma_format() override { return inner_.chroma_format(); }
    int stream_mode() override { return inner_.stream_mode(); }
    void set_stream_mode(int mode) override { inner_.set_stream_mode(mode); }
    void set_bulk_read(int on) override { inner_.set_bulk_read(on); }
    // The title times, so that the run cuts its clips as it does on the session itself.
    double start_time() override { return inner_.start_time(); }
    double frame_title_time() override { return inner_.frame_title_time(); }
    double pictures_end_time() override { return inner_.pictures_end_time(); }
    int pictures = 0;
    std::vector<int16_t> pcm;
    std::set<int> modes;  // the session's stream modes while it handed out frames

private:
    FrameSource &inner_;
};

}  // namespace engine_test
