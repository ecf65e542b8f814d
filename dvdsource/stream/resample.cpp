#include "dvdsource/stream/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "common/cpu_features.h"
#include "dvdsource/audio_sink.h"

namespace {

constexpr int kRingFrames = 32768;
constexpr int kHalf = kRingFrames / 2;
constexpr int kMaxTaps = 65536;
constexpr int kMaxPhaseTaps = 2 * 32767 / 147 + 1;  // taps of one output frame with the longest row
constexpr int kUp = 147;                            // 44100 = 48000 x 147 / 160
constexpr int kStepFrac = 13;                       // 160 / 147 = 1 + 13/147
constexpr double kUpRate = 7056000.0;
// The wide sums take the output frames in groups of 21: 147 = 7 x 21, so one turn of the phases
// is seven groups, each always with the same taps at the same distances from its first frame.
constexpr int kGroup = 21;
constexpr int kGroups = kUp / kGroup;
constexpr int kGroupSlots = 24;  // a group's outputs rounded up to whole registers of four frames
// Input frames a group reads: its last window starts at most 160 x 20 / 147 + 1 frames after
// its first one.
constexpr int kMaxGroupSpan = kMaxPhaseTaps + (160 * (kGroup - 1)) / kUp + 2;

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
    // the SSE2 sums load it as it is. Row p starts at p x phase_stride, the longest row of the
    // built kind: rows spaced for the longest kind would leave most of every page they touch
    // unused, half a megabyte resident for the usual row.
    alignas(16) double phase_taps[kUp * kMaxPhaseTaps][2];
    int phase_stride = 0;
    int phase_count[kUp];
    // For the wide sums, the taps of every group of a turn by input frame from the group's first
    // window start: [step][slot], 0 where the frame lies outside that output's window (adding
    // 0 x frame leaves a sum as it is, so each output's sum is the one above). Each tap is held
    // once; the sums double it for left and right, which halves what they read. Eight slots make
    // a register, holding outputs 0, 4, 1, 5, 2, 6, 3, 7 of their eight (see group_slot).
    alignas(64) double group_taps[kGroups][kMaxGroupSpan][kGroupSlots];
    int group_span[kGroups];
    int group_hi[kGroups];  // the last window's end, from the group's first window start
    // The window after a group, from the group's first window: the frames both ends moved on
    // and their fractions then.
    int group_lo_step[kGroups], group_hi_step[kGroups];
    int group_lo_f[kGroups], group_hi_f[kGroups];
    // The ring's frames as doubles, converted once on the way in rather than once per tap; a
    // frame's two values fill one 16-byte SSE2 register. The first kMaxGroupSpan frames are
    // repeated past the end, so that every window reads its frames in a row without wrapping.
    alignas(64) double ring_d[(kRingFrames + kMaxGroupSpan) * 2];
    int fill = 0;
    // Positions count input frames since the reset; 64-bit so that no title is long enough to
    // wrap them.
    int64_t limit = 0;
    int64_t pushed = 0, produced = 0;  // input and output frames since the reset
    int64_t lo_i = 0, hi_i = 0;
    int lo_f = 0, hi_f = 0;
    int turn = 0;  // output frames since the reset, modulo a turn of the phases
    int16_t out[kRingFrames * 2];
};

Resampler rs;

// Where phase p's row starts.
double (*phase_row(int p))[2] { return &rs.phase_taps[p * rs.phase_stride]; }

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
    to = std::min(to, kMaxGroupSpan);
    for (int i = from * 2; i < to * 2; ++i)
        rs.ring_d[kRingFrames * 2 + i] = rs.ring_d[i];
}

// Input bytes need not be aligned for 16-bit reads: each value is copied out before it is used.
// Every 16-bit value converts to a double exactly, so eight at a time (SSE2) give the same.
void copy_frames(int at, const uint8_t *src, int count)
{
    if (count <= 0)
        return;
    double *dst = &rs.ring_d[at * 2];
    int i = 0;
#if QUONDREL_X86_SIMD
    for (; i + 8 <= count * 2; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * 2));
        // each value into the upper half of a 32-bit lane, then shifted down with its sign
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_pd(dst + i, _mm_cvtepi32_pd(lo));
        _mm_storeu_pd(dst + i + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 2, 3, 2))));
        _mm_storeu_pd(dst + i + 4, _mm_cvtepi32_pd(hi));
        _mm_storeu_pd(dst + i + 6, _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 2, 3, 2))));
    }
#endif
    for (; i < count * 2; ++i) {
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

// Where an output frame's window lies: its first and last input frame and their fractions.
struct Window {
    int64_t lo_i, hi_i;
    int lo_f, hi_f;
};

// Moves a window on by one output frame: 160/147 input frames.
void advance(Window &w)
{
    w.lo_i += 1;
    w.lo_f += kStepFrac;
    if (w.lo_f > 0) {
        w.lo_f -= kUp;
        w.lo_i += 1;
    }
    w.hi_i += 1;
    w.hi_f += kStepFrac;
    if (w.hi_f >= kUp) {
        w.hi_f -= kUp;
        w.hi_i += 1;
    }
}

Window first_window(int n) { return Window{-(n / kUp), n / kUp, -(n % kUp), n % kUp}; }

// The taps the output frame at window w uses: how many (its row's, or fewer when the window is
// shorter).
int window_taps(const Window &w)
{
    return static_cast<int>(std::min<int64_t>(w.hi_i - w.lo_i + 1, rs.phase_count[-w.lo_f]));
}

void advance()
{
    Window w{rs.lo_i, rs.hi_i, rs.lo_f, rs.hi_f};
    advance(w);
    rs.lo_i = w.lo_i;
    rs.hi_i = w.hi_i;
    rs.lo_f = w.lo_f;
    rs.hi_f = w.hi_f;
    rs.turn = rs.turn + 1 == kUp ? 0 : rs.turn + 1;
}

// Where output k of a group keeps its taps: taking the even slots of eight, doubled, gives its
// first four outputs' taps for their left and right values in order, the odd slots the last four.
int group_slot(int k)
{
    const int block = k / 8 * 8, j = k % 8;
    return block + (j < 4 ? 2 * j : 2 * (j - 4) + 1);
}

// Lays out the groups' taps from the phases' rows, following the windows of one turn from the
// reset; every later turn repeats it 160 input frames on.
void build_group_taps()
{
    // only the steps this row's groups can reach are cleared: the table is large for the
    // longest row, and every page touched costs at start-up
    const int longest = *std::max_element(rs.phase_count, rs.phase_count + kUp);
    const int steps = std::min(kMaxGroupSpan, longest + (160 * (kGroup - 1)) / kUp + 2);
    for (auto &group : rs.group_taps)
        std::memset(group, 0, sizeof group[0] * static_cast<size_t>(steps));
    Window w = first_window(rs.n);
    for (int g = 0; g < kGroups; ++g) {
        const Window first = w;
        const int64_t start = w.lo_i;
        int span = 0;
        for (int k = 0; k < kGroup; ++k) {
            const int offset = static_cast<int>(w.lo_i - start);
            const int taps = window_taps(w);
            for (int t = 0; t < taps; ++t)
                rs.group_taps[g][offset + t][group_slot(k)] = phase_row(-w.lo_f)[t][0];
            span = std::max(span, offset + taps);
            if (k == kGroup - 1)
                rs.group_hi[g] = static_cast<int>(w.hi_i - start);
            advance(w);
        }
        rs.group_span[g] = span;
        rs.group_lo_step[g] = static_cast<int>(w.lo_i - first.lo_i);
        rs.group_hi_step[g] = static_cast<int>(w.hi_i - first.hi_i);
        rs.group_lo_f[g] = w.lo_f;
        rs.group_hi_f[g] = w.hi_f;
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

#if QUONDREL_X86_SIMD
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
        // phase 0's row is the longest: it starts furthest back
        rs.phase_stride = std::min(kMaxPhaseTaps, 2 * rs.n / kUp + 1);
        for (int p = 0; p < kUp; ++p) {
            double(*row)[2] = phase_row(p);
            int count = 0;
            for (int d = -rs.n + p; d <= rs.n && count < rs.phase_stride; d += kUp) {
                const double tap = rs.h[d < 0 ? -d : d];
                row[count][0] = tap;
                row[count][1] = tap;
                ++count;
            }
            rs.phase_count[p] = count;
        }
        build_group_taps();
        rs.built_kind = row_kind;
    }
    const Window w = first_window(rs.n);
    rs.lo_i = w.lo_i;
    rs.lo_f = w.lo_f;
    rs.hi_i = w.hi_i;
    rs.hi_f = w.hi_f;
    rs.turn = 0;
    std::fill(std::begin(rs.ring_d), std::end(rs.ring_d), 0.0);
    rs.fill = 0;
    rs.limit = 0;
    rs.pushed = rs.produced = 0;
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
    rs.pushed += frames;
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

// Up to `most` output frames (at most kBatch) whose windows lie in the converted input.
void next_batch(Batch &b, int most)
{
    b.size = 0;
    for (; b.size < std::min(most, kBatch) && rs.hi_i < rs.limit; ++b.size) {
        b.frames[b.size] = &rs.ring_d[(rs.lo_i & (kRingFrames - 1)) * 2];
        b.taps[b.size] = phase_row(-rs.lo_f);
        b.count[b.size] = window_taps(Window{rs.lo_i, rs.hi_i, rs.lo_f, rs.hi_f});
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

#if QUONDREL_X86_SIMD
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

// GCC 12's AVX-512 casts start from a deliberately undefined register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// A whole group at once: four output frames to a register, so that a step loads an input frame
// once for all of them and multiplies it by their four taps together. The products are added in
// input order, each on its own, as above.
QUONDREL_TARGET_AVX512F void sums_group_avx512(const double *frames, int g, int16_t *out)
{
    constexpr int kRegs = kGroupSlots / 4;
    __m512d acc[kRegs];
    for (__m512d &a : acc)
        a = _mm512_setzero_pd();
    const double(*taps)[kGroupSlots] = rs.group_taps[g];
    const int span = rs.group_span[g];
    for (int t = 0; t < span; ++t) {
        const __m512d frame =
            _mm512_castps_pd(_mm512_broadcast_f32x4(_mm_castpd_ps(_mm_load_pd(frames + t * 2))));
#pragma GCC unroll 3
        for (int r = 0; r < kRegs; r += 2) {
            const __m512d eight = _mm512_load_pd(taps[t] + r * 4);
            acc[r] = _mm512_add_pd(acc[r], _mm512_mul_pd(frame, _mm512_unpacklo_pd(eight, eight)));
            acc[r + 1] = _mm512_add_pd(acc[r + 1], _mm512_mul_pd(frame, _mm512_unpackhi_pd(eight, eight)));
        }
    }
    // clipped first, then rounded in the current rounding mode, as round_clip_sse2 does
    const __m512d lo = _mm512_set1_pd(-32768.0), hi = _mm512_set1_pd(32767.0);
    alignas(64) int16_t values[kGroupSlots * 2];
    for (int r = 0; r < kRegs; r += 2) {
        const __m256i a = _mm512_cvtpd_epi32(_mm512_min_pd(_mm512_max_pd(acc[r], lo), hi));
        const __m256i b = _mm512_cvtpd_epi32(_mm512_min_pd(_mm512_max_pd(acc[r + 1], lo), hi));
        const __m512i both = _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
        _mm256_store_si256(reinterpret_cast<__m256i *>(values + r * 8), _mm512_cvtepi32_epi16(both));
    }
    std::memcpy(out, values, sizeof(int16_t) * kGroup * 2);
}
#pragma GCC diagnostic pop
#endif

// Whether the wide sums can take the next kGroup output frames whole.
bool group_due(int produced)
{
    return rs.turn % kGroup == 0 && rs.lo_i + rs.group_hi[rs.turn / kGroup] < rs.limit &&
           produced + kGroup <= kRingFrames - kBatch;
}

// The next output frames whose windows lie in the converted input (none when there are none);
// returns how many. One form per routine that adds up the products.
int next_frames_scalar(int produced)
{
    Batch b;
    next_batch(b, kBatch);
    sums_scalar(b, &rs.out[produced * 2]);
    return b.size;
}

#if QUONDREL_X86_SIMD
int next_frames_sse2(int produced)
{
    Batch b;
    next_batch(b, kBatch);
    sums_sse2(b, &rs.out[produced * 2]);
    return b.size;
}

int next_frames_wide(int produced)
{
    int16_t *out = &rs.out[produced * 2];
    if (group_due(produced)) {
        const int g = rs.turn / kGroup;
        sums_group_avx512(&rs.ring_d[(rs.lo_i & (kRingFrames - 1)) * 2], g, out);
        // on past the group in one step: what kGroup calls of advance() would do
        rs.lo_i += rs.group_lo_step[g];
        rs.hi_i += rs.group_hi_step[g];
        rs.lo_f = rs.group_lo_f[g];
        rs.hi_f = rs.group_hi_f[g];
        rs.turn = (rs.turn + kGroup) % kUp;
        return kGroup;
    }
    // up to the next group's start, a batch at a time
    Batch b;
    next_batch(b, kGroup - rs.turn % kGroup);
    sums_sse2(b, out);
    return b.size;
}
#endif

// The routines the converter calls through: the widest sums the processor has.
struct ResampleRoutines {
    int (*next_frames)(int produced);
    ResampleSums sums;
};

ResampleRoutines resample_routines_for(uint32_t features)
{
#if QUONDREL_X86_SIMD
    if ((features & (CPU_SSE2 | CPU_AVX512F)) == (CPU_SSE2 | CPU_AVX512F))
        return {next_frames_wide, ResampleSums::wide};
    if (features & CPU_SSE2)
        return {next_frames_sse2, ResampleSums::sse2};
#endif
    return {next_frames_scalar, ResampleSums::scalar};
}

// Filled at start-up from the processor's features; resample_routines_fill refills it.
ResampleRoutines resample_routines = resample_routines_for(cpu_features());

}  // namespace

void resample_run()
{
    rs.limit += kHalf;
    int produced = 0;
    while (rs.hi_i < rs.limit && produced < kRingFrames - kBatch)
        produced += resample_routines.next_frames(produced);
    rs.produced += produced;
    audio_sink_push(produced * 4, rs.out);
}

void resample_routines_fill(uint32_t features)
{
    resample_routines = resample_routines_for(features & cpu_features());
}

ResampleSums resample_sums_in_use() { return resample_routines.sums; }

ResampleInfo resample_info()
{
    return ResampleInfo{rs.n, rs.fc, rs.fill, rs.limit, rs.lo_i, rs.hi_i, rs.h, rs.pushed, rs.produced};
}
