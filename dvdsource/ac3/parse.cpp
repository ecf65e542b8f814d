// AC-3 frame search, CRC check, bit stream information, audio block syntax and exponents, and
// the per-frame driver that hands each block to the transform and the stereo output stage.

#include <algorithm>
#include <vector>

#include "dvdsource/audio_sink.h"
#include "dvdsource/ac3/ac3.h"
#include "dvdsource/ac3/ac3_internal.h"

int16_t ac3_pcm_out[kAc3PcmOutBytes / 2];

namespace ac3 {

Decoder g;
OutputSettings g_output;

namespace {

Ac3DriftCheckFn drift_check = nullptr;

bool exponents_in_range(const uint8_t *e, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (e[i] > 24)
            return false;
    return true;
}

// Differential exponents: each 7-bit group holds three deltas, each applied to 1, 2 or 4 bins.
// Returns false for a group code outside the table or an exponent outside 0..24.
bool decode_exponents(BitReader &br, int strategy, int ngrps, int absexp, uint8_t *out, int first,
                      int count_limit)
{
    const int grpsize = strategy == 3 ? 4 : strategy;
    int prev = absexp;
    int pos = first;
    for (int grp = 0; grp < ngrps; ++grp) {
        const int code = static_cast<int>(br.get(7));
        if (code > 124)
            return false;
        const int8_t *deltas = kExpDeltas[code];
        for (int k = 0; k < 3; ++k) {
            prev += deltas[k];
            if (prev < 0 || prev > 24)
                return false;
            for (int j = 0; j < grpsize; ++j) {
                if (pos >= count_limit)
                    return false;
                out[pos++] = static_cast<uint8_t>(prev);
            }
        }
    }
    return true;
}

}  // namespace

bool parse_bsi(Decoder &d)
{
    BitReader &br = d.br;
    Bsi &b = d.bsi;
    b.bsid = br.get(5);
    b.bsmod = br.get(3);
    b.acmod = br.get(3);
    if ((b.acmod & 1) && b.acmod != 1)
        b.cmixlev = br.get(2);
    if (b.acmod & 4)
        b.surmixlev = br.get(2);
    if (b.acmod == 2)
        b.dsurmod = br.get(2);
    b.lfeon = br.get(1);
    b.dialnorm = br.get(5);
    if ((b.compre = br.get(1)))
        b.compr = br.get(8);
    if ((b.langcode = br.get(1)))
        b.langcod = br.get(8);
    if ((b.audprodie = br.get(1))) {
        b.mixlevel = br.get(5);
        b.roomtyp = br.get(2);
    }
    if (b.acmod == 0) {
        b.dialnorm2 = br.get(5);
        if ((b.compr2e = br.get(1)))
            b.compr2 = br.get(8);
        if ((b.langcod2e = br.get(1)))
            b.langcod2 = br.get(8);
        if ((b.audprodi2e = br.get(1))) {
            b.mixlevel2 = br.get(5);
            b.roomtyp2 = br.get(2);
        }
    }
    b.copyrightb = br.get(1);
    b.origbs = br.get(1);
    if ((b.timecod1e = br.get(1)))
        b.timecod1 = br.get(14);
    if ((b.timecod2e = br.get(1)))
        b.timecod2 = br.get(14);
    if ((b.addbsie = br.get(1))) {
        b.addbsil = br.get(6);
        for (int i = 0; i <= b.addbsil; ++i)
            b.addbsi[i] = static_cast<uint8_t>(br.get(8));
    }
    b.nfchans = kNfchans[b.acmod];
    return !br.overrun;
}

namespace {

// The audio block's syntax, step by step in stream order. Each step reads its fields into the
// block state (which keeps every field the stream does not send again) and returns false where
// a value would break the steps after it; *newalloc collects whether the bit allocation must be
// computed again.

void read_switches_and_dynamic_range(Decoder &d)
{
    BitReader &br = d.br;
    AudBlk &a = d.ab;
    const int nf = d.bsi.nfchans;
    for (int ch = 0; ch < nf; ++ch)
        a.blksw[ch] = br.get(1);
    for (int ch = 0; ch < nf; ++ch)
        a.dithflag[ch] = br.get(1);
    if ((a.dynrnge = br.get(1)))
        a.dynrng = br.get(8);
    if (d.bsi.acmod == 0 && (a.dynrng2e = br.get(1)))
        a.dynrng2 = br.get(8);
}

bool read_coupling_strategy(Decoder &d)
{
    BitReader &br = d.br;
    AudBlk &a = d.ab;
    const int nf = d.bsi.nfchans;
    if ((a.cplstre = br.get(1))) {
        if ((a.cplinu = br.get(1))) {
            for (int ch = 0; ch < nf; ++ch)
                a.chincpl[ch] = br.get(1);
            if (d.bsi.acmod == 2)
                a.phsflginu = br.get(1);
            a.cplbegf = br.get(4);
            a.cplendf = br.get(4);
            // an end before the begin leaves no sub-band; the arrays below would be indexed
            // with negative counts, so the frame is refused here
            a.ncplsubnd = 3 + a.cplendf - a.cplbegf;
            if (a.ncplsubnd < 1)
                return false;
            a.ncplbnd = a.ncplsubnd;
            a.cplbndstrc[0] = 0;
            for (int bnd = 1; bnd < a.ncplsubnd; ++bnd) {
                a.cplbndstrc[bnd] = br.get(1);
                a.ncplbnd -= a.cplbndstrc[bnd];
            }
            a.cplstrtmant = 12 * a.cplbegf + 37;
            a.cplendmant = 12 * a.cplendf + 73;
        } else {
            for (int ch = 0; ch < nf; ++ch)
                a.chincpl[ch] = 0;
        }
    }
    return !(a.cplinu && a.ncplsubnd < 1);
}

void read_coupling_coordinates(Decoder &d)
{
    BitReader &br = d.br;
    AudBlk &a = d.ab;
    if (!a.cplinu)
        return;
    for (int ch = 0; ch < d.bsi.nfchans; ++ch) {
        if (!a.chincpl[ch])
            continue;
        if ((a.cplcoe[ch] = br.get(1))) {
            a.mstrcplco[ch] = br.get(2);
            for (int bnd = 0; bnd < a.ncplbnd; ++bnd) {
                a.cplcoexp[ch][bnd] = br.get(4);
                a.cplcomant[ch][bnd] = br.get(4);
            }
        }
    }
    if (d.bsi.acmod == 2 && a.phsflginu && (a.cplcoe[0] || a.cplcoe[1]))
        for (int bnd = 0; bnd < a.ncplbnd; ++bnd)
            a.phsflg[bnd] = br.get(1);
}

void read_rematrixing(Decoder &d)
{
    AudBlk &a = d.ab;
    if (d.bsi.acmod != 2 || !(a.rematstr = d.br.get(1)))
        return;
    int n = 4;
    if (a.cplinu && a.cplbegf == 0)
        n = 2;
    else if (a.cplinu && a.cplbegf <= 2)
        n = 3;
    for (int i = 0; i < n; ++i)
        a.rematflg[i] = d.br.get(1);
}

// The exponent strategies and bandwidths, then the bin ranges they give.
bool read_exponent_strategies(Decoder &d, bool *newalloc)
{
    BitReader &br = d.br;
    AudBlk &a = d.ab;
    const int nf = d.bsi.nfchans;
    if (a.cplinu) {
        a.cplexpstr = br.get(2);
        *newalloc |= a.cplexpstr != 0;
        d.alloc_stale[kCplSlot] |= a.cplexpstr != 0;
    }
    for (int ch = 0; ch < nf; ++ch) {
        a.chexpstr[ch] = br.get(2);
        *newalloc |= a.chexpstr[ch] != 0;
        d.alloc_stale[ch] |= a.chexpstr[ch] != 0;
    }
    if (d.bsi.lfeon) {
        a.lfeexpstr = br.get(1);
        *newalloc |= a.lfeexpstr != 0;
        d.alloc_stale[6] |= a.lfeexpstr != 0;
    }
    for (int ch = 0; ch < nf; ++ch) {
        if (a.chexpstr[ch] != 0 && !a.chincpl[ch]) {
            a.chbwcod[ch] = br.get(6);
            // bandwidth codes above 60 would reach past bin 252: refused at once
            if (a.chbwcod[ch] > 60)
                return false;
        }
    }

    if (a.cplinu && a.cplexpstr != 0)
        a.ncplgrps = (a.cplendmant - a.cplstrtmant) / (3 << (a.cplexpstr - 1));
    for (int ch = 0; ch < nf; ++ch) {
        a.endmant[ch] = a.chincpl[ch] && a.cplinu ? a.cplstrtmant : 3 * a.chbwcod[ch] + 73;
        if (a.chexpstr[ch] != 0) {
            const int gs = 3 << (a.chexpstr[ch] - 1);
            a.nchgrps[ch] = (a.endmant[ch] + gs - 4) / gs;
        }
    }
    return true;
}

bool read_exponents(Decoder &d)
{
    BitReader &br = d.br;
    AudBlk &a = d.ab;
    if (a.cplinu && a.cplexpstr != 0) {
        a.cplabsexp = br.get(4);
        if (!decode_exponents(br, a.cplexpstr, a.ncplgrps, a.cplabsexp << 1, a.cplexp, a.cplstrtmant, 256))
            return false;
    }
    for (int ch = 0; ch < d.bsi.nfchans; ++ch) {
        if (a.chexpstr[ch] != 0) {
            const int absexp = br.get(4);
            a.exp[ch][0] = static_cast<uint8_t>(absexp);
            if (!decode_exponents(br, a.chexpstr[ch], a.nchgrps[ch], absexp, a.exp[ch], 1, 256))
                return false;
            a.gainrng[ch] = br.get(2);
        }
    }
    if (d.bsi.lfeon && a.lfeexpstr != 0) {
        const int absexp = br.get(4);
        a.lfeexp[0] = static_cast<uint8_t>(absexp);
        if (!decode_exponents(br, 1, 2, absexp, a.lfeexp, 1, 7))
            return false;
    }
    // exponents carried over from an earlier block must still be valid for this block's range
    return !(a.cplinu && !exponents_in_range(a.cplexp, a.cplstrtmant, a.cplendmant));
}

// The parametric allocation's parameters, the SNR offsets and the coupling leak.
void read_allocation_parameters(Decoder &d, bool *newalloc)
{
    BitReader &br = d.br;
    AudBlk &a = d.ab;
    if ((a.baie = br.get(1))) {
        a.sdcycod = br.get(2);
        a.fdcycod = br.get(2);
        a.sgaincod = br.get(2);
        a.dbpbcod = br.get(2);
        a.floorcod = br.get(3);
        *newalloc = true;
    }
    if ((a.snroffste = br.get(1))) {
        a.csnroffst = br.get(6);
        if (a.cplinu) {
            a.cplfsnroffst = br.get(4);
            a.cplfgaincod = br.get(3);
        }
        for (int ch = 0; ch < d.bsi.nfchans; ++ch) {
            a.fsnroffst[ch] = br.get(4);
            a.fgaincod[ch] = br.get(3);
        }
        if (d.bsi.lfeon) {
            a.lfefsnroffst = br.get(4);
            a.lfefgaincod = br.get(3);
        }
        *newalloc = true;
    }
    if (a.cplinu && (a.cplleake = br.get(1))) {
        a.cplfleak = br.get(3);
        a.cplsleak = br.get(3);
        d.alloc_stale[kCplSlot] = true;
    }
}

void read_delta_segments(BitReader &br, int *nseg, int *offst, int *len, int *ba)
{
    *nseg = br.get(3);
    for (int seg = 0; seg <= *nseg; ++seg) {
        offst[seg] = br.get(5);
        len[seg] = br.get(4);
        ba[seg] = br.get(3);
    }
}

void read_delta_allocation(Decoder &d, bool *newalloc)
{
    BitReader &br = d.br;
    AudBlk &a = d.ab;
    const int nf = d.bsi.nfchans;
    if (!(a.deltbaie = br.get(1)))
        return;
    if (a.cplinu)
        a.cpldeltbae = br.get(2);
    for (int ch = 0; ch < nf; ++ch)
        a.deltbae[ch] = br.get(2);
    if (a.cplinu && a.cpldeltbae == 1)
        read_delta_segments(br, &a.cpldeltnseg, a.cpldeltoffst, a.cpldeltlen, a.cpldeltba);
    for (int ch = 0; ch < nf; ++ch)
        if (a.deltbae[ch] == 1)
            read_delta_segments(br, &a.deltnseg[ch], a.deltoffst[ch], a.deltlen[ch], a.deltba[ch]);
    *newalloc = true;
}

}  // namespace

// Reads one audio block's side information and exponents. *realloc tells whether the bit
// allocation must be computed again. False marks the frame bad.
bool parse_audblk(Decoder &d, int /*blk*/, bool *realloc)
{
    AudBlk &a = d.ab;
    bool newalloc = false;
    read_switches_and_dynamic_range(d);
    if (!read_coupling_strategy(d))
        return false;
    read_coupling_coordinates(d);
    read_rematrixing(d);
    if (!read_exponent_strategies(d, &newalloc) || !read_exponents(d))
        return false;
    read_allocation_parameters(d, &newalloc);
    read_delta_allocation(d, &newalloc);
    if ((a.skiple = d.br.get(1))) {
        a.skipl = d.br.get(9);
        d.br.skip_bits(static_cast<uint32_t>(a.skipl) * 8);
    }
    if (a.baie || a.snroffste || a.deltbaie)
        for (bool &stale : d.alloc_stale)
            stale = true;
    *realloc = newalloc;
    return !d.br.overrun;
}

namespace {

// Values that only a frame with wrong contents can carry, tested once the block is done.
bool block_checks_pass(const Decoder &d)
{
    const AudBlk &a = d.ab;
    for (int ch = 0; ch < 5; ++ch)
        for (int bin = 253; bin < 256; ++bin)
            if (a.exp[ch][bin] || a.bap[ch][bin])
                return false;
    for (int bin = 253; bin < 256; ++bin)
        if (a.cplexp[bin] || a.cplbap[bin] || a.cplmant[bin])
            return false;
    for (int ch = 0; ch < d.bsi.nfchans; ++ch)
        if (!(a.cplinu && a.chincpl[ch]) && a.chbwcod[ch] > 60)
            return false;
    return true;
}

// Decodes the frame in the frame buffer; true when its 1536 pairs are in the block output.
bool decode_frame(Decoder &d)
{
    d.br.buf = d.frame;
    d.br.pos = 24;  // crc1, fscod, frmsizecod
    d.br.limit = static_cast<uint32_t>(d.expected) * 8;
    d.br.overrun = false;
    if (!parse_bsi(d))
        return false;
    const Bsi &b = d.bsi;
    for (int blk = 0; blk < 6; ++blk) {
        bool realloc = false;
        if (!parse_audblk(d, blk, &realloc))
            return false;
        if (realloc)
            bit_allocation(d);
        unpack_mantissas(d);
        if (d.error || d.br.overrun)
            return false;
        if (b.acmod == 2)
            rematrix(d);
        transform_and_mix(d, d.block_out + blk * 512);
        if (!block_checks_pass(d))
            return false;
    }
    return true;
}

uint16_t crc16(const uint8_t *p, int n)
{
    // the CRC is linear: the register folded into the next two bytes, then each of eight bytes
    // through the table that carries it past the bytes after it
    unsigned crc = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8)
        crc = kCrcTable[7][(crc >> 8) ^ p[i]] ^ kCrcTable[6][(crc & 0xFF) ^ p[i + 1]] ^
              kCrcTable[5][p[i + 2]] ^ kCrcTable[4][p[i + 3]] ^ kCrcTable[3][p[i + 4]] ^
              kCrcTable[2][p[i + 5]] ^ kCrcTable[1][p[i + 6]] ^ kCrcTable[0][p[i + 7]];
    for (; i < n; ++i)
        crc = ((crc << 8) & 0xFFFF) ^ kCrcTable[0][(crc >> 8) ^ p[i]];
    return static_cast<uint16_t>(crc);
}

// A complete frame is in the buffer: check, decode, and append its PCM. True when it gave sound.
bool decode_gathered_frame(Decoder &d)
{
    d.sync = 0xFFFF;
    d.gathered = 0;
    if (d.skip_frame) {
        d.skip_frame = false;
        return false;
    }
    if (crc16(d.frame, d.expected) != 0)
        return false;
    if (d.error) {
        d.error = false;
        return false;
    }
    // bsid 9 and 10 are the half- and quarter-rate variants, which this decoder does not
    // play; they are stepped over without disturbing the frames around them
    if ((d.frame[3] >> 3) > 8)
        return false;
    if (decode_frame(d)) {
        std::memcpy(reinterpret_cast<uint8_t *>(ac3_pcm_out) + d.pcm_fill, d.block_out, kAc3FrameOutBytes);
        d.pcm_fill += kAc3FrameOutBytes;
        return true;
    }
    d.error = true;
    return false;
}

void finish_frame(Decoder &d)
{
    const int at = d.pcm_fill / 4;
    const int length = d.expected + 2;
    d.marks.add(d.frame_start, length, decode_gathered_frame(d) ? at : -1);
}

// Takes bytes until they run out or the output area cannot take another frame; returns the
// number of bytes used. `base` is the stream offset of data[0].
int consume(Decoder &d, const uint8_t *data, int length, int *first_pending, int64_t base)
{
    int i = 0;
    while (i < length) {
        if (d.sync != 0x0B77) {
            d.sync = static_cast<uint16_t>((d.sync << 8) | data[i++]);
            if (d.sync != 0x0B77)
                continue;
            d.frame_start = base + i - 2;
        }
        if (d.gathered == 0 && first_pending && *first_pending == 1) {
            if (drift_check)
                drift_check(48000, d.pcm_fill / 4);
            else
                audio_drift_check(48000, d.pcm_fill / 4);
            *first_pending = 0;
        }
        if (d.gathered < 4) {
            while (d.gathered < 4 && i < length)
                d.frame[d.gathered++] = data[i++];
            if (d.gathered < 4)
                break;
            const int bsid = d.frame[3] >> 3;
            if (bsid > 10) {
                // E-AC-3: its own header gives the size; the frame is stepped over whole
                const int words = (((d.frame[0] & 7) << 8) | d.frame[1]) + 1;
                d.expected = 2 * words - 2;
                d.skip_frame = true;
                if (d.expected < d.gathered) {
                    d.skip_frame = false;
                    d.gathered = 0;
                    d.sync = static_cast<uint16_t>(0xFF00 | d.frame[3]);
                    continue;
                }
            } else {
                const int fscod = d.frame[2] >> 6;
                d.si.frmsizecod = d.frame[2] & 0x3F;
                if (fscod == 3) {
                    d.error = true;  // gathered with the previous size, then skipped
                } else {
                    d.si.fscod = fscod;
                    d.si.sample_rate = fscod == 0 ? 48000 : fscod == 1 ? 44100 : 32000;
                    d.si.words = frame_words(fscod, d.si.frmsizecod);
                    d.si.bitrate = d.si.frmsizecod < 38 ? kBitrateKbps[d.si.frmsizecod / 2] : 0;
                }
                if (d.si.words == 0) {
                    // no size: drop the header and look for a sync word again from the
                    // byte after the size code
                    d.gathered = 0;
                    d.sync = static_cast<uint16_t>(0xFF00 | d.frame[3]);
                    continue;
                }
                d.expected = 2 * d.si.words - 2;
            }
        }
        const int want = d.expected - d.gathered;
        const int take = std::min(want, length - i);
        std::memcpy(d.frame + d.gathered, data + i, static_cast<size_t>(take));
        d.gathered += take;
        i += take;
        if (d.gathered < d.expected)
            break;
        if (!d.skip_frame && d.pcm_fill + kAc3FrameOutBytes > kAc3PcmOutBytes) {
            // the output area is full: keep this frame gathered and the rest for next time
            d.gathered -= take;
            i -= take;
            return i;
        }
        finish_frame(d);
    }
    return i;
}

}  // namespace
}  // namespace ac3

using namespace ac3;

void ac3_set_drift_check(Ac3DriftCheckFn fn) { drift_check = fn; }

void ac3_set_output_settings(double audio_gain, int surround_downmix)
{
    g_output.audio_gain = audio_gain;
    g_output.surround_downmix = surround_downmix;
}

void ac3_reset()
{
    build_tables();
    Decoder &d = g;
    d.sync = 0;
    d.gathered = 0;
    d.expected = 0;
    d.error = false;
    d.skip_frame = false;
    std::memset(d.frame, 0, sizeof d.frame);
    d.si = SyncInfo{};
    std::memset(&d.bsi, 0, sizeof d.bsi);
    std::memset(&d.ab, 0, sizeof d.ab);
    std::memset(d.samples, 0, sizeof d.samples);
    std::memset(d.delay, 0, sizeof d.delay);
    for (bool &cleared : d.delay_cleared)
        cleared = true;
    std::memset(d.mixed, 0, sizeof d.mixed);
    std::memset(d.block_out, 0, sizeof d.block_out);
    dither_reseed(d);
    d.mix = DownmixState{};
    d.br = BitReader{};
    for (bool &stale : d.alloc_stale)
        stale = true;
    std::memset(d.alloc_start, 0, sizeof d.alloc_start);
    std::memset(d.alloc_end, 0, sizeof d.alloc_end);
    d.alloc_fscod = 0;
    imdct_init();
    d.held_input.clear();
    d.fed = 0;
    d.frame_start = 0;
    d.marks.clear();
    d.ready = true;
}

int ac3_decode_buffer(const uint8_t *data, int length, int *first_pending)
{
    Decoder &d = g;
    if (!d.ready)
        ac3_reset();
    d.pcm_fill = 0;
    d.marks.clear();
    if (length < 0 || (!data && length > 0))
        length = 0;
    const int64_t base = d.fed;
    d.fed += length;
    if (!d.held_input.empty()) {
        const int64_t held_base = base - static_cast<int64_t>(d.held_input.size());
        d.held_input.insert(d.held_input.end(), data, data + length);
        const int n = static_cast<int>(d.held_input.size());
        const int used = consume(d, d.held_input.data(), n, first_pending, held_base);
        d.held_input.erase(d.held_input.begin(), d.held_input.begin() + used);
        return d.pcm_fill;
    }
    const int used = consume(d, data, length, first_pending, base);
    if (used < length)
        d.held_input.assign(data + used, data + length);
    return d.pcm_fill;
}

const SoundFrameMarks &ac3_frame_marks() { return g.marks; }
