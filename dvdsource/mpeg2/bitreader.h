#pragma once
// The video bit reader: the next bits of the stream, most significant first, in a 64-bit cache
// that holds at least 32 valid bits after every operation. Past the end of input it yields zero
// bits, and the session status becomes 101 (or 102) once those are reached, so every loop that
// tests the status stops.
//
// Every reader takes the decoder it reads for; the forms without one read the session's decoder.

#include <cstdint>
#include <cstring>

#include "dvdsource/mpeg2/decoder.h"

void mpeg2_refill(Mpeg2Decoder &d);  // bitreader.cpp

// The common case of mpeg2_refill (fewer than 32 bits left, eight bytes in the span): the same
// whole bytes in one load, leaving the window as mpeg2_refill leaves it (57 to 64 bits). False,
// with nothing changed, when the span is too short: mpeg2_refill must go on.
inline bool mpeg2_refill_from_span(uint64_t &cache, int &bits, const uint8_t *&pos, const uint8_t *end)
{
    if (end - pos < 8)
        return false;
    uint64_t w;
    std::memcpy(&w, pos, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    const int take = (64 - bits) & ~7;  // 32..64: every whole byte that fits
    cache |= (w >> (64 - take)) << (64 - bits - take);
    bits += take;
    pos += take >> 3;
    return true;
}

// The next n bits (1..32) without consuming them.
inline uint32_t mpeg2_show_bits(const Mpeg2Decoder &d, int n)
{
    return static_cast<uint32_t>(d.cache >> (64 - n));
}

// The whole 32-bit window.
inline uint32_t mpeg2_show_bits32(const Mpeg2Decoder &d) { return static_cast<uint32_t>(d.cache >> 32); }

// The first p in [from, end) where p[-2], p[-1] and p[0] are a start code's prefix 00 00 01, or
// null; the two bytes before `from` must be readable. Through the routine table: the SSE2 form
// beside its byte-at-a-time twin, which the tests hold it to.
const uint8_t *mpeg2_find_prefix_end_bytes(const uint8_t *from, const uint8_t *end);
const uint8_t *mpeg2_find_prefix_end_sse2(const uint8_t *from, const uint8_t *end);
inline const uint8_t *mpeg2_find_prefix_end(const uint8_t *from, const uint8_t *end)
{
    return mpeg2_routines.find_prefix_end(from, end);
}

inline void mpeg2_skip_bits(Mpeg2Decoder &d, int n)
{
    d.cache <<= n;
    d.cache_bits -= n;
    if (d.cache_bits < 32 && !mpeg2_refill_from_span(d.cache, d.cache_bits, d.read_pos, d.read_end))
        mpeg2_refill(d);
}

// n from 1 to 32.
inline uint32_t mpeg2_get_bits(Mpeg2Decoder &d, int n)
{
    uint32_t v = mpeg2_show_bits(d, n);
    mpeg2_skip_bits(d, n);
    return v;
}

inline uint32_t mpeg2_get_bit(Mpeg2Decoder &d) { return mpeg2_get_bits(d, 1); }

inline uint32_t mpeg2_get_bits32(Mpeg2Decoder &d) { return mpeg2_get_bits(d, 32); }

inline void mpeg2_skip_bits32(Mpeg2Decoder &d) { mpeg2_skip_bits(d, 32); }

inline uint32_t mpeg2_show_bits(int n) { return mpeg2_show_bits(mpeg2_dec, n); }
inline uint32_t mpeg2_show_bits32() { return mpeg2_show_bits32(mpeg2_dec); }
inline void mpeg2_skip_bits(int n) { mpeg2_skip_bits(mpeg2_dec, n); }
inline uint32_t mpeg2_get_bits(int n) { return mpeg2_get_bits(mpeg2_dec, n); }
inline uint32_t mpeg2_get_bit() { return mpeg2_get_bit(mpeg2_dec); }
inline uint32_t mpeg2_get_bits32() { return mpeg2_get_bits32(mpeg2_dec); }
inline void mpeg2_skip_bits32() { mpeg2_skip_bits32(mpeg2_dec); }

// Moves to the next byte boundary, then skips whole bytes until the window begins with the start
// code prefix 0x000001 (or decoding must stop).
void mpeg2_next_start_code(Mpeg2Decoder &d);
void mpeg2_next_start_code();

// The shared window copied into locals for a stretch of parsing, so that it stays in registers.
// It reads exactly as the calls above do, refilling at the same points to the same level, so the
// window stored back (and the end-of-input status) is the one the shared calls would have left.
struct Mpeg2Window {
    uint64_t cache;
    int bits;
    const uint8_t *pos;
    const uint8_t *end;

    explicit Mpeg2Window(const Mpeg2Decoder &d)
        : cache(d.cache), bits(d.cache_bits), pos(d.read_pos), end(d.read_end)
    {}

    void store(Mpeg2Decoder &d) const
    {
        d.cache = cache;
        d.cache_bits = bits;
        d.read_pos = pos;
    }

    uint32_t show(int n) const { return static_cast<uint32_t>(cache >> (64 - n)); }

    void skip(Mpeg2Decoder &d, int n)
    {
        cache <<= n;
        bits -= n;
        if (bits < 32 && !mpeg2_refill_from_span(cache, bits, pos, end)) [[unlikely]]
            refill_shared(d);
    }

    uint32_t get(Mpeg2Decoder &d, int n)
    {
        const uint32_t v = show(n);
        skip(d, n);
        return v;
    }

    // Near the end of a span or of the input: the shared reader takes the next span or the end.
    // Inline, so that the window's address is never taken: a window whose address reaches a call
    // lives in memory, and every code read would wait on a store and a load.
    [[gnu::always_inline]] void refill_shared(Mpeg2Decoder &d)
    {
        store(d);
        mpeg2_refill(d);
        cache = d.cache;
        bits = d.cache_bits;
        pos = d.read_pos;
        end = d.read_end;
    }
};
