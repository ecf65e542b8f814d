/*
 * Turns a termination signal into an application quit: a socket notifier on the pipe's read end
 * calls QCoreApplication::quit on the GUI thread.
 */
#include "app/quit_signals.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "common/signal_pipe.h"

namespace {

int quitPipe[2] = {-1, -1};

}  // namespace

void quit_on_termination_signals()
{
    // A second call, or a failed setup, returns with nothing installed.
    if (quitPipe[0] >= 0 || !catch_termination_signals(quitPipe, true))
        return;
    auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char drained[64];
        while (read(quitPipe[0], drained, sizeof drained) > 0) {
        }
        QCoreApplication::quit();
    });
}
