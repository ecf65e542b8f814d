#pragma once
// SIGINT, SIGTERM and SIGHUP turned into bytes on a pipe. A handler may do nearly nothing safely:
// it writes the signal's number into the pipe, and the program reads it where it can act (an event
// loop, a thread of its own).

// Opens the pipe (close-on-exec; the write end never blocks, so a full pipe drops a signal that
// another one already waits for) and installs the handler for the three signals. The read end
// blocks unless `nonblockingRead`. On success fills fds (read end, write end) and returns true;
// without a pipe nothing is installed and the signals keep their default action. Call it once.
bool catch_termination_signals(int fds[2], bool nonblockingRead);
