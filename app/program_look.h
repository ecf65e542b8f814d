#pragma once
// What every window of the program shares in its looks: the program icon and the centred
// placement of the side windows.

#include <QIcon>
#include <QPixmap>

class QWidget;

// Registers the resources built into the program (icon, skins, language text). The app library
// is static, so the linker would otherwise drop them; safe to call any number of times.
void ensure_program_resources();

// The program's own 32 x 32 icon, built in.
QPixmap program_icon_pixmap();
QIcon program_icon();

// Moves a top-level window so that it is centred on the screen it is on.
void center_on_screen(QWidget *window);
