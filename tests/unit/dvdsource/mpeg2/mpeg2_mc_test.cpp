// Motion compensation: pixel formulas, SSE2 against scalar, the dispatcher's request layout
// against a direct model of ISO/IEC 13818-2 prediction, dual-prime vectors, and reads that stay
// inside the reference planes whatever the vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "dvdsource/mpeg2/motion.h"
#include "support/cpu_levels.h"

namespace {

// Planes sized exactly, so that AddressSanitizer sees any read past them.
struct Frame {
    // Luminance width and height; each chrominance plane is half of both, so an odd size would
    // truncate them.
    int w, h;
    // Index 0 is luminance, 1 and 2 chrominance; each plane is row-major with a stride equal to
    // its own width.
    std::vector<uint8_t> p[3];
    Frame(int width, int height) : w(width), h(height)
    {
        p[0].resize(static_cast<size_t>(w) * h);
        p[1].resize(static_cast<size_t>(w / 2) * (h / 2));
        p[2].resize(p[1].size());
    }
    // Width and height of plane `c`: a 64x48 frame has 32x24 chrominance planes.
    int pw(int c) const { return c ? w / 2 : w; }
    int ph(int c) const { return c ? h / 2 : h; }
    McPlanes planes() { return {{p[0].data(), p[1].data(), p[2].data()}}; }
    // Each plane starts one of its own lines down (w bytes for luminance, w / 2 for chrominance),
    // so a bottom-field picture writes from the bottom field's first line.
    McPlanes bottom_field() { return {{p[0].data() + w, p[1].data() + w / 2, p[2].data() + w / 2}}; }
    void fill(std::mt19937 &rng)
    {
        for (auto &v : p)
            for (auto &b : v)
                b = static_cast<uint8_t>(rng());
    }
};

// A sample of a plane with coordinates clamped to it; in a field, clamped within that field.
int sample(const Frame &f, int c, int col, int line, bool field, int parity)
{
    // Columns clamp to the plane; lines clamp either to the frame or, in a field, to its h / 2
    // field lines.
    const int w = f.pw(c), h = f.ph(c);
    col = std::clamp(col, 0, w - 1);
    if (field)
        line = 2 * std::clamp(line, 0, h / 2 - 1) + parity;
    else
        line = std::clamp(line, 0, h - 1);
    return f.p[c][static_cast<size_t>(line) * w + col];
}

// The standard's prediction of one sample (7.6.4), formed directly.
int predicted(const Frame &f, int c, int col, int line, bool field, int parity, int dx, int dy)
{
    // Vectors are in half-pels and the shift floors, so dx = -3 gives a whole part of -2 plus a
    // half step, i.e. -1.5 pixels.
    const int x = col + (dx >> 1), y = line + (dy >> 1);
    // Each of the four neighbours is clamped on its own, so past an edge the last sample repeats
    // instead of reading outside the plane.
    const int a = sample(f, c, x, y, field, parity);
    const int b = sample(f, c, x + 1, y, field, parity);
    const int cc = sample(f, c, x, y + 1, field, parity);
    const int d = sample(f, c, x + 1, y + 1, field, parity);
    // Bit 0 picks a horizontal half-pel, bit 1 a vertical one; each average rounds half up.
    switch ((dx & 1) | ((dy & 1) << 1)) {
    case 0:
        return a;
    case 1:
        return (a + b + 1) >> 1;
    case 2:
        return (a + cc + 1) >> 1;
    default:
        return (a + b + cc + d + 2) >> 2;
    }
}

// Writes into `out` the prediction of one area: frame addressing when `dst_parity` < 0, else the
// field lines of that parity of the output frame.
void model_area(const Frame &ref, Frame &out, int bx, int by, int w16, int h16, bool field_ref,
                int ref_parity, int dst_parity, int dx, int dy, bool average)
{
    for (int c = 0; c < 3; ++c) {
        const int sh = c ? 1 : 0;
        // Chrominance vectors are the luminance ones divided by two, truncating toward zero: -3
        // gives -1, where a shift would give -2.
        const int cdx = c ? dx / 2 : dx, cdy = c ? dy / 2 : dy;
        // Position and size halve for chrominance: a 16x16 luminance area at (16, 16) is an 8x8
        // area at (8, 8).
        const int x0 = bx >> sh, y0 = by >> sh, bw = w16 >> sh, bh = h16 >> sh;
        for (int j = 0; j < bh; ++j)
            for (int i = 0; i < bw; ++i) {
                const int v = predicted(ref, c, x0 + i, y0 + j, field_ref, ref_parity, cdx, cdy);
                // With a parity, y0 counts field lines, so callers pass a frame picture's
                // macroblock row halved.
                const int line = dst_parity < 0 ? y0 + j : 2 * (y0 + j) + dst_parity;
                uint8_t &o = out.p[c][static_cast<size_t>(line) * out.pw(c) + x0 + i];
                // Averaging folds in what `out` already holds, so a forward area must be written
                // before the backward one that averages over it.
                o = static_cast<uint8_t>(average ? (v + o + 1) >> 1 : v);
            }
    }
}

void expect_same(const Frame &a, const Frame &b, const char *what)
{
    // Only the first mismatch is reported before returning, so one broken trial does not flood the
    // log with thousands of failures.
    for (int c = 0; c < 3; ++c) {
        auto m = std::mismatch(a.p[c].begin(), a.p[c].end(), b.p[c].begin());
        if (m.first != a.p[c].end()) {
            // The byte offset splits into line and column by the plane's own width.
            const size_t at = m.first - a.p[c].begin();
            ADD_FAILURE() << what << ": plane " << c << " line " << at / a.pw(c) << " column " << at % a.pw(c)
                          << ": " << int(*m.first) << " != " << int(*m.second);
            return;
        }
    }
}

// The decoder's routine table filled for each processor level in turn (the scalar twins, SSE2),
// where the processor has it.
class KernelSet : public ::testing::TestWithParam<CpuLevel>
{
protected:
    // Skips levels the processor lacks, fills the shared routine table for this level and checks
    // its name, so each test really runs that level's kernels.
    void SetUp() override
    {
        SKIP_UNLESS_CPU_HAS(GetParam().features);
        mpeg2_routines_fill(GetParam().features);
        ASSERT_STREQ(mc_kernels_name(), GetParam().name);
    }
    // Refills the table for the running processor, so tests that follow see the routines it would
    // normally choose.
    void TearDown() override { mpeg2_routines_fill(cpu_features()); }
};

// The scalar level needs no features and so is never skipped.
const CpuLevel kKernelLevels[] = {{"scalar", 0}, {"sse2", CPU_SSE2}};

// The table of the sixteen routines, with their one-shift formulas.
int formula(bool average, int kind, int a, int b, int c, int d, int p)
{
    // Without averaging: copy, horizontal, vertical or four-way average, each rounding half up.
    if (!average) {
        switch (kind) {
        case 0:
            return a;
        case 1:
            return (a + b + 1) >> 1;
        case 2:
            return (a + c + 1) >> 1;
        default:
            return (a + b + c + d + 2) >> 2;
        }
    }
    // With averaging, the prediction and the previous pixel p are averaged as one shift; the
    // nested roundings agree: a = 10, b = 11, p = 100 gives (10 + 11 + 200 + 3) >> 2 = 56, and two
    // steps give (21 + 1) >> 1 = 11, then (11 + 100 + 1) >> 1 = 56.
    switch (kind) {
    case 0:
        return (a + p + 1) >> 1;
    case 1:
        return (a + b + 2 * p + 3) >> 2;
    case 2:
        return (a + c + 2 * p + 3) >> 2;
    default:
        return (a + b + c + d + 4 * p + 6) >> 3;
    }
}

using Routine = void (*)(const uint8_t *, uint8_t *, int, int, int, int, int, int, int);
// `width` is 8 or 16 columns, `average` picks put or average, `kind` is formula's half-pel kind.
struct NamedRoutine {
    const char *name;
    Routine fn;
    int width, average, kind;
};
// All sixteen combinations of width, averaging and half-pel kind.
const NamedRoutine kRoutines[] = {
    {"mc_put_8", mc_put_8, 8, 0, 0},        {"mc_put_8_h", mc_put_8_h, 8, 0, 1},
    {"mc_put_8_v", mc_put_8_v, 8, 0, 2},    {"mc_put_8_hv", mc_put_8_hv, 8, 0, 3},
    {"mc_put_16", mc_put_16, 16, 0, 0},     {"mc_put_16_h", mc_put_16_h, 16, 0, 1},
    {"mc_put_16_v", mc_put_16_v, 16, 0, 2}, {"mc_put_16_hv", mc_put_16_hv, 16, 0, 3},
    {"mc_avg_8", mc_avg_8, 8, 1, 0},        {"mc_avg_8_h", mc_avg_8_h, 8, 1, 1},
    {"mc_avg_8_v", mc_avg_8_v, 8, 1, 2},    {"mc_avg_8_hv", mc_avg_8_hv, 8, 1, 3},
    {"mc_avg_16", mc_avg_16, 16, 1, 0},     {"mc_avg_16_h", mc_avg_16_h, 16, 1, 1},
    {"mc_avg_16_v", mc_avg_16_v, 16, 1, 2}, {"mc_avg_16_hv", mc_avg_16_hv, 16, 1, 3},
};

TEST_P(KernelSet, EveryPixelRoutineFollowsItsFormula)
{
    std::mt19937 rng(7);
    constexpr int lx = 64;
    for (const auto &r : kRoutines) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<uint8_t> src(lx * 40), dst(lx * 40);
            for (auto &b : src)
                b = static_cast<uint8_t>(rng());
            // Extremes are where a wrong rounding or a lost carry shows.
            if (trial < 4)
                std::fill(src.begin(), src.end(), trial & 1 ? 255 : 0);
            for (auto &b : dst)
                b = static_cast<uint8_t>(trial < 4 ? (trial & 2 ? 255 : 0) : rng());
            // Averaging routines read the destination, so the expected values use a copy taken
            // before the call.
            const std::vector<uint8_t> before = dst;
            // Field addressing steps one line per row, frame prediction two.
            const int lx2 = trial & 1 ? lx : 2 * lx;
            // `addr_lx` is the line stride used for the position and the lower tap; `lx2` is only
            // the step between output rows.
            const int addr_lx = lx;
            const int h = trial & 2 ? 8 : 16;
            const int x = 4 + static_cast<int>(rng() % 8), y = 2;
            // The low bit of each vector component is forced to the routine's half-pel kind; the
            // whole part is -2..2 horizontally and 0..1 vertically.
            const int dx = (r.kind & 1) + 2 * (static_cast<int>(rng() % 5) - 2);
            const int dy = ((r.kind >> 1) & 1) + 2 * static_cast<int>(rng() % 2);
            // The arguments are source, destination, line stride, row step, height, position and
            // half-pel vector.
            r.fn(src.data(), dst.data(), addr_lx, lx2, h, x, y, dx, dy);
            for (int row = 0; row < h; ++row)
                for (int i = 0; i < r.width; ++i) {
                    // The source starts at the position moved by the vector's whole part, then
                    // steps `lx2` per row; the destination starts at the unmoved position.
                    const size_t s = static_cast<size_t>(addr_lx) * (y + (dy >> 1)) + x + (dx >> 1) +
                                     static_cast<size_t>(row) * lx2 + i;
                    const size_t d =
                        static_cast<size_t>(addr_lx) * y + x + static_cast<size_t>(row) * lx2 + i;
                    // The right neighbour is one byte on and the lower neighbour one line stride
                    // on, whatever the row step.
                    const int want = formula(r.average, r.kind, src[s], src[s + 1], src[s + addr_lx],
                                             src[s + addr_lx + 1], before[d]);
                    ASSERT_EQ(dst[d], want) << r.name << " row " << row << " pixel " << i;
                }
        }
    }
}

TEST_P(KernelSet, WorkedExamples)
{
    // Vector (1, 0) on pixels 10 and 11 gives 11.
    std::vector<uint8_t> src(64 * 4, 0), dst(64 * 4, 0);
    src[0] = 10;
    src[1] = 11;
    // Vector (1, 0) at (0, 0), one row: (10 + 11 + 1) >> 1 = 11.
    mc_put_8_h(src.data(), dst.data(), 64, 64, 1, 0, 0, 1, 0);
    EXPECT_EQ(dst[0], 11);
    // Vector (1, 1) on a = b = c = 0, d = 1 gives 0.
    std::fill(src.begin(), src.end(), 0);
    src[64 + 1] = 1;
    // Four-way average: (0 + 0 + 0 + 1 + 2) >> 2 = 0.
    mc_put_8_hv(src.data(), dst.data(), 64, 64, 1, 0, 0, 1, 1);
    EXPECT_EQ(dst[0], 0);
    // Forward 100 averaged with backward 103 gives 102.
    std::fill(src.begin(), src.end(), 100);
    mc_put_16(src.data(), dst.data(), 64, 64, 2, 0, 0, 0, 0);
    std::fill(src.begin(), src.end(), 103);
    // Put writes 100, then the average gives (103 + 100 + 1) >> 1 = 102 on both rows.
    mc_avg_16(src.data(), dst.data(), 64, 64, 2, 0, 0, 0, 0);
    EXPECT_EQ(dst[0], 102);
    // Second row, last of the sixteen columns.
    EXPECT_EQ(dst[64 + 15], 102);
}

INSTANTIATE_TEST_SUITE_P(Mpeg2Mc, KernelSet, ::testing::ValuesIn(kKernelLevels), cpu_level_name);

// Random trials of the SIMD routines against the scalar ones: bytes everywhere, and a request's
// averaging, half-pel kind, tap, row step and height.
void fill_random(std::mt19937 &rng, std::vector<uint8_t> &bytes)
{
    for (auto &b : bytes)
        b = static_cast<uint8_t>(rng());
}

struct RandomRequest {
    // `tap` is the offset to the lower neighbour and `step` the row step, each one or two strides;
    // `h` is 1 to 16 rows.
    int avg, kind, tap, step, h;
};

RandomRequest draw_request(std::mt19937 &rng, int stride)
{
    RandomRequest r;
    r.avg = rng() & 1;
    r.kind = rng() % 4;
    r.tap = stride * (1 + static_cast<int>(rng() % 2));
    r.step = stride * (1 + static_cast<int>(rng() % 2));
    r.h = 1 + static_cast<int>(rng() % 16);
    return r;
}

TEST(Mpeg2McSimd, Sse2GivesTheScalarBytesOnRandomInput)
{
    SKIP_UNLESS_CPU_HAS(CPU_SSE2);
    const McKernels *sse2 = mpeg2_routines_for(CPU_SSE2).mc;
    // The SSE2 table must point at the SSE2 kernel set itself, not a scalar fallback.
    ASSERT_EQ(sse2, &mc_sse2_kernels());
    const McKernels &scalar = mc_scalar_kernels();
    std::mt19937 rng(2024);
    constexpr int stride = 96;
    std::vector<uint8_t> src(stride * 48);
    for (int trial = 0; trial < 3000; ++trial) {
        fill_random(rng, src);
        std::vector<uint8_t> d1(stride * 48);
        fill_random(rng, d1);
        std::vector<uint8_t> d2 = d1;
        const int wide = rng() & 1;
        const auto [avg, kind, tap, step, h] = draw_request(rng, stride);
        // Start offsets 0..15 give addresses at every alignment; the reach stays inside the 96 x
        // 48 buffers.
        const int off = static_cast<int>(rng() % 16);
        McKernel a = wide ? scalar.k16[avg][kind] : scalar.k8[avg][kind];
        McKernel b = wide ? sse2->k16[avg][kind] : sse2->k8[avg][kind];
        // These kernels take the destination first and the source second, and here get the same
        // value for both step arguments.
        a(d1.data() + off, src.data() + off, tap, step, step, h);
        b(d2.data() + off, src.data() + off, tap, step, step, h);
        ASSERT_EQ(d1, d2) << "trial " << trial << " width " << (wide ? 16 : 8) << " avg " << avg << " kind "
                          << kind;
    }
}

// Both chrominance planes in one pass: each plane gets what the scalar routine gives it alone, with
// the planes apart in memory as they are in a picture.
TEST(Mpeg2McSimd, Sse2PairGivesTheScalarBytesOfEachPlane)
{
    SKIP_UNLESS_CPU_HAS(CPU_SSE2);
    const McKernels *sse2 = mpeg2_routines_for(CPU_SSE2).mc;
    ASSERT_EQ(sse2, &mc_sse2_kernels());
    const McKernels &scalar = mc_scalar_kernels();
    std::mt19937 rng(3034);
    constexpr int stride = 48, size = stride * 40;
    // Two planes `size` bytes apart in each buffer, as chrominance planes lie in a picture.
    std::vector<uint8_t> src(2 * size);
    for (int trial = 0; trial < 3000; ++trial) {
        fill_random(rng, src);
        std::vector<uint8_t> d1(2 * size);
        fill_random(rng, d1);
        std::vector<uint8_t> d2 = d1;
        const auto [avg, kind, tap, step, h] = draw_request(rng, stride);
        const int off = static_cast<int>(rng() % 24);
        scalar.k8[avg][kind](d1.data() + off, src.data() + off, tap, step, step, h);
        scalar.k8[avg][kind](d1.data() + size + off, src.data() + size + off, tap, step, step, h);
        // One pair call takes both destinations and both sources and must equal the two separate
        // scalar calls.
        sse2->k8pair[avg][kind](d2.data() + off, d2.data() + size + off, src.data() + off,
                                src.data() + size + off, tap, step, step, h);
        ASSERT_EQ(d1.size(), d2.size());
        ASSERT_EQ(d1, d2) << "trial " << trial << " avg " << avg << " kind " << kind << " tap " << tap
                          << " step " << step << " h " << h;
    }
}

TEST(Mpeg2McSimd, ChosenOnceAndNamed)
{
    // The active set is the same object on each call; its name follows the processor's SSE2
    // support, which needs the table as KernelSet's TearDown leaves it.
    const McKernels *first = &mc_active_kernels();
    EXPECT_EQ(first, &mc_active_kernels());
    EXPECT_STREQ(mc_kernels_name(), (cpu_features() & CPU_SSE2) ? "sse2" : "scalar");
}

// --- The dispatcher -----------------------------------------------------------------------

struct PictureSet {
    // Forward reference, backward reference, and the picture the prediction writes into.
    Frame fwd, bwd, cur;
    PictureSet(int w, int h) : fwd(w, h), bwd(w, h), cur(w, h) {}
    McPicture picture(int structure, int type, int tff = 1, int second = 0)
    {
        McPicture p;
        p.forward_ref = fwd.planes();
        p.backward_ref = bwd.planes();
        // A bottom-field picture writes through planes that begin on the bottom field's first
        // line.
        p.current = structure == PIC_BOTTOM_FIELD ? cur.bottom_field() : cur.planes();
        p.coded_width = cur.w;
        p.coded_height = cur.h;
        p.picture_structure = structure;
        p.picture_coding_type = type;
        p.top_field_first = tff;
        p.second_field = second;
        return p;
    }
};

struct Vectors {
    // Indexed as the tests use them: pmv[vector][direction][component], direction 0 forward and 1
    // backward, component 0 horizontal and 1 vertical; fs[vector][direction] picks the reference
    // field; dmv holds the dual-prime differentials. All start at zero.
    int pmv[2][2][2] = {};
    int fs[2][2] = {};
    int dmv[2] = {};
};

// Reuses KernelSet's setup, so each dispatcher test runs once per kernel level.
class Dispatcher : public KernelSet
{
};

TEST_P(Dispatcher, FramePredictionEqualsOneFrameAreaAnywhereTheVectorPoints)
{
    std::mt19937 rng(11);
    PictureSet ps(64, 48);
    for (int trial = 0; trial < 300; ++trial) {
        ps.fwd.fill(rng);
        ps.cur.fill(rng);
        // The model writes into a copy made before the prediction, so both start from the same
        // bytes.
        Frame want = ps.cur;
        mc_set_picture(ps.picture(PIC_FRAME, PIC_P));
        // A 64x48 picture holds 4 x 3 macroblocks.
        const int bx = 16 * static_cast<int>(rng() % 4), by = 16 * static_cast<int>(rng() % 3);
        Vectors v;
        // Mostly vectors that reach a little past an edge; some far away.
        const int range = trial % 10 == 0 ? 4000 : 80;
        // 80 half-pels is 40 pixels, past any edge of a macroblock; 4000 half-pels lands far
        // outside, where only clamped edge samples may be read.
        v.pmv[0][0][0] = static_cast<int>(rng() % (2 * range + 1)) - range;
        v.pmv[0][0][1] = static_cast<int>(rng() % (2 * range + 1)) - range;
        ASSERT_EQ(mc_predict(bx, by, MBT_FORWARD, MC_FRAME, v.pmv, v.fs, v.dmv), 0);
        // Frame prediction: one 16x16 area, frame addressing on both sides.
        model_area(ps.fwd, want, bx, by, 16, 16, false, 0, -1, v.pmv[0][0][0], v.pmv[0][0][1], false);
        expect_same(ps.cur, want, "frame prediction");
        // Stops at the first failing trial, since expect_same has already reported it.
        if (HasFailure())
            return;
    }
}

TEST_P(Dispatcher, BidirectionalFieldPredictionInAFramePicture)
{
    std::mt19937 rng(12);
    PictureSet ps(48, 64);
    for (int trial = 0; trial < 200; ++trial) {
        ps.fwd.fill(rng);
        ps.bwd.fill(rng);
        ps.cur.fill(rng);
        Frame want = ps.cur;
        mc_set_picture(ps.picture(PIC_FRAME, PIC_B));
        const int bx = 16 * static_cast<int>(rng() % 3), by = 16 * static_cast<int>(rng() % 4);
        Vectors v;
        for (auto &a : v.pmv)
            for (auto &b : a)
                for (auto &c : b)
                    c = static_cast<int>(rng() % 161) - 80;
        for (auto &a : v.fs)
            for (auto &b : a)
                b = rng() & 1;
        ASSERT_EQ(mc_predict(bx, by, MBT_FORWARD | MBT_BACKWARD, MC_FIELD, v.pmv, v.fs, v.dmv), 0);
        // Field vectors of a frame picture are kept in frame units: halved for the field.
        for (int dst = 0; dst < 2; ++dst)
            model_area(ps.fwd, want, bx, by / 2, 16, 8, true, v.fs[dst][0], dst, v.pmv[dst][0][0],
                       v.pmv[dst][0][1] >> 1, false);
        // Backward areas average over the forward ones just written, the same order the model
        // needs.
        for (int dst = 0; dst < 2; ++dst)
            model_area(ps.bwd, want, bx, by / 2, 16, 8, true, v.fs[dst][1], dst, v.pmv[dst][1][0],
                       v.pmv[dst][1][1] >> 1, true);
        expect_same(ps.cur, want, "bidirectional field prediction");
        if (HasFailure())
            return;
    }
}

TEST_P(Dispatcher, SecondFieldOfAPFramePredictsFromItsFirstField)
{
    std::mt19937 rng(13);
    PictureSet ps(48, 64);
    for (int trial = 0; trial < 100; ++trial) {
        ps.fwd.fill(rng);
        ps.bwd.fill(rng);
        ps.cur.fill(rng);
        Frame want = ps.cur;
        // Bottom field, second of its frame: field_select 0 (the top field, opposite parity)
        // comes from the frame being decoded (backward_ref), field_select 1 from forward_ref.
        mc_set_picture(ps.picture(PIC_BOTTOM_FIELD, PIC_P, 1, 1));
        const int bx = 16 * static_cast<int>(rng() % 3), by = 16 * static_cast<int>(rng() % 2);
        Vectors v;
        v.pmv[0][0][0] = static_cast<int>(rng() % 81) - 40;
        v.pmv[0][0][1] = static_cast<int>(rng() % 81) - 40;
        v.fs[0][0] = trial & 1;
        ASSERT_EQ(mc_predict(bx, by, MBT_FORWARD, MC_FIELD, v.pmv, v.fs, v.dmv), 0);
        const Frame &src = v.fs[0][0] == 0 ? ps.bwd : ps.fwd;
        // A field picture's macroblock row is already in field lines, so neither `by` nor the
        // vertical vector is halved.
        model_area(src, want, bx, by, 16, 16, true, v.fs[0][0], 1, v.pmv[0][0][0], v.pmv[0][0][1], false);
        expect_same(ps.cur, want, "second field");
        if (HasFailure())
            return;
    }
}

TEST_P(Dispatcher, SixteenByEightHalvesInAFieldPicture)
{
    std::mt19937 rng(14);
    PictureSet ps(32, 64);
    for (int trial = 0; trial < 100; ++trial) {
        ps.fwd.fill(rng);
        ps.bwd.fill(rng);
        ps.cur.fill(rng);
        Frame want = ps.cur;
        mc_set_picture(ps.picture(PIC_TOP_FIELD, PIC_B, 1, 0));
        const int bx = 16 * static_cast<int>(rng() % 2), by = 16 * static_cast<int>(rng() % 2);
        Vectors v;
        for (auto &a : v.pmv)
            for (auto &b : a)
                for (auto &c : b)
                    c = static_cast<int>(rng() % 81) - 40;
        for (auto &a : v.fs)
            for (auto &b : a)
                b = rng() & 1;
        ASSERT_EQ(mc_predict(bx, by, MBT_BACKWARD, MC_16X8, v.pmv, v.fs, v.dmv), 0);
        // Only the backward direction is coded: the upper half uses vector 0, the lower half at by
        // + 8 vector 1, both into the top field.
        model_area(ps.bwd, want, bx, by, 16, 8, true, v.fs[0][1], 0, v.pmv[0][1][0], v.pmv[0][1][1], false);
        model_area(ps.bwd, want, bx, by + 8, 16, 8, true, v.fs[1][1], 0, v.pmv[1][1][0], v.pmv[1][1][1],
                   false);
        expect_same(ps.cur, want, "16x8");
        if (HasFailure())
            return;
    }
}

TEST_P(Dispatcher, DualPrimeInAFramePictureAveragesSameAndOppositeParity)
{
    std::mt19937 rng(15);
    PictureSet ps(32, 64);
    for (int trial = 0; trial < 100; ++trial) {
        ps.fwd.fill(rng);
        ps.cur.fill(rng);
        Frame want = ps.cur;
        const int tff = trial & 1;
        mc_set_picture(ps.picture(PIC_FRAME, PIC_P, tff));
        const int bx = 16 * static_cast<int>(rng() % 2), by = 16 * static_cast<int>(rng() % 4);
        Vectors v;
        v.pmv[0][0][0] = static_cast<int>(rng() % 61) - 30;
        // Vertical vectors are even in frame units so halving to field units loses nothing.
        v.pmv[0][0][1] = 2 * (static_cast<int>(rng() % 31) - 15);
        // Differentials are -1, 0 or 1.
        v.dmv[0] = static_cast<int>(rng() % 3) - 1;
        v.dmv[1] = static_cast<int>(rng() % 3) - 1;
        ASSERT_EQ(mc_predict(bx, by, MBT_FORWARD, MC_DUAL_PRIME, v.pmv, v.fs, v.dmv), 0);
        // The frame vector's vertical part halved to field units, as the dispatcher works in
        // fields here.
        const int mvx = v.pmv[0][0][0], mvy = v.pmv[0][0][1] >> 1;
        int dv[2][2];
        // The derived vectors come from the routine DualPrimeVectors checks with worked numbers.
        mc_dual_prime_vectors(dv, v.dmv, mvx, mvy);
        // Each output field is the same-parity prediction averaged with the opposite-parity one
        // along the derived vector.
        for (int parity = 0; parity < 2; ++parity) {
            model_area(ps.fwd, want, bx, by / 2, 16, 8, true, parity, parity, mvx, mvy, false);
            model_area(ps.fwd, want, bx, by / 2, 16, 8, true, 1 - parity, parity, dv[parity][0],
                       dv[parity][1], true);
        }
        expect_same(ps.cur, want, "dual prime");
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Mpeg2Mc, Dispatcher, ::testing::ValuesIn(kKernelLevels), cpu_level_name);

TEST(Mpeg2McDispatch, MotionTypesThatDoNotFitTheStructureReportStatus5)
{
    PictureSet ps(32, 32);
    // Backward luminance is all 77 and current all 1, so the first current byte shows whether a
    // backward prediction was written.
    std::fill(ps.bwd.p[0].begin(), ps.bwd.p[0].end(), 77);
    Vectors v;
    struct Case {
        int structure, type, mb_type, motion_type, status;
        bool backward_formed;
    };
    const Case cases[] = {
        {PIC_FRAME, PIC_B, MBT_FORWARD, 0, 5, false},
        {PIC_TOP_FIELD, PIC_B, MBT_FORWARD, 0, 5, false},
        {PIC_TOP_FIELD, PIC_B, MBT_BACKWARD, 0, 5, false},
        {PIC_TOP_FIELD, PIC_B, MBT_BACKWARD, MC_DUAL_PRIME, 5, false},
        // A forward failure still lets the backward prediction follow.
        {PIC_FRAME, PIC_B, MBT_FORWARD | MBT_BACKWARD, 0, 5, true},
        {PIC_FRAME, PIC_B, MBT_BACKWARD, MC_FRAME, 0, true},
    };
    for (const auto &c : cases) {
        std::fill(ps.cur.p[0].begin(), ps.cur.p[0].end(), 1);
        mc_set_picture(ps.picture(c.structure, c.type));
        EXPECT_EQ(mc_predict(0, 0, c.mb_type, c.motion_type, v.pmv, v.fs, v.dmv), c.status)
            << "structure " << c.structure << " mb_type " << c.mb_type << " motion " << c.motion_type;
        // A bottom-field picture writes from the second frame line, so the first byte it writes
        // sits w bytes in.
        const int off = c.structure == PIC_BOTTOM_FIELD ? ps.cur.w : 0;
        EXPECT_EQ(ps.cur.p[0][off], c.backward_formed ? 77 : 1);
    }
}

TEST(Mpeg2McDispatch, SkippedMacroblockOfAPPictureCopiesTheForwardReference)
{
    std::mt19937 rng(3);
    PictureSet ps(48, 32);
    ps.fwd.fill(rng);
    ps.cur.fill(rng);
    mc_set_picture(ps.picture(PIC_FRAME, PIC_P));
    // With no forward bit in a P picture the macroblock is predicted from the forward reference
    // with a zero vector.
    Vectors v;  // zero vectors, no forward bit: P picture macroblock without motion
    ASSERT_EQ(mc_predict(16, 16, 0, MC_FRAME, v.pmv, v.fs, v.dmv), 0);
    for (int line = 16; line < 32; ++line)
        for (int col = 16; col < 32; ++col)
            ASSERT_EQ(ps.cur.p[0][line * 48 + col], ps.fwd.p[0][line * 48 + col]);
    // The chrominance plane of a 48x32 frame is 24 wide, so the macroblock at (16, 16) covers
    // lines and columns 8 to 15 there.
    for (int line = 8; line < 16; ++line)
        for (int col = 8; col < 16; ++col)
            ASSERT_EQ(ps.cur.p[2][line * 24 + col], ps.fwd.p[2][line * 24 + col]);
}

TEST(Mpeg2McDispatch, ChrominanceVectorTruncatesTowardZero)
{
    // Luminance -3 gives chrominance -1, an odd (half-pel) chrominance vector; 3 gives 1.
    PictureSet ps(32, 32);
    // Chrominance samples rise by 10 per column.
    for (int line = 0; line < 16; ++line)
        for (int col = 0; col < 16; ++col)
            ps.fwd.p[1][line * 16 + col] = static_cast<uint8_t>(10 * col);
    // The macroblock at column 16 starts at chrominance column 8; flooring -3 to -2 would give a
    // whole-pixel step to column 7 and 70, so 75 shows truncation.
    for (int dx : {-3, 3}) {
        std::fill(ps.cur.p[1].begin(), ps.cur.p[1].end(), 0);
        mc_set_picture(ps.picture(PIC_FRAME, PIC_P));
        Vectors v;
        v.pmv[0][0][0] = dx;
        ASSERT_EQ(mc_predict(16, 0, MBT_FORWARD, MC_FRAME, v.pmv, v.fs, v.dmv), 0);
        // Chroma column 8 reads columns 7 and 8 (-1) or 8 and 9 (+1), averaged.
        EXPECT_EQ(ps.cur.p[1][8], dx < 0 ? 75 : 85) << dx;
    }
}

TEST(Mpeg2McDispatch, DualPrimeVectors)
{
    struct Case {
        int structure, tff, mvx, mvy, dmx, dmy;
        int want[2][2];
    };
    // half(v) = (v + (v > 0)) >> 1, three_half(v) = (3v + (v > 0)) >> 1.
    const Case cases[] = {
        {PIC_FRAME, 1, 5, -3, 1, 0, {{3 + 1, -2 - 1}, {8 + 1, -5 + 1}}},
        {PIC_FRAME, 0, 5, -3, -1, 1, {{8 - 1, -5 + 1 - 1}, {3 - 1, -2 + 1 + 1}}},
        {PIC_FRAME, 1, 0, 0, 0, 0, {{0, -1}, {0, 1}}},
        {PIC_TOP_FIELD, 1, -7, 4, 0, -1, {{-4, 2 - 1 - 1}, {-4, 0}}},
        {PIC_BOTTOM_FIELD, 1, 7, 4, 1, 1, {{4 + 1, 2 + 1 + 1}, {5, 4}}},
    };
    // Structure and top_field_first reach the vector routine only through mc_set_picture, which
    // must come before each call.
    PictureSet ps(16, 16);
    for (const auto &c : cases) {
        mc_set_picture(ps.picture(c.structure, PIC_P, c.tff));
        int out[2][2];
        const int dm[2] = {c.dmx, c.dmy};
        // For the first case: half(5) + 1 = 4 and half(-3) - 1 = -3; three_half(5) + 1 = 9 and
        // three_half(-3) + 1 = -4.
        mc_dual_prime_vectors(out, dm, c.mvx, c.mvy);
        EXPECT_EQ(out[0][0], c.want[0][0]) << c.structure << " tff " << c.tff;
        EXPECT_EQ(out[0][1], c.want[0][1]) << c.structure << " tff " << c.tff;
        // Field pictures check only the first vector.
        if (c.structure == PIC_FRAME) {
            EXPECT_EQ(out[1][0], c.want[1][0]) << "tff " << c.tff;
            EXPECT_EQ(out[1][1], c.want[1][1]) << "tff " << c.tff;
        }
    }
}

}  // namespace

// The slice layer's entry reads the picture from the decoder's state and reports through the
// session status.
#include "dvdsource/mpeg2/decoder.h"

namespace {

TEST(Mpeg2McDecoderEntry, ReadsTheDecoderStateAndSetsStatus5)
{
    std::mt19937 rng(21);
    PictureSet ps(48, 32);
    ps.fwd.fill(rng);
    ps.cur.fill(rng);
    // The decoder state is global; a copy lets the test hand back the fields it overwrites.
    const Mpeg2Decoder saved = mpeg2_dec;
    auto planes = [](Frame &f) { return Mpeg2Picture{f.p[0].data(), f.p[1].data(), f.p[2].data()}; };
    mpeg2_dec.forward_ref = planes(ps.fwd);
    mpeg2_dec.backward_ref = planes(ps.bwd);
    mpeg2_dec.current_picture = planes(ps.cur);
    mpeg2_dec.coded_width = 48;
    mpeg2_dec.coded_height = 32;
    mpeg2_dec.picture_structure = PIC_FRAME;
    mpeg2_dec.picture_coding_type = PIC_P;
    mpeg2_dec.second_field = 0;
    // The entry reports only through session_status, so it is cleared first.
    session_status = 0;
    Vectors v;
    v.pmv[0][0][0] = 2;  // one whole pixel to the right
    // Two half-pels is one whole pixel, so each current byte equals the forward byte one column
    // right; column 31 + 1 still lies inside the 48-wide plane.
    mc_predict_macroblock(16, 16, MBT_FORWARD, MC_FRAME, v.pmv, v.fs, v.dmv);
    EXPECT_EQ(session_status, 0);
    for (int line = 16; line < 32; ++line)
        for (int col = 16; col < 32; ++col)
            ASSERT_EQ(ps.cur.p[0][line * 48 + col], ps.fwd.p[0][line * 48 + col + 1]);
    // Motion type 0 cannot be predicted and sets the status instead.
    mc_predict_macroblock(0, 0, MBT_FORWARD, 0, v.pmv, v.fs, v.dmv);
    EXPECT_EQ(session_status, MPEG2_BAD_MOTION_TYPE);
    // Cleared so tests that follow start with no status.
    session_status = 0;
    // Hand the decoder its own state back, without our planes in it.
    mpeg2_dec.forward_ref = saved.forward_ref;
    mpeg2_dec.backward_ref = saved.backward_ref;
    mpeg2_dec.current_picture = saved.current_picture;
    mpeg2_dec.coded_width = saved.coded_width;
    mpeg2_dec.coded_height = saved.coded_height;
    mpeg2_dec.picture_structure = saved.picture_structure;
    mpeg2_dec.picture_coding_type = saved.picture_coding_type;
}

}  // namespace
