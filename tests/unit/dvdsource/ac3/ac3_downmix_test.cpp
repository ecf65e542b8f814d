// The output stage on hand-set channel samples: levels, gain, rounding, clipping and the
// surround filter's state.

#include <gtest/gtest.h>

#include "dvdsource/ac3/ac3.h"
#include "dvdsource/ac3/ac3_internal.h"

namespace {

// Sets up the shared ac3::g state by hand and runs ac3::downmix on it; out holds 256 interleaved
// left/right pairs, read back through l(i) and r(i).
struct Mix {
    int16_t out[512];
    explicit Mix(double gain = 1.0, int surround = 0)
    {
        ac3_set_output_settings(gain, surround);
        // The reset comes after the settings, so each Mix starts from the filter state that
        // ac3_reset gives.
        ac3_reset();
    }
    // Writes the stream fields straight into the global ac3::g, so every Mix shares them and the
    // last call wins.
    void set(int acmod, int lfeon = 0, int cmixlev = 0, int surmixlev = 0)
    {
        ac3::g.bsi.acmod = acmod;
        ac3::g.bsi.lfeon = lfeon;
        ac3::g.bsi.cmixlev = cmixlev;
        ac3::g.bsi.surmixlev = surmixlev;
    }
    void fill(int slot, double v)
    {
        for (double &x : ac3::g.samples[slot])
            x = v;
    }
    void run() { ac3::downmix(ac3::g, out); }
    int l(int i = 0) const { return out[2 * i]; }
    int r(int i = 0) const { return out[2 * i + 1]; }
};

// Under the default rounding mode, nearbyint rounds ties to even; 0.5 × 32767 = 16383.5 gives
// 16384, as the first stereo case expects.
int rnd(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

TEST(Ac3Downmix, StereoGainRoundingAndClipping)
{
    // left gets the value, right its negative
    struct Case {
        double gain, in;
        int left, right;
    };
    // Full scale is 32767, so 1.0 gives 32767 and -1.0 gives -32767 with no clipping, while 1.1 ×
    // 32767 = 36043.7 clips to 32767 and -32768; gain 3 on 0.1 gives 9830.1, which rounds to 9830.
    for (const Case c : {Case{1.0, 0.5, 16384, -16384},  // 16383.5 rounds to even
                         Case{1.0, 1.0, 32767, -32767}, Case{1.0, 1.1, 32767, -32768},
                         Case{1.0, 0.25, 8192, -8192},  // 8191.75
                         Case{3.0, 0.5, 32767, -32768}, Case{3.0, 0.1, 9830, -9830}}) {
        Mix m(c.gain);
        m.set(2);
        m.fill(0, c.in);
        m.fill(1, -c.in);
        m.run();
        EXPECT_EQ(m.l(), c.left) << c.gain << " x " << c.in;
        EXPECT_EQ(m.r(), c.right) << c.gain << " x " << -c.in;
    }
}

TEST(Ac3Downmix, DualMonoAndMonoCarryTheFirstChannelOnly)
{
    // acmod 0 (1+1) and acmod 1 (mono) both put 0.7071 × slot 0 on each side: 0.7071 × 0.5 × 32767
    // ≈ 11585.
    for (int acmod : {0, 1}) {
        Mix m;
        m.set(acmod);
        m.fill(0, 0.5);
        m.fill(1, 0.9);  // channel 2 of 1+1 is not heard
        m.run();
        EXPECT_EQ(m.l(), rnd(0.7071 * 0.5 * 32767));
        EXPECT_EQ(m.r(), m.l());
    }
}

TEST(Ac3Downmix, CentreAndSurroundLevelsFromTheStream)
{
    // 3/2, surround off: L C R Ls Rs = 0.1 0.2 0.3 0.4 0.5
    const double c[4] = {0.2928, 0.2468, 0.2071, 0.2468};
    const double s[4] = {0.2928, 0.2071, 0.0, 0.2071};
    // Covers all 16 pairs of cmixlev and surmixlev; with surmixlev 2 the surround level is 0, so
    // Ls and Rs drop out.
    for (int cm = 0; cm < 4; ++cm) {
        for (int sm = 0; sm < 4; ++sm) {
            Mix m;
            m.set(7, 0, cm, sm);
            for (int slot = 0; slot < 5; ++slot)
                m.fill(slot, 0.1 * (slot + 1));
            m.run();
            // Example with cm = sm = 0: (0.04143 + 0.05856 + 0.11712) × 32767 ≈ 7114.
            EXPECT_EQ(m.l(), rnd((0.4143 * 0.1 + c[cm] * 0.2 + s[sm] * 0.4) * 32767));
            EXPECT_EQ(m.r(), rnd((0.4143 * 0.3 + c[cm] * 0.2 + s[sm] * 0.5) * 32767));
        }
    }
}

TEST(Ac3Downmix, LfeJoinsTheCentreOfThreeTwoOnly)
{
    for (int surround : {0, 1}) {
        for (int lfeon : {0, 1}) {
            Mix m(1.0, surround);
            m.set(7, lfeon);
            m.fill(ac3::kLfeSlot, 0.5);
            m.run();
            // With the surround mix on, the 3/2 centre takes the fixed 0.2265 in place of the
            // cmixlev level, and the LFE is added into the centre only when lfeon is set.
            const double level = surround ? 0.2265 : 0.2928;
            EXPECT_EQ(m.l(), lfeon ? rnd(level * 0.5 * 32767) : 0);
            EXPECT_EQ(m.r(), m.l());
        }
    }
    // 3/1 with an LFE slot filled: dropped
    Mix m(1.0, 0);
    // 3/1 (acmod 5) ignores the LFE slot even when lfeon is 1.
    m.set(5, 1);
    m.fill(ac3::kLfeSlot, 0.5);
    m.run();
    EXPECT_EQ(m.l(), 0);
}

TEST(Ac3Downmix, SurroundFilterSettlesAtUnityAndCarriesAcrossBlocks)
{
    Mix m(1.0, 1);
    m.set(6);
    m.fill(0, 0.2);
    m.fill(1, 0.3);
    m.fill(2, 0.25);
    m.fill(3, 0.25);
    // Four blocks of constant input let the filter settle, so sample 255 of the last block sits at
    // steady state.
    for (int blk = 0; blk < 4; ++blk)
        m.run();
    // steady state: F = Ls + Rs
    EXPECT_EQ(m.l(255), rnd((0.4143 * 0.2 - 0.2928 * 0.5) * 32767));
    EXPECT_EQ(m.r(255), rnd((0.4143 * 0.3 + 0.2928 * 0.5) * 32767));

    // the first output of a block depends on the end of the one before
    Mix fresh(1.0, 1);
    fresh.set(6);
    fresh.fill(2, 0.25);
    fresh.run();
    Mix carried(1.0, 1);
    carried.set(6);
    // A block of -0.25 leaves the filter history different from rest, which changes the first
    // output of the next block.
    carried.fill(2, -0.25);
    carried.run();
    carried.fill(2, 0.25);
    carried.run();
    EXPECT_NE(fresh.l(0), carried.l(0));
    // and a reset clears it
    ac3_reset();
    carried.set(6);
    carried.fill(2, 0.25);
    carried.run();
    EXPECT_EQ(fresh.l(0), carried.l(0));
}

TEST(Ac3Downmix, SurroundSwitchModes)
{
    // one sample of each slot, on and off, against the table's formulas (filter from rest)
    const double L = 0.3, C = 0.2, R = -0.1, S1 = 0.4, S2 = -0.2;
    // From rest, the filter's first output is its leading coefficient times the input, the same
    // 0.12531781 the reference mixer uses.
    const double f = 0.12531781;  // first filter output for a step input x: f * x
    struct Case {
        int acmod;
        double off_l, off_r, on_l, on_r;
    };
    // c and s are the levels for cmixlev 0 and surmixlev 0; acmod 3 has no surround, so its on and
    // off formulas are the same.
    const double c = 0.2928, s = 0.2928, k = 0.4143;
    for (const Case &t : {
             Case{3, k * L + c * C, k * R + c * C, k * L + c * C, k * R + c * C},
             Case{4, k * L + s * S1, k * R + s * S1, 0.5857 * L - k * f * S1, 0.5857 * R + k * f * S1},
             Case{5, k * L + c * C + s * S1, k * R + c * C + s * S1, k * L + 0.2928 * (C - f * S1),
                  k * R + 0.2928 * (C + f * S1)},
             Case{6, k * L + s * S1, k * R + s * S2, k * L - 0.2928 * f * (S1 + S2),
                  k * R + 0.2928 * f * (S1 + S2)},
         }) {
        for (int surround : {0, 1}) {
            Mix m(1.0, surround);
            m.set(t.acmod);
            // slots in acmod order
            const std::vector<double> slots = t.acmod == 3   ? std::vector<double>{L, C, R}
                                              : t.acmod == 4 ? std::vector<double>{L, R, S1}
                                              : t.acmod == 5 ? std::vector<double>{L, C, R, S1}
                                                             : std::vector<double>{L, R, S1, S2};
            for (size_t i = 0; i < slots.size(); ++i)
                m.fill(static_cast<int>(i), slots[i]);
            // Only sample 0 is checked, because later filter outputs move away from f × x.
            m.run();
            EXPECT_EQ(m.l(), rnd((surround ? t.on_l : t.off_l) * 32767)) << t.acmod << surround;
            EXPECT_EQ(m.r(), rnd((surround ? t.on_r : t.off_r) * 32767)) << t.acmod << surround;
        }
    }
}
