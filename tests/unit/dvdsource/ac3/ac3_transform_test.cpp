// The inverse transforms against the forward transform written out from its definition: a
// signal cut into half-overlapping windowed blocks, each coded long or as a pair of short
// transforms, must come back sample for sample, whatever the order of long and short blocks
// (time-domain aliasing only cancels when every phase term is right).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "dvdsource/ac3/ac3.h"
#include "dvdsource/ac3/ac3_internal.h"

namespace {

const double kPi = 3.14159265358979323846;

double window(int n) { return n < 256 ? ac3::kWindow[n] : ac3::kWindow[511 - n]; }

// X[k] = -2/N sum x[n] cos(2 pi / 4N (2n + 1)(2k + 1) + pi / 4 (2k + 1)(1 + alpha))
void forward(const double *x, int n_len, double alpha, double *out, int stride)
{
    for (int k = 0; k < n_len / 2; ++k) {
        double sum = 0;
        for (int n = 0; n < n_len; ++n)
            sum += x[n] * std::cos(2 * kPi / (4.0 * n_len) * (2 * n + 1) * (2 * k + 1) +
                                   kPi / 4 * (2 * k + 1) * (1 + alpha));
        out[k * stride] = -2.0 / n_len * sum;
    }
}

void encode_block(const double *x, bool short_blocks, double *coef)
{
    double xw[512];
    for (int n = 0; n < 512; ++n)
        xw[n] = x[n] * window(n);
    if (!short_blocks) {
        forward(xw, 512, 0.0, coef, 1);
    } else {
        // the two short transforms interleave: even coefficients from the first
        forward(xw, 256, -1.0, coef, 2);
        forward(xw + 256, 256, 1.0, coef + 1, 2);
    }
}

double reconstruction_error(const std::vector<int> &pattern)
{
    ac3_reset();
    const int nblocks = static_cast<int>(pattern.size());
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> x(256 * (nblocks + 1));
    for (double &v : x)
        v = u(rng);
    double delay[256] = {};
    double worst = 0;
    for (int b = 0; b < nblocks; ++b) {
        double coef[256];
        encode_block(&x[256 * b], pattern[b] != 0, coef);
        if (pattern[b])
            ac3::imdct_256(coef, delay);
        else
            ac3::imdct_512(coef, delay);
        if (b == 0)
            continue;  // the first half needs the block before it
        for (int n = 0; n < 256; ++n)
            worst = std::max(worst, std::abs(coef[n] - x[256 * b + n]));
    }
    return worst;
}

}  // namespace

TEST(Ac3Transform, LongAndShortBlocksReconstructTheSignal)
{
    // the published window has five decimals, so reconstruction is near, not exact
    struct Case {
        const char *name;
        std::vector<int> pattern;
    };
    for (const Case &c :
         {Case{"long", {0, 0, 0, 0, 0, 0}}, Case{"short", {1, 1, 1, 1, 1, 1}},
          Case{"long-short-long", {0, 0, 1, 0, 0, 1, 1, 0}}, Case{"alternating", {1, 0, 1, 0, 1, 0, 1, 0}}}) {
        EXPECT_LT(reconstruction_error(c.pattern), 1e-4) << c.name;
    }
}

// The decoder mixes the channels' spectra to left, right and surround and transforms those;
// transforming every channel and mixing the samples must give the same PCM (to rounding),
// also when the channels switch between long and short blocks at different times, which
// puts both kinds of transform into one output and its delay line.
TEST(Ac3Transform, MixingSpectraEqualsMixingSamples)
{
    struct Layout {
        int acmod, lfeon, surround;
    };
    const int blocks = 12;
    for (const Layout &lay : {Layout{7, 1, 1}, Layout{7, 1, 0}, Layout{6, 0, 1}, Layout{5, 0, 0},
                              Layout{2, 0, 0}, Layout{1, 0, 0}}) {
        static const int nchan[8] = {2, 1, 2, 3, 3, 4, 4, 5};
        const int nf = nchan[lay.acmod];
        std::mt19937 rng(lay.acmod * 10 + lay.surround);
        std::uniform_real_distribution<double> u(-0.02, 0.02);
        std::bernoulli_distribution coin(0.4);
        // spectra and block switches for every block, drawn once
        std::vector<std::array<std::array<double, 256>, 6>> spectra(blocks);
        std::vector<std::array<int, 5>> blksw(blocks);
        for (int b = 0; b < blocks; ++b) {
            for (auto &ch : spectra[b])
                for (double &v : ch)
                    v = u(rng);
            for (int ch = 0; ch < 5; ++ch)
                blksw[b][ch] = b > 0 && coin(rng) ? 1 : 0;
        }
        auto setup = [&]() {
            ac3_set_output_settings(3.0, lay.surround);
            ac3_reset();
            ac3::g.bsi.acmod = lay.acmod;
            ac3::g.bsi.lfeon = lay.lfeon;
            ac3::g.bsi.nfchans = nf;
        };
        // channel by channel, then mixed
        setup();
        std::vector<int16_t> per_channel;
        double delays[6][256] = {};
        for (int b = 0; b < blocks; ++b) {
            for (int slot = 0; slot < 6; ++slot) {
                double *s = ac3::g.samples[slot];
                std::copy(spectra[b][slot].begin(), spectra[b][slot].end(), s);
                if (slot < 5 && blksw[b][slot])
                    ac3::imdct_256(s, delays[slot]);
                else
                    ac3::imdct_512(s, delays[slot]);
            }
            int16_t out[512];
            ac3::downmix(ac3::g, out);
            per_channel.insert(per_channel.end(), out, out + 512);
        }
        // mixed, then transformed
        setup();
        std::vector<int16_t> mixed;
        for (int b = 0; b < blocks; ++b) {
            for (int slot = 0; slot < 6; ++slot)
                std::copy(spectra[b][slot].begin(), spectra[b][slot].end(), ac3::g.samples[slot]);
            for (int ch = 0; ch < 5; ++ch)
                ac3::g.ab.blksw[ch] = blksw[b][ch];
            int16_t out[512];
            ac3::transform_and_mix(ac3::g, out);
            mixed.insert(mixed.end(), out, out + 512);
        }
        ASSERT_EQ(per_channel.size(), mixed.size());
        int worst = 0, loud = 0;
        for (size_t i = 0; i < mixed.size(); ++i) {
            worst = std::max(worst, std::abs(per_channel[i] - mixed[i]));
            loud = std::max(loud, std::abs(static_cast<int>(mixed[i])));
        }
        EXPECT_LE(worst, 1) << "acmod " << lay.acmod << " surround " << lay.surround;
        EXPECT_GT(loud, 1000) << "the comparison saw real signal";
    }
}
