// Decoding a whole elementary stream from the current input: what tools, benchmarks and tests
// need before (and beside) the decoding session, which steps through pictures itself.

#include "dvdsource/mpeg2/decoder.h"

int mpeg2_decode_stream(Mpeg2Decoder &d, int max_pictures)
{
    session_status = STATUS_OK;
    if (!mpeg2_start_sequence(d))
        return -1;
    int decoded = 0;
    bool started = false;
    while (mpeg2_next_picture(d)) {
        // Decoding starts at an I picture, as every open and seek of the session does.
        if (!started && d.picture_coding_type != PIC_I)
            continue;
        started = true;
        mpeg2_decode_picture(d);
        ++decoded;
        if (max_pictures > 0 && decoded >= max_pictures)
            break;
    }
    return decoded;
}

int mpeg2_decode_stream(int max_pictures) { return mpeg2_decode_stream(mpeg2_dec, max_pictures); }
