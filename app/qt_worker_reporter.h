#pragma once
// The conversion worker's reports on Qt: each one is queued to the clip editor's GUI thread while
// the worker waits on its reply gate; the editor's handler replies as its last step. A queued call
// rather than a blocking one, so that an editor that goes away can cancel the gate instead of
// leaving the worker waiting for an answer nobody gives.

#include <QPointer>

#include "convert/worker_reporter.h"

class TVortaVAD2IRIForm;

class QtWorkerReporter final : public WorkerReporter
{
public:
    explicit QtWorkerReporter(TVortaVAD2IRIForm *editor) : editor_(editor) {}

protected:
    void post(WorkerMessage *message) override;

private:
    TVortaVAD2IRIForm *editor_;
};
