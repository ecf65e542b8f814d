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

struct MixInputs {
    const double *s0, *s1, *s2, *s3, *s4, *lfe;
    bool lfeon;
    double c, s;
};

// One block of one channel layout mixed to left and right; the layout and the surround switch
// are fixed per block, so each pair gets a loop of its own.
template <int kAcmod, bool kSurround>
void mix_block(const MixInputs &in, DownmixState &f, double *lo, double *ro)
{
    const double *s0 = in.s0, *s1 = in.s1, *s2 = in.s2, *s3 = in.s3, *s4 = in.s4, *lfe = in.lfe;
    const double c = in.c, s = in.s;
    // the filter's state in locals: through the reference, every store to the output would
    // make the compiler reload it
    DownmixState st = f;
    for (int i = 0; i < 256; ++i) {
        double l, r;
        switch (kAcmod) {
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
            if (kSurround) {
                const double F = surround_filter(st, s2[i]);
                l = 0.5857 * s0[i] - kMain * F;
                r = 0.5857 * s1[i] + kMain * F;
            } else {
                l = kMain * s0[i] + s * s2[i];
                r = kMain * s1[i] + s * s2[i];
            }
            break;
        case 5:
            if (kSurround) {
                const double F = surround_filter(st, s3[i]);
                l = kMain * s0[i] + 0.2928 * (s1[i] - F);
                r = kMain * s2[i] + 0.2928 * (s1[i] + F);
            } else {
                l = kMain * s0[i] + c * s1[i] + s * s3[i];
                r = kMain * s2[i] + c * s1[i] + s * s3[i];
            }
            break;
        case 6:
            if (kSurround) {
                const double F = surround_filter(st, s2[i] + s3[i]);
                l = kMain * s0[i] - 0.2928 * F;
                r = kMain * s1[i] + 0.2928 * F;
            } else {
                l = kMain * s0[i] + s * s2[i];
                r = kMain * s1[i] + s * s3[i];
            }
            break;
        default: {
            const double centre = s1[i] + (in.lfeon ? lfe[i] : 0.0);
            if (kSurround) {
                const double F = surround_filter(st, s3[i] + s4[i]);
                l = 0.3204 * s0[i] + 0.2265 * (centre - F);
                r = 0.3204 * s2[i] + 0.2265 * (centre + F);
            } else {
                l = kMain * s0[i] + c * centre + s * s3[i];
                r = kMain * s2[i] + c * centre + s * s4[i];
            }
            break;
        }
        }
        lo[i] = l;
        ro[i] = r;
    }
    f = st;
}

using MixFn = void (*)(const MixInputs &, DownmixState &, double *, double *);
template <int kAcmod>
constexpr MixFn kMixPair[2] = {mix_block<kAcmod, false>, mix_block<kAcmod, true>};
constexpr const MixFn *kMix[8] = {kMixPair<0>, kMixPair<1>, kMixPair<2>, kMixPair<3>,
                                  kMixPair<4>, kMixPair<5>, kMixPair<6>, kMixPair<7>};

void to_pcm_scalar(const double *l, const double *r, double gain, int16_t *out)
{
    for (int i = 0; i < 256; ++i) {
        out[2 * i] = to_pcm(l[i] * gain);
        out[2 * i + 1] = to_pcm(r[i] * gain);
    }
}

const PcmFn g_pcm_scalar = to_pcm_scalar;
PcmFn g_pcm_forced = nullptr;

}  // namespace

PcmFn pcm_scalar() { return g_pcm_scalar; }

void pcm_use(PcmFn fn) { g_pcm_forced = fn; }

void downmix(Decoder &d, int16_t *out)
{
    const Bsi &b = d.bsi;
    MixInputs in{d.samples[0], d.samples[1],           d.samples[2],
                 d.samples[3], d.samples[4],           d.samples[kLfeSlot],
                 b.lfeon != 0, kCentre[b.cmixlev & 3], kSurround[b.surmixlev & 3]};
    alignas(16) double l[256], r[256];
    kMix[b.acmod & 7][g_output.surround_downmix != 0](in, d.mix, l, r);
    PcmFn pcm = g_pcm_forced ? g_pcm_forced : pcm_sse2();
    (pcm ? pcm : g_pcm_scalar)(l, r, g_output.audio_gain * 32767.0, out);
}

}  // namespace ac3
