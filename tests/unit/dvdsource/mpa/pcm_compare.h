/*
 * Reads raw little-endian 16-bit samples from a file and measures how far one strided sample
 * stream strays from another, reporting the largest absolute difference and a signal-to-noise
 * ratio that treats the second stream as the signal.
 */
#pragma once
// Reading files and comparing 16-bit PCM with a reference decoder's.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

using testfx::read_file;

inline std::vector<int16_t> read_s16(const std::string &path)
{
    std::vector<uint8_t> bytes = read_file(path);
    // An odd trailing byte is dropped.
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

struct PcmDiff {
    size_t compared = 0;
    int max_abs = 0;
    double snr_db = 0.0;
};

// Compares a[i * stride_a + off_a] with b[i * stride_b + off_b] over the common length.
inline PcmDiff compare_pcm(const std::vector<int16_t> &a, int stride_a, int off_a,
                           const std::vector<int16_t> &b, int stride_b, int off_b)
{
    PcmDiff d;
    // n counts strided samples rather than raw samples: stride 2 with sizes 10 and 7 gives min(5,
    // 3) = 3.
    size_t n = std::min(a.size() / stride_a, b.size() / stride_b);
    double sig = 0.0, err = 0.0;
    for (size_t i = 0; i < n; ++i) {
        int x = a[i * stride_a + off_a], y = b[i * stride_b + off_b];
        int e = std::abs(x - y);
        d.max_abs = std::max(d.max_abs, e);
        sig += double(y) * y;
        err += double(e) * e;
    }
    d.compared = n;
    // With zero error the ratio has no finite value, so 200 dB is reported.
    d.snr_db = err > 0 ? 10.0 * std::log10(sig / err) : 200.0;
    return d;
}
