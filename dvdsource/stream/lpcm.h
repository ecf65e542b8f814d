#pragma once
// DVD linear PCM to the session's one audio form: 16-bit stereo at 48 kHz.
//
// The audio frame header of each LPCM packet gives the sample size (16, 20 or 24 bits), the
// channel count (1 to 8) and the rate (48 or 96 kHz). Larger samples are cut to their top 16 bits,
// mono goes to both sides, more than two channels keep the first two, and 96 kHz is brought down
// to 48 kHz through a half-band low-pass decimator. Groups of samples may be split across packets;
// the unfinished part is kept for the next call.

#include <cstdint>

struct LpcmFormat {
    int bits = 16;     // 16, 20 or 24
    int channels = 2;  // 1 to 8
    int rate = 48000;  // 48000 or 96000
    bool operator==(const LpcmFormat &) const = default;
};

// Reads the audio-information byte of the LPCM header (quantisation in bits 7-6, rate in bits
// 5-4, channels - 1 in bits 2-0). False for a reserved sample size or rate.
bool lpcm_parse_format(uint8_t info, LpcmFormat *format);

// Forgets kept bytes and the decimator's history (after an open or a seek).
void lpcm_reset();

// Converts length bytes of sample data in the given format. Returns the byte count of the 16-bit
// stereo 48 kHz output now in lpcm_pcm_out (interleaved, left first). A change of format resets
// the kept bytes and the decimator.
int lpcm_convert(const uint8_t *data, int length, const LpcmFormat &format);
const int16_t *lpcm_pcm_out();

// Delay of the 96 kHz decimator in 48 kHz output frames.
int lpcm_decimator_delay();
