#pragma once
// The video encoder's request for one decoded picture, made here for every road a picture takes:
// the one-thread run, the staged run's worker, and the preparation stage. The picture goes as many
// times as the output's clock asks (not at all: it is dropped against the clock), each time under
// the number of the output frame it becomes, counted in the video stream's state. Whoever makes the
// requests owns those counters: the worker, or the preparation stage while it runs.

#include <cstdint>
#include <functional>

#include "convert/encode_pipeline.h"
#include "dvdsource/frame.h"

class PicturePreparer;
struct OutputStreamState;

// Sees each picture as it is sent, with the time stamp it is sent with.
using PictureTap = std::function<void(const AVFrame *)>;

// The request for `pic` (width x height) taken at the run's `clock` (microseconds) for the video
// stream `video`, prepared by `prep`. With `own_frame` the prepared picture is copied into a frame
// of its own, for an encoder on another thread (the preparer's and the session's planes are used
// again for the next picture); without, the frame lends those planes to an encoder that copies what
// it keeps before its call returns. `tap` (may be empty) sees every sending in turn.
// 1 with `request` made (its number is the caller's) and the stream's counters advanced; 0 when
// the picture is not sent (dropped against the clock, or refused by the preparer); or an AVERROR.
int make_picture_request(OutputStreamState &video, PicturePreparer &prep, const DecodedFrame &pic, int width,
                         int height, int64_t clock, bool own_frame, const PictureTap &tap,
                         EncodeRequest &request);

// The request's picture as it goes to the encoder of `video` the `i`-th time: the output frame's
// number as its time stamp, the stream's fixed quantiser as its quality.
void stamp_picture_sending(const OutputStreamState &video, EncodeRequest &request, int i);
