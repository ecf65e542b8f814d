/*
 * Turns SIGINT, SIGTERM and SIGHUP into one-byte writes on a pipe: catch_termination_signals opens
 * the pipe, stores its write end in a file-scope variable, then installs the handler, which writes
 * the signal's number there.
 */
#include "common/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

int signalWriteEnd = -1;

extern "C" void on_termination_signal(int sig)
{
    // A write may change errno, and the interrupted code may be reading it.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    if (write(signalWriteEnd, &number, 1) < 0) {
        // A full pipe already holds a signal that is yet to be read.
    }
    errno = saved;
}

}  // namespace

bool catch_termination_signals(int fds[2], bool nonblockingRead)
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const int writeFlags = fcntl(fds[1], F_GETFL);
    const int readFlags = fcntl(fds[0], F_GETFL);
    if (writeFlags < 0 || fcntl(fds[1], F_SETFL, writeFlags | O_NONBLOCK) != 0 || readFlags < 0 ||
        (nonblockingRead && fcntl(fds[0], F_SETFL, readFlags | O_NONBLOCK) != 0)) {
        close(fds[0]);
        close(fds[1]);
        fds[0] = fds[1] = -1;
        return false;
    }
    // Stored before any handler is installed, so an early signal finds the pipe.
    signalWriteEnd = fds[1];
    struct sigaction sa {
    };
    sa.sa_handler = on_termination_signal;
    sigemptyset(&sa.sa_mask);
    // Calls the signal interrupts resume rather than fail with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    return true;
}
