// Mantissa unpacking with dither, uncoupling and rematrixing: from the bit-allocation pointers
// to the block's spectral coefficients.

#include "dvdsource/ac3/ac3_internal.h"

namespace ac3 {

void dither_reseed(Decoder &d)
{
    d.dither = 0;
    (void)dither_value(d);
}

// A value from -0.7071 to +0.7071 in Q15 for bins that received no bits.
int16_t dither_value(Decoder &d)
{
    d.dither = d.dither * 22695477u + 1u;
    const int r = static_cast<int>((d.dither >> 16) & 0x7FFF);
    return static_cast<int16_t>(r * 46340 / 32767 - 23170);
}

namespace {

// One quantised mantissa in Q15 for pointer bap (>= 1).
inline int16_t read_mantissa(Decoder &d, int bap)
{
    BitReader &br = d.br;
    switch (bap) {
    case 1:
        if (d.pos1 > 2) {
            const int code = static_cast<int>(br.get(5));
            if (code > 26) {
                d.error = true;
                d.group1[0] = d.group1[1] = d.group1[2] = 0;
            } else {
                d.group1[0] = kLevels3[code / 9];
                d.group1[1] = kLevels3[(code % 9) / 3];
                d.group1[2] = kLevels3[code % 3];
            }
            d.pos1 = 0;
        }
        return d.group1[d.pos1++];
    case 2:
        if (d.pos2 > 2) {
            const int code = static_cast<int>(br.get(7));
            if (code > 124) {
                d.error = true;
                d.group2[0] = d.group2[1] = d.group2[2] = 0;
            } else {
                d.group2[0] = kLevels5[code / 25];
                d.group2[1] = kLevels5[(code % 25) / 5];
                d.group2[2] = kLevels5[code % 5];
            }
            d.pos2 = 0;
        }
        return d.group2[d.pos2++];
    case 3: {
        const int idx = static_cast<int>(br.get(3));
        if (idx > 6) {
            d.error = true;
            return 0;
        }
        return kLevels7[idx];
    }
    case 4:
        if (d.pos4 > 1) {
            const int code = static_cast<int>(br.get(7));
            if (code > 120) {
                d.error = true;
                d.group4[0] = d.group4[1] = 0;
            } else {
                d.group4[0] = kLevels11[code / 11];
                d.group4[1] = kLevels11[code % 11];
            }
            d.pos4 = 0;
        }
        return d.group4[d.pos4++];
    case 5: {
        const int idx = static_cast<int>(br.get(4));
        if (idx > 14) {
            d.error = true;
            return 0;
        }
        return kLevels15[idx];
    }
    default: {
        const int bits = kMantissaBits[bap];
        return static_cast<int16_t>(static_cast<uint16_t>(br.get(bits) << (16 - bits)));
    }
    }
}

void read_coupling_mantissas(Decoder &d)
{
    AudBlk &a = d.ab;
    for (int bin = a.cplstrtmant; bin < a.cplendmant; ++bin) {
        const int bap = a.cplbap[bin];
        a.cplmant[bin] = bap ? read_mantissa(d, bap) : 0;
    }
}

void uncouple_channel(Decoder &d, int ch)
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
        for (int k = 0; k < 12; ++k, ++bin) {
            int mant = a.cplmant[bin];
            if (a.cplbap[bin] == 0 && a.dithflag[ch])
                mant = dither_value(d);
            out[bin] = coord * (static_cast<double>(mant) * kExpScale[a.cplexp[bin]]);
        }
    }
}

}  // namespace

void unpack_mantissas(Decoder &d)
{
    AudBlk &a = d.ab;
    const Bsi &b = d.bsi;
    d.pos1 = d.pos2 = 3;
    d.pos4 = 2;
    bool cpl_read = false;
    for (int ch = 0; ch < b.nfchans; ++ch) {
        double *out = d.samples[ch];
        const uint8_t *bap = a.bap[ch];
        const uint8_t *exp = a.exp[ch];
        const bool dith = a.dithflag[ch] != 0;
        const int end = a.endmant[ch];
        for (int bin = 0; bin < end; ++bin) {
            int mant;
            if (bap[bin] == 0)
                mant = dith ? dither_value(d) : 0;
            else
                mant = read_mantissa(d, bap[bin]);
            out[bin] = static_cast<double>(mant) * kExpScale[exp[bin]];
        }
        if (a.cplinu && a.chincpl[ch] && !cpl_read) {
            read_coupling_mantissas(d);
            cpl_read = true;
        }
    }
    if (b.lfeon) {
        double *out = d.samples[kLfeSlot];
        for (int bin = 0; bin < 7; ++bin) {
            const int bap = a.lfebap[bin];
            const int mant = bap ? read_mantissa(d, bap) : 0;
            out[bin] = static_cast<double>(mant) * kExpScale[a.lfeexp[bin]];
        }
    }
    if (a.cplinu)
        for (int ch = 0; ch < b.nfchans; ++ch)
            if (a.chincpl[ch])
                uncouple_channel(d, ch);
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
