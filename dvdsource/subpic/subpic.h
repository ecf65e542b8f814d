#pragma once
// DVD subpictures: units gathered from their packets, decoded into a full-size canvas with alpha,
// and blended into the pictures whose time lies in the unit's display window.

#include <cstddef>
#include <cstdint>

#include "dvdsource/frame.h"

struct SubpicConfig {
    int width = 720;
    int height = 480;
    int chroma_format = 1;        // 1 = 4:2:0; otherwise chroma planes are full size
    int colour_mode = 1;          // nonzero: the title's palette; 0: the fixed black/white palette
    int offset = 0;               // vertical shift applied when drawing
    uint8_t palette[16][3] = {};  // the title's palette: Y, Cr, Cb
};

// The time base of a unit in seconds: the start time of the VOB plus the clock of the packet that
// carried it. The session wires it to the demultiplexer; unset, units start at 0.
using SubpicClock = double (*)();
void subpic_set_clock(SubpicClock clock);

// Sets the canvas's size (the canvas, Y and alpha 0, chroma 128, is made when the first unit
// arrives) and empties the unit buffer. Returns false when the size is unusable.
bool subpic_configure(const SubpicConfig &config);
void subpic_reset();
void subpic_free();

// Appends payload of the chosen subpicture stream; whole units are decoded as they complete.
void subpic_collect(const uint8_t *data, size_t length);

// Blends the canvas into the frame (planes of the configured size).
void subpic_burn_in(DecodedFrame frame);

// The display window of the last decoded unit, in seconds; false before any unit was decoded.
bool subpic_window(double *start, double *end);
// True when a decoded unit's window holds the time.
bool subpic_active(double time);

// For tests: the canvas planes and the rows the last unit drew (canvas coordinates).
struct SubpicCanvasView {
    const uint8_t *y, *cb, *cr, *alpha;
    int width, height;
    int first_row, last_row;
};
SubpicCanvasView subpic_canvas();
