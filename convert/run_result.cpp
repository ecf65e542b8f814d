/*
 * Turns a failed run's result into the one sentence the user reads: conversion_failure_text puts
 * the output name, failure_reason's fixed wording for the code and any system detail into "Could
 * not convert to "name": reason[: detail].", with its own sentence for a track that gave no sound
 * and empty text on success. The overload for a job's record copies its last code and detail into
 * a RunResult and goes through the same path, so both give identical words.
 */
#include "convert/run_result.h"

namespace {

// Why a run with this result code failed, as the user reads it after the file's name.
const char *failure_reason(int code)
{
    switch (code) {
    case CONVERR_NO_OUTPUT_NAME:
        return "no output file name is set";
    case CONVERR_NO_CONTAINER:
        return "no output format is known for this file name";
    case CONVERR_ADD_STREAM:
        return "a stream could not be added to the output";
    case CONVERR_RC_OVERRIDE:
        return "the rate control override is not a list of \"start,end,quality\" entries";
    case CONVERR_NO_STREAM:
        return "the output would hold neither video nor audio";
    case CONVERR_NEED_NUMBER:
        return "the output format needs a number in the file name";
    case CONVERR_OPEN_OUTPUT:
        return "the output file could not be created";
    case CONVERR_CONTAINER_PARAMS:
        return "the output format refused its parameters";
    case CONVERR_STATS_FILE:
        return "the two-pass statistics file could not be used";
    case CONVERR_STATS_MEMORY:
        return "there is no memory for the two-pass statistics";
    case CONVERR_NO_ENCODER:
        return "the chosen encoder is not available";
    case CONVERR_OPEN_ENCODER:
        return "the encoder refused its settings";
    case CONVERR_BANDS:
        return "the pad and crop bands leave no picture";
    case CONVERR_WRITE_HEADER:
        return "the output format refused the encoders' settings";
    case CONVERR_WRITE:
        return "writing the output failed";
    case CONVERR_NOTHING_CONVERTED:
        return "nothing was converted (the checked clips hold no picture of the title)";
    case CONVERR_RESAMPLER:
        return "the sound could not be resampled";
    // Codes not listed get this generic reason, so any nonzero code still yields a sentence;
    // CONVERR_NO_SOUND never reaches here because the caller answers it first.
    default:
        return "the conversion failed";
    }
}

}  // namespace

std::string conversion_failure_text(const std::string &outputFileName, const RunResult &result)
{
    // Checked first, so a detail left in a result whose code is 0 is never shown.
    if (result.errorCode == 0)
        return {};
    // The same words as the notice of an output with pictures whose track gave no sound.
    if (result.errorCode == CONVERR_NO_SOUND)
        return "No sound was found for the chosen audio track: nothing was written to \"" + outputFileName +
               "\".";
    // For example "out.mp4" with CONVERR_WRITE and detail "disk full" gives: Could not convert to
    // "out.mp4": writing the output failed: disk full.
    std::string text = "Could not convert to \"" + outputFileName + "\": " + failure_reason(result.errorCode);
    if (!result.errorDetail.empty())
        text += ": " + result.errorDetail;
    return text + ".";
}

std::string conversion_failure_text(const ConvertOptions &o)
{
    // Only the code and detail feed the text; the other fields keep their defaults.
    RunResult r;
    r.errorCode = o.errorCode;
    r.errorDetail = o.errorDetail;
    return conversion_failure_text(o.outputFileName, r);
}
