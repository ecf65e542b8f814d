#include "dvdsource/stream/lpcm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Half-band FIR, Kaiser windowed: 2 * kHalf + 1 taps, every even tap but the centre is zero.
// kHalf = 64 with beta 10 keeps the passband flat to about 21 kHz and puts the stopband (26 kHz
// up, which would fold back into the audible band) below -95 dB.
constexpr int kHalf = 64;
constexpr int kTaps = 2 * kHalf + 1;
constexpr double kBeta = 10.0;
constexpr int kMaxGroup = 6 * 8;  // bytes of the largest sample group: 24-bit, 8 channels, 2 frames

double bessel_i0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

struct Decimator {
    std::array<double, kTaps> history{};  // newest last
    int phase = 0;
};

struct LpcmState {
    LpcmFormat format;
    bool have_format = false;
    uint8_t carry[kMaxGroup] = {};
    int carried = 0;
    Decimator dec[2];
    std::vector<double> taps;  // only the odd offsets (and centre) are used
    std::vector<int16_t> out;
};

LpcmState &state()
{
    static LpcmState s;
    return s;
}

void build_taps(LpcmState &s)
{
    s.taps.assign(kTaps, 0.0);
    const double denom = bessel_i0(kBeta);
    double odd_sum = 0.0;
    for (int k = -kHalf; k <= kHalf; ++k) {
        if (k == 0 || (k & 1) == 0)
            continue;
        const double r = static_cast<double>(k) / kHalf;
        const double window = bessel_i0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / denom;
        const double sinc = std::sin(M_PI * k / 2.0) / (M_PI * k);
        s.taps[k + kHalf] = sinc * window;
        odd_sum += s.taps[k + kHalf];
    }
    // Unity gain at DC: the centre tap is 1/2 and the odd taps together must give the other half.
    for (int k = -kHalf; k <= kHalf; ++k)
        s.taps[k + kHalf] *= 0.5 / odd_sum;
    s.taps[kHalf] = 0.5;
}

int16_t to_s16(double v)
{
    const long r = std::lround(v);
    return static_cast<int16_t>(std::clamp(r, -32768L, 32767L));
}

// Feeds one 96 kHz sample (in 16-bit units, fractions kept); true with *out set on the first and
// then every second one, so that output samples fall on the even input samples, where a 48 kHz
// clock starting with the track has them.
bool decimate(LpcmState &s, Decimator &d, double in, double *out)
{
    std::memmove(d.history.data(), d.history.data() + 1, (kTaps - 1) * sizeof(double));
    d.history[kTaps - 1] = in;
    d.phase ^= 1;
    if (!d.phase)
        return false;
    // history[kTaps-1-j] is x[n-j]; taps are symmetric so the direction does not matter.
    double acc = 0.5 * d.history[kHalf];
    for (int j = 1; j <= kHalf; j += 2)
        acc += s.taps[kHalf + j] * (d.history[kHalf - j] + d.history[kHalf + j]);
    *out = acc;
    return true;
}

int group_bytes(const LpcmFormat &f)
{
    switch (f.bits) {
    case 16:
        return 2 * f.channels;
    case 20:
        return 5 * f.channels;
    default:
        return 6 * f.channels;
    }
}

// Samples of one group, in 1/256 of a 16-bit step, frame-major: value[frame * channels + ch].
int read_group(const uint8_t *g, const LpcmFormat &f, int32_t *value)
{
    const int ch = f.channels;
    if (f.bits == 16) {
        for (int c = 0; c < ch; ++c)
            value[c] = static_cast<int16_t>((g[2 * c] << 8) | g[2 * c + 1]) * 256;
        return 1;
    }
    // Two frames: the top 16 bits of every sample first, then the low bits.
    for (int i = 0; i < 2 * ch; ++i)
        value[i] = static_cast<int16_t>((g[2 * i] << 8) | g[2 * i + 1]) * 256;
    const uint8_t *low = g + 4 * ch;
    if (f.bits == 24) {
        for (int i = 0; i < 2 * ch; ++i)
            value[i] |= low[i];
    } else {
        for (int c = 0; c < ch; ++c) {
            value[c] |= (low[c] >> 4) << 4;
            value[ch + c] |= (low[c] & 0x0F) << 4;
        }
    }
    return 2;
}

void emit_frame(LpcmState &s, const int32_t *frame)
{
    const LpcmFormat &f = s.format;
    const int32_t left = frame[0];
    const int32_t right = f.channels > 1 ? frame[1] : frame[0];
    if (f.rate == 48000) {
        // The top 16 bits, as a 24-to-16-bit conversion without dither gives them.
        s.out.push_back(static_cast<int16_t>(left >> 8));
        s.out.push_back(static_cast<int16_t>(right >> 8));
        return;
    }
    double l, r;
    const bool have_l = decimate(s, s.dec[0], left / 256.0, &l);
    decimate(s, s.dec[1], right / 256.0, &r);
    if (have_l) {
        s.out.push_back(to_s16(l));
        s.out.push_back(to_s16(r));
    }
}

}  // namespace

bool lpcm_parse_format(uint8_t info, LpcmFormat *format)
{
    static const int kBits[4] = {16, 20, 24, 0};
    static const int kRates[4] = {48000, 96000, 0, 0};
    const int bits = kBits[info >> 6];
    const int rate = kRates[(info >> 4) & 3];
    if (!bits || !rate)
        return false;
    format->bits = bits;
    format->rate = rate;
    format->channels = (info & 7) + 1;
    return true;
}

void lpcm_reset()
{
    LpcmState &s = state();
    s.have_format = false;
    s.carried = 0;
    s.dec[0] = Decimator{};
    s.dec[1] = Decimator{};
    s.out.clear();
}

int lpcm_convert(const uint8_t *data, int length, const LpcmFormat &format)
{
    LpcmState &s = state();
    if (s.taps.empty())
        build_taps(s);
    s.out.clear();
    if (!s.have_format || !(s.format == format)) {
        lpcm_reset();
        s.format = format;
        s.have_format = true;
    }
    if (!data || length <= 0)
        return 0;
    const int gb = group_bytes(format);
    s.out.reserve(static_cast<size_t>(length / gb + 2) * 4);
    int32_t value[16];
    int pos = 0;
    if (s.carried) {
        const int take = std::min(gb - s.carried, length);
        std::memcpy(s.carry + s.carried, data, take);
        s.carried += take;
        pos = take;
        if (s.carried < gb)
            return 0;
        const int frames = read_group(s.carry, format, value);
        for (int f = 0; f < frames; ++f)
            emit_frame(s, value + f * format.channels);
        s.carried = 0;
    }
    while (length - pos >= gb) {
        const int frames = read_group(data + pos, format, value);
        for (int f = 0; f < frames; ++f)
            emit_frame(s, value + f * format.channels);
        pos += gb;
    }
    if (pos < length) {
        s.carried = length - pos;
        std::memcpy(s.carry, data + pos, s.carried);
    }
    return static_cast<int>(s.out.size() * sizeof(int16_t));
}

const int16_t *lpcm_pcm_out() { return state().out.data(); }

int lpcm_decimator_delay() { return kHalf / 2; }
