#pragma once
// A frame source for conversion tests that needs no disc: picture k shows k as 16 large black and
// white blocks (bit 0 top left, row by row), each channel carries a sine of its own, and every
// `flash_every` pictures one picture is white and its sound a full beep. Any size, frame rate and
// chroma format; it ends after `frames` pictures, fails its seeks, or changes size when told.

#include <cmath>
#include <cstdint>
#include <vector>

#include "convert/frame_source.h"
#include "convert/picture_ops.h"

class SyntheticSource : public FrameSource
{
public:
    int width = 64, height = 48;
    int chroma = 1;
    int rate_index = 2;  // the session's output rate: samples per picture follow it
    int frames = 250;
    double tone[2] = {440.0, 660.0};
    double amplitude = 0.5;
    int flash_every = 0;     // 0: no flashes
    int first_samples = -1;  // sample frames of picture 0; -1: as the rate gives
    bool fail_seeks = false;
    int change_size_at = -1;  // picture from which the size is new_width x new_height
    int new_width = 0, new_height = 0;

    // Seconds of silence the source says it put where sound was lost, from the first picture on.
    double gap_seconds = 0;

    int mode = 1;             // 3: sound only, no picture written (as the session does)
    int handed = 0;           // pictures handed out
    int64_t samples_out = 0;  // sample frames handed out
    int seeks = 0;

    int seek(int64_t) override
    {
        ++seeks;
        return fail_seeks ? 0 : 1;
    }
    int next_frame(DecodedFrame *frame, int *w, int *h, const int16_t **samples, int *count) override
    {
        if (handed >= frames)
            return 0;
        const int k = handed;
        const bool changed = change_size_at >= 0 && k >= change_size_at;
        const int pw = changed ? new_width : width, ph = changed ? new_height : height;
        if (mode != 3) {
            draw(k, pw, ph);
            frame->y = y_.data();
            frame->u = u_.data();
            frame->v = v_.data();
            frame->number = k;
        }
        *w = pw;
        *h = ph;
        const double rate = OutputFrameRates[rate_index];
        int n = static_cast<int>(std::floor((k + 1) * 44100.0 / rate) - std::floor(k * 44100.0 / rate));
        if (k == 0 && first_samples >= 0)
            n = first_samples;
        pcm_.assign(static_cast<size_t>(n) * 2, 0);
        const bool beep = flash_every > 0 && k % flash_every == 0;
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(samples_out + i) / 44100.0;
            for (int c = 0; c < 2; ++c) {
                const double a = beep ? 0.9 : amplitude;
                const double f = beep ? 1000.0 : tone[c];
                pcm_[static_cast<size_t>(i) * 2 + c] =
                    static_cast<int16_t>(std::lround(a * 32767 * std::sin(2 * M_PI * f * t)));
            }
        }
        if (flash_every > 0 && !beep)
            std::fill(pcm_.begin(), pcm_.end(), 0);  // silence between the beeps
        samples_out += n;
        *samples = pcm_.data();
        *count = n * 2;
        ++handed;
        return 1;
    }
    int frame_width() override { return width; }
    int frame_height() override { return height; }
    int chroma_format() override { return chroma; }
    double sound_gap_seconds() override { return handed > 0 ? gap_seconds : 0; }
    int stream_mode() override { return mode; }
    void set_stream_mode(int m) override { mode = m; }
    void set_bulk_read(int) override {}

    // The number a decoded 4:2:0 picture of the source's size shows (block centres, luma).
    static int read_number(const uint8_t *y, int w, int h)
    {
        int k = 0;
        for (int b = 0; b < 16; ++b) {
            const int bx = (b % 4) * w / 4 + w / 8, by = (b / 4) * h / 4 + h / 8;
            if (y[by * w + bx] > 128)
                k |= 1 << b;
        }
        return k;
    }

private:
    void draw(int k, int w, int h)
    {
        const int cw = chroma == 3 ? w : (w + 1) / 2;
        const int ch = chroma == 1 ? (h + 1) / 2 : h;
        y_.assign(static_cast<size_t>(w) * h, 16);
        u_.assign(static_cast<size_t>(cw) * ch, 128);
        v_.assign(static_cast<size_t>(cw) * ch, 128);
        const bool flash = flash_every > 0 && k % flash_every == 0;
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) {
                const int b = (yy * 4 / h) * 4 + xx * 4 / w;
                if (flash || (k >> b) & 1)
                    y_[static_cast<size_t>(yy) * w + xx] = 235;
            }
        // A gradient in the chroma planes, so that their conversion shows.
        for (int yy = 0; yy < ch; ++yy)
            for (int xx = 0; xx < cw; ++xx) {
                u_[static_cast<size_t>(yy) * cw + xx] = static_cast<uint8_t>(64 + (xx * 128) / cw);
                v_[static_cast<size_t>(yy) * cw + xx] = static_cast<uint8_t>(64 + (yy * 128) / ch);
            }
    }
    std::vector<uint8_t> y_, u_, v_;
    std::vector<int16_t> pcm_;
};
