#pragma once
// The program's looks: thirteen skins, each a palette under the name the user chooses it by, all
// drawn by one style sheet (resources/skins/skin.qss) filled in with the palette's colours. A
// skin is applied to the whole application, so every window, open or opened later, follows it.
// The chosen name is kept in the settings value "SkinName".

#include <QColor>
#include <QPalette>
#include <QString>
#include <QtGlobal>

class SettingsStore;

// A skin's own colours, "#RRGGBB". Everything else a skin shows (disabled text, glyphs, check
// marks, spin arrows, the scroll bar handle) is worked out from these.
struct SkinPalette {
    const char *window, *text;               // window background and its text
    const char *button, *button_text;        // buttons, tabs
    const char *button_hover;                // a button under the mouse
    const char *base, *base_text;            // edits, lists, menus
    const char *highlight, *highlight_text;  // selected rows and items, a pressed button
    const char *border;                      // frames of buttons, edits and menus
    const char *bar_top, *bar_bottom;        // menu bar, status bar and list header (a gradient)
    const char *bar_text;
    int radius;  // corner radius of buttons, pixels (edits and lists round off at most 4)
};

// One row of the skin table: the display name and its palette. The table ends with a row whose
// name is null.
struct SkinSlot {
    const char *name;
    const SkinPalette *palette;
};

extern const SkinSlot SkinNameTable[];

// The style sheet of a skin: the template with the palette's colours; empty for a slot without a
// palette.
QString skin_style_sheet(const SkinSlot &slot);
// The widget palette of a skin, which the program's style draws check marks and arrows from.
QPalette skin_qpalette(const SkinSlot &slot);
// Colours worked out from a palette.
QColor skin_glyph_colour(const SkinPalette &palette);           // tool bar glyphs on a button
QColor skin_disabled_glyph_colour(const SkinPalette &palette);  // the same, disabled
QColor skin_mark_colour(const SkinPalette &palette);            // check box frames, spin arrows
// The skin applied last (null before the first), and its widget palette.
const SkinSlot *current_skin();
const QPalette &current_skin_palette();

// Applies the slot's sheet and palette to the application; false (and nothing changed) when the
// slot has no palette.
bool apply_skin(const SkinSlot &slot);

// Milliseconds since the system started: the start-up skin is picked by it when none is stored.
quint64 skin_tick_count();

// Chooses the start-up skin (the stored "SkinName" when it names a skin in any letter case, else
// by the tick count), applies it and writes its name back in the table's spelling. Returns the
// row chosen.
int LoadSkin(SettingsStore &settings, quint64 tick = skin_tick_count());

void SaveSkinName(SettingsStore &settings, const QString &name);
