#include "dvdsource/stream/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dvdsource/audio_sink.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kRingFrames = 32768;
constexpr int kHalf = kRingFrames / 2;
constexpr int kMaxTaps = 65536;
constexpr int kMaxPhaseTaps = 2 * 32767 / 147 + 1;  // taps of one output frame with the longest row
constexpr int kUp = 147;                            // 44100 = 48000 x 147 / 160
constexpr int kStepFrac = 13;                       // 160 / 147 = 1 + 13/147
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
    int built_kind = -1;  // the kind whose row h[] holds; a seek's reset need not rebuild it
    int n = 0;
    double fc = 0.0;
    double h[kMaxTaps];
    // h[] rearranged by phase: the taps an output frame whose window starts at fraction -p
    // (in 147ths of an input frame) uses, in input order, so that a pass reads them in a row.
    // Each tap is held twice, once for the left and once for the right value of a frame, so that
    // the SSE2 sums load it as it is.
    alignas(16) double phase_taps[kUp][kMaxPhaseTaps][2];
    int phase_count[kUp];
    // The ring's frames as doubles, converted once on the way in rather than once per tap; a
    // frame's two values fill one 16-byte SSE2 register. The first kMaxPhaseTaps frames are
    // repeated past the end, so that every window reads its frames in a row without wrapping.
    alignas(16) double ring_d[(kRingFrames + kMaxPhaseTaps) * 2];
    int fill = 0;
    // Positions count input frames since the reset; 64-bit so that no title is long enough to
    // wrap them.
    int64_t limit = 0;
    int64_t lo_i = 0, hi_i = 0;
    int lo_f = 0, hi_f = 0;
    int16_t out[kRingFrames * 2];
};

Resampler rs;

#if defined(__SSE2__)
bool use_sse2 = __builtin_cpu_supports("sse2");
#else
bool use_sse2 = false;
#endif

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

// Repeats frames [from, to) of the ring's start past its end.
void mirror_head(int from, int to)
{
    to = std::min(to, kMaxPhaseTaps);
    for (int i = from * 2; i < to * 2; ++i)
        rs.ring_d[kRingFrames * 2 + i] = rs.ring_d[i];
}

// Input bytes need not be aligned for 16-bit reads: each value is copied out before it is used.
void copy_frames(int at, const uint8_t *src, int count)
{
    if (count <= 0)
        return;
    double *dst = &rs.ring_d[at * 2];
    for (int i = 0; i < count * 2; ++i) {
        int16_t v;
        std::memcpy(&v, src + i * 2, 2);
        dst[i] = v;
    }
    mirror_head(at, at + count);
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
    const double r = std::nearbyint(v);
    if (r > 32767.0)
        return 32767;
    if (r < -32768.0)
        return -32768;
    return static_cast<int16_t>(r);
}

#if defined(__SSE2__)
// The same without a call: clipped first, then rounded in the current rounding mode as
// nearbyint does.
int16_t round_clip_sse2(double v)
{
    return static_cast<int16_t>(_mm_cvtsd_si32(_mm_set_sd(std::clamp(v, -32768.0, 32767.0))));
}
#endif

}  // namespace

void resample_set_output_kind(int kind) { rs.kind = kind; }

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
            for (int d = -rs.n + p; d <= rs.n && count < kMaxPhaseTaps; d += kUp) {
                const double tap = rs.h[d < 0 ? -d : d];
                rs.phase_taps[p][count][0] = tap;
                rs.phase_taps[p][count][1] = tap;
                ++count;
            }
            rs.phase_count[p] = count;
        }
        rs.built_kind = row_kind;
    }
    rs.lo_i = -(rs.n / kUp);
    rs.lo_f = -(rs.n % kUp);
    rs.hi_i = rs.n / kUp;
    rs.hi_f = rs.n % kUp;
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
        std::fill(&rs.ring_d[rs.fill * 2], &rs.ring_d[end * 2], 0.0);
        mirror_head(rs.fill, end);
    }
    resample_run();
}

namespace {

// Eight output frames at a time: their sums are independent, so their additions overlap.
constexpr int kBatch = 8;

// One batch of output frames: each window's first frame in the ring, its taps and how many.
struct Batch {
    const double *frames[kBatch];
    const double (*taps[kBatch])[2];
    int count[kBatch];
    int size = 0;
};

void next_batch(Batch &b)
{
    b.size = 0;
    for (; b.size < kBatch && rs.hi_i < rs.limit; ++b.size) {
        b.frames[b.size] = &rs.ring_d[(rs.lo_i & (kRingFrames - 1)) * 2];
        b.taps[b.size] = rs.phase_taps[-rs.lo_f];
        b.count[b.size] =
            static_cast<int>(std::min<int64_t>(rs.hi_i - rs.lo_i + 1, rs.phase_count[-rs.lo_f]));
        advance();
    }
}

// The taps every frame of a full batch has.
int common_count(const Batch &b)
{
    if (b.size < kBatch)
        return 0;
    return *std::min_element(b.count, b.count + kBatch);
}

// Each output frame adds its taps' products in input order, whatever the batch; `out` gets the
// batch's frames as 16-bit stereo.
void sums_scalar(const Batch &b, int16_t *out)
{
    double left[kBatch] = {}, right[kBatch] = {};
    const int common = common_count(b);
    for (int t = 0; t < common; ++t) {
#pragma GCC unroll 8
        for (int k = 0; k < kBatch; ++k) {
            left[k] += b.frames[k][t * 2] * b.taps[k][t][0];
            right[k] += b.frames[k][t * 2 + 1] * b.taps[k][t][1];
        }
    }
    for (int k = 0; k < b.size; ++k)
        for (int t = common; t < b.count[k]; ++t) {
            left[k] += b.frames[k][t * 2] * b.taps[k][t][0];
            right[k] += b.frames[k][t * 2 + 1] * b.taps[k][t][1];
        }
    for (int k = 0; k < b.size; ++k) {
        out[k * 2] = round_clip(left[k]);
        out[k * 2 + 1] = round_clip(right[k]);
    }
}

#if defined(__SSE2__)
// The same sums with a frame's left and right in one register: every tap multiplies both, and
// each channel's products are added in the same order as above, so the results are the same
// doubles.
void sums_sse2(const Batch &b, int16_t *out)
{
    __m128d acc[kBatch];
    for (__m128d &a : acc)
        a = _mm_setzero_pd();
    const int common = common_count(b);
    for (int t = 0; t < common; ++t) {
#pragma GCC unroll 8
        for (int k = 0; k < kBatch; ++k) {
            const __m128d frame = _mm_load_pd(b.frames[k] + t * 2);
            acc[k] = _mm_add_pd(acc[k], _mm_mul_pd(frame, _mm_load_pd(b.taps[k][t])));
        }
    }
    for (int k = 0; k < b.size; ++k) {
        for (int t = common; t < b.count[k]; ++t) {
            const __m128d frame = _mm_load_pd(b.frames[k] + t * 2);
            acc[k] = _mm_add_pd(acc[k], _mm_mul_pd(frame, _mm_load_pd(b.taps[k][t])));
        }
        out[k * 2] = round_clip_sse2(_mm_cvtsd_f64(acc[k]));
        out[k * 2 + 1] = round_clip_sse2(_mm_cvtsd_f64(_mm_unpackhi_pd(acc[k], acc[k])));
    }
}
#endif

}  // namespace

void resample_run()
{
    rs.limit += kHalf;
    int produced = 0;
    Batch b;
    while (rs.hi_i < rs.limit && produced < kRingFrames - kBatch) {
        next_batch(b);
        int16_t *out = &rs.out[produced * 2];
#if defined(__SSE2__)
        if (use_sse2)
            sums_sse2(b, out);
        else
#endif
            sums_scalar(b, out);
        produced += b.size;
    }
    audio_sink_push(produced * 4, rs.out);
}

bool resample_use_sse2(bool on)
{
#if defined(__SSE2__)
    use_sse2 = on && __builtin_cpu_supports("sse2");
#else
    (void)on;
#endif
    return use_sse2;
}

ResampleInfo resample_info() { return ResampleInfo{rs.n, rs.fc, rs.fill, rs.limit, rs.lo_i, rs.hi_i, rs.h}; }
