// The output stage: every block's channels mixed to two, scaled by the session's gain, rounded
// (ties to even) and clipped to 16 bits. With the surround switch on, the surrounds go through
// a low-pass filter and into left and right in opposite phase, at fixed levels.

#include <cfenv>

#include "dvdsource/ac3/ac3_internal.h"

namespace ac3 {
namespace {

constexpr double kMain = 0.4143;
constexpr double kCentre[4] = {0.2928, 0.2468, 0.2071, 0.2468};
constexpr double kSurround[4] = {0.2928, 0.2071, 0.0, 0.2071};

// Second-order Butterworth low-pass, 7 kHz at 48 kHz, unity gain at DC.
inline double surround_filter(DownmixState &s, double x0)
{
    const double y0 = 0.12531781 * (x0 + 2.0 * s.x1 + s.x2) + 0.77997062 * s.y1 - 0.28124186 * s.y2;
    s.x2 = s.x1;
    s.x1 = x0;
    s.y2 = s.y1;
    s.y1 = y0;
    return y0;
}

inline int16_t to_pcm(double v)
{
    // nearbyint follows the rounding mode, which is round-to-nearest-even unless someone
    // changed it; the range check first keeps the conversion defined
    double r = std::nearbyint(v);
    if (r > 32767.0)
        return 32767;
    if (r < -32768.0)
        return -32768;
    if (r != r)
        return 0;
    return static_cast<int16_t>(r);
}

}  // namespace

void downmix(Decoder &d, int16_t *out)
{
    const Bsi &b = d.bsi;
    const double gain = g_output.audio_gain * 32767.0;
    const bool surround = g_output.surround_downmix != 0;
    const double c = kCentre[b.cmixlev & 3];
    const double s = kSurround[b.surmixlev & 3];
    const double *s0 = d.samples[0], *s1 = d.samples[1], *s2 = d.samples[2], *s3 = d.samples[3],
                 *s4 = d.samples[4];
    const double *lfe = d.samples[kLfeSlot];
    const bool lfeon = b.lfeon != 0;
    DownmixState &f = d.mix;

    for (int i = 0; i < 256; ++i) {
        double l, r;
        switch (b.acmod) {
        case 0:
        case 1:
            l = r = 0.7071 * s0[i];
            break;
        case 2:
            l = s0[i];
            r = s1[i];
            break;
        case 3:
            l = kMain * s0[i] + c * s1[i];
            r = kMain * s2[i] + c * s1[i];
            break;
        case 4:
            if (surround) {
                const double F = surround_filter(f, s2[i]);
                l = 0.5857 * s0[i] - kMain * F;
                r = 0.5857 * s1[i] + kMain * F;
            } else {
                l = kMain * s0[i] + s * s2[i];
                r = kMain * s1[i] + s * s2[i];
            }
            break;
        case 5:
            if (surround) {
                const double F = surround_filter(f, s3[i]);
                l = kMain * s0[i] + 0.2928 * (s1[i] - F);
                r = kMain * s2[i] + 0.2928 * (s1[i] + F);
            } else {
                l = kMain * s0[i] + c * s1[i] + s * s3[i];
                r = kMain * s2[i] + c * s1[i] + s * s3[i];
            }
            break;
        case 6:
            if (surround) {
                const double F = surround_filter(f, s2[i] + s3[i]);
                l = kMain * s0[i] - 0.2928 * F;
                r = kMain * s1[i] + 0.2928 * F;
            } else {
                l = kMain * s0[i] + s * s2[i];
                r = kMain * s1[i] + s * s3[i];
            }
            break;
        default: {
            const double centre = s1[i] + (lfeon ? lfe[i] : 0.0);
            if (surround) {
                const double F = surround_filter(f, s3[i] + s4[i]);
                l = 0.3204 * s0[i] + 0.2265 * (centre - F);
                r = 0.3204 * s2[i] + 0.2265 * (centre + F);
            } else {
                l = kMain * s0[i] + c * centre + s * s3[i];
                r = kMain * s2[i] + c * centre + s * s4[i];
            }
            break;
        }
        }
        out[2 * i] = to_pcm(l * gain);
        out[2 * i + 1] = to_pcm(r * gain);
    }
}

}  // namespace ac3
