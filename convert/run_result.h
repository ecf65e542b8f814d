#pragma once
// What a finished conversion run tells: its result, which its Finished report carries to the window
// (or the tool) that started it, and the one text naming the output file and why the run failed.
// The clip editor's box, the batch's summary and convert_title all show this same text.

#include <string>

#include "convert/convopt.h"
#include "convert/engine/loss_notice.h"

// How a run ended. The run takes the job's options read-only: this is all it gives back.
struct RunResult {
    int errorCode = 0;             // a ConvertError, 0 when the run did not fail
    std::string errorDetail;       // what the system said about the failure; empty when nothing more
    bool failureBoxShown = false;  // the run has shown a box of its own about its failure
    RunLosses losses;              // what the run lost against what its clips asked for
};

// Empty when the run succeeded (errorCode 0).
std::string conversion_failure_text(const std::string &outputFileName, const RunResult &result);
// The same for a job's record, which keeps its last run's code and detail.
std::string conversion_failure_text(const ConvertOptions &o);
