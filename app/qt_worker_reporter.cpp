#include "app/qt_worker_reporter.h"

#include <QMetaObject>

#include "app/clipeditor.h"

void QtWorkerReporter::post(WorkerMessage *message)
{
    // The editor is the call's context: a call still queued when the editor goes is dropped, and
    // the editor has cancelled the gate by then.
    TVortaVAD2IRIForm *editor = editor_;
    QMetaObject::invokeMethod(
        editor, [editor, message] { editor->WndProc(*message); }, Qt::QueuedConnection);
}
