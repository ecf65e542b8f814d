#pragma once
// The windows need a display. Without one, or with one that does not answer, Qt's platform plugin
// aborts with a core dump and a hint to reinstall; the program looks first and says in one line
// what to do instead.

#include <string>

// The line to print when the program is about to open its windows on no display it can reach (no
// DISPLAY or WAYLAND_DISPLAY, or none of those set answers), with no other platform chosen with
// QT_QPA_PLATFORM or -platform; empty when a display answers or another platform was asked for.
std::string missing_display_text(int argc, char **argv);
