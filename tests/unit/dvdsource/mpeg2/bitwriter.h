#pragma once
// Builds bit strings for hand-made video syntax.

#include <cstdint>
#include <string>
#include <vector>

namespace videotest {

struct BitWriter {
    std::vector<uint8_t> bytes;
    int bits = 0;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
    // "1 0110 ..." (spaces ignored)
    void put(const std::string &s)
    {
        for (char c : s)
            if (c == '0' || c == '1')
                put(c == '1', 1);
    }
};

// Overwrites n bits at bit offset `bit` of a buffer.
inline void poke_bits(std::vector<uint8_t> &buf, size_t bit, int n, uint32_t v)
{
    for (int i = 0; i < n; ++i, ++bit) {
        uint8_t mask = uint8_t(0x80 >> (bit % 8));
        if ((v >> (n - 1 - i)) & 1)
            buf[bit / 8] |= mask;
        else
            buf[bit / 8] &= uint8_t(~mask);
    }
}

// Offset of the first byte after the n-th (from 0) start code `code` (0x000001xx), or 0.
inline size_t after_start_code(const std::vector<uint8_t> &buf, uint8_t code, int n = 0)
{
    for (size_t i = 0; i + 3 < buf.size(); ++i)
        if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1 && buf[i + 3] == code && n-- == 0)
            return i + 4;
    return 0;
}

// Offset after the first extension start code whose identifier is `id`, or 0.
inline size_t after_extension(const std::vector<uint8_t> &buf, int id)
{
    for (int n = 0;; ++n) {
        size_t p = after_start_code(buf, 0xB5, n);
        if (!p)
            return 0;
        if (p < buf.size() && (buf[p] >> 4) == id)
            return p;
    }
}

}  // namespace videotest
