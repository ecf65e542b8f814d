#pragma once
// What every window of the program shares in its looks: the program icon, the centred placement
// of the side windows, the style that draws check marks and spin arrows in the skin's colours,
// and the tool bar glyphs tinted to read on the skin's buttons.

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QStyle>

class QAbstractButton;
class QWidget;

// Registers the resources built into the program (icon, skins, language text). The app library
// is static, so the linker would otherwise drop them; safe to call any number of times.
void ensure_program_resources();

// The program's own 32 x 32 icon, built in.
QPixmap program_icon_pixmap();
QIcon program_icon();

// Moves a top-level window so that it is centred on the screen it is on.
void center_on_screen(QWidget *window);

// The colours the program's style and glyphs take from the skin in use: its palette, the frame
// of check boxes, and tool bar glyphs enabled and disabled. The skin sets them when it is applied;
// without them the style draws as Fusion does and glyphs keep their own colours.
struct LookColours {
    QPalette palette;
    QColor mark, glyph, disabledGlyph;
};
void set_look_colours(const LookColours *colours);  // null: none

// Makes the application's style the program's own (Fusion, with check boxes and arrows drawn in
// the current skin's colours); does nothing when it already is.
void install_program_style();

// A standard glyph in one colour, light or dark as the current skin's button asks, with a dimmer
// variant for the disabled state.
QIcon skin_glyph_icon(QStyle::StandardPixmap glyph, int size);
// Gives the button that glyph and keeps it in step when the skin changes.
void set_skin_glyph(QAbstractButton *button, QStyle::StandardPixmap glyph, int size);
