#pragma once
// One stream of the output being written, as the set-up makes it, and a frame sent to its encoder
// with the packets it gives collected for the muxer.

#include <cstdint>
#include <cstdio>

#include "convert/encode_pipeline.h"

struct AVAudioFifo;
struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
struct AVStream;
struct SwrContext;

// Every field is made by the set-up on the worker before the stages start, and freed by the worker
// after they are joined. In between each has one owner:
struct OutputStreamState {
    // Fixed once the set-up is done; anyone may read them.
    int fileIndex = 0;
    int streamIndex = 0;
    AVStream *stream = nullptr;
    const AVCodec *codec = nullptr;       // may be null until the encoder lookup refuses it
    AVDictionary *openOptions = nullptr;  // private and named options handed to the encoder's open
    bool isVideo = false;
    int encodingNeeded = 0;
    double quality = 0;  // fixed quantiser as lambda, 0 when the rate control decides
    // The stream's encoder (the video or audio encoder stage) sends to it and writes the pass-1
    // statistics; the picture requests read its time base and picture size, which stay as opened.
    AVCodecContext *ctx = nullptr;
    FILE *statsFile = nullptr;
    // Video: the output frames sent so far and the number of the next. Only the maker of the
    // picture requests (picture_request.h) writes them: the worker, or the preparation stage from
    // its start to its join.
    int frameCount = 0;
    int64_t syncCounter = 0;
    // Sound: made by the set-up, taken over by the audio encoder when the run starts.
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
};

// `frame` (null: drain) sent to the stream's encoder; its packets, their time stamps in the stream's
// time base, appended to `into`, and the two-pass statistics written as they come. 0 or an AVERROR;
// the packets made before a failure are kept.
int encode_into_packets(OutputStreamState &s, const AVFrame *frame, PacketList &into);
