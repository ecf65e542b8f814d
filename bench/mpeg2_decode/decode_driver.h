// Drives the video decoder over a whole stream held in memory, for the benchmark: an MPEG-1/2
// video elementary stream, or an MPEG-1/2 program stream of which the first video stream is taken.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/picture_sink.h"
#include "dvdsource/status.h"

namespace mpeg2drv {

inline uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// True when the data begins (after zero bytes) with a pack start code.
inline bool is_program_stream(const uint8_t *data, size_t size)
{
    size_t i = 0;
    while (i < size && i < 4096 && data[i] == 0)
        ++i;
    return i >= 2 && i + 2 <= size && data[i] == 1 && data[i + 1] == 0xBA;
}

// The payload of the first video stream (0xE0..0xEF) of a program stream, in order. Every length
// is checked against the data; a damaged pack makes the walk search for the next start code.
inline std::vector<uint8_t> program_stream_video(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> out;
    int video_id = -1;
    size_t pos = 0;
    auto resync = [&] {
        ++pos;
        while (pos + 4 <= size && !(data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1))
            ++pos;
    };
    while (pos + 4 <= size) {
        if (!(data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1)) {
            resync();
            continue;
        }
        const int id = data[pos + 3];
        if (id == 0xBA) {  // pack header
            if (pos + 5 > size)
                break;
            if ((data[pos + 4] & 0xC0) == 0x40) {  // MPEG-2: 14 bytes and stuffing
                if (pos + 14 > size)
                    break;
                pos += 14 + (data[pos + 13] & 7);
            } else {
                pos += 12;  // MPEG-1
            }
            continue;
        }
        if (id == 0xB9) {  // program end
            pos += 4;
            continue;
        }
        if (id < 0xBB) {  // not a packet start code: lost sync
            resync();
            continue;
        }
        if (pos + 6 > size)
            break;
        const size_t len = (size_t(data[pos + 4]) << 8) | data[pos + 5];
        const size_t end = pos + 6 + len;
        if (end > size)
            break;
        if (id >= 0xE0 && id <= 0xEF && (video_id < 0 || video_id == id)) {
            video_id = id;
            size_t h = pos + 6;
            if (h < end && (data[h] & 0xC0) == 0x80) {  // MPEG-2 PES header
                if (h + 3 > end)
                    break;
                h += 3 + data[h + 2];
            } else {  // MPEG-1: stuffing, buffer size, time stamps
                while (h < end && data[h] == 0xFF)
                    ++h;
                if (h < end && (data[h] & 0xC0) == 0x40)
                    h += 2;
                if (h < end && (data[h] & 0xF0) == 0x20)
                    h += 5;
                else if (h < end && (data[h] & 0xF0) == 0x30)
                    h += 10;
                else if (h < end)
                    h += 1;  // 0x0F: no time stamps
            }
            if (h < end)
                out.insert(out.end(), data + h, data + end);
        }
        pos = end;
    }
    return out;
}

// One decoded picture as the decoder hands it out, with the geometry to read it.
struct PictureView {
    const uint8_t *plane[3];
    int stride[3];
    int width, height;  // displayed size
    int number;         // display position
};

template <class OnPicture>
struct SinkAdapter {
    OnPicture *fn;
    static void call(void *ctx, uint8_t *const planes[3], int number)
    {
        const Mpeg2Decoder &d = mpeg2_dec;
        // The planes keep the size of the first sequence header: a damaged stream can announce a
        // larger picture later, which must not be read past them.
        PictureView v{{planes[0], planes[1], planes[2]},
                      {d.coded_width, d.chroma_width, d.chroma_width},
                      std::min(d.horizontal_size, d.coded_width),
                      std::min(d.vertical_size, d.coded_height),
                      number};
        (*static_cast<SinkAdapter *>(ctx)->fn)(v);
    }
};

// Decodes the elementary stream from its first sequence header, starting at the first I picture
// as a decoding session does. Returns the number of pictures handed out, or -1 when no sequence
// could be set up.
template <class OnPicture>
int decode_elementary(const uint8_t *data, size_t size, OnPicture on_picture)
{
    int count = 0;
    auto counting = [&](const PictureView &v) {
        ++count;
        on_picture(v);
    };
    SinkAdapter<decltype(counting)> adapter{&counting};
    mpeg2_reset();
    session_status = STATUS_OK;
    mpeg2_set_input_memory(data, size);
    dvdsrc_set_picture_sink(&SinkAdapter<decltype(counting)>::call, &adapter);
    if (!mpeg2_start_sequence()) {
        dvdsrc_set_picture_sink(nullptr, nullptr);
        return -1;
    }
    bool seen_intra = false;
    while (session_status < STATUS_STOP && mpeg2_next_picture()) {
        if (!seen_intra && mpeg2_dec.picture_coding_type != PIC_I)
            continue;
        seen_intra = true;
        mpeg2_decode_picture();
        if (session_status < STATUS_STOP)
            session_status = STATUS_OK;
    }
    dvdsrc_set_picture_sink(nullptr, nullptr);
    return count;
}

// Elementary or program stream, told apart by a leading pack start code.
template <class OnPicture>
int decode_any(const uint8_t *data, size_t size, OnPicture on_picture, std::vector<uint8_t> *keep)
{
    if (is_program_stream(data, size)) {
        *keep = program_stream_video(data, size);
        return decode_elementary(keep->data(), keep->size(), on_picture);
    }
    return decode_elementary(data, size, on_picture);
}
template <class OnPicture>
int decode_any(const std::vector<uint8_t> &file, OnPicture on_picture, std::vector<uint8_t> *keep)
{
    return decode_any(file.data(), file.size(), on_picture, keep);
}

}  // namespace mpeg2drv
