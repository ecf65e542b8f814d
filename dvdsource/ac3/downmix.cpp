// The output stage: every block's channels mixed to two, scaled by the session's gain, rounded
// (ties to even) and clipped to 16 bits. With the surround switch on, the surrounds go through
// a low-pass filter and into left and right in opposite phase, at fixed levels.
//
// Mixing is linear and so is the inverse transform, so the decoder mixes the channels' spectra
// into at most three (left, right, the surround that feeds the filter) and transforms those
// instead of every channel: half the transforms for 5.1. The delay lines belong to the mixed
// outputs. downmix() does the same mixing on time-domain channel samples.

#include "dvdsource/ac3/ac3_internal.h"

namespace ac3 {
namespace {

constexpr double kMain = 0.4143;
constexpr double kCentre[4] = {0.2928, 0.2468, 0.2071, 0.2468};
constexpr double kSurround[4] = {0.2928, 0.2071, 0.0, 0.2071};

// Second-order Butterworth low-pass, 7 kHz at 48 kHz, unity gain at DC:
// y[n] = b0 (x[n] + 2 x[n-1] + x[n-2]) + a1 y[n-1] - a2 y[n-2].
constexpr double kB0 = 0.12531781, kA1 = 0.77997062, kA2 = 0.28124186;

// The filter over a block, its state carried from the block before. Each output waits for the
// one before it, a multiply and two adds; two outputs per step, both from the two outputs
// before them (the second with the recursion expanded once), halve that wait.
void surround_filter(DownmixState &st, const double *x, double *y)
{
    constexpr double kC1 = kA1 * kA1 - kA2, kC2 = kA1 * kA2;
    double x1 = st.x1, x2 = st.x2, y1 = st.y1, y2 = st.y2;
    for (int i = 0; i < 256; i += 2) {
        const double x0 = x[i], xn = x[i + 1];
        const double u0 = kB0 * (x0 + 2.0 * x1 + x2);
        const double un = kB0 * (xn + 2.0 * x0 + x1);
        const double y0 = (u0 - kA2 * y2) + kA1 * y1;
        const double yn = (un + kA1 * u0 - kC2 * y2) + kC1 * y1;
        y[i] = y0;
        y[i + 1] = yn;
        x2 = x0;
        x1 = xn;
        y2 = y0;
        y1 = yn;
    }
    st = DownmixState{x1, x2, y1, y2};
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

// Which channel slots go into which output, with what weight.
struct MixPlan {
    int outputs = 0;  // 1: mono, right = left; 2: left and right; 3: and the filtered surround
    int terms[3] = {};
    int slot[3][4] = {};  // four at most: main, centre, LFE and surround
    double weight[3][4] = {};
    double f_left = 0.0, f_right = 0.0;  // the filtered surround's share of left and right
};

void add_term(MixPlan &p, int out, int slot, double weight)
{
    if (weight == 0.0)
        return;  // a level of zero (surround level code 2) leaves the channel out
    p.slot[out][p.terms[out]] = slot;
    p.weight[out][p.terms[out]] = weight;
    ++p.terms[out];
}

MixPlan mix_plan(const Bsi &b, bool surround)
{
    MixPlan p;
    const double c = kCentre[b.cmixlev & 3];
    const double s = kSurround[b.surmixlev & 3];
    p.outputs = surround && b.acmod >= 4 ? 3 : 2;
    switch (b.acmod & 7) {
    case 0:
    case 1:
        // dual mono plays its first channel only
        p.outputs = 1;
        add_term(p, 0, 0, 0.7071);
        break;
    case 2:
        add_term(p, 0, 0, 1.0);
        add_term(p, 1, 1, 1.0);
        break;
    case 3:
        add_term(p, 0, 0, kMain);
        add_term(p, 0, 1, c);
        add_term(p, 1, 2, kMain);
        add_term(p, 1, 1, c);
        break;
    case 4:
        if (surround) {
            add_term(p, 0, 0, 0.5857);
            add_term(p, 1, 1, 0.5857);
            add_term(p, 2, 2, 1.0);
            p.f_left = -kMain;
            p.f_right = kMain;
        } else {
            add_term(p, 0, 0, kMain);
            add_term(p, 0, 2, s);
            add_term(p, 1, 1, kMain);
            add_term(p, 1, 2, s);
        }
        break;
    case 5:
        add_term(p, 0, 0, kMain);
        add_term(p, 0, 1, surround ? 0.2928 : c);
        add_term(p, 1, 2, kMain);
        add_term(p, 1, 1, surround ? 0.2928 : c);
        if (surround) {
            add_term(p, 2, 3, 1.0);
            p.f_left = -0.2928;
            p.f_right = 0.2928;
        } else {
            add_term(p, 0, 3, s);
            add_term(p, 1, 3, s);
        }
        break;
    case 6:
        add_term(p, 0, 0, kMain);
        add_term(p, 1, 1, kMain);
        if (surround) {
            add_term(p, 2, 2, 1.0);
            add_term(p, 2, 3, 1.0);
            p.f_left = -0.2928;
            p.f_right = 0.2928;
        } else {
            add_term(p, 0, 2, s);
            add_term(p, 1, 3, s);
        }
        break;
    default: {
        // the LFE joins the centre in 3/2 only
        const double main = surround ? 0.3204 : kMain, centre = surround ? 0.2265 : c;
        for (int out = 0; out < 2; ++out) {
            add_term(p, out, out == 0 ? 0 : 2, main);
            add_term(p, out, 1, centre);
            if (b.lfeon)
                add_term(p, out, kLfeSlot, centre);
            if (!surround)
                add_term(p, out, out == 0 ? 3 : 4, s);
        }
        if (surround) {
            add_term(p, 2, 3, 1.0);
            add_term(p, 2, 4, 1.0);
            p.f_left = -0.2265;
            p.f_right = 0.2265;
        }
        break;
    }
    }
    return p;
}

// dst = the weighted sum of the output's terms whose slot passes `take`, added up in the
// plan's order, in one pass; false when no term passes.
template <typename Take>
bool mix_terms(const MixPlan &p, int out, const double (*samples)[256], Take take, double *__restrict dst)
{
    const double *src[4];
    double w[4];
    int n = 0;
    for (int t = 0; t < p.terms[out]; ++t)
        if (take(p.slot[out][t])) {
            src[n] = samples[p.slot[out][t]];
            w[n++] = p.weight[out][t];
        }
    const double *__restrict a = src[0];
    const double *__restrict b = src[n > 1 ? 1 : 0];
    const double *__restrict c = src[n > 2 ? 2 : 0];
    const double *__restrict e = src[n > 3 ? 3 : 0];
    switch (n) {
    case 0:
        return false;
    case 1:
        for (int i = 0; i < 256; ++i)
            dst[i] = w[0] * a[i];
        break;
    case 2:
        for (int i = 0; i < 256; ++i)
            dst[i] = w[0] * a[i] + w[1] * b[i];
        break;
    case 3:
        for (int i = 0; i < 256; ++i)
            dst[i] = w[0] * a[i] + w[1] * b[i] + w[2] * c[i];
        break;
    default:
        for (int i = 0; i < 256; ++i)
            dst[i] = w[0] * a[i] + w[1] * b[i] + w[2] * c[i] + w[3] * e[i];
        break;
    }
    return true;
}

// From the mixed time-domain outputs to 16-bit stereo.
void finish(Decoder &d, const MixPlan &p, int16_t *out)
{
    double *l = d.mixed[0];
    double *r = p.outputs == 1 ? d.mixed[0] : d.mixed[1];
    if (p.outputs == 3) {
        alignas(16) double f[256];
        surround_filter(d.mix, d.mixed[2], f);
        const double fl = p.f_left, fr = p.f_right;
        for (int i = 0; i < 256; ++i) {
            l[i] += fl * f[i];
            r[i] += fr * f[i];
        }
    }
    ac3_routines.pcm(l, r, g_output.audio_gain * 32767.0, out);
}

}  // namespace

void pcm_scalar(const double *l, const double *r, double gain, int16_t *out)
{
    for (int i = 0; i < 256; ++i) {
        out[2 * i] = to_pcm(l[i] * gain);
        out[2 * i + 1] = to_pcm(r[i] * gain);
    }
}

void downmix(Decoder &d, int16_t *out)
{
    const MixPlan p = mix_plan(d.bsi, g_output.surround_downmix != 0);
    for (int o = 0; o < p.outputs; ++o)
        if (!mix_terms(
                p, o, d.samples, [](int) { return true; }, d.mixed[o]))
            std::memset(d.mixed[o], 0, sizeof d.mixed[o]);
    finish(d, p, out);
}

void transform_and_mix(Decoder &d, int16_t *out)
{
    const MixPlan p = mix_plan(d.bsi, g_output.surround_downmix != 0);
    // the LFE is never coded in short blocks
    auto is_short = [&d](int slot) { return slot < 5 && d.ab.blksw[slot] != 0; };
    for (int o = 0; o < 3; ++o) {
        double *mixed = d.mixed[o];
        double *delay = d.delay[o];
        if (o >= p.outputs) {
            // unused this block: what it held must not come back when it is used again
            if (!d.delay_cleared[o])
                std::memset(delay, 0, sizeof d.delay[o]);
            d.delay_cleared[o] = true;
            continue;
        }
        d.delay_cleared[o] = false;
        const bool any_long = mix_terms(
            p, o, d.samples, [&](int slot) { return !is_short(slot); }, mixed);
        if (any_long)
            imdct_512(mixed, delay);
        alignas(16) double short_part[256];
        if (!mix_terms(p, o, d.samples, is_short, any_long ? short_part : mixed)) {
            if (!any_long) {
                std::memset(mixed, 0, sizeof d.mixed[o]);
                imdct_512(mixed, delay);
            }
            continue;
        }
        if (!any_long) {
            imdct_256(mixed, delay);
            continue;
        }
        // channels in short and in long blocks both feed this output: the short transform
        // starts from an empty overlap and both halves are added (the stored overlap is
        // linear like the rest)
        alignas(16) double short_delay[256] = {};
        imdct_256(short_part, short_delay);
        for (int i = 0; i < 256; ++i) {
            mixed[i] += short_part[i];
            delay[i] += short_delay[i];
        }
    }
    finish(d, p, out);
}

}  // namespace ac3
