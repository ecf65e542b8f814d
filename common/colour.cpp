/*
 * Converts colours between "#RRGGBB" text and Rgb, measures luminance and contrast, and derives
 * skin colours. disabled_text_colour and mark_colour both search along rgb_mix towards another
 * colour and test each candidate with contrast_ratio.
 */
#include "common/colour.h"
#include "common/hex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Turns one 8-bit sRGB channel into linear light: a straight segment near black, a power curve
// above it.
double linear(uint8_t v)
{
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

const Rgb LightGlyph{0xF7, 0xF7, 0xF7};
const Rgb DarkGlyph{0x14, 0x14, 0x14};

}  // namespace

std::optional<Rgb> rgb_from_hex(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    uint8_t v[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[1 + 2 * i]), lo = hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // Each digit pair is one channel: "#FF8000" gives 255, 128, 0.
        v[i] = uint8_t(hi * 16 + lo);
    }
    return Rgb{v[0], v[1], v[2]};
}

std::string rgb_hex(Rgb c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

double relative_luminance(Rgb c)
{
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast_ratio(Rgb a, Rgb b)
{
    double la = relative_luminance(a), lb = relative_luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

Rgb rgb_mix(Rgb a, Rgb b, double t)
{
    // x and y promote to int, so a negative difference mixes downwards: 200 towards 100 at t =
    // 0.25 gives 175.
    auto m = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

Rgb disabled_text_colour(Rgb text, Rgb background)
{
    constexpr double target = 3.5;
    if (contrast_ratio(text, background) <= target)
        return rgb_mix(text, background, 0.25);
    // Halve the interval: the contrast falls steadily as the mix moves towards the background.
    double keep = 0, drop = 1;
    // Twenty halvings narrow the interval to about a millionth; keep only ever takes a mix that
    // meets the target, so the result never falls below it.
    for (int i = 0; i < 20; ++i) {
        const double t = (keep + drop) / 2;
        (contrast_ratio(rgb_mix(text, background, t), background) >= target ? keep : drop) = t;
    }
    return rgb_mix(text, background, keep);
}

Rgb glyph_colour(Rgb button)
{
    // A tie picks the light glyph.
    return contrast_ratio(LightGlyph, button) >= contrast_ratio(DarkGlyph, button) ? LightGlyph : DarkGlyph;
}

Rgb mark_colour(Rgb preferred, Rgb background)
{
    // Move the colour towards the glyph colour, a twentieth at a time, until it reads.
    const Rgb strong = glyph_colour(background);
    // Step 0 is the preferred colour itself; when no step up to nineteen twentieths reaches 3.2,
    // the glyph colour is used.
    for (int step = 0; step < 20; ++step) {
        const Rgb c = rgb_mix(preferred, strong, step / 20.0);
        if (contrast_ratio(c, background) >= 3.2)
            return c;
    }
    return strong;
}
