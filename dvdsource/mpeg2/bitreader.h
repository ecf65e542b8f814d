#pragma once
// The video bit reader: the next bits of the stream, most significant first, in a 64-bit cache
// that holds at least 32 valid bits after every operation. Past the end of input it yields zero
// bits, and the session status becomes 101 (or 102) once those are reached, so every loop that
// tests the status stops.

#include <cstdint>

#include "dvdsource/mpeg2/decoder.h"

void mpeg2_refill();  // bitreader.cpp

// The next n bits (1..32) without consuming them.
inline uint32_t mpeg2_show_bits(int n) { return static_cast<uint32_t>(mpeg2_dec.cache >> (64 - n)); }

// The whole 32-bit window.
inline uint32_t mpeg2_show_bits32() { return static_cast<uint32_t>(mpeg2_dec.cache >> 32); }

inline void mpeg2_skip_bits(int n)
{
    mpeg2_dec.cache <<= n;
    mpeg2_dec.cache_bits -= n;
    if (mpeg2_dec.cache_bits < 32)
        mpeg2_refill();
}

// n from 1 to 32.
inline uint32_t mpeg2_get_bits(int n)
{
    uint32_t v = mpeg2_show_bits(n);
    mpeg2_skip_bits(n);
    return v;
}

inline uint32_t mpeg2_get_bit() { return mpeg2_get_bits(1); }

inline uint32_t mpeg2_get_bits32() { return mpeg2_get_bits(32); }

inline void mpeg2_skip_bits32() { mpeg2_skip_bits(32); }

// Moves to the next byte boundary, then skips whole bytes until the window begins with the start
// code prefix 0x000001 (or decoding must stop).
void mpeg2_next_start_code();
