#pragma once
// Hand-made AC-3 frames for the cases no encoder writes: a bit writer, the CRC that makes a
// frame pass, and a small silent mono or stereo frame whose fields a test can bend.

#include <cstdint>
#include <functional>
#include <vector>

namespace ac3test {

struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

inline uint16_t crc16_8005(const uint8_t *p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// Rewrites crc2 so that the CRC over everything after the sync word comes out zero.
inline void fix_crc(std::vector<uint8_t> &frame)
{
    const size_t n = frame.size();
    frame[n - 2] = frame[n - 1] = 0;
    const uint16_t crc = crc16_8005(frame.data() + 2, n - 4);
    frame[n - 2] = static_cast<uint8_t>(crc >> 8);
    frame[n - 1] = static_cast<uint8_t>(crc);
}

// Fields of a synthetic frame; the hooks write extra fields at their place in the syntax.
struct FrameFixture {
    int bsid = 8;
    int acmod = 1;       // 1 (mono) or 2 (stereo)
    int frmsizecod = 8;  // 128 kbit/s: 256 words at 48 kHz
    int fscod = 0;
    int chbwcod = 20;
    int csnroffst = 0;  // with fsnroffst 1 the allocation runs and gives every bin 0 bits
    int fsnroffst = 1;
    bool addbsi = false;
    int addbsil = 0;
    int exp_group = 62;  // all three deltas 0
    int absexp = 15;
    bool coupling = false;  // stereo only: both channels coupled from cplbegf
    int cplbegf = 0, cplendf = 2;
    bool rematstr = false;
    std::function<void(BitWriter &)> after_block0_bitalloc;  // before deltbaie
    std::function<void(BitWriter &)> delta;                  // replaces "deltbaie = 0"
    std::function<void(BitWriter &)> skip;                   // replaces "skiple = 0"
    std::function<void(BitWriter &)> mantissas;              // block 0 mantissa bits
};

inline int words_for(int fscod, int frmsizecod)
{
    static const int kbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                 192, 224, 256, 320, 384, 448, 512, 576, 640};
    const int k = kbps[frmsizecod / 2];
    // fscod 3 has no size of its own; the decoder keeps the last one, 48 kHz in these tests
    return fscod == 0 || fscod == 3 ? 2 * k : fscod == 1 ? k * 15360 / 7056 + (frmsizecod & 1) : 3 * k;
}

inline std::vector<uint8_t> build_frame(const FrameFixture &s)
{
    BitWriter w;
    const int nf = s.acmod == 2 ? 2 : 1;
    w.put(0x0B77, 16);
    w.put(0, 16);  // crc1 (only the whole-frame CRC is checked)
    w.put(static_cast<uint32_t>(s.fscod), 2);
    w.put(static_cast<uint32_t>(s.frmsizecod), 6);
    w.put(static_cast<uint32_t>(s.bsid), 5);
    w.put(0, 3);  // bsmod
    w.put(static_cast<uint32_t>(s.acmod), 3);
    if (s.acmod == 2)
        w.put(0, 2);  // dsurmod
    w.put(0, 1);      // lfeon
    w.put(27, 5);     // dialnorm
    w.put(0, 3);      // compre, langcode, audprodie
    w.put(0, 2);      // copyrightb, origbs
    w.put(0, 2);      // timecod1e, timecod2e
    w.put(s.addbsi ? 1 : 0, 1);
    if (s.addbsi) {
        w.put(static_cast<uint32_t>(s.addbsil), 6);
        for (int i = 0; i <= s.addbsil; ++i)
            w.put(0xA5, 8);
    }
    for (int blk = 0; blk < 6; ++blk) {
        w.put(0, nf);  // blksw
        w.put(0, nf);  // dithflag
        w.put(0, 1);   // dynrnge
        if (blk == 0) {
            w.put(1, 1);  // cplstre
            w.put(s.coupling ? 1 : 0, 1);
            if (s.coupling) {
                w.put(3, 2);  // both channels in coupling
                w.put(0, 1);  // phsflginu
                w.put(static_cast<uint32_t>(s.cplbegf), 4);
                w.put(static_cast<uint32_t>(s.cplendf), 4);
                const int nsub = 3 + s.cplendf - s.cplbegf;
                for (int b = 1; b < nsub; ++b)
                    w.put(0, 1);  // cplbndstrc
                for (int ch = 0; ch < nf; ++ch) {
                    w.put(1, 1);  // cplcoe
                    w.put(0, 2);  // mstrcplco
                    for (int b = 0; b < (nsub > 0 ? nsub : 0); ++b)
                        w.put(0, 8);  // cplcoexp, cplcomant
                }
            }
        } else {
            w.put(0, 1);  // cplstre
        }
        if (s.acmod == 2) {
            w.put(blk == 0 && s.rematstr ? 1 : 0, 1);
            if (blk == 0 && s.rematstr) {
                const int n = !s.coupling || s.cplbegf > 2 ? 4 : s.cplbegf > 0 ? 3 : 2;
                for (int i = 0; i < n; ++i)
                    w.put(1, 1);
            }
        }
        if (blk == 0 && s.coupling)
            w.put(1, 2);  // cplexpstr D15
        for (int ch = 0; ch < nf; ++ch)
            w.put(blk == 0 ? 1 : 0, 2);  // chexpstr
        if (blk == 0) {
            if (!s.coupling)
                for (int ch = 0; ch < nf; ++ch)
                    w.put(static_cast<uint32_t>(s.chbwcod), 6);
            if (s.coupling) {
                w.put(5, 4);  // cplabsexp
                const int ngrps = (12 * s.cplendf + 73 - (12 * s.cplbegf + 37)) / 3;
                for (int g = 0; g < ngrps; ++g)
                    w.put(62, 7);
            }
            for (int ch = 0; ch < nf; ++ch) {
                const int endmant = s.coupling ? 12 * s.cplbegf + 37 : 3 * s.chbwcod + 73;
                w.put(static_cast<uint32_t>(s.absexp), 4);
                for (int g = 0; g < (endmant - 1) / 3; ++g)
                    w.put(static_cast<uint32_t>(g == 0 ? s.exp_group : 62), 7);
                w.put(0, 2);  // gainrng
            }
            w.put(1, 1);  // baie
            w.put(2, 2);
            w.put(1, 2);
            w.put(1, 2);
            w.put(2, 2);
            w.put(4, 3);
            w.put(1, 1);  // snroffste
            w.put(static_cast<uint32_t>(s.csnroffst), 6);
            if (s.coupling) {
                w.put(static_cast<uint32_t>(s.fsnroffst), 4);
                w.put(4, 3);
            }
            for (int ch = 0; ch < nf; ++ch) {
                w.put(static_cast<uint32_t>(s.fsnroffst), 4);
                w.put(4, 3);
            }
            if (s.coupling) {
                w.put(1, 1);  // cplleake
                w.put(0, 6);
            }
            if (s.after_block0_bitalloc)
                s.after_block0_bitalloc(w);
        } else {
            w.put(0, 1);  // baie
            w.put(0, 1);  // snroffste
            if (s.coupling)
                w.put(0, 1);  // cplleake
        }
        if (blk == 0 && s.delta)
            s.delta(w);
        else
            w.put(0, 1);  // deltbaie
        if (blk == 0 && s.skip)
            s.skip(w);
        else
            w.put(0, 1);  // skiple
        if (blk == 0 && s.mantissas)
            s.mantissas(w);
    }
    std::vector<uint8_t> frame = w.bytes;
    frame.resize(static_cast<size_t>(2 * words_for(s.fscod, s.frmsizecod)), 0);
    fix_crc(frame);
    return frame;
}

}  // namespace ac3test
