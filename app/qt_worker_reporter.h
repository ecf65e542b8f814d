#pragma once
// The conversion worker's reports on Qt: each one is queued to the clip editor's GUI thread while
// the worker waits on its reply gate; the editor's handler replies as its last step. A queued call
// rather than a blocking one, so that an editor that goes away can cancel the gate instead of
// leaving the worker waiting for an answer nobody gives.

#include <functional>
#include <utility>

#include "convert/worker_reporter.h"

class QObject;

class QtWorkerReporter final : public WorkerReporter
{
public:
    // `editor` is the context of the queued calls; `handle` is its handler of a report.
    QtWorkerReporter(QObject *editor, std::function<void(const WorkerMessage &)> handle)
        : editor_(editor), handle_(std::move(handle))
    {}

protected:
    void post(WorkerMessage *message) override;

private:
    QObject *editor_;
    std::function<void(const WorkerMessage &)> handle_;
};
