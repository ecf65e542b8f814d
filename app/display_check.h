#pragma once
// The windows need a display. Without one, Qt's platform plugin aborts with a core dump and a
// hint to reinstall; the program looks first and says in one line what to do instead.

#include <string>

// The line to print when the program is about to open its windows on no display (no DISPLAY, no
// WAYLAND_DISPLAY, and no other platform chosen with QT_QPA_PLATFORM or -platform); empty when
// there is a display or another platform was asked for.
std::string missing_display_text(int argc, char **argv);
