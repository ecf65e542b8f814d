#include "app/qt_worker_reporter.h"

#include <QMetaObject>
#include <QObject>

void QtWorkerReporter::post(WorkerMessage *message)
{
    // The editor is the call's context: a call still queued when the editor goes is dropped, and
    // the editor has cancelled the gate by then.
    QMetaObject::invokeMethod(
        editor_, [handle = handle_, message] { handle(*message); }, Qt::QueuedConnection);
}
