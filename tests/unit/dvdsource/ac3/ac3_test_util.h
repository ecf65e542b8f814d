#pragma once
// Helpers shared by the AC-3 decoder tests: generated streams, our decoder run over packets,
// and FFmpeg's float decoder as the reference.

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "dvdsource/ac3/ac3.h"
#include "tests/support/fixtures.h"

namespace ac3test {

using testfx::read_file;

inline std::string fixture(const std::string &name) { return testfx::fixture_path("ac3/" + name); }

// Our decoder over the whole stream in packets of `packet` bytes; the PCM of every call appended.
inline std::vector<int16_t> decode(const std::vector<uint8_t> &data, size_t packet, double gain = 3.0,
                                   int surround = 1)
{
    ac3_set_output_settings(gain, surround);
    ac3_reset();
    std::vector<int16_t> pcm;
    auto take = [&](int bytes) { pcm.insert(pcm.end(), ac3_pcm_out, ac3_pcm_out + bytes / 2); };
    for (size_t pos = 0; pos < data.size(); pos += packet) {
        const size_t len = std::min(packet, data.size() - pos);
        int first = 1;
        take(ac3_decode_buffer(data.data() + pos, static_cast<int>(len), &first));
    }
    int first = 1;
    for (int bytes; (bytes = ac3_decode_buffer(nullptr, 0, &first)) > 0; first = 1)
        take(bytes);
    return pcm;
}

// Header values of the stream's first frame.
struct StreamInfo {
    int acmod = 0, lfeon = 0, cmixlev = 0, surmixlev = 0;
};

inline StreamInfo stream_info(const std::vector<uint8_t> &d)
{
    StreamInfo s;
    if (d.size() < 8)
        return s;
    uint32_t bits = (uint32_t(d[6]) << 8) | d[7];  // acmod starts the byte after bsid/bsmod
    int pos = 0;
    auto get = [&](int n) {
        const int v = static_cast<int>((bits >> (16 - pos - n)) & ((1u << n) - 1));
        pos += n;
        return v;
    };
    s.acmod = get(3);
    if ((s.acmod & 1) && s.acmod != 1)
        s.cmixlev = get(2);
    if (s.acmod & 4)
        s.surmixlev = get(2);
    if (s.acmod == 2)
        get(2);
    s.lfeon = get(1);
    return s;
}

// FFmpeg's float decoder without dynamic range compression: every channel, as doubles, in
// FFmpeg's channel order (front left, front right, centre, LFE, surrounds).
inline std::vector<double> reference_decode(const std::string &path)
{
    const std::string bytes =
        testfx::run_command("ffmpeg -nostdin -v error -drc_scale 0 -i " + testfx::shell_quote(path) +
                            " -f f64le -c:a pcm_f64le - 2>/dev/null")
            .out;
    std::vector<double> out(bytes.size() / sizeof(double));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
    return out;
}

}  // namespace ac3test
