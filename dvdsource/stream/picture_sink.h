#pragma once
// Where the video decoder hands each finished picture, in display order: the three planes of a
// picture set (Y, U, V, strides and sizes as the decoder's geometry says) and its display number,
// counted from 0 after each open or seek. The picture stays the decoder's until the next call.
//
// The decoding session queues pictures from here; until a session is present (and in tests) a sink
// can be registered to capture them.

#include <cstdint>

void dvdsrc_emit_picture(uint8_t *const planes[3], int number);

using PictureSinkFn = void (*)(void *ctx, uint8_t *const planes[3], int number);
// Registers the sink that dvdsrc_emit_picture forwards to (null: pictures are dropped).
void dvdsrc_set_picture_sink(PictureSinkFn fn, void *ctx);
