#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dvdsource/audio_sink.h"
#include "dvdsource/sound_marks.h"
#include "dvdsource/mpa/mpa.h"
#include "dvdsource/mpa/synth.h"
#include "dvdsource/mpa/tables.h"

using namespace mpa;

namespace {

// Its bytes are 0x88, so header_valid fails and search_advance returns 4; after a reset or a
// finished frame, four new bytes are taken before a header can match.
constexpr uint32_t kEmptyWindow = 0x88888888u;  // never a valid header
constexpr int kFrameBytes = 4096;
constexpr int kPayloadBytes = 2048;
// The most a frame writes (layer II: 1152 stereo pairs); a frame is only started when it fits.
constexpr int kMaxFrameValues = 2304;
// Input held back when the output area filled up. More than a program-stream packet; what
// does not fit is dropped (it costs samples, like any damaged input).
constexpr int kPendingBytes = 1 << 17;

// Fields of a frame header as decode_header sets them; frame_length and payload_length are byte
// counts, and crc is 1 when two CRC bytes follow the header.
struct Header {
    uint32_t word;
    int payload_length;
    int frame_length;  // bytes after the four header bytes
    int bitrate;
    int sample_rate;
    int bitrate_index;
    int sf_index;
    int lower_rates;
    int crc;
    int padding;
    int private_bit;
    int layer;
    int mode;
    int mode_ext;
    int copyright;
    int original;
    int channels;
    int emphasis;
    int side_info;
};

// Fields most significant bit first; reading past the payload gives zero bits.
struct BitReader {
    uint8_t data[kPayloadBytes];
    int size = 0;
    int pos = 0;  // bits

    void load(const uint8_t *src, int n)
    {
        size = std::clamp(n, 0, kPayloadBytes);
        if (size)
            std::memcpy(data, src, static_cast<size_t>(size));
        pos = 0;
    }
    uint8_t byte_at(int i) const { return i < size ? data[i] : 0; }
    // Reads n bits, for n up to 25. The four bytes from the current byte are joined big-endian,
    // shifted left past the bits already read, then right to keep n. For pos 13 and n 6 that takes
    // bits 5 to 10 of the word from byte 1, which are stream bits 13 to 18.
    uint32_t get(int n)
    {
        if (n <= 0)
            return 0;
        int byte = pos >> 3;
        // Past the payload the position still advances, so the fields that follow stay in step,
        // and the value is zero.
        if (byte >= size) {
            pos += n;
            return 0;
        }
        uint32_t w = (uint32_t(byte_at(byte)) << 24) | (uint32_t(byte_at(byte + 1)) << 16) |
                     (uint32_t(byte_at(byte + 2)) << 8) | uint32_t(byte_at(byte + 3));
        uint32_t v = (w << (pos & 7)) >> (32 - n);
        pos += n;
        return v;
    }
};

struct Decoder {
    uint32_t window = kEmptyWindow;  // last four input bytes, the oldest in the low byte
    Header hdr{};
    uint8_t frame[kFrameBytes];
    // Bytes after the header already copied into frame; nonzero means a frame is being completed
    // across calls.
    int gathered = 0;
    BitReader bits;
    Synth synth;
    int8_t group3[27][3];
    int8_t group5[125][3];
    int8_t group9[729][3];
    float scale[64];
    int16_t out[kMpaPcmValues];
    // 16-bit values written to out during the current call.
    int out_count = 0;
    uint8_t pending[kPendingBytes];
    int pending_length = 0;
    // Bytes fed since the reset, the stream offset of the frame being gathered (its header's
    // first byte), and the frames the current call finished.
    int64_t fed = 0;
    int64_t frame_start = 0;
    SoundFrameMarks marks;
};

Decoder dec;

// Checks the window as a header, the oldest (low) byte first: a 0xFF sync byte, four more sync
// bits, a layer field other than 0, a bitrate index other than 0 and 15, and a sampling index
// other than 3.
bool header_valid(uint32_t w)
{
    const uint32_t b0 = w & 0xFF, b1 = (w >> 8) & 0xFF, b2 = (w >> 16) & 0xFF;
    if (b0 != 0xFF || (b1 & 0xF0) != 0xF0 || ((b1 >> 1) & 3) == 0)
        return false;
    const uint32_t rate = b2 >> 4;
    // Free format (index 0) has no frame length that can be computed: not a frame for us.
    return rate != 15 && rate != 0 && ((b2 >> 2) & 3) != 3;
}

// How far the window may slide without passing a possible sync start: if a later byte is 0xFF
// (followed by a byte with its high nibble set, where there is one), only the bytes before it are
// dropped; otherwise all four are.
int search_advance(uint32_t w)
{
    const uint32_t b1 = (w >> 8) & 0xFF, b2 = (w >> 16) & 0xFF, b3 = w >> 24;
    if (b1 == 0xFF && (b2 & 0xF0) == 0xF0)
        return 1;
    if (b2 == 0xFF && (b3 & 0xF0) == 0xF0)
        return 2;
    if (b3 == 0xFF)
        return 3;
    return 4;
}

Header decode_header(uint32_t w)
{
    const uint32_t b1 = (w >> 8) & 0xFF, b2 = (w >> 16) & 0xFF, b3 = w >> 24;
    Header h{};
    h.word = w;
    // lower_rates is 1 when the ID bit is clear; it picks the bitrate row and halves the sampling
    // frequency.
    h.lower_rates = (b1 & 0x08) ? 0 : 1;
    // Layer field 3, 2, 1 gives layers 1, 2, 3.
    h.layer = 4 - static_cast<int>((b1 >> 1) & 3);
    h.crc = (b1 & 1) ? 0 : 1;
    h.bitrate_index = static_cast<int>(b2 >> 4);
    h.sf_index = static_cast<int>((b2 >> 2) & 3);
    h.padding = static_cast<int>((b2 >> 1) & 1);
    h.private_bit = static_cast<int>(b2 & 1);
    h.mode = static_cast<int>(b3 >> 6);
    h.mode_ext = static_cast<int>((b3 >> 4) & 3);
    h.copyright = static_cast<int>((b3 >> 3) & 1);
    h.original = static_cast<int>((b3 >> 2) & 1);
    h.emphasis = static_cast<int>(b3 & 3);
    h.channels = h.mode == 3 ? 1 : 2;
    h.bitrate = kBitRates[h.lower_rates][h.layer - 1][h.bitrate_index];
    h.sample_rate = kSampleRates[h.sf_index] >> h.lower_rates;
    const int br = h.bitrate * 1000;
    if (h.layer == 1)
        h.frame_length = (12 * br / h.sample_rate) * 4 + h.padding * 4 - 4;
    else if (h.layer == 2 || !h.lower_rates)
        h.frame_length = 144 * br / h.sample_rate + h.padding - 4;
    else
        h.frame_length = 72 * br / h.sample_rate + h.padding - 4;
    // The payload leaves out the two CRC bytes, and for layer III the side information too; it is
    // kept at zero or more.
    h.payload_length = h.frame_length - 2 * h.crc;
    if (h.layer == 3) {
        if (h.lower_rates)
            h.side_info = h.channels == 1 ? 9 : 17;
        else
            h.side_info = h.channels == 1 ? 17 : 32;
        h.payload_length -= h.side_info;
    }
    h.payload_length = std::max(h.payload_length, 0);
    return h;
}

// Splits each code into three base-n digits, lowest first, each centred by subtracting (n - 1) /
// 2: for n 3, code 5 gives digits 2, 1, 0, so values 1, 0, -1.
void build_groups(int8_t (*table)[3], int n)
{
    const int half = (n - 1) / 2;
    for (int code = 0; code < n * n * n; ++code) {
        table[code][0] = static_cast<int8_t>(code % n - half);
        table[code][1] = static_cast<int8_t>(code / n % n - half);
        table[code][2] = static_cast<int8_t>(code / (n * n) - half);
    }
}

void decode_layer1()
{
    const Header &h = dec.hdr;
    const int nch = h.channels;
    // In joint stereo only the subbands below 4 * mode_ext + 4 (4, 8, 12 or 16) have an allocation
    // per channel; above that one allocation and one sample serve every channel.
    const int bound = h.mode == 1 ? 4 * h.mode_ext + 4 : 32;
    int alloc[2][32] = {};
    float mult[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < nch; ++ch)
                alloc[ch][sb] = static_cast<int>(dec.bits.get(4));
        } else {
            alloc[0][sb] = alloc[1][sb] = static_cast<int>(dec.bits.get(4));
        }
    }
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (alloc[ch][sb]) {
                const int a = alloc[ch][sb];
                // An allocation a means samples of a + 1 bits; the multiplier is the scale factor
                // times 65534 over the 2^(a+1) - 1 levels.
                mult[ch][sb] = dec.scale[dec.bits.get(6)] * (65534.0f / static_cast<float>((2 << a) - 1));
            }
    int16_t *out = dec.out + dec.out_count;
    for (int part = 0; part < 12; ++part) {
        float s[2][32] = {};
        for (int sb = 0; sb < 32; ++sb) {
            const int a = alloc[0][sb];
            if (sb < bound) {
                for (int ch = 0; ch < nch; ++ch) {
                    const int ac = alloc[ch][sb];
                    if (ac) {
                        int c = static_cast<int>(dec.bits.get(ac + 1)) - ((1 << ac) - 1);
                        s[ch][sb] = static_cast<float>(c) * mult[ch][sb];
                    }
                }
            } else if (a) {
                int c = static_cast<int>(dec.bits.get(a + 1)) - ((1 << a) - 1);
                for (int ch = 0; ch < nch; ++ch)
                    s[ch][sb] = static_cast<float>(c) * mult[ch][sb];
            }
        }
        // Each set gives 32 interleaved pairs, 64 values, hence the step of 64 per part.
        synth_set(dec.synth, s, nch, out + part * 64);
    }
    dec.out_count += 768;
}

// Three sample values of one code of class q.
void read_triple(const QuantClass &q, int v[3])
{
    // A grouped code packs three samples of a 3, 5 or 9 level class into one field, looked up in
    // the tables mpa_reset builds; for 3 levels in 5 bits, codes 27 to 31 become 26.
    if (q.grouped) {
        int code = static_cast<int>(dec.bits.get(q.bits));
        // Codes from n^3 up are invalid; keep them inside the table.
        code = std::min(code, q.levels * q.levels * q.levels - 1);
        const int8_t *g = q.levels == 3   ? dec.group3[code]
                          : q.levels == 5 ? dec.group5[code]
                                          : dec.group9[code];
        v[0] = g[0];
        v[1] = g[1];
        v[2] = g[2];
    } else {
        // Ungrouped samples are centred by 2^(bits-1) - 1: with 4 bits, 0 to 15 become -7 to 8.
        const int offset = (1 << (q.bits - 1)) - 1;
        for (int k = 0; k < 3; ++k)
            v[k] = static_cast<int>(dec.bits.get(q.bits)) - offset;
    }
}

// Reads one layer II frame: allocations whose field widths and classes come from the table for
// this header, the scale factor selection, the scale factors, then 12 granules of three samples
// per subband, appending 2304 values. Without a table sblimit is 0 and no subband is read.
void decode_layer2()
{
    const Header &h = dec.hdr;
    const int nch = h.channels;
    const AllocTable *t = layer2_table(h.lower_rates != 0, h.mode, h.sf_index, h.bitrate_index);
    const int sblimit = t ? t->sblimit : 0;
    const int bound = std::min(h.mode == 1 ? 4 * h.mode_ext + 4 : 32, sblimit);
    uint8_t cls[2][32];
    std::memset(cls, kNoClass, sizeof cls);
    for (int sb = 0; sb < sblimit; ++sb) {
        const int width = t->field_bits[sb];
        if (sb < bound) {
            for (int ch = 0; ch < nch; ++ch) {
                const uint32_t code = dec.bits.get(width);
                cls[ch][sb] = code ? t->classes[sb][code - 1] : kNoClass;
            }
        } else {
            const uint32_t code = dec.bits.get(width);
            cls[0][sb] = cls[1][sb] = code ? t->classes[sb][code - 1] : kNoClass;
        }
    }
    int scfsi[2][32] = {};
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (cls[ch][sb] != kNoClass)
                scfsi[ch][sb] = static_cast<int>(dec.bits.get(2));
    float mult[2][32][3] = {};
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
            if (cls[ch][sb] == kNoClass)
                continue;
            int idx[3];
            // scfsi tells how many scale factors are sent for the three parts of the frame: 0
            // three, 1 one shared by the first two, 2 one for all, 3 one shared by the last two.
            switch (scfsi[ch][sb]) {
            case 0:
                idx[0] = static_cast<int>(dec.bits.get(6));
                idx[1] = static_cast<int>(dec.bits.get(6));
                idx[2] = static_cast<int>(dec.bits.get(6));
                break;
            case 1:
                idx[0] = idx[1] = static_cast<int>(dec.bits.get(6));
                idx[2] = static_cast<int>(dec.bits.get(6));
                break;
            case 2:
                idx[0] = idx[1] = idx[2] = static_cast<int>(dec.bits.get(6));
                break;
            default:
                idx[0] = static_cast<int>(dec.bits.get(6));
                idx[1] = idx[2] = static_cast<int>(dec.bits.get(6));
                break;
            }
            const float dq = 65534.0f / static_cast<float>(kClasses[cls[ch][sb]].levels);
            for (int k = 0; k < 3; ++k)
                mult[ch][sb][k] = dec.scale[idx[k]] * dq;
        }
    int16_t *out = dec.out + dec.out_count;
    for (int gr = 0; gr < 12; ++gr) {
        // Granules 0 to 3 use the first scale factor, 4 to 7 the second, 8 to 11 the third.
        const int third = gr / 4;
        float s[3][2][32] = {};
        for (int sb = 0; sb < sblimit; ++sb) {
            // Above the bound one triple is read and written to every channel, each scaled by its
            // own multiplier.
            const int readers = sb < bound ? nch : 1;
            for (int ch = 0; ch < readers; ++ch) {
                if (cls[ch][sb] == kNoClass)
                    continue;
                int v[3];
                read_triple(kClasses[cls[ch][sb]], v);
                const int first = sb < bound ? ch : 0;
                const int last = sb < bound ? ch : nch - 1;
                for (int c = first; c <= last; ++c)
                    for (int k = 0; k < 3; ++k)
                        s[k][c][sb] = static_cast<float>(v[k]) * mult[c][sb][third];
            }
        }
        for (int k = 0; k < 3; ++k)
            synth_set(dec.synth, s[k], nch, out + (gr * 3 + k) * 64);
    }
    dec.out_count += 2304;
}

// New bytes enter at the top, so the oldest of the four ends in the low byte.
void shift_in(const uint8_t *p, int n)
{
    for (int i = 0; i < n; ++i)
        dec.window = (dec.window >> 8) | (uint32_t(p[i]) << 24);
}

// Decodes from `data`, whose first byte lies at `base` in the stream; returns the bytes used.
// Stops early only when the output area is full.
int run(const uint8_t *data, int length, int *first_pending, int64_t base)
{
    int pos = 0;
    for (;;) {
        // No frame is started unless its largest output (2304 values) still fits; with 65536
        // values that allows 28 layer II frames per call.
        if (dec.out_count + kMaxFrameValues > kMpaPcmValues)
            return pos;
        // 1. Frame search.
        while (!header_valid(dec.window)) {
            const int advance = search_advance(dec.window);
            const int left = length - pos;
            // When the input runs out during the search, the rest is shifted into the window and
            // counted as used, so the search goes on in the next call.
            if (left <= advance) {
                shift_in(data + pos, left);
                return length;
            }
            shift_in(data + pos, advance);
            pos += advance;
        }
        // 2. Header.
        dec.hdr = decode_header(dec.window);
        // Only the first visit sets the start; a frame being completed across calls keeps its
        // header in the window and its original offset.
        if (dec.gathered == 0)
            dec.frame_start = base + pos - 4;  // the window holds the header's four bytes
        // The drift check gets the sample rate and the pairs already written in this call, once,
        // at the first frame that starts.
        if (first_pending && *first_pending == 1 && dec.gathered == 0) {
            audio_drift_check(dec.hdr.sample_rate, dec.out_count / 2);
            *first_pending = 0;
        }
        // 3. Gathering.
        const int want = dec.hdr.frame_length - dec.gathered;
        const int take = std::min(want, length - pos);
        if (take > 0) {
            std::memcpy(dec.frame + dec.gathered, data + pos, static_cast<size_t>(take));
            dec.gathered += take;
            pos += take;
        }
        // An unfinished frame uses up all the input; the window keeps its header, so the next call
        // resumes gathering.
        if (dec.gathered < dec.hdr.frame_length)
            return pos;
        // 4 and 5. Decoding.
        if (dec.hdr.layer != 3) {
            // Layer III frames get no bit loading and no decoding, only a mark: they are skipped
            // by their size.
            const int skip = dec.hdr.crc ? 2 : 0;
            dec.bits.load(dec.frame + skip, dec.hdr.payload_length);
        }
        dec.window = kEmptyWindow;
        dec.gathered = 0;
        // The mark holds the stream offset, the length including the header's four bytes, and the
        // first stereo pair of the frame's sound.
        dec.marks.add(dec.frame_start, dec.hdr.frame_length + 4, dec.hdr.layer == 3 ? -1 : dec.out_count / 2);
        if (dec.hdr.layer == 1)
            decode_layer1();
        else if (dec.hdr.layer == 2)
            decode_layer2();
    }
}

}  // namespace

// Scale factors are 2^(1 - i/3), so 2 at index 0 and 1 at index 3; index 63 gets a tiny nonzero
// value.
void mpa_reset()
{
    dec.window = kEmptyWindow;
    dec.gathered = 0;
    dec.hdr = Header{};
    synth_reset(dec.synth);
    build_groups(dec.group3, 3);
    build_groups(dec.group5, 5);
    build_groups(dec.group9, 9);
    for (int i = 0; i < 63; ++i)
        dec.scale[i] = static_cast<float>(std::exp2(1.0 - i / 3.0));
    dec.scale[63] = 1e-20f;
    dec.out_count = 0;
    dec.pending_length = 0;
    dec.fed = 0;
    dec.frame_start = 0;
    dec.marks.clear();
}

// Each call starts with an empty output area and no marks; fed counts every byte given, even ones
// later dropped, so the stream offsets stay in line with the input.
int mpa_decode_buffer(const uint8_t *data, int length, int *rate_out, int *first_pending)
{
    dec.out_count = 0;
    dec.marks.clear();
    if (!data || length < 0)
        length = 0;
    dec.fed += length;
    if (dec.pending_length > 0) {
        // Input kept from a call that filled the output area goes first.
        if (length > kPendingBytes - dec.pending_length) {
            const int drop = std::min(dec.pending_length, length - (kPendingBytes - dec.pending_length));
            std::memmove(dec.pending, dec.pending + drop, static_cast<size_t>(dec.pending_length - drop));
            dec.pending_length -= drop;
            if (length > kPendingBytes - dec.pending_length) {
                data += length - (kPendingBytes - dec.pending_length);
                length = kPendingBytes - dec.pending_length;
            }
        }
        if (length > 0)
            std::memcpy(dec.pending + dec.pending_length, data, static_cast<size_t>(length));
        dec.pending_length += length;
        // The kept bytes end with the last byte fed (bar input dropped for room).
        const int used = run(dec.pending, dec.pending_length, first_pending, dec.fed - dec.pending_length);
        std::memmove(dec.pending, dec.pending + used, static_cast<size_t>(dec.pending_length - used));
        dec.pending_length -= used;
    } else if (length > 0) {
        // Without kept input the data is decoded in place; only what run left unread because the
        // output area filled is copied to pending, the newest 131072 bytes at most.
        const int used = run(data, length, first_pending, dec.fed - length);
        int rest = length - used;
        const uint8_t *from = data + used;
        if (rest > kPendingBytes) {  // more than a packet's worth: the oldest goes
            from += rest - kPendingBytes;
            rest = kPendingBytes;
        }
        if (rest > 0)
            std::memcpy(dec.pending, from, static_cast<size_t>(rest));
        dec.pending_length = rest;
    }
    if (rate_out)
        *rate_out = dec.hdr.sample_rate;
    // Two bytes per 16-bit value.
    return dec.out_count * 2;
}

// Slides a window of its own, so the decoder's state is untouched; it returns 0 when the next
// slide would pass the end.
int mpa_describe_stream(char *text, const uint8_t *data, int length)
{
    if (!text || !data || length < 4)
        return 0;
    uint32_t w = kEmptyWindow;
    int pos = 0;
    for (;;) {
        const int advance = search_advance(w);
        if (pos + advance > length)
            return 0;
        for (int i = 0; i < advance; ++i)
            w = (w >> 8) | (uint32_t(data[pos + i]) << 24);
        pos += advance;
        if (header_valid(w))
            break;
    }
    const Header h = decode_header(w);
    std::snprintf(text, 32, "%dHz %s", h.sample_rate, h.mode == 3 ? "Mono" : "Stereo");
    return 1;
}

const int16_t *mpa_pcm_out() { return dec.out; }

const SoundFrameMarks &mpa_frame_marks() { return dec.marks; }
