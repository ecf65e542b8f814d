/*
 * Converts 48000 Hz stereo 16-bit audio to 44100 Hz with a Kaiser-windowed sinc filter and passes
 * the output to the audio sink. Input frames go into a ring of two halves. Each time a half fills,
 * resample_run makes every output whose filter window lies in frames already written, while the
 * other half takes new input. Filter positions are counted in 147ths of an input frame, and each
 * output steps 160 of them. resample_init or resample_init_at must run first; resample_flush
 * outputs the frames still held.
 */
#include "dvdsource/resample.h"

#include <cmath>
#include <cstring>

#include "dvdsource/audio_sink.h"

namespace {

constexpr int kRingFrames = 32768;
constexpr int kHalf = kRingFrames / 2;
constexpr int kMaxTaps = 65536;
constexpr int kUp = 147;   // 44100 = 48000 x 147 / 160
constexpr int kStepFrac = 13; // 160 / 147 = 1 + 13/147
constexpr double kUpRate = 7056000.0;

struct KindRow {
    int half_length;
    double cutoff;
};
// Per output kind: the filter half length in 147ths of an input frame, and the cutoff in Hz.
constexpr KindRow kRows[5] = {
    {0, 0.0}, {4095, 19400.0}, {12287, 21200.0}, {24575, 21400.0}, {32767, 21600.0},
};

struct Resampler {
    int kind = 1;
    int built_kind = -1; // the kind whose row h[] holds; a seek's reset need not rebuild it
    int n = 0;
    double fc = 0.0;
    // Half of the symmetric filter: h[k] is the tap k 147ths of a frame from the output's
    // position, for k from 0 to n.
    double h[kMaxTaps];
    int16_t ring[kRingFrames * 2];
    int fill = 0;
    // Positions count input frames since the reset; 64-bit so that no title is long enough to
    // wrap them.
    int64_t limit = 0;
    // Window of the next output. lo_i is the first input frame at or after its start, and hi_i the
    // last at or before its end. lo_f in (-147, 0] and hi_f in [0, 147) place the exact ends.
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

void copy_frames(int at, const int16_t *src, int count)
{
    if (count > 0)
        std::memcpy(&rs.ring[at * 2], src, static_cast<size_t>(count) * 4);
}

// count must be at most kHalf. Frames that reach the end of a half are split: the part up to the
// boundary is copied, resample_run consumes that half, and the rest starts the other half.
// Example: fill 16000 and count 1000 put 384 frames in before the run and 616 from slot 16384,
// leaving fill at 17000.
void push_chunk(const int16_t *src, int count)
{
    if (rs.fill < kHalf) {
        if (rs.fill + count < kHalf) {
            copy_frames(rs.fill, src, count);
        } else {
            int first = kHalf - rs.fill;
            copy_frames(rs.fill, src, first);
            resample_run();
            copy_frames(kHalf, src + first * 2, count - first);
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
            copy_frames(0, src + first * 2, count - first);
            rs.fill = rs.fill + count - kRingFrames;
        }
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
        // Sinc low-pass at fc on the 7,056,000 Hz grid, shaped by a Kaiser window with beta 10. h0
        // = 2 x 147 x fc / kUpRate includes a gain of 147, since each output sums only one tap in
        // every 147.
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
        rs.built_kind = row_kind;
    }
    // Centres the first output on input frame 0. For n = 4095 this gives lo_i = -27, lo_f = -126,
    // hi_i = 27 and hi_f = 126. The zeroed ring makes the frames before frame 0 silent.
    rs.lo_i = -(rs.n / kUp);
    rs.lo_f = -(rs.n % kUp);
    rs.hi_i = rs.n / kUp;
    rs.hi_f = rs.n % kUp;
    std::memset(rs.ring, 0, sizeof rs.ring);
    rs.fill = 0;
    rs.limit = 0;
}

// Example: origin 100000 becomes 98304, three whole rings, so input frame 98304 + k still maps to
// ring slot k.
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
    const int16_t *src = static_cast<const int16_t *>(data);
    // Four bytes per stereo frame; bytes of a trailing partial frame are not read.
    int frames = byte_count / 4;
    // A packet of low-rate audio can decode to more than a half; take it a half at a time.
    while (frames > 0) {
        int count = frames < kHalf ? frames : kHalf;
        push_chunk(src, count);
        src += count * 2;
        frames -= count;
    }
}

void resample_flush()
{
    // Pads the current half with silence up to its end, so a single run outputs what the ring
    // holds.
    int end = rs.fill < kHalf ? kHalf : kRingFrames;
    if (rs.fill < end)
        std::memset(&rs.ring[rs.fill * 2], 0, static_cast<size_t>(end - rs.fill) * 4);
    resample_run();
}

void resample_run()
{
    // Frames below limit have been written. An output is made only once its last frame, hi_i, is
    // among them.
    rs.limit += kHalf;
    int produced = 0;
    const double *h = rs.h;
    while (rs.hi_i < rs.limit && produced < kRingFrames) {
        double left = 0.0, right = 0.0;
        // d is frame j's distance from the output's position in 147ths and rises by 147 per frame.
        // Because the filter is symmetric, |d| indexes h.
        int d = -rs.n - rs.lo_f;
        for (int64_t j = rs.lo_i; j <= rs.hi_i; ++j, d += kUp) {
            // The mask keeps the index inside the ring, including the negative frame numbers of
            // the first outputs.
            const int16_t *frame = &rs.ring[(j & (kRingFrames - 1)) * 2];
            double c = h[d < 0 ? -d : d];
            left += frame[0] * c;
            right += frame[1] * c;
        }
        rs.out[produced * 2] = round_clip(left);
        rs.out[produced * 2 + 1] = round_clip(right);
        ++produced;
        // Each output moves the window 160/147 frames: one whole frame plus 13/147. A fraction
        // that leaves its range carries one frame into the index.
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
    audio_sink_push(produced * 4, rs.out);
}

ResampleInfo resample_info()
{
    return ResampleInfo{rs.n, rs.fc, rs.fill, rs.limit, rs.lo_i, rs.hi_i, rs.h};
}
