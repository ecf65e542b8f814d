// The video decoder's input from the program-stream reader: the video payloads as the reader
// walks to them (ps_next_packet) and the blocks as they are read (ps_refill_block), straight out of
// the shared block buffer.

#include <algorithm>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/stream/psdemux.h"
#include "dvdsource/status.h"

namespace {

int ps_input_fn(void *, const uint8_t **begin, const uint8_t **end)
{
    PsReader &r = ps_reader;
    // The reader sets the status the moment it finds no more input, while the bit reader still
    // holds the last bytes of video: hand the status back to be raised once those are used up.
    const int32_t before = session_status;
    for (;;) {
        if (session_stopped()) {
            const int32_t stop = session_status;
            if (before < STATUS_STOP)
                session_status = before;
            return stop == STATUS_END ? 0 : -stop;
        }
        if (r.ps_mode && r.read_pos >= r.video_end) {
            ps_next_packet();
            continue;
        }
        if (r.read_pos >= PS_BLOCK_SIZE) {
            ps_refill_block();
            continue;
        }
        const int32_t stop = r.ps_mode ? std::min<int32_t>(r.video_end, PS_BLOCK_SIZE) : PS_BLOCK_SIZE;
        *begin = r.block + r.read_pos;
        *end = r.block + stop;
        r.read_pos = stop;  // the bit reader holds these bytes now
        return 1;
    }
}

}  // namespace

void mpeg2_set_input_ps() { mpeg2_set_input(ps_input_fn, nullptr); }
