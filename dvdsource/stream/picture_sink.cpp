#include "dvdsource/stream/picture_sink.h"

#include "dvdsource/status.h"

namespace {
struct SinkState {
    PictureSinkFn fn = nullptr;
    void *ctx = nullptr;
};
SinkState sink;
}  // namespace

void dvdsrc_set_picture_sink(PictureSinkFn fn, void *ctx)
{
    sink.fn = fn;
    sink.ctx = ctx;
}

void dvdsrc_emit_picture(uint8_t *const planes[3], int number)
{
    // A recoverable error inside the picture is forgiven once the picture is out.
    if (session_status < STATUS_STOP)
        session_status = STATUS_OK;
    if (sink.fn)
        sink.fn(sink.ctx, planes, number);
}
