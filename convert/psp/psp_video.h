#pragma once
// What the PSP transfer tool shows of a video: its length and its first key picture at a small
// size, read through FFmpeg. Toolkit-free; the window turns the picture into an image.

#include <cstdint>
#include <string>
#include <vector>

// Packed 24-bit RGB, rows of 3 * width bytes, top row first. Empty when there is no picture.
struct PspPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    bool empty() const { return rgb.empty(); }
};

// The first key picture of the video's first video stream, scaled to width x height; empty when the
// file cannot be opened, has no video stream or yields no key picture. `length` (may be null)
// receives the length in whole seconds, 0 when unknown; it is set whenever the file's streams
// could be read, even when no picture comes of it.
PspPicture psp_grab_first_frame(int width, int height, const std::string &path, int *length);
