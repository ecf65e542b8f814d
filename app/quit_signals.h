#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl+C in the terminal, a logout, a system shutdown) quit the program
// as File > Exit does: a clip editor that is converting stops its run first, the file is finished
// as with Stop, and then the windows close. Without this the signal would end the process on the
// spot and leave the run's temporary file behind.

// Installs the handlers and the notifier that turns a signal into a quit of the application (which
// must exist). Called once; later calls do nothing.
void quit_on_termination_signals();
