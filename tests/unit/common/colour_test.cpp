/*
 * Tests the colour helpers: hex text in both directions, relative luminance, contrast ratio, and
 * the colours chosen for disabled text, glyphs and marks. Each chosen colour is checked only
 * through contrast and luminance bounds against the background it is meant for.
 */
#include <gtest/gtest.h>

#include "common/colour.h"

namespace {

// Calls value() on the optional, so a bad hex string here throws std::bad_optional_access and
// fails the test rather than yielding a colour.
Rgb hex(const char *text) { return rgb_from_hex(text).value(); }

// Parsing takes either letter case, and output is upper case. Text is refused when it lacks the
// leading '#', has a digit count other than six, or contains a non-hex character or a sign.
TEST(Colour, HexTextBothWays)
{
    EXPECT_EQ(hex("#1a2B3c"), (Rgb{0x1A, 0x2B, 0x3C}));
    EXPECT_EQ(rgb_hex(Rgb{0x1A, 0x2B, 0x3C}), "#1A2B3C");
    for (const char *bad : {"", "#", "1A2B3C", "#1A2B3", "#1A2B3C4", "#1A2G3C", "#-12345"})
        EXPECT_FALSE(rgb_from_hex(bad).has_value()) << bad;
}

// Black and white sit at the two ends of the luminance scale, giving the largest ratio of 21. The
// ratio is the same whichever colour comes first, and a colour against itself gives 1.
TEST(Colour, LuminanceAndContrastAsTheGuidelinesGiveThem)
{
    EXPECT_DOUBLE_EQ(relative_luminance(hex("#000000")), 0.0);
    EXPECT_NEAR(relative_luminance(hex("#FFFFFF")), 1.0, 1e-12);
    EXPECT_NEAR(contrast_ratio(hex("#000000"), hex("#FFFFFF")), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(hex("#FFFFFF"), hex("#000000")), 21.0, 1e-9);  // order does not count
    // Known figures: #777777 on white is 4.48 : 1, just under the text bound.
    EXPECT_NEAR(contrast_ratio(hex("#777777"), hex("#FFFFFF")), 4.48, 0.01);
    EXPECT_NEAR(contrast_ratio(hex("#C9A24A"), hex("#C9A24A")), 1.0, 1e-12);
}

// Disabled text must stay between 3.0 and 3.7 against its background, and at least 1.3 away from
// the enabled text colour, over both light and dark pairs.
TEST(Colour, DisabledTextStillReadsAndDiffersFromEnabledText)
{
    struct Pair {
        const char *text, *background;
    } pairs[] = {{"#1E2630", "#ECEFF3"}, {"#FFFFFF", "#1F3552"}, {"#F0E8F7", "#1A1222"},
                 {"#111111", "#FFC400"}, {"#FFFFFF", "#1E5AA8"}, {"#000000", "#FFFFFF"}};
    for (const Pair &p : pairs) {
        SCOPED_TRACE(std::string(p.text) + " on " + p.background);
        const Rgb text = hex(p.text), bg = hex(p.background);
        const Rgb disabled = disabled_text_colour(text, bg);
        EXPECT_GE(contrast_ratio(disabled, bg), 3.0);
        EXPECT_LE(contrast_ratio(disabled, bg), 3.7);
        EXPECT_GE(contrast_ratio(disabled, text), 1.3);
    }
}

// Dark backgrounds must get a glyph with luminance above 0.8, and light ones a glyph below 0.05,
// each with a contrast of at least 4.5.
TEST(Colour, GlyphsAreLightOnDarkButtonsAndDarkOnLightOnes)
{
    for (const char *dark : {"#000000", "#34557F", "#4B2F63", "#3A3A3E", "#1E5AA8", "#5A4632"}) {
        const Rgb g = glyph_colour(hex(dark));
        EXPECT_GT(relative_luminance(g), 0.8) << dark;
        EXPECT_GE(contrast_ratio(g, hex(dark)), 4.5) << dark;
    }
    for (const char *light : {"#FFFFFF", "#DDE3EA", "#FFC400", "#9CC8F0", "#E6C9A0"}) {
        const Rgb g = glyph_colour(hex(light));
        EXPECT_LT(relative_luminance(g), 0.05) << light;
        EXPECT_GE(contrast_ratio(g, hex(light)), 4.5) << light;
    }
    // A mark keeps its colour where it reads, and is darkened or lightened just enough where not.
    EXPECT_EQ(mark_colour(hex("#111111"), hex("#FFF7D6")), hex("#111111"));
    // Here the mark colour does not read on these backgrounds, so it is moved until it reaches
    // 3.0. It must not simply become the glyph colour.
    for (const char *bg : {"#ECEFF3", "#FFFFFF", "#A0A0A0"}) {
        const Rgb mark = mark_colour(hex("#9AA7B5"), hex(bg));
        EXPECT_GE(contrast_ratio(mark, hex(bg)), 3.0) << bg;
        EXPECT_NE(mark, glyph_colour(hex(bg))) << bg;
    }
}

}  // namespace
