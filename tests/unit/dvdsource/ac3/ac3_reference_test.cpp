// Our decoder against FFmpeg's float decoder on streams of every channel layout, rate,
// coupling and rematrixing choice. The reference is FFmpeg's six-channel output put through the
// stereo mix written out here from the output stage's table, so that any difference comes from
// decoding, not from mixing.

#include <gtest/gtest.h>

#include <cmath>
#include <cctype>
#include <string>
#include <vector>

#include "ac3_test_util.h"

using namespace ac3test;

namespace {

struct Slots {
    double L = 0, C = 0, R = 0, S = 0, Ls = 0, Rs = 0, LFE = 0;
};

// FFmpeg orders channels front left, front right, centre, LFE, then the surrounds; mono is
// the centre alone.
Slots slots_from_ffmpeg(const double *f, const StreamInfo &s)
{
    Slots x;
    int i = 0;
    if (s.acmod == 1) {
        x.C = f[i++];
    } else {
        x.L = f[i++];
        x.R = f[i++];
        if (s.acmod == 3 || s.acmod == 5 || s.acmod == 7)
            x.C = f[i++];
    }
    if (s.lfeon)
        x.LFE = f[i++];
    if (s.acmod == 4 || s.acmod == 5)
        x.S = f[i++];
    if (s.acmod == 6 || s.acmod == 7) {
        x.Ls = f[i++];
        x.Rs = f[i++];
    }
    return x;
}

struct ReferenceMixer {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double filter(double x0)
    {
        const double y0 = 0.12531781 * (x0 + 2 * x1 + x2) + 0.77997062 * y1 - 0.28124186 * y2;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
        return y0;
    }
    void mix(const Slots &x, const StreamInfo &s, bool surround, double *l, double *r)
    {
        static const double cl[4] = {0.2928, 0.2468, 0.2071, 0.2468};
        static const double sl[4] = {0.2928, 0.2071, 0.0, 0.2071};
        const double c = cl[s.cmixlev], sv = sl[s.surmixlev];
        switch (s.acmod) {
        case 1:
            *l = *r = 0.7071 * x.C;
            break;
        case 2:
            *l = x.L;
            *r = x.R;
            break;
        case 3:
            *l = 0.4143 * x.L + c * x.C;
            *r = 0.4143 * x.R + c * x.C;
            break;
        case 4:
            if (surround) {
                const double F = filter(x.S);
                *l = 0.5857 * x.L - 0.4143 * F;
                *r = 0.5857 * x.R + 0.4143 * F;
            } else {
                *l = 0.4143 * x.L + sv * x.S;
                *r = 0.4143 * x.R + sv * x.S;
            }
            break;
        case 5:
            if (surround) {
                const double F = filter(x.S);
                *l = 0.4143 * x.L + 0.2928 * (x.C - F);
                *r = 0.4143 * x.R + 0.2928 * (x.C + F);
            } else {
                *l = 0.4143 * x.L + c * x.C + sv * x.S;
                *r = 0.4143 * x.R + c * x.C + sv * x.S;
            }
            break;
        case 6:
            if (surround) {
                const double F = filter(x.Ls + x.Rs);
                *l = 0.4143 * x.L - 0.2928 * F;
                *r = 0.4143 * x.R + 0.2928 * F;
            } else {
                *l = 0.4143 * x.L + sv * x.Ls;
                *r = 0.4143 * x.R + sv * x.Rs;
            }
            break;
        case 7: {
            const double cen = x.C + (s.lfeon ? x.LFE : 0.0);
            if (surround) {
                const double F = filter(x.Ls + x.Rs);
                *l = 0.3204 * x.L + 0.2265 * (cen - F);
                *r = 0.3204 * x.R + 0.2265 * (cen + F);
            } else {
                *l = 0.4143 * x.L + c * cen + sv * x.Ls;
                *r = 0.4143 * x.R + c * cen + sv * x.Rs;
            }
            break;
        }
        default:
            *l = *r = 0;
            break;
        }
    }
};

int16_t round_clip(double v)
{
    const double r = std::nearbyint(v);
    return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

struct Comparison {
    size_t samples = 0;
    int max_diff = 0;
    double snr_db = 0;
    bool ok = false;
};

Comparison compare_with_ffmpeg(const std::string &name, bool surround, double gain = 3.0)
{
    Comparison c;
    const std::string path = fixture(name);
    const std::vector<uint8_t> data = read_file(path);
    if (data.empty()) {
        ADD_FAILURE() << "missing test material: " << path;
        return c;
    }
    const StreamInfo info = stream_info(data);
    static std::string cached_path;
    static std::vector<double> ref;
    if (cached_path != path) {
        ref = reference_decode(path);
        cached_path = path;
    }
    static const int nfchans[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    const int channels = nfchans[info.acmod] + info.lfeon;
    const std::vector<int16_t> ours = decode(data, 2016, gain, surround ? 1 : 0);

    ReferenceMixer mixer;
    const size_t frames = ref.size() / static_cast<size_t>(channels);
    double sig = 0, err = 0;
    for (size_t i = 0; i < frames && 2 * i + 1 < ours.size(); ++i) {
        double l, r;
        mixer.mix(slots_from_ffmpeg(&ref[i * channels], info), info, surround, &l, &r);
        const int rl = round_clip(l * gain * 32767), rr = round_clip(r * gain * 32767);
        const int dl = ours[2 * i] - rl, dr = ours[2 * i + 1] - rr;
        c.max_diff = std::max({c.max_diff, std::abs(dl), std::abs(dr)});
        sig += double(rl) * rl + double(rr) * rr;
        err += double(dl) * dl + double(dr) * dr;
        c.samples += 2;
    }
    c.snr_db = err > 0 ? 10 * std::log10(sig / err) : 200.0;
    c.ok = frames > 0 && ours.size() == 2 * frames;
    return c;
}

// The streams tests/fixtures/gen/ac3.sh makes, by the same rules.
std::vector<std::string> stream_names()
{
    std::vector<std::string> names;
    const int nchan[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    for (int acmod = 1; acmod <= 7; ++acmod) {
        for (int lfe = 0; lfe <= 1; ++lfe) {
            if (acmod == 6 && lfe)
                continue;  // ffmpeg 5.1's encoder has no 2/2 with LFE
            const std::string head = std::to_string(acmod) + "_" + std::to_string(lfe) + "_";
            names.push_back(head + "640_c0_ra.ac3");
            names.push_back(head + std::to_string(64 * nchan[acmod]) + "_c1_ra.ac3");
        }
    }
    for (int cpl = 0; cpl <= 1; ++cpl)
        for (int remat = 0; remat <= 1; ++remat)
            names.push_back("2_0_96_c" + std::to_string(cpl) + "_r" + std::to_string(remat) + ".ac3");
    for (const char *n : {"2_0_640_c0_r1.ac3", "1_0_32_ca_ra.ac3", "2_0_48_ca_ra.ac3", "7_1_192_ca_ra.ac3",
                          "lfe_only_192.ac3", "lfe_only_640.ac3", "stereo_44k_192.ac3", "levels_7_0_448.ac3",
                          "levels_5_0_448.ac3", "noise_7_1_448.ac3"})
        names.push_back(n);
    return names;
}

bool is_640(const std::string &n) { return n.find("_640") != std::string::npos; }
bool is_lfe_only(const std::string &n) { return n.rfind("lfe_only", 0) == 0; }
bool is_noise(const std::string &n) { return n.rfind("noise", 0) == 0; }

}  // namespace

class Ac3AgainstFfmpeg : public ::testing::TestWithParam<std::string>
{
};

// 640 kbit/s: within 2 LSB everywhere and 85 dB; lower rates: 25 dB (the decoders' dither
// differs where bins got no bits); the LFE path, which is never dithered: 80 dB; white noise,
// mostly dither in both decoders: every frame, 15 dB.
TEST_P(Ac3AgainstFfmpeg, MatchesFloatDecoderMixedToStereo)
{
    const std::string n = GetParam();
    for (bool surround : {false, true}) {
        const Comparison c = compare_with_ffmpeg(n, surround);
        SCOPED_TRACE(n + (surround ? " surround on" : " surround off"));
        ASSERT_TRUE(c.ok) << "sample counts differ or nothing decoded";
        if (is_lfe_only(n)) {
            EXPECT_GE(c.snr_db, 80.0);
        } else if (is_noise(n)) {
            // most bins of white noise get no bits and are rebuilt from each decoder's own
            // dither, which alone costs about 22 dB here; the point is that every frame of
            // it decodes (the sample counts above) and nothing worse than dither differs
            EXPECT_GE(c.snr_db, 15.0);
        } else if (is_640(n)) {
            EXPECT_LE(c.max_diff, 2);
            EXPECT_GE(c.snr_db, 85.0);
        } else {
            EXPECT_GE(c.snr_db, 25.0);
        }
        std::printf("%-22s surround %d  max diff %5d  SNR %6.1f dB\n", n.c_str(), surround, c.max_diff,
                    c.snr_db);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Ac3AgainstFfmpeg, ::testing::ValuesIn(stream_names()),
                         [](const auto &info) {
                             std::string s = info.param.substr(0, info.param.size() - 4);
                             for (char &ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });
