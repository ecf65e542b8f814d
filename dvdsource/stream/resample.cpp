#include "dvdsource/stream/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dvdsource/stream/audio_sink.h"

namespace {

constexpr int kRingFrames = 32768;
constexpr int kHalf = kRingFrames / 2;
constexpr int kMaxTaps = 65536;
constexpr int kMaxPhaseTaps = 2 * 32767 / 147 + 1; // taps of one output frame with the longest row
constexpr int kUp = 147;   // 44100 = 48000 x 147 / 160
constexpr int kStepFrac = 13; // 160 / 147 = 1 + 13/147
constexpr double kUpRate = 7056000.0;

struct KindRow {
    int half_length;
    double cutoff;
};
constexpr KindRow kRows[5] = {
    {0, 0.0}, {4095, 19400.0}, {12287, 21200.0}, {24575, 21400.0}, {32767, 21600.0},
};

struct Resampler {
    int kind = 1;
    int built_kind = -1; // the kind whose row h[] holds; a seek's reset need not rebuild it
    int n = 0;
    double fc = 0.0;
    double h[kMaxTaps];
    // h[] rearranged by phase: the taps an output frame whose window starts at fraction -p
    // (in 147ths of an input frame) uses, in input order, so that a pass reads them in a row.
    double phase_taps[kUp][kMaxPhaseTaps];
    int phase_count[kUp];
    int16_t ring[kRingFrames * 2];
    // The ring's frames as doubles, converted once on the way in rather than once per tap.
    double ring_d[kRingFrames * 2];
    int fill = 0;
    // Positions count input frames since the reset; 64-bit so that no title is long enough to
    // wrap them.
    int64_t limit = 0;
    int64_t lo_i = 0, hi_i = 0;
    int lo_f = 0, hi_f = 0;
    int16_t out[kRingFrames * 2];
};

Resampler rs;

// Zeroth-order modified Bessel function by its power series; the term that ends the loop is
// not added.
double bessel_i0(double x)
{
    double sum = 1.0;
    int k = 1;
    double t = x / 2.0;
    while (t > 1e-10) {
        sum += t * t;
        k += 1;
        t = t * x / (2.0 * k);
    }
    return sum;
}

// Input bytes need not be aligned for 16-bit reads: they are copied, then converted from the ring.
void copy_frames(int at, const uint8_t *src, int count)
{
    if (count <= 0)
        return;
    std::memcpy(&rs.ring[at * 2], src, static_cast<size_t>(count) * 4);
    for (int i = at * 2; i < (at + count) * 2; ++i)
        rs.ring_d[i] = rs.ring[i];
}

void push_chunk(const uint8_t *src, int count)
{
    if (rs.fill < kHalf) {
        if (rs.fill + count < kHalf) {
            copy_frames(rs.fill, src, count);
        } else {
            int first = kHalf - rs.fill;
            copy_frames(rs.fill, src, first);
            resample_run();
            copy_frames(kHalf, src + first * 4, count - first);
        }
        rs.fill += count;
    } else {
        if (rs.fill + count < kRingFrames) {
            copy_frames(rs.fill, src, count);
            rs.fill += count;
        } else {
            int first = kRingFrames - rs.fill;
            copy_frames(rs.fill, src, first);
            resample_run();
            copy_frames(0, src + first * 4, count - first);
            rs.fill = rs.fill + count - kRingFrames;
        }
    }
}

// Moves the window on by one output frame: 160/147 input frames.
void advance()
{
    rs.lo_i += 1;
    rs.lo_f += kStepFrac;
    if (rs.lo_f > 0) {
        rs.lo_f -= kUp;
        rs.lo_i += 1;
    }
    rs.hi_i += 1;
    rs.hi_f += kStepFrac;
    if (rs.hi_f >= kUp) {
        rs.hi_f -= kUp;
        rs.hi_i += 1;
    }
}

int16_t round_clip(double v)
{
    double r = std::nearbyint(v);
    if (r > 32767.0)
        return 32767;
    if (r < -32768.0)
        return -32768;
    return static_cast<int16_t>(r);
}

} // namespace

void resample_set_output_kind(int kind)
{
    rs.kind = kind;
}

void resample_init()
{
    const int row_kind = (rs.kind >= 0 && rs.kind <= 4) ? rs.kind : 1;
    rs.n = kRows[row_kind].half_length;
    rs.fc = kRows[row_kind].cutoff;
    if (rs.built_kind != row_kind) {
        const double h0 = 294.0 * rs.fc / kUpRate;
        rs.h[0] = h0;
        const double i0_beta = bessel_i0(10.0);
        const int64_t nn = static_cast<int64_t>(rs.n) * rs.n;
        for (int k = 1; k <= rs.n; ++k) {
            double a = 2.0 * M_PI * rs.fc * k / kUpRate;
            double ratio = 1.0 - static_cast<double>(static_cast<int64_t>(k) * k) / static_cast<double>(nn);
            double w = bessel_i0(10.0 * std::sqrt(ratio)) / i0_beta;
            rs.h[k] = std::sin(a) * h0 * w / a;
        }
        for (int p = 0; p < kUp; ++p) {
            int count = 0;
            for (int d = -rs.n + p; d <= rs.n && count < kMaxPhaseTaps; d += kUp)
                rs.phase_taps[p][count++] = rs.h[d < 0 ? -d : d];
            rs.phase_count[p] = count;
        }
        rs.built_kind = row_kind;
    }
    rs.lo_i = -(rs.n / kUp);
    rs.lo_f = -(rs.n % kUp);
    rs.hi_i = rs.n / kUp;
    rs.hi_f = rs.n % kUp;
    std::memset(rs.ring, 0, sizeof rs.ring);
    std::fill(std::begin(rs.ring_d), std::end(rs.ring_d), 0.0);
    rs.fill = 0;
    rs.limit = 0;
}

void resample_init_at(int64_t origin)
{
    resample_init();
    // Keep the ring mapping: an origin on a whole ring leaves every frame where it was.
    origin -= origin % kRingFrames;
    rs.lo_i += origin;
    rs.hi_i += origin;
    rs.limit += origin;
}

void resample_push(int byte_count, const void *data)
{
    if (byte_count <= 0 || !data)
        return;
    const uint8_t *src = static_cast<const uint8_t *>(data);
    int frames = byte_count / 4;
    // A packet of low-rate audio can decode to more than a half; take it a half at a time.
    while (frames > 0) {
        int count = frames < kHalf ? frames : kHalf;
        push_chunk(src, count);
        src += count * 4;
        frames -= count;
    }
}

void resample_flush()
{
    int end = rs.fill < kHalf ? kHalf : kRingFrames;
    if (rs.fill < end) {
        std::memset(&rs.ring[rs.fill * 2], 0, static_cast<size_t>(end - rs.fill) * 4);
        std::fill(&rs.ring_d[rs.fill * 2], &rs.ring_d[end * 2], 0.0);
    }
    resample_run();
}

void resample_run()
{
    rs.limit += kHalf;
    int produced = 0;
    // Output frames are independent sums: work on up to four at once so that their additions
    // overlap, each still adding its taps in input order.
    constexpr int kBatch = 4;
    while (rs.hi_i < rs.limit && produced < kRingFrames - kBatch) {
        int64_t lo[kBatch];
        const double *taps[kBatch];
        int count[kBatch];
        int k = 0;
        for (; k < kBatch && rs.hi_i < rs.limit; ++k) {
            lo[k] = rs.lo_i;
            taps[k] = rs.phase_taps[-rs.lo_f];
            count[k] = static_cast<int>(std::min<int64_t>(rs.hi_i - rs.lo_i + 1, rs.phase_count[-rs.lo_f]));
            advance();
        }
        double left[kBatch] = {}, right[kBatch] = {};
        if (k == kBatch) {
            const int common = std::min(std::min(count[0], count[1]), std::min(count[2], count[3]));
            for (int t = 0; t < common; ++t) {
                for (int b = 0; b < kBatch; ++b) {
                    const double *frame = &rs.ring_d[((lo[b] + t) & (kRingFrames - 1)) * 2];
                    left[b] += frame[0] * taps[b][t];
                    right[b] += frame[1] * taps[b][t];
                }
            }
            for (int b = 0; b < kBatch; ++b)
                for (int t = common; t < count[b]; ++t) {
                    const double *frame = &rs.ring_d[((lo[b] + t) & (kRingFrames - 1)) * 2];
                    left[b] += frame[0] * taps[b][t];
                    right[b] += frame[1] * taps[b][t];
                }
        } else {
            for (int b = 0; b < k; ++b)
                for (int t = 0; t < count[b]; ++t) {
                    const double *frame = &rs.ring_d[((lo[b] + t) & (kRingFrames - 1)) * 2];
                    left[b] += frame[0] * taps[b][t];
                    right[b] += frame[1] * taps[b][t];
                }
        }
        for (int b = 0; b < k; ++b) {
            rs.out[produced * 2] = round_clip(left[b]);
            rs.out[produced * 2 + 1] = round_clip(right[b]);
            ++produced;
        }
    }
    audio_sink_push(produced * 4, rs.out);
}

ResampleInfo resample_info()
{
    return ResampleInfo{rs.n, rs.fc, rs.fill, rs.limit, rs.lo_i, rs.hi_i, rs.h};
}
