#pragma once
// Where each frame of sound a decoder call finished came from. A packet's time stamp belongs to
// the first frame that begins in its payload, and a frame may end a packet or two later; the
// demultiplexer finds the frame a stamp belongs to by its first byte's place in the stream.

#include <cstdint>

struct SoundFrameMark {
    int64_t stream_offset;  // the frame's first byte, counted in bytes fed since the decoder's reset
    int32_t length;         // its bytes, sync word or header included
    int32_t pairs;          // where its sound starts in the call's output, in stereo pairs; -1: it gave none
};

// The frames a call finished, in order. Frames beyond the room (only garbage gives that many) are
// not marked.
struct SoundFrameMarks {
    static constexpr int kRoom = 64;
    int count = 0;
    SoundFrameMark mark[kRoom];

    void clear() { count = 0; }
    void add(int64_t stream_offset, int32_t length, int32_t pairs)
    {
        if (count < kRoom)
            mark[count++] = SoundFrameMark{stream_offset, length, pairs};
    }
};
