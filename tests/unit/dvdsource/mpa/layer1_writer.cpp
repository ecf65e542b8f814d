#include "unit/dvdsource/mpa/layer1_writer.h"

#include <algorithm>
#include <cmath>

namespace {

// Row 0 holds the standard rates and row 1 the lower sampling rates, in kbit/s, indexed by the
// header's bit-rate index.
const int kLayer1Rates[2][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
};
const int kSampleRates[3] = {44100, 48000, 32000};

struct BitWriter {
    std::vector<uint8_t> bytes;
    int bit = 0;
    // Writes the low n bits of value, most significant first. A zero byte is appended whenever bit
    // reaches a byte boundary.
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (bit % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
            ++bit;
        }
    }
};

}  // namespace

std::vector<uint8_t> layer1_write_frame(const Layer1Frame &f, int bitrate_index, int sf_index,
                                        bool lower_rates)
{
    const int nch = f.mode == 3 ? 1 : 2;
    // Joint stereo with mode_ext 0..3 gives a bound of 4, 8, 12 or 16. Other modes use 32, so
    // every subband carries both channels.
    const int bound = f.mode == 1 ? 4 * f.mode_ext + 4 : 32;
    const int rate = kSampleRates[sf_index] >> (lower_rates ? 1 : 0);
    // Padding is never used, since a zero bit is written for it. Example: 448 kbit/s at 48000 Hz
    // gives 12 * 448000 / 48000 = 112, times 4 = 448 bytes.
    const int frame_bytes = 12 * kLayer1Rates[lower_rates][bitrate_index] * 1000 / rate * 4;

    // Scale factor index: the smallest scale 2^(1 - i/3) that is not below the subband's peak.
    int scf[2][32] = {};
    for (int ch = 0; ch < nch; ++ch)
        for (int sb = 0; sb < 32; ++sb) {
            float peak = 0.0f;
            for (int t = 0; t < 12; ++t)
                peak = std::max(peak, std::fabs(f.samples[ch][t][sb]));
            int i = 0;
            // A peak of 1.0 stops at i = 3, where the scale is exactly 1. A peak of 0 runs to the
            // cap of 62.
            while (i < 62 && std::exp2(1.0 - (i + 1) / 3.0) >= peak)
                ++i;
            scf[ch][sb] = i;
        }

    BitWriter w;
    w.put(0xFFF, 12);
    w.put(lower_rates ? 0 : 1, 1);
    w.put(3, 2);  // layer I
    w.put(1, 1);  // no CRC
    w.put(static_cast<uint32_t>(bitrate_index), 4);
    w.put(static_cast<uint32_t>(sf_index), 2);
    w.put(0, 2);
    w.put(static_cast<uint32_t>(f.mode), 2);
    w.put(static_cast<uint32_t>(f.mode_ext), 2);
    w.put(0, 4);
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch)
            w.put(static_cast<uint32_t>(f.alloc[ch][sb]), 4);
    // From the bound up both channels use the first channel's allocation.
    auto alloc_of = [&](int ch, int sb) { return sb < bound ? f.alloc[ch][sb] : f.alloc[0][sb]; };
    // Scale factors are written for both channels even above the bound.
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (alloc_of(ch, sb))
                w.put(static_cast<uint32_t>(scf[ch][sb]), 6);
    for (int t = 0; t < 12; ++t)
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
                const int a = alloc_of(ch, sb);
                if (!a)
                    continue;
                // a is bits minus 1, so a = 1 gives 3 levels in 2-bit codes.
                const int levels = (2 << a) - 1;
                const double scale = std::exp2(1.0 - scf[ch][sb] / 3.0);
                // Maps -scale..scale onto 0..levels-1 around the midpoint (1 << a) - 1. With a = 1
                // and a sample equal to scale, 1 * 3 / 2 + 1 = 2.5 rounds to 3 and is clamped to
                // 2.
                long c = std::lround(f.samples[ch][t][sb] / scale * levels / 2.0 + ((1 << a) - 1));
                c = std::clamp(c, 0L, static_cast<long>(levels - 1));
                w.put(static_cast<uint32_t>(c), a + 1);
            }
    // The frame is returned empty when the allocation needs more bytes than it holds.
    if (static_cast<int>(w.bytes.size()) > frame_bytes)
        return {};
    w.bytes.resize(static_cast<size_t>(frame_bytes), 0);
    return w.bytes;
}
