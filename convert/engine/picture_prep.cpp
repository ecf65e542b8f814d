#include "convert/engine/picture_prep.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "convert/convopt.h"

namespace {

AVPixelFormat source_format(int chroma_format)
{
    return chroma_format == 2   ? AV_PIX_FMT_YUV422P
           : chroma_format == 3 ? AV_PIX_FMT_YUV444P
                                : AV_PIX_FMT_YUV420P;
}

int chroma_width(int width, int chroma_format) { return chroma_format == 3 ? width : (width + 1) / 2; }
int chroma_height(int height, int chroma_format) { return chroma_format == 1 ? (height + 1) / 2 : height; }

// The row lengths of the pictures libavcodec's MPEG-family encoders (every video encoder here) keep
// of their own: 16 pixels of edge on each side of the width, rounded as the codec asks, then widened
// by its lowest set bit until every plane's row is a multiple of the alignment asked, as
// libavcodec's frame pool does. Such an encoder takes an input frame whose rows lie so, in a
// buffer of its own, by reference; any other it copies. False when the format has no layout.
bool encoder_row_layout(const AVCodecContext *c, int linesize[4])
{
    constexpr int kEdge = 16;
    int w = c->width + 2 * kEdge, h = c->height + 2 * kEdge;
    int align[AV_NUM_DATA_POINTERS] = {};
    // Reads the context only.
    avcodec_align_dimensions2(const_cast<AVCodecContext *>(c), &w, &h, align);
    for (int tries = 0; tries < 32 && w > 0; ++tries, w += w & -w) {
        if (av_image_fill_linesizes(linesize, c->pix_fmt, w) < 0)
            return false;
        bool aligned = true;
        for (int p = 0; p < 4; ++p)
            aligned = aligned && (align[p] <= 0 || linesize[p] % align[p] == 0);
        if (aligned)
            return true;
    }
    return false;
}

// Packed planes of a picture of `fmt` inside `buffer`.
bool fill_packed(std::vector<uint8_t> &buffer, uint8_t *data[4], int linesize[4], AVPixelFormat fmt, int w,
                 int h)
{
    const int size = av_image_get_buffer_size(fmt, w, h, 1);
    if (size < 0)
        return false;
    if (buffer.size() < static_cast<size_t>(size))
        buffer.resize(static_cast<size_t>(size));
    return av_image_fill_arrays(data, linesize, buffer.data(), fmt, w, h, 1) >= 0;
}

// A planar 4:2:0 picture of the encoder's size with packed rows (the pad painter counts on line
// size = width), in the pad colour: odd bands leave bytes the painter does not reach.
AVFrame *padded_picture(int width, int height, const PadColour &colour)
{
    AVFrame *f = av_frame_alloc();
    if (!f)
        return nullptr;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    if (av_image_alloc(f->data, f->linesize, width, height, AV_PIX_FMT_YUV420P, 1) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    const int values[3] = {colour.y, colour.cb, colour.cr};
    for (int p = 0; p < 3; ++p)
        std::memset(f->data[p], values[p],
                    static_cast<size_t>(f->linesize[p]) * (p ? (height + 1) / 2 : height));
    return f;
}

// A rescaler of `bands` bands at once. Every band is made by a context of its own from the whole
// source picture with the same filters, so the bytes are those of one band.
SwsContext *banded_rescaler(int src_width, int src_height, int dst_width, int dst_height, int bands)
{
    SwsContext *s = sws_alloc_context();
    if (!s)
        return nullptr;
    const struct {
        const char *name;
        int64_t value;
    } options[] = {{"srcw", src_width},        {"srch", src_height}, {"src_format", AV_PIX_FMT_YUV420P},
                   {"dstw", dst_width},        {"dsth", dst_height}, {"dst_format", AV_PIX_FMT_YUV420P},
                   {"sws_flags", SWS_BICUBIC}, {"threads", bands}};
    for (const auto &o : options)
        if (av_opt_set_int(s, o.name, o.value, 0) < 0) {
            sws_freeContext(s);
            return nullptr;
        }
    if (sws_init_context(s, nullptr, nullptr) < 0) {
        sws_freeContext(s);
        return nullptr;
    }
    return s;
}

void lent_free(void *, uint8_t *) {}

// A frame of `width` x `height` planar 4:2:0 whose planes are set for each use. It holds a buffer
// that owns nothing, so that the scaler takes a reference to the planes instead of a copy.
AVFrame *lent_frame(int width, int height)
{
    static uint8_t anchor;
    AVFrame *f = av_frame_alloc();
    if (!f)
        return nullptr;
    f->buf[0] = av_buffer_create(&anchor, 1, lent_free, nullptr, 0);
    if (!f->buf[0]) {
        av_frame_free(&f);
        return nullptr;
    }
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    return f;
}

}  // namespace

PicturePreparer::~PicturePreparer() { Close(); }

const char *PicturePreparer::Open(const ConvertOptions &o, const AVCodecContext *c, PictureMode mode,
                                  int source_width, int source_height, int chroma_format)
{
    Close();
    mode_ = mode;
    chromaFormat_ = chroma_format;
    sourceWidth_ = source_width;
    sourceHeight_ = source_height;
    encWidth_ = c->width;
    encHeight_ = c->height;
    encFormat_ = c->pix_fmt;
    // Where the encoder's layout cannot be had, rows as short as the format allows: the encoder
    // then copies each frame, as it would any other. Neither: no pooled frame can be had.
    if (!encoder_row_layout(c, poolLinesize_) &&
        av_image_fill_linesizes(poolLinesize_, c->pix_fmt, c->width) < 0)
        std::fill(poolLinesize_, poolLinesize_ + 4, 0);
    cropTop_ = o.cropTop;
    cropBottom_ = o.cropBottom;
    cropLeft_ = o.cropLeft;
    asked_ = PictureBands{o.cropTop, o.cropBottom, o.cropLeft, o.cropRight,
                          o.padTop,  o.padBottom,  o.padLeft,  o.padRight};
    colour_ = PadColour{o.padY, o.padCb, o.padCr};
    if (mode == PICTURE_PAD || mode == PICTURE_RESCALE) {
        padTop_ = o.padTop;
        padBottom_ = o.padBottom;
        padLeft_ = o.padLeft;
        padRight_ = o.padRight;
        tmpPicture_ = padded_picture(c->width, c->height, colour_);
        if (!tmpPicture_)
            return mode == PICTURE_PAD ? "Can't alloc memory - 1." : "Can't alloc memory - 2.";
    }
    if (mode == PICTURE_RESCALE) {
        const int sw = source_width - o.cropLeft - o.cropRight, sh = source_height - o.cropTop - o.cropBottom;
        const int dw = c->width - o.padLeft - o.padRight, dh = c->height - o.padTop - o.padBottom;
        rescaler_ = banded_rescaler(sw, sh, dw, dh, rescalerBands_);
        rescaleFrom_ = lent_frame(sw, sh);
        rescaleTo_ = lent_frame(dw, dh);
        if (!rescaler_ || !rescaleFrom_ || !rescaleTo_)
            return "Can't alloc memory - 2.";
    }
    return nullptr;
}

bool PicturePreparer::Transforms() const
{
    const bool viaTemporary = mode_ == PICTURE_PAD || mode_ == PICTURE_RESCALE;
    const AVPixelFormat encFmt = static_cast<AVPixelFormat>(encFormat_);
    const AVPixelFormat target = viaTemporary ? AV_PIX_FMT_YUV420P : encFmt;
    return mode_ == PICTURE_RESCALE || source_format(chromaFormat_) != target || target != encFmt;
}

void PicturePreparer::Close()
{
    if (tmpPicture_) {
        av_freep(&tmpPicture_->data[0]);
        av_frame_free(&tmpPicture_);
    }
    for (SwsContext **s : {&rescaler_, &formatConverter_, &finalConverter_, &encoderConverter_}) {
        sws_freeContext(*s);
        *s = nullptr;
    }
    av_frame_free(&rescaleFrom_);
    av_frame_free(&rescaleTo_);
    padTop_ = padBottom_ = padLeft_ = padRight_ = 0;
    av_buffer_pool_uninit(&pool_);
}

bool PicturePreparer::Rescale(const uint8_t *const from[4], const int from_linesize[4], uint8_t *const to[4],
                              const int to_linesize[4])
{
    for (int p = 0; p < 4; ++p) {
        rescaleFrom_->data[p] = const_cast<uint8_t *>(from[p]);
        rescaleFrom_->linesize[p] = from_linesize[p];
        rescaleTo_->data[p] = to[p];
        rescaleTo_->linesize[p] = to_linesize[p];
    }
    // The bands are scaled on the rescaler's threads only through this interface, and only once the
    // whole source is sent.
    int r = sws_frame_start(rescaler_, rescaleTo_, rescaleFrom_);
    if (r >= 0)
        r = sws_send_slice(rescaler_, 0, rescaleFrom_->height);
    if (r >= 0)
        r = sws_receive_slice(rescaler_, 0, rescaleTo_->height);
    sws_frame_end(rescaler_);
    return r >= 0;
}

void PicturePreparer::Deinterlace(DecodedFrame &pic, int w, int h, int chroma_format)
{
    const int cw = chroma_width(w, chroma_format), ch = chroma_height(h, chroma_format);
    deinterlaceBuffer_.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
    uint8_t *dst[3] = {deinterlaceBuffer_.data(), deinterlaceBuffer_.data() + size_t(w) * h,
                       deinterlaceBuffer_.data() + size_t(w) * h + size_t(cw) * ch};
    const int dls[3] = {w, cw, cw};
    const uint8_t *srcp[3] = {pic.y, pic.u, pic.v};
    if (conv_deinterlace(dst, dls, srcp, dls, chroma_format, w, h) == 0) {
        pic.y = dst[0];
        pic.u = dst[1];
        pic.v = dst[2];
    }
}

bool PicturePreparer::Prepare(const DecodedFrame &pic, int width, int height, uint8_t *out[4], int outLs[4])
{
    const AVPixelFormat encFmt = static_cast<AVPixelFormat>(encFormat_);
    const AVPixelFormat srcFmt = source_format(chromaFormat_);
    const bool viaTemporary = mode_ == PICTURE_PAD || mode_ == PICTURE_RESCALE;
    const AVPixelFormat target = viaTemporary ? AV_PIX_FMT_YUV420P : encFmt;
    uint8_t *data[4] = {pic.y, pic.u, pic.v, nullptr};
    int linesize[4] = {width, chroma_width(width, chromaFormat_), chroma_width(width, chromaFormat_), 0};
    if (srcFmt != target) {
        uint8_t *cd[4];
        int cl[4];
        formatConverter_ = sws_getCachedContext(formatConverter_, width, height, srcFmt, width, height,
                                                target, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!formatConverter_ || !fill_packed(convertBuffer_, cd, cl, target, width, height))
            return false;  // this picture is skipped
        sws_scale(formatConverter_, data, linesize, 0, height, cd, cl);
        std::copy(cd, cd + 4, data);
        std::copy(cl, cl + 4, linesize);
    }

    for (int p = 0; p < 4; ++p) {
        out[p] = p < 3 ? data[p] : nullptr;
        outLs[p] = p < 3 ? linesize[p] : 0;
    }
    const bool sizeChanged = width != sourceWidth_ || height != sourceHeight_;
    if (viaTemporary || sizeChanged) {
        if (!tmpPicture_) {
            // A picture of another size than the one the stream was prepared for is scaled into the
            // picture area like a rescaled one.
            tmpPicture_ = padded_picture(encWidth_, encHeight_, colour_);
            if (!tmpPicture_)
                return false;
            padTop_ = asked_.padTop;
            padBottom_ = asked_.padBottom;
            padLeft_ = asked_.padLeft;
            padRight_ = asked_.padRight;
        }
        uint8_t **tmp = tmpPicture_->data;
        const int *tls = tmpPicture_->linesize;
        uint8_t *dst[4] = {tmp[0] + padTop_ * tls[0] + padLeft_,
                           tmp[1] + (padTop_ >> 1) * tls[1] + (padLeft_ >> 1),
                           tmp[2] + (padTop_ >> 1) * tls[2] + (padLeft_ >> 1), nullptr};
        if (sizeChanged || mode_ == PICTURE_RESCALE) {
            const uint8_t *from[4] = {data[0], data[1], data[2], nullptr};
            SwsContext *scaler = rescaler_;
            if (sizeChanged) {
                finalConverter_ =
                    sws_getCachedContext(finalConverter_, width, height, AV_PIX_FMT_YUV420P,
                                         encWidth_ - padLeft_ - padRight_, encHeight_ - padTop_ - padBottom_,
                                         AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
                scaler = finalConverter_;
            } else {
                from[0] += cropTop_ * linesize[0] + cropLeft_;
                from[1] += (cropTop_ >> 1) * linesize[1] + (cropLeft_ >> 1);
                from[2] += (cropTop_ >> 1) * linesize[2] + (cropLeft_ >> 1);
            }
            if (!scaler)
                return false;
            if (scaler == rescaler_) {
                if (!Rescale(from, linesize, dst, tls))
                    return false;
            } else {
                sws_scale(scaler, from, linesize, 0, height, dst, tls);
            }
        } else {
            // Pad mode: the picture row by row into the middle of the temporary one.
            const int rows = encHeight_ - padTop_ - padBottom_;
            for (int p = 0; p < 3; ++p) {
                const int r = p ? rows >> 1 : rows;
                for (int y = 0; y < r; ++y)
                    std::memcpy(dst[p] + y * tls[p], data[p] + y * linesize[p],
                                static_cast<size_t>(linesize[p]));
            }
        }
        if (padTop_ || padBottom_ || padLeft_ || padRight_)
            FillPadBorders(tmp, tls, colour_, padRight_, padLeft_, padBottom_, padTop_, encHeight_);
        std::copy(tmp, tmp + 3, out);
        std::copy(tls, tls + 3, outLs);
        if (encFmt != AV_PIX_FMT_YUV420P) {
            uint8_t *fd[4];
            int fl[4];
            encoderConverter_ =
                sws_getCachedContext(encoderConverter_, encWidth_, encHeight_, AV_PIX_FMT_YUV420P, encWidth_,
                                     encHeight_, encFmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!encoderConverter_ || !fill_packed(finalBuffer_, fd, fl, encFmt, encWidth_, encHeight_))
                return false;
            sws_scale(encoderConverter_, out, outLs, 0, encHeight_, fd, fl);
            std::copy(fd, fd + 4, out);
            std::copy(fl, fl + 4, outLs);
        }
    } else if (mode_ == PICTURE_CROP) {
        const int hs = target == AV_PIX_FMT_YUV444P ? 0 : 1;
        const int vs2 = (target == AV_PIX_FMT_YUV420P || target == AV_PIX_FMT_YUVJ420P) ? 1 : 0;
        out[0] += cropTop_ * outLs[0] + cropLeft_;
        out[1] += (cropTop_ >> vs2) * outLs[1] + (cropLeft_ >> hs);
        out[2] += (cropTop_ >> vs2) * outLs[2] + (cropLeft_ >> hs);
    }
    return true;
}

int PicturePreparer::CopyToPooledFrame(uint8_t *const planes[4], const int linesizes[4], AVFrame *frame)
{
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(encFormat_);
    if (poolLinesize_[0] <= 0)
        return AVERROR(EINVAL);
    if (!pool_) {
        uint8_t *offsets[4];
        const int bytes = av_image_fill_pointers(offsets, fmt, encHeight_, nullptr, poolLinesize_);
        if (bytes < 0)
            return bytes;
        // The padding libavcodec gives its own buffers, for reads a little past the last row.
        if (!(pool_ =
                  av_buffer_pool_init(static_cast<size_t>(bytes) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr)))
            return AVERROR(ENOMEM);
    }
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (!frame->buf[0])
        return AVERROR(ENOMEM);
    frame->format = encFormat_;
    frame->width = encWidth_;
    frame->height = encHeight_;
    std::copy(poolLinesize_, poolLinesize_ + 4, frame->linesize);
    if (const int r =
            av_image_fill_pointers(frame->data, fmt, encHeight_, frame->buf[0]->data, poolLinesize_);
        r < 0)
        return r;
    frame->extended_data = frame->data;
    av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t **>(planes), linesizes, fmt,
                  encWidth_, encHeight_);
    return 0;
}
