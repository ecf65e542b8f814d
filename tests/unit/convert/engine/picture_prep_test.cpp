// The preparer's rescaler, which scales each picture in bands on threads of its own, against one
// scaler of the same filters run over the whole picture: the same bytes inside the picture area,
// with crop and pad bands, odd ones among them, at the CD sizes from both TV systems, for pictures
// in a row.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "convert/convopt.h"
#include "convert/engine/picture_prep.h"
#include "convert/picture_ops.h"

namespace {

// Source and encoder sizes with the crop and pad bands to apply between them.
struct Case {
    const char *name;
    int srcW, srcH, encW, encH;
    PictureBands bands;
};

// Planar 4:2:0 source pictures that differ from one to the next and vary within rows and columns,
// so that every filter tap counts.
std::vector<uint8_t> source_picture(int w, int h, int n)
{
    // A luma plane of w by h and two chroma planes of half that in each direction, packed one
    // after another without padding.
    std::vector<uint8_t> planes(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2));
    // Xorshift seeded by the picture number, so each of the pictures in a row gets different
    // bytes; i % 251 adds a ramp that does not repeat at the row length.
    uint32_t x = 2463534242u + static_cast<uint32_t>(n) * 977u;
    for (size_t i = 0; i < planes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        planes[i] = static_cast<uint8_t>((i % 251) + (x & 63));
    }
    return planes;
}

TEST(EnginePicturePrep, RescalerInBandsEqualsOneScalerOverThePicture)
{
    const Case cases[] = {
        {"NTSC to VideoCD", 720, 480, 352, 240, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"PAL to VideoCD", 720, 576, 352, 288, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"NTSC to Super VideoCD", 720, 480, 480, 480, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"cropped", 720, 480, 352, 240, {8, 8, 16, 16, 0, 0, 0, 0}},
        {"padded", 720, 480, 352, 240, {0, 0, 0, 0, 16, 16, 8, 8}},
        {"odd crop and pad", 720, 576, 352, 288, {2, 6, 10, 4, 4, 2, 6, 2}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const PictureBands &b = k.bands;
        // Every case must choose the rescaling path, or the comparison would not exercise the
        // banded rescaler at all.
        ASSERT_EQ(conv_picture_mode(k.srcW, k.srcH, k.encW, k.encH, b), PICTURE_RESCALE);
        ConvertOptions o;
        o.cropTop = b.cropTop;
        o.cropBottom = b.cropBottom;
        o.cropLeft = b.cropLeft;
        o.cropRight = b.cropRight;
        o.padTop = b.padTop;
        o.padBottom = b.padBottom;
        o.padLeft = b.padLeft;
        o.padRight = b.padRight;
        AVCodecContext *c = avcodec_alloc_context3(nullptr);
        ASSERT_NE(c, nullptr);
        c->width = k.encW;
        c->height = k.encH;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        PicturePreparer prep(2);
        ASSERT_EQ(prep.Open(o, c, PICTURE_RESCALE, k.srcW, k.srcH, 1), nullptr);

        // The scaled area is the source less its crop, scaled to the encoder size less its pad;
        // with no bands, 720x480 becomes 352x240.
        const int sw = k.srcW - b.cropLeft - b.cropRight, sh = k.srcH - b.cropTop - b.cropBottom;
        const int dw = k.encW - b.padLeft - b.padRight, dh = k.encH - b.padTop - b.padBottom;
        // The reference is one bicubic scaler over the whole cropped area, whose bytes the
        // preparer's bands must reproduce exactly.
        SwsContext *whole = sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_YUV420P,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr);
        ASSERT_NE(whole, nullptr);
        // Chroma sizes round up, so an odd width still keeps its last column; 352 gives 176.
        const int dcw = (dw + 1) / 2, dch = (dh + 1) / 2;
        std::vector<uint8_t> expected(static_cast<size_t>(dw) * dh + 2 * static_cast<size_t>(dcw) * dch);
        // The reference is packed, its line sizes equal to the plane widths, so each row starts at
        // y times the width.
        uint8_t *ref[4] = {expected.data(), expected.data() + dw * dh, expected.data() + dw * dh + dcw * dch,
                           nullptr};
        const int refLs[4] = {dw, dcw, dcw, 0};

        // Several pictures in a row, so anything the preparer keeps from one picture to the next
        // would show up as a difference.
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            std::vector<uint8_t> src = source_picture(k.srcW, k.srcH, n);
            const int cw = k.srcW / 2, ch = k.srcH / 2;
            DecodedFrame pic;
            pic.y = src.data();
            pic.u = src.data() + k.srcW * k.srcH;
            pic.v = pic.u + cw * ch;
            uint8_t *out[4];
            int outLs[4];
            ASSERT_TRUE(prep.Prepare(pic, k.srcW, k.srcH, out, outLs));

            // Crop offsets into each plane; chroma offsets are halved for 4:2:0, so an odd crop
            // rounds down to the chroma row or column that holds it.
            const uint8_t *from[4] = {
                pic.y + b.cropTop * k.srcW + b.cropLeft,
                pic.u + (b.cropTop >> 1) * cw + (b.cropLeft >> 1),
                pic.v + (b.cropTop >> 1) * cw + (b.cropLeft >> 1),
                nullptr,
            };
            const int fromLs[4] = {k.srcW, cw, cw, 0};
            // sws_scale returns the number of rows it wrote, which must be the whole scaled
            // height.
            ASSERT_EQ(sws_scale(whole, from, fromLs, 0, sh, ref, refLs), dh);

            for (int p = 0; p < 3; ++p) {
                const int rows = p ? dch : dh, cols = p ? dcw : dw;
                // Only the picture area inside the pad bands is compared, shifted by the top and
                // left pad, halved for chroma; the pad itself is not checked.
                const int top = p ? b.padTop >> 1 : b.padTop, left = p ? b.padLeft >> 1 : b.padLeft;
                int differing = 0;
                for (int y = 0; y < rows; ++y) {
                    const uint8_t *got = out[p] + (top + y) * outLs[p] + left;
                    const uint8_t *want = ref[p] + y * refLs[p];
                    for (int x = 0; x < cols; ++x)
                        differing += got[x] != want[x];
                }
                EXPECT_EQ(differing, 0) << "plane " << p;
            }
        }
        // Freed after all pictures of the case, since the same reference scaler and preparer serve
        // every one of them.
        sws_freeContext(whole);
        prep.Close();
        avcodec_free_context(&c);
    }
}

}  // namespace
