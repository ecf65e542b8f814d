#pragma once
// The video bit reader: the next bits of the stream, most significant first, in a 64-bit cache
// that holds at least 32 valid bits after every operation. Past the end of input it yields zero
// bits, and the session status becomes 101 (or 102) once those are reached, so every loop that
// tests the status stops.
//
// Every reader takes the decoder it reads for; the forms without one read the session's decoder.

#include <cstdint>

#include "dvdsource/mpeg2/decoder.h"

void mpeg2_refill(Mpeg2Decoder &d);  // bitreader.cpp
void mpeg2_refill();

// The next n bits (1..32) without consuming them.
inline uint32_t mpeg2_show_bits(const Mpeg2Decoder &d, int n)
{
    return static_cast<uint32_t>(d.cache >> (64 - n));
}

// The whole 32-bit window.
inline uint32_t mpeg2_show_bits32(const Mpeg2Decoder &d) { return static_cast<uint32_t>(d.cache >> 32); }

inline void mpeg2_skip_bits(Mpeg2Decoder &d, int n)
{
    d.cache <<= n;
    d.cache_bits -= n;
    if (d.cache_bits < 32)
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
