#pragma once
// Runs the demultiplexer over a program stream held in memory and records every payload.

#include <algorithm>
#include <cstring>
#include <vector>

#include "dvdsource/audio_sink.h"
#include "dvdsource/stream/psdemux.h"
#include "dvdsource/status.h"

struct DemuxCapture {
    std::vector<uint8_t> video, ac3, mpa, subpic;
    std::vector<uint8_t> sink, resampled;  // audio pushed to the frame queue / the 44.1 kHz converter
    std::vector<int32_t> ac3_clocks, mpa_clocks;
    int ac3_resets = 0, mpa_resets = 0;
    int largest_piece = 0;  // longest payload handed to a decoder in one call
    // Fake decoders: each payload byte becomes this many PCM bytes (0 = no output).
    int pcm_per_byte = 0;
    bool drift_check = false;
    std::vector<uint8_t> pcm;
};

inline DemuxCapture &capture()
{
    static DemuxCapture c;
    return c;
}

struct MemorySource {
    std::vector<uint8_t> data;
    size_t pos = 0;
    int fail_at = -1;  // block index that fails
    int blocks = 0;
};

inline MemorySource &memory_source()
{
    static MemorySource m;
    return m;
}

inline int memory_read(uint8_t *dest, int count)
{
    MemorySource &m = memory_source();
    if (m.blocks++ == m.fail_at)
        return -1;
    if (m.pos >= m.data.size())
        return 0;
    size_t take = std::min<size_t>(count, m.data.size() - m.pos);
    take -= take % 2048;
    if (!take)
        return 0;
    std::memcpy(dest, m.data.data() + m.pos, take);
    m.pos += take;
    return static_cast<int>(take);
}

inline const uint8_t *fake_pcm(int length)
{
    DemuxCapture &c = capture();
    c.pcm.assign(static_cast<size_t>(length) * c.pcm_per_byte, 0x11);
    return c.pcm.data();
}

inline PsConsumers capture_consumers()
{
    PsConsumers k{};
    k.ac3_reset = [] { ++capture().ac3_resets; };
    k.ac3_decode_buffer = [](const uint8_t *d, int n, int *first, const uint8_t **pcm) {
        DemuxCapture &c = capture();
        c.ac3.insert(c.ac3.end(), d, d + n);
        c.largest_piece = std::max(c.largest_piece, n);
        c.ac3_clocks.push_back(ps_audio_clock());
        if (c.drift_check && *first) {
            av_drift_check(48000, 0);
            *first = 0;
        }
        *pcm = fake_pcm(n);
        return n * c.pcm_per_byte;
    };
    k.mpa_reset = [] { ++capture().mpa_resets; };
    k.mpa_decode_buffer = [](const uint8_t *d, int n, int *rate, int *, const uint8_t **pcm) {
        DemuxCapture &c = capture();
        c.mpa.insert(c.mpa.end(), d, d + n);
        c.largest_piece = std::max(c.largest_piece, n);
        c.mpa_clocks.push_back(ps_audio_clock());
        *rate = 48000;
        *pcm = fake_pcm(n);
        return n * c.pcm_per_byte;
    };
    k.mpa_describe_stream = [](char *text, const uint8_t *, int length) {
        std::strcpy(text, "48000Hz Stereo");
        return length > 0 ? 1 : 0;
    };
    k.subpic_collect = [](const uint8_t *d, int n) {
        capture().subpic.insert(capture().subpic.end(), d, d + n);
    };
    k.resample_push = [](int n, const uint8_t *d) {
        capture().resampled.insert(capture().resampled.end(), d, d + n);
    };
    k.audio_sink_push = [](int n, const uint8_t *d) {
        capture().sink.insert(capture().sink.end(), d, d + n);
    };
    return k;
}

// Demultiplexes what the installed block source delivers (a title the DVD input has open, or a
// stream in memory), taking the video byte by byte until the status stops reading.
inline DemuxCapture &demux_source(const PsSettings &settings, int pcm_per_byte = 0)
{
    capture() = DemuxCapture{};
    capture().pcm_per_byte = pcm_per_byte;
    ps_set_consumers(capture_consumers());
    ps_configure(settings);
    ps_clear_scan_labels();
    ps_reset_streams();
    session_status = STATUS_OK;
    ps_reader.ps_mode = 1;
    ps_init();
    DemuxCapture &c = capture();
    while (true) {
        const uint8_t b = ps_video_byte();
        if (session_stopped())
            break;
        c.video.push_back(b);
    }
    return c;
}

// Demultiplexes a whole stream held in memory.
inline DemuxCapture &run_demux(std::vector<uint8_t> data, const PsSettings &settings, int pcm_per_byte = 0)
{
    memory_source() = MemorySource{};
    memory_source().data = std::move(data);
    ps_set_block_source(memory_read);
    return demux_source(settings, pcm_per_byte);
}
