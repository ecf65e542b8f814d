#pragma once
// The names the program gives itself: settings paths, dialog captions and the main window's
// caption follow them. main() calls this right after creating the application; the window tests
// call it too, so that they see the names the program really uses.
void set_application_identity();
