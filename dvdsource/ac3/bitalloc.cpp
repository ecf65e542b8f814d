// The parametric bit allocation: from the exponents and the stream's allocation parameters to
// a bit-allocation pointer per bin. Integer arithmetic throughout, so the pointers match the
// encoder's exactly.

#include <algorithm>
#include <cstdlib>

#include "dvdsource/ac3/ac3_internal.h"

namespace ac3 {
namespace {

// Adds two log-domain values: the larger one plus the table's increment for their difference. For
// example, a = 100 and b = 60 give c = 40 and index 552, so the result is 100 +
// kLogAddByDiff[552]. The unsigned compare rejects negative and too-large indices in one test.
inline int logadd(int a, int b)
{
    // the table by the signed difference holds kLogAdd[min(|c| >> 1, 255)], which is 0 for
    // every difference outside it
    const int c = a - b;
    const unsigned index = static_cast<unsigned>(c + kLogAddDiffOffset);
    const int add = index < 2u * kLogAddDiffOffset ? kLogAddByDiff[index] : 0;
    return (c >= 0 ? a : b) + add;
}

// Updates the running low-frequency compensation a from band b0 and its neighbour b1. Below band
// 20, a jump of exactly 256 sets a to 384 (bands under 7) or 320. Falling energy lowers a by 64,
// floored at 0, and anything else leaves a unchanged. From band 20 on, a drops by 128 on each
// call.
inline int calc_lowcomp(int a, int b0, int b1, int bin)
{
    if (bin < 7) {
        if (b0 + 256 == b1)
            a = 384;
        else if (b0 > b1)
            a = std::max(0, a - 64);
    } else if (bin < 20) {
        if (b0 + 256 == b1)
            a = 320;
        else if (b0 > b1)
            a = std::max(0, a - 64);
    } else {
        a = std::max(0, a - 128);
    }
    return a;
}

// One allocation set's inputs; the delta arrays hold deltnseg + 1 segments.
struct ChannelParams {
    int start, end;
    int fgain, snroffset;
    int fastleak, slowleak;
    bool lfe;
    int deltbae, deltnseg;
    const int *deltoffst, *deltlen, *deltba;
};

void allocate(const Decoder &d, const uint8_t *exp, uint8_t *bap, const ChannelParams &p)
{
    const AudBlk &a = d.ab;
    const int sdecay = kSlowDecay[a.sdcycod];
    const int fdecay = kFastDecay[a.fdcycod];
    const int sgain = kSlowGain[a.sgaincod];
    const int dbknee = kDbPerBit[a.dbpbcod];
    const int floor = kFloor[a.floorcod];
    // A sample-rate code of 3 reads the threshold row of code 0.
    const int16_t *hth = kHearingThreshold[d.si.fscod < 3 ? d.si.fscod : 0];
    const int start = p.start, end = p.end;
    // An empty range leaves bap as it was.
    if (end <= start)
        return;

    int psd[256];
    int bndpsd[50] = {};
    int excite[50] = {};
    int mask[50] = {};

    // Exponent 0 gives 3072 and exponent 24 gives 0, so a smaller exponent means more power.
    for (int bin = start; bin < end; ++bin)
        psd[bin] = 3072 - (exp[bin] << 7);

    // integrate the power spectral density over the critical bands
    {
        // Each band starts from its first bin's value and log-adds the rest of its bins. The last
        // band is cut at end.
        int j = start;
        int k = kMaskTab[start];
        int lastbin;
        do {
            lastbin = std::min<int>(kBandStart[k + 1], end);
            bndpsd[k] = psd[j++];
            for (; j < lastbin; ++j)
                bndpsd[k] = logadd(bndpsd[k], psd[j]);
            ++k;
        } while (end > lastbin);
    }

    // excitation function
    const int bndstrt = kMaskTab[start];
    const int bndend = kMaskTab[end - 1] + 1;
    int fastleak = p.fastleak, slowleak = p.slowleak;
    int begin;
    // Only ranges that begin at band 0 apply the low-frequency compensation. Others start from the
    // leak values passed in p.
    if (bndstrt == 0) {
        int lowcomp = 0;
        lowcomp = calc_lowcomp(lowcomp, bndpsd[0], bndpsd[1], 0);
        excite[0] = bndpsd[0] - p.fgain - lowcomp;
        lowcomp = calc_lowcomp(lowcomp, bndpsd[1], bndpsd[2], 1);
        excite[1] = bndpsd[1] - p.fgain - lowcomp;
        begin = 7;
        for (int bin = 2; bin < 7; ++bin) {
            // With bndend 7, band 6 is the last, so its neighbour bndpsd[7] lies outside the
            // range. The compensation update and the rising-energy test are skipped there.
            if (bndend != 7 || bin != 6)
                lowcomp = calc_lowcomp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak = bndpsd[bin] - p.fgain;
            slowleak = bndpsd[bin] - sgain;
            excite[bin] = fastleak - lowcomp;
            if (bndend != 7 || bin != 6) {
                // Rising energy ends the first phase early; decaying leaks take over from the next
                // band.
                if (bndpsd[bin] <= bndpsd[bin + 1]) {
                    begin = bin + 1;
                    break;
                }
            }
        }
        // Second phase, up to band 21: leaks decay by fdecay and sdecay, and the compensation
        // still applies to the fast leak.
        for (int bin = begin; bin < std::min(bndend, 22); ++bin) {
            if (bndend != 7 || bin != 6)
                lowcomp = calc_lowcomp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak -= fdecay;
            fastleak = std::max(fastleak, bndpsd[bin] - p.fgain);
            slowleak -= sdecay;
            slowleak = std::max(slowleak, bndpsd[bin] - sgain);
            excite[bin] = std::max(fastleak - lowcomp, slowleak);
        }
        begin = 22;
    } else {
        begin = bndstrt;
    }
    // The remaining bands use the leaks alone. When bndend is 22 or less after the low-band path,
    // this loop does not run.
    for (int bin = begin; bin < bndend; ++bin) {
        fastleak -= fdecay;
        fastleak = std::max(fastleak, bndpsd[bin] - p.fgain);
        slowleak -= sdecay;
        slowleak = std::max(slowleak, bndpsd[bin] - sgain);
        excite[bin] = std::max(fastleak, slowleak);
    }

    // masking curve
    for (int bin = bndstrt; bin < bndend; ++bin) {
        // Below dbknee, the excitation rises by a quarter of the shortfall. The mask never falls
        // below the hearing threshold.
        if (bndpsd[bin] < dbknee)
            excite[bin] += (dbknee - bndpsd[bin]) >> 2;
        mask[bin] = std::max<int>(excite[bin], hth[bin]);
    }

    // delta bit allocation; segments that run past the last band stop there
    if (!p.lfe && (p.deltbae == 0 || p.deltbae == 1)) {
        int band = 0;
        for (int seg = 0; seg <= p.deltnseg; ++seg) {
            band += p.deltoffst[seg];
            // deltba 4 gives +128 and 3 gives -128, so no code means zero. Code 0 gives -512 and
            // code 7 gives +512.
            const int delta = p.deltba[seg] >= 4 ? (p.deltba[seg] - 3) << 7 : (p.deltba[seg] - 4) * 128;
            for (int k = 0; k < p.deltlen[seg] && band < 50; ++k)
                mask[band++] += delta;
        }
    }

    // each band's masking level, given to its bins, then the pointers from it
    int16_t level[256];
    {
        int i = start;
        int j = kMaskTab[start];
        int lastbin;
        do {
            lastbin = std::min<int>(kBandStart[j + 1], end);
            // The mask above the offsets, clamped at 0, is masked with 0x1fe0 and has the floor
            // added back. For example, 300 becomes 288 before the floor is added.
            int m = mask[j] - p.snroffset - floor;
            if (m < 0)
                m = 0;
            m &= 0x1fe0;
            m += floor;
            std::fill(level + i, level + lastbin, static_cast<int16_t>(m));
            i = lastbin;
            ++j;
        } while (end > lastbin);
    }
    // Goes through the routine table, whose scalar form follows.
    ac3_routines.bap_pointers(exp, level, start, end, bap);
}

// For example, csnroffst 15 with fsnroffst 0 gives 0, and csnroffst 16 with fsnroffst 2 gives 72.
inline int snr_offset(int csnroffst, int fsnroffst) { return ((csnroffst - 15) * 16 + fsnroffst) * 4; }

}  // namespace

void bap_pointers_scalar(const uint8_t *exp, const int16_t *level, int start, int end, uint8_t *bap)
{
    for (int i = start; i < end; ++i) {
        const int psd = 3072 - (exp[i] << 7);
        // For exponent 10, psd is 1792. With level 1000, (1792 - 1000) >> 5 = 24, so the pointer
        // is kBapTab[24].
        bap[i] = kBapTab[std::clamp((psd - level[i]) >> 5, 0, 63)];
    }
}

void bit_allocation(Decoder &d)
{
    AudBlk &a = d.ab;
    const Bsi &b = d.bsi;
    // When every offset in use is zero, every pointer is zero. Every set is marked stale so that
    // the next block with offsets recomputes them.
    bool all_zero =
        a.csnroffst == 0 && (!a.cplinu || a.cplfsnroffst == 0) && (!b.lfeon || a.lfefsnroffst == 0);
    for (int ch = 0; ch < b.nfchans; ++ch)
        all_zero = all_zero && a.fsnroffst[ch] == 0;
    if (all_zero) {
        std::memset(a.bap, 0, sizeof a.bap);
        std::memset(a.cplbap, 0, sizeof a.cplbap);
        std::memset(a.lfebap, 0, sizeof a.lfebap);
        for (bool &stale : d.alloc_stale)
            stale = true;
        return;
    }
    // A new sample rate selects another hearing-threshold row, so every set must be computed
    // again.
    if (d.alloc_fscod != d.si.fscod) {
        for (bool &stale : d.alloc_stale)
            stale = true;
        d.alloc_fscod = d.si.fscod;
    }
    // true when the set must be computed: its inputs changed or its bin range moved
    auto due = [&d](int set, int start, int end) {
        // A set is recomputed only if it is stale or its range moved; otherwise its pointers from
        // before stay valid.
        if (!d.alloc_stale[set] && d.alloc_start[set] == start && d.alloc_end[set] == end)
            return false;
        d.alloc_stale[set] = false;
        d.alloc_start[set] = start;
        d.alloc_end[set] = end;
        return true;
    };
    for (int ch = 0; ch < b.nfchans; ++ch) {
        if (!due(ch, 0, a.endmant[ch]))
            continue;
        ChannelParams p{};
        p.start = 0;
        p.end = a.endmant[ch];
        p.fgain = kFastGain[a.fgaincod[ch]];
        p.snroffset = snr_offset(a.csnroffst, a.fsnroffst[ch]);
        p.deltbae = a.deltbae[ch];
        p.deltnseg = a.deltnseg[ch];
        p.deltoffst = a.deltoffst[ch];
        p.deltlen = a.deltlen[ch];
        p.deltba = a.deltba[ch];
        allocate(d, a.exp[ch], a.bap[ch], p);
    }
    // The coupling set is 5. Its leaks come from the stream as (code << 8) + 768; for example,
    // code 2 gives 1280.
    if (a.cplinu && due(5, a.cplstrtmant, a.cplendmant)) {
        ChannelParams p{};
        p.start = a.cplstrtmant;
        p.end = a.cplendmant;
        p.fgain = kFastGain[a.cplfgaincod];
        p.snroffset = snr_offset(a.csnroffst, a.cplfsnroffst);
        p.fastleak = (a.cplfleak << 8) + 768;
        p.slowleak = (a.cplsleak << 8) + 768;
        p.deltbae = a.cpldeltbae;
        p.deltnseg = a.cpldeltnseg;
        p.deltoffst = a.cpldeltoffst;
        p.deltlen = a.cpldeltlen;
        p.deltba = a.cpldeltba;
        allocate(d, a.cplexp, a.cplbap, p);
    }
    // The LFE set is 6, with a fixed range of bins 0 to 6 and no delta allocation.
    if (b.lfeon && due(6, 0, 7)) {
        ChannelParams p{};
        p.start = 0;
        p.end = 7;
        p.fgain = kFastGain[a.lfefgaincod];
        p.snroffset = snr_offset(a.csnroffst, a.lfefsnroffst);
        p.lfe = true;
        allocate(d, a.lfeexp, a.lfebap, p);
    }
}

}  // namespace ac3
