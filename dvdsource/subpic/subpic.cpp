#include "dvdsource/subpic/subpic.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kUnitBufferSize = 65536;
// A subpicture unit starts with its size and the offset of its control area.
constexpr size_t kUnitHeader = 4;
// A control sequence's delay counts ticks of 1024 periods of the 90 kHz clock.
constexpr double kSecondsPerDelayTick = 1024.0 / 90000.0;

struct SubpicState {
    SubpicConfig config;
    SubpicClock clock = nullptr;

    std::vector<uint8_t> unit = std::vector<uint8_t>(kUnitBufferSize);
    size_t gathered = 0;
    size_t unit_size = 0;
    size_t control_offset = 0;

    // Nibble reader. Positions may run past the unit: reads there give 0 but still advance, so
    // every loop that reads stops at its limit.
    size_t pos = 0;
    bool half = false;

    std::vector<uint8_t> y, cb, cr, alpha;
    // The canvas is made when the first unit arrives: most titles are converted without
    // subtitles, and four full-size planes filled (and faulted in) at every opening cost more
    // than the rest of the opening.
    bool ready = false;        // configured, and reset since the last free
    bool canvas_stale = true;  // the canvas is made afresh before it is next used

    // Window and drawing state of the unit being decoded.
    int win_x = 0, win_y = 0, win_w = 0, win_h = 0;
    uint8_t colour[4] = {}, contrast[4] = {};
    uint8_t palette[16][3] = {};
    int column = 0, row = 0;
    bool field_done = false;
    int first_row = 0, last_row = -1;

    bool decoded = false;
    double start = 0.0, end = 0.0;
};

SubpicState &st()
{
    static SubpicState s;
    return s;
}

uint8_t unit_byte(const SubpicState &s, size_t at) { return at < s.unit_size ? s.unit[at] : 0; }

void align(SubpicState &s)
{
    if (s.half) {
        s.half = false;
        ++s.pos;
    }
}

unsigned read_nibble(SubpicState &s)
{
    const uint8_t b = unit_byte(s, s.pos);
    if (!s.half) {
        s.half = true;
        return b >> 4;
    }
    s.half = false;
    ++s.pos;
    return b & 0xF;
}

unsigned read_byte(SubpicState &s)
{
    const unsigned hi = read_nibble(s);
    return (hi << 4) | read_nibble(s);
}

unsigned read_u16(SubpicState &s)
{
    const unsigned hi = read_byte(s);
    return (hi << 8) | read_byte(s);
}

void set_pixel(SubpicState &s, int value)
{
    const int cx = s.win_x + s.column, cy = s.win_y + s.row;
    const SubpicConfig &c = s.config;
    if (cx < 0 || cy < 0 || cx >= c.width || cy >= c.height)
        return;  // windows that reach past the picture draw only what lies inside it
    const size_t at = size_t(cy) * c.width + cx;
    const uint8_t *entry = s.palette[s.colour[value]];
    s.alpha[at] = static_cast<uint8_t>(s.contrast[value] * 16);
    s.y[at] = entry[0];
    s.cr[at] = entry[1];
    s.cb[at] = entry[2];
}

void next_line(SubpicState &s)
{
    s.column = 0;
    s.row += 2;  // the two fields are interleaved
    if (s.row >= s.win_h)
        s.field_done = true;
    align(s);
}

void draw_run(SubpicState &s, unsigned code)
{
    if (code == 0 || s.row >= s.win_h)
        return;
    const int length = static_cast<int>(code / 4), value = static_cast<int>(code & 3);
    if (s.contrast[value] != 0) {
        s.first_row = std::min(s.first_row, s.row);
        s.last_row = std::max(s.last_row, s.row);
    }
    if (s.column + length < s.win_w) {
        for (int i = 0; i < length; ++i, ++s.column)
            set_pixel(s, value);
        return;
    }
    const int skipped = s.column + length - s.win_w;
    while (s.column < s.win_w) {
        set_pixel(s, value);
        ++s.column;
    }
    next_line(s);
    s.column = std::min(skipped, std::max(s.win_w, 0));
}

void decode_field(SubpicState &s, bool first_field)
{
    while (s.pos < s.control_offset && !(first_field && s.field_done)) {
        const unsigned f = read_nibble(s);
        if (f >= 4) {
            draw_run(s, f);
        } else if (f >= 1) {
            draw_run(s, f * 16 + read_nibble(s));
        } else {
            const unsigned g = read_nibble(s);
            if (g >= 4) {
                draw_run(s, g * 16 + read_nibble(s));
            } else if (g >= 1) {
                const unsigned a = read_nibble(s);
                draw_run(s, g * 256 + a * 16 + read_nibble(s));
            } else {
                // The line-end code carries a pixel value in its last two bits, and the rest of the
                // line takes it: subtitle authoring tools code a line that ends in one colour (a
                // caption's frame, a whole opaque line) this way, and leaving it out loses lines.
                read_nibble(s);
                const int value = static_cast<int>(read_nibble(s) & 3);
                if (s.row < s.win_h && s.contrast[value] != 0 && s.column < s.win_w) {
                    s.first_row = std::min(s.first_row, s.row);
                    s.last_row = std::max(s.last_row, s.row);
                }
                if (s.row < s.win_h)
                    for (; s.column < s.win_w; ++s.column)
                        set_pixel(s, value);
                next_line(s);
            }
        }
    }
}

void setup(SubpicState &s, int x1, int x2, int y1, int y2, unsigned colour, unsigned contrast)
{
    s.win_x = x1;
    s.win_y = y1;
    s.win_w = x2 - x1 + 1;  // a window whose right edge lies left of its left edge draws nothing
    s.win_h = y2 - y1 + 1;
    for (int k = 0; k < 4; ++k) {
        s.colour[k] = static_cast<uint8_t>((colour >> (4 * k)) & 0xF);
        s.contrast[k] = static_cast<uint8_t>((contrast >> (4 * k)) & 0xF);
    }
    if (s.config.colour_mode) {
        std::memcpy(s.palette, s.config.palette, sizeof s.palette);
    } else {
        for (int i = 0; i < 16; ++i) {
            s.palette[i][0] = i == 0 ? 0 : 255;
            s.palette[i][1] = 128;
            s.palette[i][2] = 128;
        }
    }
    std::fill(s.alpha.begin(), s.alpha.end(), 0);
    s.column = 0;
    s.row = 0;
    s.field_done = false;
    s.first_row = s.config.height;
    s.last_row = 0;
}

// The canvas at the configured size, Y and alpha 0, chroma 128.
void make_canvas(SubpicState &s)
{
    if (!s.ready || !s.canvas_stale)
        return;
    const size_t n = size_t(s.config.width) * size_t(s.config.height);
    s.y.assign(n, 0);
    s.alpha.assign(n, 0);
    s.cb.assign(n, 128);
    s.cr.assign(n, 128);
    s.canvas_stale = false;
}

void parse_control(SubpicState &s)
{
    make_canvas(s);
    const double base = s.clock ? s.clock() : 0.0;
    s.pos = s.control_offset;
    s.half = false;
    s.start = base + read_u16(s) * kSecondsPerDelayTick;
    unsigned next = read_u16(s);
    unsigned colour = 0, contrast = 0, field1 = 0, field2 = 0;
    int x1 = 0, x2 = -1, y1 = 0, y2 = -1;
    s.end = s.start;
    // Control sequences are read one after the other; the reader only moves forward, so a chain
    // that points back to an earlier sequence ends at the unit's end like any other.
    while (s.pos < s.unit_size) {
        bool closed = false;
        while (s.pos < s.unit_size) {
            const unsigned cmd = read_byte(s);
            if (cmd == 0xFF) {
                closed = true;
                break;
            }
            switch (cmd) {
            case 3:
                colour = read_u16(s);
                break;
            case 4:
                contrast = read_u16(s);
                break;
            case 5: {
                unsigned v[4];
                for (unsigned &value : v)
                    value = (read_nibble(s) << 8) | (read_nibble(s) << 4) | read_nibble(s);
                x1 = int(v[0]);
                x2 = int(v[1]);
                y1 = int(v[2]);
                y2 = int(v[3]);
                break;
            }
            case 6:
                field1 = read_u16(s);
                field2 = read_u16(s);
                break;
            default:
                break;
            }
        }
        if (!closed)
            break;
        // The following sequence's delay is when the unit's display stops: the subtitle leaves
        // the picture then, not some time after.
        s.end = base + read_u16(s) * kSecondsPerDelayTick;
        const unsigned following = read_u16(s);
        if (following == next)
            break;  // the last sequence points to itself
        next = following;
    }

    setup(s, x1, x2, y1, y2, colour, contrast);
    s.pos = field1;
    s.half = false;
    decode_field(s, true);
    s.pos = field2;
    s.half = false;
    s.column = 0;
    s.row = 1;
    s.field_done = false;
    decode_field(s, false);

    s.first_row += s.win_y;
    s.last_row = std::min(s.last_row + s.win_y, s.config.height - 1);
    s.decoded = true;
}

void drop_front(SubpicState &s, size_t n)
{
    n = std::min(n, s.gathered);
    std::memmove(s.unit.data(), s.unit.data() + n, s.gathered - n);
    s.gathered -= n;
}

}  // namespace

void subpic_set_clock(SubpicClock clock) { st().clock = clock; }

bool subpic_configure(const SubpicConfig &config)
{
    SubpicState &s = st();
    if (config.width <= 0 || config.height <= 0 || config.width > 4096 || config.height > 4096)
        return false;
    s.config = config;
    subpic_reset();
    return true;
}

void subpic_reset()
{
    SubpicState &s = st();
    s.ready = s.config.width > 0 && s.config.height > 0;
    s.canvas_stale = true;
    s.gathered = 0;
    s.unit_size = 0;
    s.pos = 0;
    s.half = false;
    s.decoded = false;
    s.first_row = s.config.height;
    s.last_row = -1;
}

void subpic_free()
{
    SubpicState &s = st();
    s.y = {};
    s.cb = {};
    s.cr = {};
    s.alpha = {};
    s.ready = false;
    s.canvas_stale = true;
    s.gathered = 0;
    s.decoded = false;
}

void subpic_collect(const uint8_t *data, size_t length)
{
    SubpicState &s = st();
    if (!s.ready || !data)
        return;
    // A unit can hold at most 65535 bytes, so payload that would overflow the buffer cannot
    // belong to a well-formed unit: it is dropped.
    if (length > kUnitBufferSize - s.gathered)
        length = kUnitBufferSize - s.gathered;
    std::memcpy(s.unit.data() + s.gathered, data, length);
    s.gathered += length;
    while (s.gathered >= kUnitHeader) {
        const size_t size = (size_t(s.unit[0]) << 8) | s.unit[1];
        const size_t control = (size_t(s.unit[2]) << 8) | s.unit[3];
        if (size < kUnitHeader || control < kUnitHeader || control >= size) {
            // Not the start of a unit: nothing in it can be trusted, start afresh.
            s.gathered = 0;
            return;
        }
        if (s.gathered < size)
            return;
        s.unit_size = size;
        s.control_offset = control;
        parse_control(s);
        drop_front(s, size);
        s.pos = 0;
        s.half = false;
    }
}

void subpic_burn_in(DecodedFrame frame)
{
    SubpicState &s = st();
    const int W = s.config.width, H = s.config.height;
    if (!s.decoded || s.alpha.empty() || !frame.y || s.first_row > s.last_row)
        return;
    const int first = s.first_row, last = s.last_row;
    int shift = s.config.offset;
    if (last + shift >= H - 10)
        shift = H - last - 10;
    if (first + shift <= 10)
        shift = 10 - first;
    auto blend = [](uint8_t a, uint8_t src, uint8_t dst) {
        const float f = a / 255.0f;
        return static_cast<uint8_t>(f * src + (1.0f - f) * dst);
    };
    for (int row = first; row <= last; ++row) {
        const int dy = row + shift;
        if (row < 0 || row >= H || dy < 0 || dy >= H)
            continue;
        const uint8_t *alpha = &s.alpha[size_t(row) * W];
        const uint8_t *cy = &s.y[size_t(row) * W];
        uint8_t *dst = frame.y + size_t(dy) * W;
        for (int x = 0; x < W; ++x)
            if (alpha[x])
                dst[x] = blend(alpha[x], cy[x], dst[x]);
        if (!frame.u || !frame.v)
            continue;
        if (s.config.chroma_format == 1) {
            const int offset = row - first;
            if (offset & 1)
                continue;
            const int crow = (first + shift) / 2 + offset / 2;
            if (crow < 0 || crow >= H / 2)
                continue;
            uint8_t *du = frame.u + size_t(crow) * (W / 2), *dv = frame.v + size_t(crow) * (W / 2);
            const uint8_t *ccb = &s.cb[size_t(row) * W], *ccr = &s.cr[size_t(row) * W];
            for (int x = 0; x < W; x += 2) {
                if (!alpha[x])
                    continue;
                du[x / 2] = blend(alpha[x], ccb[x], du[x / 2]);
                dv[x / 2] = blend(alpha[x], ccr[x], dv[x / 2]);
            }
        } else {
            uint8_t *du = frame.u + size_t(dy) * W, *dv = frame.v + size_t(dy) * W;
            const uint8_t *ccb = &s.cb[size_t(row) * W], *ccr = &s.cr[size_t(row) * W];
            for (int x = 0; x < W; ++x)
                if (alpha[x]) {
                    du[x] = blend(alpha[x], ccb[x], du[x]);
                    dv[x] = blend(alpha[x], ccr[x], dv[x]);
                }
        }
    }
}

bool subpic_window(double *start, double *end)
{
    const SubpicState &s = st();
    if (start)
        *start = s.start;
    if (end)
        *end = s.end;
    return s.decoded;
}

bool subpic_active(double time)
{
    const SubpicState &s = st();
    return s.decoded && time >= s.start && time <= s.end;
}

SubpicCanvasView subpic_canvas()
{
    SubpicState &s = st();
    make_canvas(s);
    return SubpicCanvasView{s.y.data(),     s.cb.data(),     s.cr.data(), s.alpha.data(),
                            s.config.width, s.config.height, s.first_row, s.last_row};
}
