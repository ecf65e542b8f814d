#pragma once
// Shared by the AC-3 decoder's modules: the decoder state (one resettable struct) and the
// steps each module contributes.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dvdsource/sound_marks.h"

namespace ac3 {

// --- constant tables (tables.cpp) ---
extern const uint16_t kBitrateKbps[19];
int frame_words(int fscod, int frmsizecod);
extern const uint8_t kNfchans[8];
extern const int kSlowDecay[4], kFastDecay[4], kSlowGain[4], kDbPerBit[4], kFloor[8], kFastGain[8];
extern const uint8_t kBandStart[51];
extern uint8_t kMaskTab[256];
extern const uint8_t kLogAdd[256];
// kLogAdd by the signed difference c of the two values (offset kLogAddDiffOffset); kLogAdd is
// 0 from address 255 on, so every difference outside reads 0 too
constexpr int kLogAddDiffOffset = 512;
extern uint8_t kLogAddByDiff[2 * kLogAddDiffOffset];
extern const int16_t kHearingThreshold[3][50];
extern const uint8_t kBapTab[64];
extern const uint8_t kMantissaBits[16];
extern const int16_t kLevels3[3], kLevels5[5], kLevels7[7], kLevels11[11], kLevels15[15];
// the levels each grouped mantissa code stands for, in order
extern int16_t kGroups3[27][3], kGroups5[125][3], kGroups11[121][2];
extern float kExpScale[25];
extern int8_t kExpDeltas[125][3];  // the three exponent deltas a 7-bit group code holds
extern const double kWindow[256];
extern uint16_t kCrcTable[8][256];  // [k]: a byte followed by k zero bytes
void build_tables();

constexpr int kFrameBufBytes = 4096;
constexpr int kLfeSlot = 5;
constexpr int kCplSlot = 5;  // index of the coupling channel in the bit-allocation arrays

// Reads a frame MSB first. A read past the frame's end yields zeros and marks the frame bad,
// so a frame whose fields claim more than it holds can never read outside the buffer.
struct BitReader {
    const uint8_t *buf = nullptr;  // padded by 8 zero bytes
    uint32_t pos = 0;              // in bits
    uint32_t limit = 0;            // frame length in bits
    bool overrun = false;

    uint32_t get(int n)
    {
        if (pos + static_cast<uint32_t>(n) > limit) {
            overrun = true;
            pos = limit;
            return 0;
        }
        const uint8_t *p = buf + (pos >> 3);
        uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        w <<= (pos & 7);
        pos += static_cast<uint32_t>(n);
        return n ? (w >> (32 - n)) : 0;  // n <= 16, so 24 bits after the shift suffice
    }
    void skip_bits(uint32_t n)
    {
        if (n > limit - pos) {
            overrun = true;
            pos = limit;
            return;
        }
        pos += n;
    }
};

struct SyncInfo {
    int fscod = 0, frmsizecod = 0, words = 0, bitrate = 0, sample_rate = 0;
};

struct Bsi {
    int bsid, bsmod, acmod, cmixlev, surmixlev, dsurmod, lfeon, dialnorm, compre, compr, langcode, langcod,
        audprodie, mixlevel, roomtyp, dialnorm2, compr2e, compr2, langcod2e, langcod2, audprodi2e, mixlevel2,
        roomtyp2, copyrightb, origbs, timecod1e, timecod1, timecod2e, timecod2, addbsie, addbsil;
    uint8_t addbsi[64];
    int nfchans;
};

// Every element keeps its value until the stream sends a new one: that is how the format's
// reuse cases (exponents, bit allocation, coupling coordinates, delta allocation) work.
struct AudBlk {
    int blksw[5], dithflag[5];
    int dynrnge, dynrng, dynrng2e, dynrng2;
    int cplstre, cplinu, chincpl[5], phsflginu, cplbegf, cplendf, cplbndstrc[18];
    int ncplsubnd, ncplbnd, cplstrtmant, cplendmant;
    int cplcoe[5], mstrcplco[5], cplcoexp[5][18], cplcomant[5][18], phsflg[18];
    int rematstr, rematflg[4];
    int cplexpstr, chexpstr[5], lfeexpstr, chbwcod[5], cplabsexp, gainrng[5];
    int nchgrps[5], ncplgrps, endmant[5];
    int baie, sdcycod, fdcycod, sgaincod, dbpbcod, floorcod;
    int snroffste, csnroffst, cplfsnroffst, cplfgaincod, fsnroffst[5], fgaincod[5], lfefsnroffst, lfefgaincod;
    int cplleake, cplfleak, cplsleak;
    int deltbaie, cpldeltbae, deltbae[5];
    int cpldeltnseg, cpldeltoffst[8], cpldeltlen[8], cpldeltba[8];
    int deltnseg[5], deltoffst[5][8], deltlen[5][8], deltba[5][8];
    int skiple, skipl;

    uint8_t exp[5][256], cplexp[256], lfeexp[8];
    uint8_t bap[5][256], cplbap[256], lfebap[8];
    int16_t cplmant[256];
};

struct DownmixState {
    double x1, x2, y1, y2;
};

struct OutputSettings {
    double audio_gain = 3.0;
    int surround_downmix = 1;
};

struct Decoder {
    bool ready;  // set by the first reset; a decode call before it resets first
    // frame search and gathering
    uint16_t sync;
    int gathered;
    int expected;
    bool error;
    bool skip_frame;  // a frame gathered only to be stepped over (E-AC-3)
    uint8_t frame[kFrameBufBytes + 8];

    SyncInfo si;
    Bsi bsi;
    AudBlk ab;

    double samples[6][256];
    // the block mixed to left, right and the surround that feeds the filter, first as spectra,
    // then as samples; and each one's overlap with the next block
    alignas(16) double mixed[3][256];
    double delay[3][256];
    bool delay_cleared[3];  // an output unused since its delay line was cleared

    int16_t block_out[6 * 256 * 2];
    uint32_t dither;

    DownmixState mix;
    BitReader br;

    // Which pointer sets must be computed again at the next allocation (full-bandwidth
    // channels 0-4, coupling 5, LFE 6), and the range each was computed for. Sets whose inputs
    // did not change since would come out the same, so they are left as they are.
    bool alloc_stale[7];
    int alloc_start[7], alloc_end[7], alloc_fscod;

    int pcm_fill;  // bytes of ac3_pcm_out written by the current call
    // Bytes fed since the reset, the stream offset of the frame being gathered (its sync word's
    // first byte), and the frames the current call finished.
    int64_t fed;
    int64_t frame_start;
    SoundFrameMarks marks;
    // Input that arrived while the output area was full: decoded first by the next call. Only
    // a caller that hands over more than eight frames at once ever fills it.
    std::vector<uint8_t> held_input;
};

extern Decoder g;
extern OutputSettings g_output;

// parse.cpp
bool parse_bsi(Decoder &d);
bool parse_audblk(Decoder &d, int blk, bool *realloc);
// bitalloc.cpp
void bit_allocation(Decoder &d);
// The last step of the allocation: the pointer of each bin in [start, end) from its exponent
// (0 to 24) and its band's masking level (-2048 to 8928). The SSE2 form (bitalloc_sse2.cpp,
// QUONDREL_X86_SIMD) gives the same pointers as the scalar one, and writes no bin outside the
// range.
using PointersFn = void (*)(const uint8_t *exp, const int16_t *level, int start, int end, uint8_t *bap);
void bap_pointers_scalar(const uint8_t *exp, const int16_t *level, int start, int end, uint8_t *bap);
void bap_pointers_sse2(const uint8_t *exp, const int16_t *level, int start, int end, uint8_t *bap);
// mantissa.cpp
void dither_reseed(Decoder &d);
// The dither generator for bins that received no bits: a state stepped by a multiply and add,
// whose value lies from -0.7071 to +0.7071 in Q15.
constexpr uint32_t kDitherMul = 22695477u;
inline uint32_t dither_next(uint32_t state) { return state * kDitherMul + 1u; }
inline int16_t dither_level(uint32_t state)
{
    const int r = static_cast<int>((state >> 16) & 0x7FFF);
    return static_cast<int16_t>(r * 46340 / 32767 - 23170);
}
// A run of n bins without bits: each takes the next dither value times its exponent's scale.
// Returns the generator's state after the run. The SSE2 form (mantissa_sse2.cpp) and the AVX2
// form (mantissa_avx2.cpp; only for a processor with AVX2), both QUONDREL_X86_SIMD, give the same
// values as the scalar one.
using DitherRunFn = uint32_t (*)(uint32_t state, const uint8_t *exp, int n, double *out);
uint32_t dither_run_scalar(uint32_t state, const uint8_t *exp, int n, double *out);
uint32_t dither_run_sse2(uint32_t state, const uint8_t *exp, int n, double *out);
uint32_t dither_run_avx2(uint32_t state, const uint8_t *exp, int n, double *out);
void unpack_mantissas(Decoder &d);
void rematrix(Decoder &d);
// imdct.cpp
void imdct_init();
void imdct_512(double *coef, double *delay);
void imdct_256(double *coef, double *delay);
// downmix.cpp
// The block's channel samples (time domain) to 16-bit stereo.
void downmix(Decoder &d, int16_t *out);
// The block's spectra mixed, transformed and converted to 16-bit stereo.
void transform_and_mix(Decoder &d, int16_t *out);
// The last step of the output stage: a block's left and right times the gain, rounded (ties to
// even), clipped to 16 bits and interleaved. The SSE2 form (downmix_sse2.cpp, QUONDREL_X86_SIMD)
// gives the same samples as the scalar one.
using PcmFn = void (*)(const double *l, const double *r, double gain, int16_t *out);
void pcm_scalar(const double *l, const double *r, double gain, int16_t *out);
void pcm_sse2(const double *l, const double *r, double gain, int16_t *out);

struct ImdctKernels;

}  // namespace ac3

// The routines the decoder calls through (routines.cpp), filled from the processor's features
// (common/cpu_features.h): the vector forms where the processor has them, else their scalar
// twins, which give the same values.
struct Ac3Routines {
    const ac3::ImdctKernels *imdct;  // imdct_tables.h
    ac3::PointersFn bap_pointers;
    ac3::DitherRunFn dither_run;
    ac3::PcmFn pcm;
};
// The table for the features in `features`, whichever the processor has: the caller checks.
Ac3Routines ac3_routines_for(uint32_t features);
// The table the decoder uses: filled at start-up from cpu_features(); ac3_routines_fill (ac3.h)
// refills it.
extern Ac3Routines ac3_routines;
