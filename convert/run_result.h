#pragma once
// What a finished conversion run tells the user: one text naming the output file and why the run
// failed. The clip editor's box, the batch's summary and convert_title all show this same text.

#include <string>

#include "convert/convopt.h"

// Empty when the run succeeded (errorCode 0).
std::string conversion_failure_text(const ConvertOptions &o);
