#pragma once
// Picture preparation: a decoded picture made into what the video encoder takes (deinterlacing,
// format conversion, crop, pad or rescale, a picture of another size scaled into the picture area),
// with the buffers and scalers it needs. One preparer serves one video stream and is used by one
// thread at a time: the worker in the one-thread run, the preparation stage in the staged run.

#include <cstdint>
#include <vector>

#include "convert/picture_ops.h"
#include "dvdsource/frame.h"

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;
struct ConvertOptions;
struct SwsContext;

class PicturePreparer
{
public:
    // The rescaler scales each picture in `rescaler_bands` bands at once.
    explicit PicturePreparer(int rescaler_bands) : rescalerBands_(rescaler_bands) {}
    ~PicturePreparer();
    PicturePreparer(const PicturePreparer &) = delete;
    PicturePreparer &operator=(const PicturePreparer &) = delete;

    // Readies the preparation of pictures of source_width x source_height in `chroma_format` for the
    // encoder `c` (its size and format set) in `mode`: the temporary picture in the pad colour and
    // the rescaler. Null, or the text of the box that ends the run.
    const char *Open(const ConvertOptions &o, const AVCodecContext *c, PictureMode mode, int source_width,
                     int source_height, int chroma_format);
    // Whether preparing scales or converts the pictures of the size opened for: more than a copy
    // with crop or pad bands.
    bool Transforms() const;
    // Everything freed; frames still held by an encoder keep their buffers until they let go.
    void Close();

    // Deinterlacing of a picture in `chroma_format` into a buffer of the preparer's (with or without
    // a video stream: the preview shows it); a picture it refuses stays as decoded.
    void Deinterlace(DecodedFrame &pic, int width, int height, int chroma_format);
    // The picture as the encoder takes it. `out` points into the picture's planes or into buffers of
    // the preparer, valid until the next call. False skips the picture.
    bool Prepare(const DecodedFrame &pic, int width, int height, uint8_t *out[4], int out_linesize[4]);
    // `planes` (the encoder's size and format) copied into `frame`, whose buffer comes from a pool
    // used again once the encoder lets go of it: no fresh pages to fault in for every picture. Its
    // rows lie as far apart as those of the encoder's own pictures, so that the encoder takes the
    // frame by reference rather than copying it once more. 0 or an AVERROR.
    int CopyToPooledFrame(uint8_t *const planes[4], const int linesizes[4], AVFrame *frame);

private:
    // The rescaler over planes of the caller's: `from` of its source size into `to`.
    bool Rescale(const uint8_t *const from[4], const int from_linesize[4], uint8_t *const to[4],
                 const int to_linesize[4]);

    const int rescalerBands_;
    PictureMode mode_ = PICTURE_PASS;
    int chromaFormat_ = 1;
    int sourceWidth_ = 0, sourceHeight_ = 0;  // the size the stream was prepared for
    int encWidth_ = 0, encHeight_ = 0, encFormat_ = 0;
    int cropTop_ = 0, cropBottom_ = 0, cropLeft_ = 0;
    // The bands asked for, and those painted into the temporary picture (none until it exists).
    PictureBands asked_{};
    int padTop_ = 0, padBottom_ = 0, padLeft_ = 0, padRight_ = 0;
    PadColour colour_{};
    AVFrame *tmpPicture_ = nullptr;  // encoder size, planar 4:2:0, packed rows, own buffers
    SwsContext *rescaler_ = nullptr, *formatConverter_ = nullptr, *finalConverter_ = nullptr;
    // From the temporary picture's 4:2:0 to the encoder's format: made once, not for each picture.
    SwsContext *encoderConverter_ = nullptr;
    // The rescaler's source and target planes, lent to it for each picture without a copy.
    AVFrame *rescaleFrom_ = nullptr, *rescaleTo_ = nullptr;
    std::vector<uint8_t> convertBuffer_, deinterlaceBuffer_, finalBuffer_;
    AVBufferPool *pool_ = nullptr;
    // The pooled frames' row lengths per plane.
    int poolLinesize_[4] = {};
};
