// Mantissa unpacking with dither, uncoupling and rematrixing: from the bit-allocation pointers
// to the block's spectral coefficients.

#include <algorithm>

#include "dvdsource/ac3/ac3_internal.h"

namespace ac3 {

namespace {

// The first index from `from` on (below `end`) whose pointer is not 0, or `end`; eight
// pointers a step through the long runs of bins without bits.
inline int zero_run_end(const uint8_t *bap, int from, int end)
{
    int i = from;
    for (; i + 8 <= end; i += 8) {
        uint64_t word;
        std::memcpy(&word, bap + i, 8);
        if (word != 0)
            return i + __builtin_ctzll(word) / 8;  // little-endian: the lowest byte comes first
    }
    while (i < end && bap[i] == 0)
        ++i;
    return i;
}

// The block's mantissas are read through a copy of the bit position, the grouped codes and the
// dither state held in locals, written back once the block is read: through the decoder, each
// of them would go to memory and back for every bin.
struct MantissaReader {
    const uint8_t *buf;
    uint32_t pos, limit;
    bool overrun, error = false;
    uint32_t dither;
    DitherRunFn dither_run;
    int16_t group1[3] = {}, group2[3] = {}, group4[2] = {};
    int pos1 = 3, pos2 = 3, pos4 = 2;

    explicit MantissaReader(const Decoder &d)
        : buf(d.br.buf), pos(d.br.pos), limit(d.br.limit), overrun(d.br.overrun), dither(d.dither),
          dither_run(ac3_routines.dither_run)
    {}
    void store(Decoder &d) const
    {
        d.br.pos = pos;
        d.br.overrun = overrun;
        d.error = d.error || error;
        d.dither = dither;
    }

    // Like BitReader::get for 1 to 16 bits: a read past the frame's end yields zero and marks
    // the frame bad. The frame buffer's padding covers the four-byte load at the end.
    inline uint32_t get(int n)
    {
        if (pos + static_cast<uint32_t>(n) > limit) {
            overrun = true;
            pos = limit;
            return 0;
        }
        uint32_t w;
        std::memcpy(&w, buf + (pos >> 3), 4);
        w = __builtin_bswap32(w) << (pos & 7);
        pos += static_cast<uint32_t>(n);
        return w >> (32 - n);
    }

    // One quantised mantissa in Q15 for pointer bap (>= 1).
    [[gnu::always_inline]] inline int16_t read(int bap)
    {
        switch (bap) {
        case 1:
            if (pos1 > 2) {
                const int code = static_cast<int>(get(5));
                if (code > 26) {
                    error = true;
                    group1[0] = group1[1] = group1[2] = 0;
                } else {
                    std::memcpy(group1, kGroups3[code], sizeof group1);
                }
                pos1 = 0;
            }
            return group1[pos1++];
        case 2:
            if (pos2 > 2) {
                const int code = static_cast<int>(get(7));
                if (code > 124) {
                    error = true;
                    group2[0] = group2[1] = group2[2] = 0;
                } else {
                    std::memcpy(group2, kGroups5[code], sizeof group2);
                }
                pos2 = 0;
            }
            return group2[pos2++];
        case 3: {
            const int idx = static_cast<int>(get(3));
            if (idx > 6) {
                error = true;
                return 0;
            }
            return kLevels7[idx];
        }
        case 4:
            if (pos4 > 1) {
                const int code = static_cast<int>(get(7));
                if (code > 120) {
                    error = true;
                    group4[0] = group4[1] = 0;
                } else {
                    std::memcpy(group4, kGroups11[code], sizeof group4);
                }
                pos4 = 0;
            }
            return group4[pos4++];
        case 5: {
            const int idx = static_cast<int>(get(4));
            if (idx > 14) {
                error = true;
                return 0;
            }
            return kLevels15[idx];
        }
        default: {
            const int bits = kMantissaBits[bap];
            return static_cast<int16_t>(static_cast<uint16_t>(get(bits) << (16 - bits)));
        }
        }
    }

    // Bins up to `end` of one channel, scaled by their exponents. Runs of bins without bits
    // go to the run kernel whole.
    void channel(const uint8_t *bap, const uint8_t *exp, bool dith, int end, double *out)
    {
        for (int bin = 0; bin < end;) {
            if (bap[bin] != 0) {
                out[bin] = static_cast<double>(read(bap[bin])) * kExpScale[exp[bin]];
                ++bin;
                continue;
            }
            const int run_end = zero_run_end(bap, bin + 1, end);
            if (dith)
                dither = dither_run(dither, exp + bin, run_end - bin, out + bin);
            else
                std::fill(out + bin, out + run_end, 0.0);
            bin = run_end;
        }
    }
};

void read_coupling_mantissas(AudBlk &a, MantissaReader &rd)
{
    for (int bin = a.cplstrtmant; bin < a.cplendmant; ++bin) {
        const int bap = a.cplbap[bin];
        a.cplmant[bin] = bap ? rd.read(bap) : 0;
    }
}

void uncouple_channel(Decoder &d, MantissaReader &rd, int ch)
{
    AudBlk &a = d.ab;
    double *out = d.samples[ch];
    const bool negate_allowed = d.bsi.acmod == 2 && a.phsflginu && ch == 1;
    int bin = a.cplstrtmant;
    int bnd = -1;
    double coord = 0.0;
    for (int sbnd = 0; sbnd < a.ncplsubnd; ++sbnd) {
        if (sbnd == 0 || !a.cplbndstrc[sbnd]) {
            ++bnd;
            const int e = a.cplcoexp[ch][bnd];
            const int m = a.cplcomant[ch][bnd];
            const int word = e == 15 ? m * 2048 : (m + 16) * 1024;
            coord = std::ldexp(static_cast<double>(word), -(15 + e + 3 * a.mstrcplco[ch])) * 8.0;
            if (negate_allowed && a.phsflg[bnd])
                coord = -coord;
        }
        // runs of dithered bins inside the sub-band through the run kernel, then scaled
        for (int k = 0; k < 12;) {
            const int at = bin + k;
            if (a.cplbap[at] != 0 || !a.dithflag[ch]) {
                out[at] = coord * (static_cast<double>(a.cplmant[at]) * kExpScale[a.cplexp[at]]);
                ++k;
                continue;
            }
            int run_end = k + 1;
            while (run_end < 12 && a.cplbap[bin + run_end] == 0)
                ++run_end;
            double run[12];
            rd.dither = rd.dither_run(rd.dither, a.cplexp + at, run_end - k, run);
            for (int m = 0; m < run_end - k; ++m)
                out[at + m] = coord * run[m];
            k = run_end;
        }
        bin += 12;
    }
}

}  // namespace

// Bins up to n of a run that received no bits, from the dither generator: the scalar form of
// the run kernel.
uint32_t dither_run_scalar(uint32_t state, const uint8_t *exp, int n, double *out)
{
    for (int i = 0; i < n; ++i) {
        state = dither_next(state);
        out[i] = static_cast<double>(dither_level(state)) * kExpScale[exp[i]];
    }
    return state;
}

void dither_reseed(Decoder &d) { d.dither = dither_next(0); }

void unpack_mantissas(Decoder &d)
{
    AudBlk &a = d.ab;
    const Bsi &b = d.bsi;
    MantissaReader rd(d);
    bool cpl_read = false;
    for (int ch = 0; ch < b.nfchans; ++ch) {
        rd.channel(a.bap[ch], a.exp[ch], a.dithflag[ch] != 0, a.endmant[ch], d.samples[ch]);
        if (a.cplinu && a.chincpl[ch] && !cpl_read) {
            read_coupling_mantissas(a, rd);
            cpl_read = true;
        }
    }
    if (b.lfeon)
        rd.channel(a.lfebap, a.lfeexp, false, 7, d.samples[kLfeSlot]);
    if (a.cplinu)
        for (int ch = 0; ch < b.nfchans; ++ch)
            if (a.chincpl[ch])
                uncouple_channel(d, rd, ch);
    rd.store(d);
    // The bins above those read hold nothing: cleared here rather than the whole block before.
    for (int ch = 0; ch < b.nfchans; ++ch) {
        double *out = d.samples[ch];
        const int end = a.endmant[ch];
        if (a.cplinu && a.chincpl[ch]) {
            std::fill(out + end, out + std::max(end, a.cplstrtmant), 0.0);
            std::fill(out + std::max(end, a.cplendmant), out + 256, 0.0);
        } else {
            std::fill(out + end, out + 256, 0.0);
        }
    }
    if (b.lfeon)
        std::fill(d.samples[kLfeSlot] + 7, d.samples[kLfeSlot] + 256, 0.0);
}

void rematrix(Decoder &d)
{
    static const int kStart[4] = {13, 25, 37, 61};
    static const int kEnd[4] = {24, 36, 60, 252};
    const AudBlk &a = d.ab;
    int nbands = 4;
    if (a.cplinu)
        nbands = a.cplbegf == 0 ? 2 : a.cplbegf <= 2 ? 3 : 4;
    double *l = d.samples[0];
    double *r = d.samples[1];
    for (int band = 0; band < nbands; ++band) {
        if (!a.rematflg[band])
            continue;
        int last = kEnd[band];
        if (a.cplinu && band == nbands - 1)
            last = 12 * a.cplbegf + 36;
        for (int bin = kStart[band]; bin <= last; ++bin) {
            const double sum = l[bin] + r[bin];
            const double diff = l[bin] - r[bin];
            l[bin] = sum;
            r[bin] = diff;
        }
    }
}

}  // namespace ac3
