#pragma once
// Colour arithmetic for the skins: relative luminance and contrast ratio as the web's
// accessibility guidelines define them, and the colours a skin works out from its palette.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

// "#RRGGBB" (either letter case); nothing for any other text.
std::optional<Rgb> rgb_from_hex(std::string_view text);
// "#RRGGBB" in capitals.
std::string rgb_hex(Rgb c);

// 0 (black) to 1 (white).
double relative_luminance(Rgb c);
// 1 (same luminance) to 21 (black on white).
double contrast_ratio(Rgb a, Rgb b);
// t = 0 gives a, t = 1 gives b.
Rgb rgb_mix(Rgb a, Rgb b, double t);

// Text of a disabled control: the enabled colour moved towards its background until it keeps
// about 3.5 : 1 against it, so it still reads but plainly differs from enabled text.
Rgb disabled_text_colour(Rgb text, Rgb background);
// Glyphs drawn on a button: light on a dark button, dark on a light one.
Rgb glyph_colour(Rgb button);
// The mark of a control drawn on `background` (scroll bar handle, check box frame):
// `preferred` when it keeps about 3 : 1 against the background, else the nearest mix of it with
// the glyph colour that does.
Rgb mark_colour(Rgb preferred, Rgb background);
